#pragma once

#include <cstdint>
#include <string>
#include <vector>

// TLS settings of a link. Off by default: plain TCP.
struct TLinkTls {
  bool Enabled = false;
  std::string CaFile;     // PEM file of trusted CAs; empty: the system's CA store
  std::string CaPath;     // folder of PEM CA files, beside CaFile
  std::string CertFile;   // client certificate (PEM); empty: none
  std::string KeyFile;    // its private key (PEM)
  bool Insecure = false;  // skips the host-name check only, never the chain
  // ALPN protocol names offered; when any are, the broker must select one.
  std::vector<std::string> Alpn;
};

// The proxy a link connects through.
enum class TLinkProxyKind : uint8_t {
  None,    // straight to the broker
  System,  // whatever the desktop's settings or the environment name
  Socks5,  // SOCKS5; the proxy resolves the broker's name
  Http     // HTTP CONNECT
};

struct TLinkProxy {
  TLinkProxyKind Kind = TLinkProxyKind::None;
  std::string Host;  // for Socks5 and Http
  uint16_t Port = 0;
  std::string User;  // empty: no login
  std::string Password;
};

// Where and how one attempt of a link connects.
struct TLinkTarget {
  std::string Host;  // name or address
  uint16_t Port = 1883;
  TLinkTls Tls;
  // How long the attempt may take until it is connected (and encrypted); 0: no limit.
  uint32_t ConnectTimeoutMs = 10000;
  // MQTT over a WebSocket (ws, or wss with TLS) instead of plain TCP.
  bool WebSocket = false;
  std::string WsPath = "/mqtt";  // the path asked for in the upgrade request
  TLinkProxy Proxy;
};
