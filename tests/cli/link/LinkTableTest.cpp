// Both links, the window's over Qt and the tool's over Asio, through one
// table of attempts: TCP, TLS with certificates made for the run, WebSocket
// (aedes over ws, mosquitto's websockets listener), SOCKS5 (dante) and HTTP
// CONNECT (tinyproxy) with and without a login, ALPN against openssl's TLS
// server, and every way an attempt fails; then clients on each link carrying
// messages every way through every proxy, to mosquitto, aedes and RabbitMQ.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AedesRunner.h"
#include "AsioLink.h"
#include "AsioMQTTClient.h"
#include "BrokerProcess.h"
#include "LoopbackListener.h"
#include "LoopbackPorts.h"
#include "MosquittoRunner.h"
#include "ProxyRunner.h"
#include "Pump.h"
#include "QtMQTTClient.h"
#include "QtSwitchLink.h"
#include "RabbitRunner.h"
#include "TestCertificates.h"

namespace {

// Runs the same attempts over two link implementations and compares what they report, down to the
// wording. Attempt drives a bare link through one connection and sums up its callbacks in an
// Outcome, which Check holds against a Case; RoundTrip goes a level higher and sends a message
// through a whole client. The tests start brokers and proxies on loopback ports, build targets
// from those ports and hand them to these helpers. Both fixtures take the link kind as their
// parameter and share certificates across the suite. Callbacks arrive only while RunUntil or
// RunFor pumps, so every wait goes through one of them.
enum class TKind { Qt, Asio };

std::string KindName(TKind aKind) { return aKind == TKind::Qt ? "Qt" : "Asio"; }

// Both kinds come back as the common interface, so the code after this point does not depend on
// which one it drives.
std::unique_ptr<TMQTTLink> NewLink(TKind aKind) {
  if (aKind == TKind::Qt) return std::make_unique<TQtSwitchLink>();
  return std::make_unique<TAsioLink>(Context());
}

std::unique_ptr<TMQTTClient> NewClient(TKind aKind, const TLinkTarget &aTarget) {
  return aKind == TKind::Qt ? NewQtMQTTClient(aTarget) : NewAsioMQTTClient(Context(), aTarget);
}

// The reports are counted, not just flagged, so that a second one for the same attempt shows up as
// a 2.
struct Outcome {
  int Ups = 0;
  int Downs = 0;
  bool UpWhenUp = false;
  TLinkError Cause = TLinkError::None;
  std::string Text;
};

// One attempt of a bare link to aTarget: it waits for the report, and closes
// a link that is up and stays quiet for aQuietMs (a TLS 1.3 broker refuses a
// client certificate after the handshake).
Outcome Attempt(TKind aKind, const TLinkTarget &aTarget, int aQuietMs = 300) {
  // Declared before the link, and so destroyed after it: the handlers below hold references into
  // it.
  Outcome o;
  std::unique_ptr<TMQTTLink> link = NewLink(aKind);
  link->OnUp = [&] {
    ++o.Ups;
    o.UpWhenUp = link->Up();
  };
  link->OnDown = [&](TLinkError aCause, const std::string &aText) {
    ++o.Downs;
    o.Cause = aCause;
    o.Text = aText;
  };
  link->Connect(aTarget);
  // A report from inside Connect would reach a caller that has not finished setting up, so both
  // counts must still be 0 here.
  EXPECT_EQ(o.Downs + o.Ups, 0) << "a report from inside Connect";
  RunUntil([&] { return o.Downs > 0 || o.Ups > 0; }, 15000);
  // Being up is not yet the result. A link the broker drops within the quiet time ends with Ups 1,
  // Downs 1 and the broker's cause, while one that stays up is closed below.
  if (o.Ups > 0) RunUntil([&] { return o.Downs > 0; }, aQuietMs);
  // Also reached when nothing was reported within 15 s. The close then gives Downs 1 with Ups 0,
  // which a row that expects a connection still fails on.
  if (o.Downs == 0) {
    link->Close();
    RunUntil([&] { return o.Downs > 0; });
  }
  // Keeps the link alive a little longer, so that a surplus report is counted before the handlers
  // go.
  RunFor(50);
  return o;
}

// A client that goes online through aTarget and gets its own message back.
bool RoundTrip(TKind aKind, const TLinkTarget &aTarget, std::string &aWhy,
               TMQTTQOSType aQos = TMQTTQOSType::ExactlyOnce) {
  // Returns true only when the client's own message comes back unchanged. On a refused connection
  // aWhy takes the client's text; on a plain timeout before going online it keeps what the caller
  // had in it.
  std::unique_ptr<TMQTTClient> client = NewClient(aKind, aTarget);
  client->SetHost(aTarget.Host);
  client->SetPort(aTarget.Port);
  client->SetClean(true);
  client->SetProtocol(TMQTTProtocol::V311);
  bool online = false;
  std::vector<std::string> msgs;
  client->OnOnline = [&](TMQTTClient *) { online = true; };
  client->OnConnectFailed = [&](TMQTTClient *, TLinkError, pelko::mqtt::TMQTTStatus, const std::string &aText) {
    aWhy = aText;
  };
  client->OnMsg = [&](TMQTTClient *, const std::string &, const std::string &aMessage, TMQTTQOSType, bool) {
    msgs.push_back(aMessage);
  };
  client->Activate(true);
  if (!RunUntil([&] { return online; })) return false;
  client->Subscribe("link/echo", TMQTTQOSType::AtLeastOnce);
  // Lets the subscription finish first, so that the in-flight count in the wait below stands for
  // the published message alone.
  RunUntil([&] { return client->InFlightCount() == 0; });
  // The payload has a zero byte in the middle and is built with its length, 3. Code that treated
  // it as a C string would return just "t", and the comparison at the end would fail.
  client->Publish("link/echo", std::string("t\0o", 3), aQos, false);
  // Waits for the acknowledgements as well as the message: with QoS 2 the echo can arrive while
  // the publisher's own exchange is still open.
  const bool back = RunUntil([&] { return !msgs.empty() && client->InFlightCount() == 0; });
  // Gives the client up to 2 s to go offline in order before it is destroyed. The outcome of that
  // wait does not change the result.
  client->Activate(false);
  RunUntil([&] { return !client->Online(); }, 2000);
  if (!back) aWhy = "the message did not come back";
  return back && msgs.front() == std::string("t\0o", 3);
}

// Turns the runner's kind into the link's own. The login stays empty unless given, which is how
// the callers ask for an attempt without one.
TLinkProxy ProxyOf(ProxyRunner::Kind aKind, uint16_t aPort, const std::string &aUser = "",
                   const std::string &aPassword = "") {
  TLinkProxy proxy;
  proxy.Kind = aKind == ProxyRunner::Kind::Socks5 ? TLinkProxyKind::Socks5 : TLinkProxyKind::Http;
  proxy.Host = "127.0.0.1";
  proxy.Port = aPort;
  proxy.User = aUser;
  proxy.Password = aPassword;
  return proxy;
}

// Each test of this fixture runs once per link kind. The certificates are made once for the whole
// suite, and SetUp fails a test before its body if making them failed. The target helpers take a
// target by value and return a changed copy, so they nest, as in Ws(Tls(port, ca)), and leave the
// caller's target as it was.
class LinkTable : public ::testing::TestWithParam<TKind> {
protected:
  static void SetUpTestSuite() { Certs = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { Certs.reset(); }
  void SetUp() override { ASSERT_TRUE(Certs->ok()) << Certs->error(); }
  static std::string Cert(const std::string &aName) { return Certs->path(aName); }

  static TLinkTarget Tcp(uint16_t aPort, const std::string &aHost = "127.0.0.1") {
    TLinkTarget target;
    target.Host = aHost;
    target.Port = aPort;
    return target;
  }
  // An empty aCaFile names no CA, which leaves the link to the system's store unless the caller
  // sets a folder in CaPath.
  static TLinkTarget Tls(uint16_t aPort, const std::string &aCaFile, const std::string &aHost = "localhost") {
    TLinkTarget target = Tcp(aPort, aHost);
    target.Tls.Enabled = true;
    target.Tls.CaFile = aCaFile;
    return target;
  }
  static TLinkTarget Ws(TLinkTarget aTarget, const std::string &aPath = "/mqtt") {
    aTarget.WebSocket = true;
    aTarget.WsPath = aPath;
    return aTarget;
  }
  // Expects the pair under one stem: "client" gives client.crt and client.key.
  static TLinkTarget WithCert(TLinkTarget aTarget, const std::string &aName) {
    aTarget.Tls.CertFile = Cert(aName + ".crt");
    aTarget.Tls.KeyFile = Cert(aName + ".key");
    return aTarget;
  }
  // Lifts the host name check only. The table holds it to that: another host's certificate passes,
  // an unknown CA still fails.
  static TLinkTarget Insecure(TLinkTarget aTarget) {
    aTarget.Tls.Insecure = true;
    return aTarget;
  }
  static TLinkTarget Within(TLinkTarget aTarget, uint32_t aMs) {
    aTarget.ConnectTimeoutMs = aMs;
    return aTarget;
  }

  static std::unique_ptr<TestCertificates> Certs;
};
std::unique_ptr<TestCertificates> LinkTable::Certs;

// Cause and Text matter only when Up is false; a row that connects is expected to end without a
// cause, closed by Attempt.
struct Case {
  const char *Name;
  TLinkTarget Target;
  bool Up;
  TLinkError Cause = TLinkError::None;
  std::string Text = {};  // the whole text, or with Prefix its start
  bool Prefix = false;
};

// One down report is expected either way, from the broker's side on a failure or from the closing
// in Attempt on a success.
void Check(TKind aKind, const Case &c, int aQuietMs = 300) {
  SCOPED_TRACE(KindName(aKind) + ": " + c.Name);
  const Outcome o = Attempt(aKind, c.Target, aQuietMs);
  EXPECT_EQ(o.Downs, 1) << o.Text;
  if (c.Up) {
    EXPECT_EQ(o.Ups, 1) << o.Text;
    EXPECT_TRUE(o.UpWhenUp);
    EXPECT_EQ(o.Cause, TLinkError::None) << o.Text;  // closed by the test
    return;
  }
  // Ups is left out on purpose for failures: with TLS 1.3 the link can be up before the refusal of
  // a client certificate arrives.
  EXPECT_EQ(o.Cause, c.Cause) << o.Text;
  // rfind with position 0 can match only at the very start, so this is a "starts with" test.
  if (c.Prefix)
    EXPECT_EQ(o.Text.rfind(c.Text, 0), 0u) << o.Text;
  else
    EXPECT_EQ(o.Text, c.Text);
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself. It asks for proxies with a login, so a test that needs one is covered
// too. Place it first, before brokers are started for nothing.
#define SKIP_WITHOUT_PROXIES()                                                                \
  for (const ProxyRunner::Kind kind : {ProxyRunner::Kind::Socks5, ProxyRunner::Kind::Http}) { \
    const std::string missing = ProxyRunner::unavailable({kind, "pelko", "x"});               \
    if (!missing.empty()) GTEST_SKIP() << missing << " (scripts/setup.sh installs it)";       \
  }

}  // namespace

// Straight to the broker: TCP, TLS and WebSocket, and every way that fails.
TEST_P(LinkTable, StraightAttempts) {
  // The port is picked before the broker starts because it has to be written into the
  // configuration, as a second listener beside the plain MQTT one.
  const uint16_t wsPort = FreeLoopbackPort();
  MosquittoRunner::Options plainOptions;
  plainOptions.extraConfig = "listener " + std::to_string(wsPort) + " 127.0.0.1\nprotocol websockets\n";
  MosquittoRunner plain(plainOptions);
  ASSERT_TRUE(plain.start()) << plain.error();
  MosquittoRunner good(TlsBrokerOptions(*Certs, "server"));
  MosquittoRunner elsewhere(TlsBrokerOptions(*Certs, "elsewhere"));
  MosquittoRunner expired(TlsBrokerOptions(*Certs, "expired"));
  ASSERT_TRUE(good.start()) << good.error();
  ASSERT_TRUE(elsewhere.start()) << elsewhere.error();
  ASSERT_TRUE(expired.start()) << expired.error();
  AedesRunner::Options aedesOptions = BothWebSocketListeners(*Certs);
  // Fixes the path that Ws uses by default, so that the row asking for "/ws" gets a 404 and not a
  // connection.
  aedesOptions.webSocketPath = "/mqtt";
  AedesRunner aedes(aedesOptions);
  ASSERT_TRUE(aedes.start()) << aedes.error();
  TLoopbackListener silent;  // takes the connection, never answers
  ASSERT_TRUE(silent.Ok());
  // Has to live as long as the rows that use its port, which must refuse connections throughout.
  const TRefusingPort refusing;
  const uint16_t nobody = refusing.Port();

  const std::string unknownCa = "certificate \"localhost\" (issued by \"Pelko Test CA\"): not signed by a trusted CA";
  // CaFile is empty here, so trust can come only from the folder set on the next line.
  TLinkTarget caFolder = Tls(good.port(), "");
  caFolder.Tls.CaPath = Certs->dir();
  // Built after every broker has started, since the targets hold ports known only then. The two
  // silent rows shorten the timeout to 500 ms, which the expected text repeats as 0.5 s. Port 0
  // has to fail through the same down report as a network error, not by some other path.
  const Case cases[] = {
      {"TCP", Tcp(plain.port()), true},
      {"TLS", Tls(good.port(), Cert("ca.crt")), true},
      {"TLS to an address", Tls(good.port(), Cert("ca.crt"), "127.0.0.1"), true},
      {"TLS trusting a CA folder", caFolder, true},
      {"TLS, insecure, another host's certificate", Insecure(Tls(elsewhere.port(), Cert("ca.crt"), "127.0.0.1")), true},
      {"mosquitto's websockets listener", Ws(Tcp(wsPort)), true},
      {"aedes over ws", Ws(Tcp(aedes.webSocketPort())), true},
      {"aedes over wss", Ws(Tls(aedes.webSocketTlsPort(), Cert("ca.crt"))), true},
      {"nobody listens", Tcp(nobody), false, TLinkError::Refused, "connection refused"},
      {"unknown host", Tcp(1883, "no-such-host.invalid"), false, TLinkError::HostNotFound, "host not found"},
      {"port 0", Tcp(0), false, TLinkError::Network, "invalid port \"0\""},
      {"TLS, no answer", Within(Tls(silent.Port(), Cert("ca.crt")), 500), false, TLinkError::TimedOut,
       "timed out: no TLS handshake within 0.5 s"},
      {"WebSocket, no answer", Within(Ws(Tcp(silent.Port())), 500), false, TLinkError::TimedOut,
       "timed out: no WebSocket connection within 0.5 s"},
      {"unknown CA", Tls(good.port(), Cert("otherca.crt")), false, TLinkError::Tls, unknownCa},
      {"system store", Tls(good.port(), ""), false, TLinkError::Tls, unknownCa},
      {"insecure keeps the chain check", Insecure(Tls(good.port(), Cert("otherca.crt"))), false, TLinkError::Tls,
       unknownCa},
      {"wrong host name", Tls(elsewhere.port(), Cert("ca.crt"), "127.0.0.1"), false, TLinkError::Tls,
       "certificate \"broker.example\" (issued by \"Pelko Test CA\"): not issued for the host name \"127.0.0.1\""},
      {"expired", Tls(expired.port(), Cert("ca.crt")), false, TLinkError::Tls,
       "certificate \"localhost\" (issued by \"Pelko Test CA\"): expired"},
      {"unreadable CA file", Tls(good.port(), Cert("missing.crt")), false, TLinkError::Tls,
       "cannot read the CA file " + Cert("missing.crt") + " (No such file or directory)"},
      {"TLS to a plain port", Tls(plain.port(), Cert("ca.crt")), false, TLinkError::Tls,
       "the broker closed the connection during the TLS handshake (is it a TLS port?)"},
      {"wss, untrusted CA", Ws(Tls(aedes.webSocketTlsPort(), Cert("otherca.crt"))), false, TLinkError::Tls, unknownCa},
      {"wrong WebSocket path", Ws(Tcp(aedes.webSocketPort()), "/ws"), false, TLinkError::Upgrade,
       "the broker refused the WebSocket upgrade to \"/ws\": HTTP 404 Not Found"},
      {"an MQTT port, not a WebSocket one", Ws(Tcp(aedes.port())), false, TLinkError::Network,
       "the broker closed the connection during the WebSocket upgrade (is it a WebSocket port?)"},
      {"wss to a ws port", Ws(Tls(aedes.webSocketPort(), Cert("ca.crt"))), false, TLinkError::Tls, "TLS error: ", true},
  };
  for (const Case &c : cases) Check(GetParam(), c);
}

// A broker that wants a client certificate: one it trusts connects; none,
// or one of another CA, is refused with words for it.
TEST_P(LinkTable, ClientCertificates) {
  MosquittoRunner broker(TlsBrokerOptions(*Certs, "server", true));
  ASSERT_TRUE(broker.start()) << broker.error();
  const TLinkTarget tls = Tls(broker.port(), Cert("ca.crt"));
  // Starts from the good target and adds only the certificate, so the missing key is the one thing
  // that can fail.
  TLinkTarget halfIdentity = tls;
  halfIdentity.Tls.CertFile = Cert("client.crt");
  const Case cases[] = {
      {"a trusted client certificate", WithCert(tls, "client"), true},
      {"none", tls, false, TLinkError::Tls, "the broker requires a client certificate"},
      {"another CA's", WithCert(tls, "otherclient"), false, TLinkError::Tls,
       "the broker did not accept the client certificate"},
      {"a certificate without its key", halfIdentity, false, TLinkError::Tls,
       "a client certificate needs both the certificate and its key"},
  };
  // The longer quiet time leaves room for a refusal that arrives after the handshake. The trusted
  // row stays up and so waits out the full 1.5 s.
  for (const Case &c : cases) Check(GetParam(), c, 1500);
}

// ALPN against openssl's TLS server: a name it takes connects; none selected
// (or refused) is one report naming the names offered.
TEST_P(LinkTable, AlpnNamesOffered) {
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  struct AlpnCase {
    const char *What;
    const char *ServerAlpn;  // nullptr: the server selects none
    // An empty list offers no names at all, and the attempt then succeeds even though the server
    // is set up for "mqtt".
    std::vector<std::string> Offered;
    bool Up;
  };
  const AlpnCase cases[] = {{"a name the server takes", "mqtt", {"x-other", "mqtt"}, true},
                            {"no name offered", "mqtt", {}, true},
                            {"no name in common", "mqtt", {"x-other"}, false},
                            {"a server that selects none", nullptr, {"mqtt"}, false}};
  for (const AlpnCase &c : cases) {
    SCOPED_TRACE(c.What);
    const uint16_t port = FreeLoopbackPort();
    std::vector<std::string> argv = {
        "/usr/bin/openssl", "s_server", "-quiet",          "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
        Cert("server.crt"), "-key",     Cert("server.key")};
    // Without the option the server takes no part in ALPN, which is the case where a name was
    // offered and none selected.
    if (c.ServerAlpn) argv.insert(argv.end(), {"-alpn", c.ServerAlpn});
    std::string error;
    pid_t server = SpawnQuiet(argv, false, error);
    ASSERT_GT(server, 0) << error;
    // Without this wait the attempt could come before the server listens and be refused, which
    // would look like an ALPN failure.
    ASSERT_EQ(WaitUntilListening(server, port, std::chrono::seconds(10)), TStartWait::Listening);
    TLinkTarget target = Tls(port, Cert("ca.crt"));
    target.Tls.Alpn = c.Offered;
    const Outcome o = Attempt(GetParam(), target);
    // The attempt is over, so the server can go before the checks, which use only the outcome.
    EndProcess(server, SIGTERM);
    EXPECT_EQ(o.Ups, c.Up ? 1 : 0) << o.Text;
    EXPECT_EQ(o.Downs, 1);
    if (!c.Up) {
      EXPECT_EQ(o.Cause, TLinkError::Tls);
      // Looks for the phrase anywhere in the text, because the names offered differ from row to
      // row.
      EXPECT_NE(o.Text.find("the broker selected none of the ALPN protocols offered"), std::string::npos) << o.Text;
    }
  }
}

// Every way to the broker, straight and through every proxy: the messages
// go both ways, and the proxy saw the connections.
TEST_P(LinkTable, EveryWayThroughEveryProxy) {
  SKIP_WITHOUT_PROXIES();
  const uint16_t wsPort = FreeLoopbackPort();
  MosquittoRunner::Options plainOptions;
  plainOptions.extraConfig = "listener " + std::to_string(wsPort) + " 127.0.0.1\nprotocol websockets\n";
  MosquittoRunner plain(plainOptions);
  ASSERT_TRUE(plain.start()) << plain.error();
  MosquittoRunner tls(TlsBrokerOptions(*Certs, "server"));
  ASSERT_TRUE(tls.start()) << tls.error();
  AedesRunner aedes(BothWebSocketListeners(*Certs));
  ASSERT_TRUE(aedes.start()) << aedes.error();
  struct ProxyCase {
    const char *Name;
    ProxyRunner::Kind Kind;
    bool Login;
    bool Straight = false;
  };
  // The straight row needs some proxy kind to fill the field, but its proxy is never started and
  // its target gets none.
  const ProxyCase proxies[] = {{"straight", ProxyRunner::Kind::Http, false, true},
                               {"SOCKS5", ProxyRunner::Kind::Socks5, false},
                               {"SOCKS5 with a login", ProxyRunner::Kind::Socks5, true},
                               {"HTTP CONNECT", ProxyRunner::Kind::Http, false},
                               {"HTTP CONNECT with a login", ProxyRunner::Kind::Http, true}};
  const struct {
    const char *Name;
    TLinkTarget Target;
  } ways[] = {{"TCP", Tcp(plain.port())},
              {"TLS", Tls(tls.port(), Cert("ca.crt"))},
              {"WebSocket", Ws(Tcp(wsPort))},
              {"WebSocket over TLS", Ws(Tls(aedes.webSocketTlsPort(), Cert("ca.crt")))}};
  for (const ProxyCase &p : proxies) {
    // Without a login the user and password stay empty, and the same options feed both the proxy
    // and the target, so the two sides agree.
    ProxyRunner::Options options;
    options.kind = p.Kind;
    if (p.Login) {
      options.user = "pelko";
      options.password = "pr0xy-s3cret";
    }
    ProxyRunner proxy(options);
    if (!p.Straight) {
      ASSERT_TRUE(proxy.start()) << p.Name << ": " << proxy.error();
    }
    for (const auto &way : ways) {
      TLinkTarget target = way.Target;
      if (!p.Straight) target.Proxy = ProxyOf(p.Kind, proxy.port(), options.user, options.password);
      std::string why;
      EXPECT_TRUE(RoundTrip(GetParam(), target, why)) << p.Name << ", " << way.Name << ": " << why;
      if (!p.Straight) {
        // A message that came back does not prove it went through the proxy. The four ways use
        // different ports, so finding the port in the log ties the entry to this connection.
        EXPECT_NE(proxy.log().find(std::to_string(target.Port)), std::string::npos)
            << p.Name << ", " << way.Name << ": the proxy did not log the connection:\n"
            << proxy.log();
      }
    }
  }
}

// The system's proxy, here from the environment as the window's Qt reads
// it: http_proxy for TCP and ws; no_proxy names hosts that go straight.
TEST_P(LinkTable, SystemProxyFromTheEnvironment) {
  SKIP_WITHOUT_PROXIES();
  const uint16_t wsPort = FreeLoopbackPort();
  MosquittoRunner::Options brokerOptions;
  brokerOptions.extraConfig = "listener " + std::to_string(wsPort) + " 127.0.0.1\nprotocol websockets\n";
  MosquittoRunner broker(brokerOptions);
  ASSERT_TRUE(broker.start()) << broker.error();
  ProxyRunner http({ProxyRunner::Kind::Http, "", ""});
  ASSERT_TRUE(http.start()) << http.error();
  const TRefusingPort refusing;
  const uint16_t nobody = refusing.Port();
  for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "NO_PROXY"}) ::unsetenv(name);
  ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(http.port())).c_str(), 1);
  TLinkTarget ws = Ws(Tcp(wsPort));
  ws.Proxy.Kind = TLinkProxyKind::System;
  TLinkTarget tcp = Tcp(broker.port());
  tcp.Proxy.Kind = TLinkProxyKind::System;
  std::string why;
  EXPECT_TRUE(RoundTrip(GetParam(), ws, why)) << why;
  EXPECT_NE(http.log().find(std::to_string(wsPort)), std::string::npos) << http.log();
  EXPECT_TRUE(RoundTrip(GetParam(), tcp, why)) << why;
  EXPECT_NE(http.log().find(std::to_string(broker.port())), std::string::npos) << http.log();

  // Straight past a proxy that is not there.
  ::setenv("http_proxy", ("socks5://127.0.0.1:" + std::to_string(nobody)).c_str(), 1);
  ::setenv("no_proxy", "example.org, 127.0.0.1", 1);
  // http_proxy now points at a port that refuses, so a message can come back only if no_proxy sent
  // the link straight. The matching entry stands second, after a comma and a blank.
  EXPECT_TRUE(RoundTrip(GetParam(), tcp, why)) << why;
  ::unsetenv("no_proxy");
  // The counterproof: the same target without no_proxy has to fail at that proxy, which shows that
  // the success above came from the exception list.
  const Outcome o = Attempt(GetParam(), tcp);
  EXPECT_EQ(o.Ups, 0);
  // The scheme in the value sets the kind, so a socks5 address in http_proxy is reported as a
  // SOCKS5 proxy.
  EXPECT_EQ(o.Text.rfind("through the SOCKS5 proxy 127.0.0.1:" + std::to_string(nobody) + ": ", 0), 0u) << o.Text;
  ::unsetenv("http_proxy");
}

