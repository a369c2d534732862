#include "AsioLinkProxy.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

constexpr uint16_t Socks5Port = 1080;
constexpr uint16_t HttpPort = 8080;

std::string Lower(std::string aText) {
  for (char &c : aText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return aText;
}

std::string Env(const char *aName) {
  const char *value = std::getenv(aName);
  return value ? std::string(value) : std::string();
}

std::string Trimmed(std::string_view aText) {
  while (!aText.empty() && std::isspace(static_cast<unsigned char>(aText.front()))) aText.remove_prefix(1);
  while (!aText.empty() && std::isspace(static_cast<unsigned char>(aText.back()))) aText.remove_suffix(1);
  return std::string(aText);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view aText) {
  std::string out;
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == '%' && i + 2 < aText.size()) {
      const int hi = HexValue(aText[i + 1]);
      const int lo = HexValue(aText[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(aText[i]);
  }
  return out;
}

std::string Base64(std::string_view aBytes) {
  static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < aBytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(aBytes[i]) << 16) |
                       (static_cast<unsigned char>(aBytes[i + 1]) << 8) | static_cast<unsigned char>(aBytes[i + 2]);
    out += {Digits[v >> 18], Digits[(v >> 12) & 63], Digits[(v >> 6) & 63], Digits[v & 63]};
  }
  if (i + 1 == aBytes.size()) {
    const unsigned v = static_cast<unsigned char>(aBytes[i]) << 16;
    out += {Digits[v >> 18], Digits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == aBytes.size()) {
    const unsigned v = (static_cast<unsigned char>(aBytes[i]) << 16) | (static_cast<unsigned char>(aBytes[i + 1]) << 8);
    out += {Digits[v >> 18], Digits[(v >> 12) & 63], Digits[(v >> 6) & 63], '='};
  }
  return out;
}

}  // namespace

TProxyRoute ProxyRouteOfUrl(const std::string &anUrl) {
  TProxyRoute route;
  std::string rest = Trimmed(anUrl);
  if (rest.empty()) return route;
  std::string scheme;
  const size_t schemeEnd = rest.find("://");
  if (schemeEnd != std::string::npos) {
    scheme = Lower(rest.substr(0, schemeEnd));
    rest = rest.substr(schemeEnd + 3);
  }
  if (scheme == "socks5" || scheme == "socks5h")
    route.Kind = TLinkProxyKind::Socks5;
  else if (scheme == "http")
    route.Kind = TLinkProxyKind::Http;
  else
    return route;
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string login = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const size_t colon = login.find(':');
    route.User = PercentDecoded(login.substr(0, colon));
    if (colon != std::string::npos) route.Password = PercentDecoded(login.substr(colon + 1));
  }
  std::string port;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    route.Host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
  } else {
    const size_t colon = rest.rfind(':');
    route.Host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  const long number = port.empty() ? 0 : std::strtol(port.c_str(), nullptr, 10);
  route.Port = number > 0 && number <= 65535 ? static_cast<uint16_t>(number) : 0;
  if (route.Port == 0) route.Port = route.Kind == TLinkProxyKind::Socks5 ? Socks5Port : HttpPort;
  if (route.Host.empty()) route.Kind = TLinkProxyKind::None;
  return route;
}

bool NoProxyFor(const std::string &aNoProxy, const std::string &aHost, uint16_t aPort) {
  const std::string host = Lower(aHost);
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(host, ec);
  const bool isAddress = !ec;
  size_t from = 0;
  while (from < aNoProxy.size()) {
    const size_t comma = std::min(aNoProxy.find(',', from), aNoProxy.size());
    std::string token = Lower(Trimmed(std::string_view(aNoProxy).substr(from, comma - from)));
    from = comma + 1;
    if (token.empty()) continue;
    if (token == "*") return true;
    const size_t slash = token.find('/');
    if (slash != std::string::npos) {
      // An address range: 10.0.0.0/8.
      if (!isAddress) continue;
      try {
        if (address.is_v4()) {
          const auto net = boost::asio::ip::make_network_v4(token);
          if (net.canonical() == boost::asio::ip::make_network_v4(address.to_v4(), net.prefix_length()).canonical())
            return true;
        } else {
          const auto net = boost::asio::ip::make_network_v6(token);
          if (net.canonical() == boost::asio::ip::make_network_v6(address.to_v6(), net.prefix_length()).canonical())
            return true;
        }
      } catch (...) {
      }
      continue;
    }
    // host:port names one port of the host only.
    const size_t colon = token.rfind(':');
    if (colon != std::string::npos && token.find(':') == colon) {
      if (token.substr(colon + 1) != std::to_string(aPort)) continue;
      token.erase(colon);
    }
    if (token.rfind("*.", 0) == 0) token.erase(0, 1);
    if (token.front() == '.') {
      // Every host below the domain, not the domain itself.
      if (host.size() > token.size() && host.compare(host.size() - token.size(), token.size(), token) == 0) return true;
    } else if (host == token) {
      return true;
    }
  }
  return false;
}

