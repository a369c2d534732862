// Which proxy the tool's link takes from a target and the environment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AsioLinkProxy.h"

namespace {

// Table tests for choosing a proxy, for the hosts that go past it, and for the bytes exchanged
// with it. The first test turns a row into environment variables and a target, asks ProxyRouteOf
// for the route and compares it field by field. The other two hand literal inputs to the matching,
// building and parsing functions. The environment belongs to the whole process, so the first test
// sets or removes all three proxy variables for every row and removes them again at its end.
struct EnvCase {
  const char *Name;
  bool WebSocket;
  bool Tls;
  const char *Http;  // http_proxy, https_proxy, all_proxy; nullptr: unset
  const char *Https;
  const char *All;
  TLinkProxyKind Kind;
  const char *Host;
  uint16_t Port;
  const char *User;
  const char *Password;
};

// A null value removes the variable instead of setting it empty, so neither the row before nor the
// caller's shell shows through.
void Set(const char *aName, const char *aValue) {
  if (aValue)
    ::setenv(aName, aValue, 1);
  else
    ::unsetenv(aName);
}

}  // namespace

TEST(LinkProxy, TheSystemsProxyFromTheEnvironment) {
  const EnvCase cases[] = {
      {"nothing set", false, false, nullptr, nullptr, nullptr, TLinkProxyKind::None, "", 0, "", ""},
      {"http_proxy for TCP", false, false, "http://p:3128", nullptr, nullptr, TLinkProxyKind::Http, "p", 3128, "", ""},
      {"http_proxy for TLS", false, true, "http://p:3128", "http://q:1", nullptr, TLinkProxyKind::Http, "p", 3128, "",
       ""},
      {"https_proxy for wss", true, true, "http://p:3128", "http://q:1", nullptr, TLinkProxyKind::Http, "q", 1, "", ""},
      {"wss falls back to http_proxy", true, true, "http://p:3128", nullptr, nullptr, TLinkProxyKind::Http, "p", 3128,
       "", ""},
      {"all_proxy last", false, false, nullptr, nullptr, "socks5h://s", TLinkProxyKind::Socks5, "s", 1080, "", ""},
      {"socks5 with a login, encoded", false, false, "socks5://u%40x:p%3Aw@s:9", nullptr, nullptr,
       TLinkProxyKind::Socks5, "s", 9, "u@x", "p:w"},
      {"HTTP's default port", false, false, "http://p/", nullptr, nullptr, TLinkProxyKind::Http, "p", 8080, "", ""},
      {"an IPv6 proxy", false, false, "http://[::1]:81", nullptr, nullptr, TLinkProxyKind::Http, "::1", 81, "", ""},
      {"no scheme", false, false, "p:3128", nullptr, nullptr, TLinkProxyKind::None, "", 0, "", ""},
      {"another scheme", false, false, "ftp://p:21", nullptr, nullptr, TLinkProxyKind::None, "", 0, "", ""},
  };
  ::unsetenv("no_proxy");
  for (const EnvCase &c : cases) {
    SCOPED_TRACE(c.Name);
    Set("http_proxy", c.Http);
    Set("https_proxy", c.Https);
    Set("all_proxy", c.All);
    TLinkTarget target;
    target.Host = "broker";
    // The two flags pick the variable. TLS without a WebSocket still takes http_proxy (p:3128)
    // with https_proxy set, while wss takes https_proxy (q:1).
    target.WebSocket = c.WebSocket;
    target.Tls.Enabled = c.Tls;
    target.Proxy.Kind = TLinkProxyKind::System;
    const TProxyRoute route = ProxyRouteOf(target);
    EXPECT_EQ(route.Kind, c.Kind);
    // A row that expects no proxy ends here, so its empty host and port 0 are placeholders that
    // nothing compares.
    if (c.Kind == TLinkProxyKind::None) continue;
    EXPECT_EQ(route.Host, c.Host);
    EXPECT_EQ(route.Port, c.Port);
    // The login is expected decoded: u%40x:p%3Aw gives the user u@x and the password p:w.
    EXPECT_EQ(route.User, c.User);
    EXPECT_EQ(route.Password, c.Password);
  }
  for (const char *name : {"http_proxy", "https_proxy", "all_proxy"}) ::unsetenv(name);
}

