#pragma once

#include <cstdint>
#include <string>

// TLS settings of a link. Off by default: plain TCP.
struct TLinkTls {
  bool Enabled = false;
  std::string CaFile;     // PEM file of trusted CAs; empty: the system's CA store
  std::string CaPath;     // folder of PEM CA files, beside CaFile
  std::string CertFile;   // client certificate (PEM); empty: none
  std::string KeyFile;    // its private key (PEM)
  bool Insecure = false;  // skips the host-name check only, never the chain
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
};