TProxyRoute ProxyRouteOf(const TLinkTarget &aTarget) {
  const TLinkProxy &p = aTarget.Proxy;
  TProxyRoute route;
  switch (p.Kind) {
    case TLinkProxyKind::None: break;
    case TLinkProxyKind::Socks5:
    case TLinkProxyKind::Http:
      route.Kind = p.Kind;
      route.Host = p.Host;
      route.Port = p.Port != 0 ? p.Port : (p.Kind == TLinkProxyKind::Socks5 ? Socks5Port : HttpPort);
      route.User = p.User;
      route.Password = p.Password;
      break;
    case TLinkProxyKind::System: {
      if (NoProxyFor(Env("no_proxy"), aTarget.Host, aTarget.Port)) break;
      std::string url;
      if (aTarget.WebSocket && aTarget.Tls.Enabled) url = Env("https_proxy");
      if (url.empty()) url = Env("http_proxy");
      if (url.empty()) url = Env("all_proxy");
      route = ProxyRouteOfUrl(url);
      break;
    }
  }
  return route;
}

std::string HostAndPort(const std::string &aHost, uint16_t aPort) {
  const bool v6 = aHost.find(':') != std::string::npos;
  return (v6 ? "[" + aHost + "]" : aHost) + ":" + std::to_string(aPort);
}

std::string ProxyName(const TProxyRoute &aProxy) {
  const char *kind = aProxy.Kind == TLinkProxyKind::Socks5 ? "SOCKS5" : "HTTP";
  return std::string("the ") + kind + " proxy " + HostAndPort(aProxy.Host, aProxy.Port);
}

std::string Socks5Greeting(const TProxyRoute &aProxy) {
  if (aProxy.User.empty()) return std::string("\x05\x01\x00", 3);
  return std::string("\x05\x02\x00\x02", 4);
}

bool Socks5Login(const TProxyRoute &aProxy, std::string &aBytes) {
  if (aProxy.User.size() > 255 || aProxy.Password.size() > 255) return false;
  aBytes.assign(1, '\x01');
  aBytes.push_back(static_cast<char>(aProxy.User.size()));
  aBytes += aProxy.User;
  aBytes.push_back(static_cast<char>(aProxy.Password.size()));
  aBytes += aProxy.Password;
  return true;
}

std::string Socks5Connect(const std::string &aHost, uint16_t aPort) {
  std::string bytes("\x05\x01\x00", 3);
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(aHost, ec);
  if (!ec && address.is_v4()) {
    bytes.push_back('\x01');
    for (unsigned char b : address.to_v4().to_bytes()) bytes.push_back(static_cast<char>(b));
  } else if (!ec && address.is_v6()) {
    bytes.push_back('\x04');
    for (unsigned char b : address.to_v6().to_bytes()) bytes.push_back(static_cast<char>(b));
  } else {
    bytes.push_back('\x03');
    bytes.push_back(static_cast<char>(std::min<size_t>(aHost.size(), 255)));
    bytes += aHost.substr(0, 255);
  }
  bytes.push_back(static_cast<char>(aPort >> 8));
  bytes.push_back(static_cast<char>(aPort & 0xff));
  return bytes;
}

std::string Socks5ReplyText(uint8_t aReply) {
  switch (aReply) {
    case 1: return "general SOCKS server failure";
    case 2: return "connection not allowed by the proxy's rules";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: {
      static const char Hex[] = "0123456789abcdef";
      return std::string("unknown SOCKS5 reply 0x") + Hex[aReply >> 4] + Hex[aReply & 15];
    }
  }
}

std::string HttpConnectRequest(const TProxyRoute &aProxy, const std::string &aHost, uint16_t aPort) {
  const std::string authority = HostAndPort(aHost, aPort);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!aProxy.User.empty())
    request += "Proxy-Authorization: Basic " + Base64(aProxy.User + ":" + aProxy.Password) + "\r\n";
  request += "\r\n";
  return request;
}

int HttpStatus(std::string_view aHead, std::string &aStatusLine) {
  const std::string_view line = aHead.substr(0, aHead.find("\r\n"));
  if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || line[8] != ' ') return 0;
  int status = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
    status = status * 10 + (line[i] - '0');
  }
  // "HTTP 407 Proxy Authentication Required": printable ASCII, not too long.
  aStatusLine = "HTTP " + std::string(line.substr(9, 3));
  std::string reason;
  for (char c : line.substr(12)) {
    if (reason.size() >= 100) break;
    reason.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  }
  reason = Trimmed(reason);
  if (!reason.empty()) aStatusLine += " " + reason;
  return status;
}