// A failed proxy step is one report that names the proxy and what it
// answered, and never shows a password.
TEST_P(LinkTable, FailedProxyStepNamesTheProxy) {
  SKIP_WITHOUT_PROXIES();
  MosquittoRunner broker;
  ASSERT_TRUE(broker.start()) << broker.error();
  const TRefusingPort refusing;
  const uint16_t nobody = refusing.Port();
  const std::string secret = "pr0xy-s3cret";
  for (const ProxyRunner::Kind kind : {ProxyRunner::Kind::Socks5, ProxyRunner::Kind::Http}) {
    const bool socks = kind == ProxyRunner::Kind::Socks5;
    const std::string name = socks ? "the SOCKS5 proxy 127.0.0.1:" : "the HTTP proxy 127.0.0.1:";
    ProxyRunner::Options options;
    options.kind = kind;
    options.user = "pelko";
    options.password = secret;
    ProxyRunner proxy(options);
    ASSERT_TRUE(proxy.start()) << proxy.error();
    struct ProxyCase {
      const char *What;
      TLinkProxy Proxy;
      uint16_t BrokerPort;
      bool WebSocket;
    };
    // The wrong password contains the right one, so the single search at the end catches either of
    // them in the text. The fourth row has a working proxy and a dead broker port, the fifth a
    // dead proxy and a working broker; both must still name the proxy.
    const ProxyCase cases[] = {
        {"wrong password", ProxyOf(kind, proxy.port(), "pelko", "wrong " + secret), broker.port(), false},
        {"no login", ProxyOf(kind, proxy.port()), broker.port(), false},
        {"wrong password, WebSocket", ProxyOf(kind, proxy.port(), "pelko", "wrong " + secret), broker.port(), true},
        {"nobody at the broker's port", ProxyOf(kind, proxy.port(), "pelko", secret), nobody, false},
        {"no proxy there", ProxyOf(kind, nobody, "pelko", secret), broker.port(), false}};
    for (const ProxyCase &c : cases) {
      TLinkTarget target = Tcp(c.BrokerPort);
      target.WebSocket = c.WebSocket;
      target.Proxy = c.Proxy;
      const Outcome o = Attempt(GetParam(), target);
      // Takes the port from the row, since the last one points at a port with no proxy behind it.
      const std::string start = "through " + name + std::to_string(c.Proxy.Port) + ": ";
      const std::string label = KindName(GetParam()) + ", " + name + " " + c.What + ": " + o.Text;
      EXPECT_EQ(o.Ups, 0) << label;
      EXPECT_EQ(o.Downs, 1) << label;
      EXPECT_EQ(o.Text.rfind(start, 0), 0u) << label;
      // Something must follow the prefix, but its wording is left open because it depends on the
      // proxy and on the step that failed.
      EXPECT_GT(o.Text.size(), start.size()) << label;
      EXPECT_EQ(o.Text.find("s3cret"), std::string::npos) << label;
    }
  }
}