TEST(LinkProxy, NoProxyNamesHostsDomainsRangesAndPorts) {
  const struct {
    const char *List;
    const char *Host;
    uint16_t Port;
    bool Straight;
  } cases[] = {
      {"", "broker", 1883, false},
      {"broker", "broker", 1883, true},
      {"broker", "a.broker", 1883, false},
      {" other , Broker ", "broker", 1883, true},
      {".example.org", "b.example.org", 1883, true},
      {".example.org", "example.org", 1883, false},
      {"*.example.org", "b.example.org", 1883, true},
      {"*.example.org", "bexample.org", 1883, false},
      {"10.0.0.0/8", "10.1.2.3", 1883, true},
      {"10.0.0.0/8", "11.1.2.3", 1883, false},
      {"10.0.0.0/8", "ten.example", 1883, false},
      {"fd00::/8", "fd12::1", 1883, true},
      {"broker:1883", "broker", 1883, true},
      {"broker:1883", "broker", 8883, false},
      {"*", "anything", 1, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(NoProxyFor(c.List, c.Host, c.Port), c.Straight) << '"' << c.List << "\" " << c.Host << ":" << c.Port;
}

// What goes to the proxy: the broker's name for the proxy to resolve, an
// address as an address, the login only when there is one.
TEST(LinkProxy, HandshakeBytes) {
  // 0x0e is the name's length, 14, and 07 5b is port 1883 (7 * 256 + 91). The literal is split
  // because the b of broker would be read as another hex digit, and the length 21 is given because
  // of the zero byte inside.
  EXPECT_EQ(Socks5Connect("broker.example", 1883), std::string("\x05\x01\x00\x03\x0e"
                                                               "broker.example\x07\x5b",
                                                               21));
  EXPECT_EQ(Socks5Connect("127.0.0.1", 8883), std::string("\x05\x01\x00\x01\x7f\x00\x00\x01\x22\xb3", 10));
  EXPECT_EQ(Socks5Greeting({}), std::string("\x05\x01\x00", 3));
  TProxyRoute login;
  login.User = "u";
  login.Password = "pw";
  // With a login two methods are offered, 0 (none) and 2 (user and password); without one, just
  // the first.
  EXPECT_EQ(Socks5Greeting(login), std::string("\x05\x02\x00\x02", 4));
  std::string bytes;
  ASSERT_TRUE(Socks5Login(login, bytes));
  EXPECT_EQ(bytes, std::string("\x01\x01u\x02pw", 6));
  // An IPv6 host needs brackets to keep its colons apart from the port's. dTpwdw== is u:pw in
  // Base64.
  EXPECT_EQ(HttpConnectRequest(login, "::1", 1883),
            "CONNECT [::1]:1883 HTTP/1.1\r\nHost: [::1]:1883\r\nProxy-Authorization: Basic dTpwdw==\r\n\r\n");
  EXPECT_EQ(HttpConnectRequest({}, "b", 1), "CONNECT b:1 HTTP/1.1\r\nHost: b:1\r\n\r\n");
  std::string status;
  EXPECT_EQ(HttpStatus("HTTP/1.0 407 Proxy Authentication Required\r\nX: y\r\n\r\n", status), 407);
  EXPECT_EQ(status, "HTTP 407 Proxy Authentication Required");
  // The control bytes 0x01 and 0x1b come back as question marks, so the proxy's text cannot steer
  // a terminal.
  EXPECT_EQ(HttpStatus("HTTP/1.1 200\x01\x1b[2J\r\n\r\n", status), 200);
  EXPECT_EQ(status, "HTTP 200 ??[2J");
  EXPECT_EQ(HttpStatus("SSH-2.0-OpenSSH\r\n\r\n", status), 0);
}
