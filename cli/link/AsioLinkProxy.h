#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "MQTTLinkTarget.h"

// The proxy of an attempt, and the bytes of the SOCKS5 and HTTP CONNECT steps.

struct TProxyRoute {
  TLinkProxyKind Kind = TLinkProxyKind::None;  // None, Socks5 or Http
  std::string Host;
  uint16_t Port = 0;
  std::string User;
  std::string Password;
};

// The proxy an attempt to aTarget goes through: none, the one given (port 1080
// for SOCKS5 and 8080 for HTTP when none is given), or the system's from the
// environment as the window reads it: https_proxy for wss, http_proxy for
// the rest and as wss's fallback, then all_proxy; none for a host that
// no_proxy names.
TProxyRoute ProxyRouteOf(const TLinkTarget &aTarget);
// The proxy named in a proxy variable's URL (socks5://, socks5h:// or
// http://); Kind None when it names none.
TProxyRoute ProxyRouteOfUrl(const std::string &anUrl);
// no_proxy's comma-separated list names aHost:aPort: a host (exactly), a
// domain (".example.org" or "*.example.org": the hosts below it), an address
// range (10.0.0.0/8), any of them with ":port" for that port only, or "*"
// for every host.
bool NoProxyFor(const std::string &aNoProxy, const std::string &aHost, uint16_t aPort);

// "the SOCKS5 proxy host:port": the kind, host and port, never the user or
// the password.
std::string ProxyName(const TProxyRoute &aProxy);
// host:port, an IPv6 address in brackets.
std::string HostAndPort(const std::string &aHost, uint16_t aPort);

// SOCKS5: the greeting (no login, and user and password when a user is given).
std::string Socks5Greeting(const TProxyRoute &aProxy);
// The user and password sub-negotiation; false when either is longer than 255 bytes.
bool Socks5Login(const TProxyRoute &aProxy, std::string &aBytes);
// CONNECT to aHost:aPort; an address goes as one, a name for the proxy to resolve.
std::string Socks5Connect(const std::string &aHost, uint16_t aPort);
// The words for a SOCKS5 reply code.
std::string Socks5ReplyText(uint8_t aReply);

// HTTP: the CONNECT request, with basic authentication when a user is given.
std::string HttpConnectRequest(const TProxyRoute &aProxy, const std::string &aHost, uint16_t aPort);
// The status code of an HTTP answer's head and its status line, made safe
// to show; 0 when it is no HTTP answer.
int HttpStatus(std::string_view aHead, std::string &aStatusLine);