// RabbitMQ's MQTT plugin (at most QoS 1) over TCP, and its web_mqtt over ws
// and wss at its own path, straight and through both proxies. One node for
// the suite: it takes 15-30 s to start.
class RabbitLinks : public ::testing::TestWithParam<TKind> {
protected:
  // Problems are kept for the test to report instead of being asserted here. When the certificates
  // fail, Rabbit stays null and Error stays empty, so the test has to look at Certs first.
  static void SetUpTestSuite() {
    Certs = std::make_unique<TestCertificates>();
    if (!Certs->ok()) return;
    Rabbit = std::make_unique<RabbitRunner>(WebSocketRabbitOptions(*Certs));
    if (!Rabbit->start()) Error = Rabbit->error();
  }
  // The node goes before the certificates it was set up with.
  static void TearDownTestSuite() {
    Rabbit.reset();
    Certs.reset();
  }
  static std::unique_ptr<TestCertificates> Certs;
  static std::unique_ptr<RabbitRunner> Rabbit;
  static std::string Error;
};
std::unique_ptr<TestCertificates> RabbitLinks::Certs;
std::unique_ptr<RabbitRunner> RabbitLinks::Rabbit;
std::string RabbitLinks::Error;

TEST_P(RabbitLinks, EveryWayStraightAndThroughEveryProxy) {
  // These two checks must come before any use of Rabbit, which is null when the certificates could
  // not be made.
  ASSERT_TRUE(Certs->ok()) << Certs->error();
  ASSERT_TRUE(Error.empty()) << Error;
  SKIP_WITHOUT_PROXIES();
  TLinkTarget tcp;
  tcp.Host = "127.0.0.1";
  tcp.Port = Rabbit->port();
  // Each target builds on the one before: ws adds its port and path to tcp, and wss keeps that
  // path while changing host and port and turning TLS on.
  TLinkTarget ws = tcp;
  ws.Port = Rabbit->webSocketPort();
  ws.WebSocket = true;
  ws.WsPath = Rabbit->webSocketPath();
  TLinkTarget wss = ws;
  wss.Host = "localhost";
  wss.Port = Rabbit->webSocketTlsPort();
  wss.Tls.Enabled = true;
  wss.Tls.CaFile = Certs->path("ca.crt");
  ProxyRunner socks({ProxyRunner::Kind::Socks5, "pelko", "pr0xy-s3cret"});
  ProxyRunner http({ProxyRunner::Kind::Http, "pelko", "pr0xy-s3cret"});
  ASSERT_TRUE(socks.start()) << socks.error();
  ASSERT_TRUE(http.start()) << http.error();
  const struct {
    const char *Name;
    TLinkProxy Proxy;
  } proxies[] = {{"straight", {}},
                 {"SOCKS5", ProxyOf(ProxyRunner::Kind::Socks5, socks.port(), "pelko", "pr0xy-s3cret")},
                 {"HTTP CONNECT", ProxyOf(ProxyRunner::Kind::Http, http.port(), "pelko", "pr0xy-s3cret")}};
  const struct {
    const char *Name;
    TLinkTarget Target;
  } ways[] = {{"TCP", tcp}, {"ws", ws}, {"wss", wss}};
  for (const auto &p : proxies) {
    for (const auto &way : ways) {
      TLinkTarget target = way.Target;
      target.Proxy = p.Proxy;
      std::string why;
      // Overrides RoundTrip's default of QoS 2, which is above what this broker's plugin handles.
      EXPECT_TRUE(RoundTrip(GetParam(), target, why, TMQTTQOSType::AtLeastOnce))
          << KindName(GetParam()) << ", " << p.Name << ", " << way.Name << ": " << why;
    }
  }
}

// The generator names the runs after the link kind, so they read as .../Qt and .../Asio and can be
// filtered by it.
INSTANTIATE_TEST_SUITE_P(Links, RabbitLinks, ::testing::Values(TKind::Qt, TKind::Asio),
                         [](const ::testing::TestParamInfo<TKind> &anInfo) { return KindName(anInfo.param); });

INSTANTIATE_TEST_SUITE_P(Links, LinkTable, ::testing::Values(TKind::Qt, TKind::Asio),
                         [](const ::testing::TestParamInfo<TKind> &anInfo) { return KindName(anInfo.param); });

// Qt's sockets need an application object for their event loop, so it is created before the tests
// run and outlives them all.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
