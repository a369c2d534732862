// The Qt links through real proxies in front of a private mosquitto: dante
// (SOCKS5) and tinyproxy (HTTP CONNECT), each with and without a login, over
// TCP, TLS and WebSocket; what a failed proxy step reports; ALPN against
// openssl's TLS server.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "BrokerProcess.h"
#include "LoopbackPorts.h"
#include "MosquittoRunner.h"
#include "ProxyRunner.h"
#include "QtLink.h"
#include "QtMQTTClient.h"
#include "QtWebSocketLink.h"
#include "RunUntil.h"
#include "TestCertificates.h"

namespace {

// Shared by the whole suite: Cert reads this pointer without a null check, so it may be called
// only between SetUpTestSuite, which sets it, and TearDownTestSuite, which clears it.
TestCertificates *Certs = nullptr;

std::string Cert(const std::string &aName) { return Certs->path(aName); }

// Up and Down are kept apart because an attempt can set both: a link that came up is closed again
// and reports that close as well. With neither set, no report came within the wait.
struct Outcome {
  bool Up = false;
  bool Down = false;
  TLinkError Cause = TLinkError::None;
  std::string Text;
};

// One attempt of a bare link to aTarget; closed once up.
template <class TLink>
Outcome Attempt(const TLinkTarget &aTarget) {
  // Declared before the link, so it outlives it: both callbacks write into it by reference.
  Outcome o;
  TLink link;
  link.OnUp = [&] { o.Up = true; };
  link.OnDown = [&](TLinkError aCause, const std::string &aText) {
    o.Down = true;
    o.Cause = aCause;
    o.Text = aText;
  };
  link.Connect(aTarget);
  // The wait ends at whichever report comes first. Its result is ignored; a caller sees a wait
  // that ran out as Up and Down both false.
  RunUntil([&] { return o.Up || o.Down; });
  if (o.Up) {
    // The close brings its own OnDown, which fills Cause and Text. For an attempt that succeeded
    // they therefore describe this close, not the connecting.
    link.Close();
    RunUntil([&] { return o.Down; });
  }
  return o;
}

// The link class is a template argument, so the choice that the target makes at run time has to be
// turned into one of two instantiations here.
Outcome AttemptAny(const TLinkTarget &aTarget) {
  return aTarget.WebSocket ? Attempt<TQtWebSocketLink>(aTarget) : Attempt<TQtLink>(aTarget);
}

// A client that goes online through aTarget's proxy and gets its own message back.
bool RoundTrip(const TLinkTarget &aTarget, uint16_t aPort, std::string &aWhy) {
  // The proxy, TLS and WebSocket settings reach the client through the target given here; host and
  // port are set on the client as well.
  std::unique_ptr<TMQTTClient> client = NewQtMQTTClient(aTarget);
  client->SetHost(aTarget.Host);
  client->SetPort(aPort);
  client->SetClean(true);
  bool online = false;
  std::vector<std::string> msgs;
  client->OnOnline = [&](TMQTTClient *) { online = true; };
  // Keeps the failure text for the caller's message. It does not end the wait for online, which
  // then runs to its limit and makes RoundTrip return false.
  client->OnConnectFailed = [&](TMQTTClient *, TLinkError, pelko::mqtt::TMQTTStatus, const std::string &aText) {
    aWhy = aText;
  };
  client->OnMsg = [&](TMQTTClient *, const std::string &, const std::string &aMessage, TMQTTQOSType, bool) {
    msgs.push_back(aMessage);
  };
  client->Activate(true);
  if (!RunUntil([&] { return online; })) return false;
  client->Subscribe("proxy/echo", TMQTTQOSType::AtLeastOnce);
  // The subscription's acknowledgement is not watched. The fixed 200 ms of event processing gives
  // it time to take effect before the client publishes to the same topic.
  RunUntil([] { return false; }, 200);
  client->Publish("proxy/echo", "through", TMQTTQOSType::AtLeastOnce, false);
  const bool back = RunUntil([&] { return !msgs.empty(); });
  client->Activate(false);
  // Waits up to 2 s for the client to go offline, so the session can end in order while the event
  // loop still runs. The result is ignored: a slow end does not fail the round trip.
  RunUntil([&] { return !client->Online(); }, 2000);
  if (!back) aWhy = "the message did not come back";
  return back && msgs.front() == "through";
}

// Translates the runner's proxy kind into the link's. An empty user and password, the defaults,
// stand for a proxy target without a login.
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

// Skips the test with the reason when a proxy program is missing.
#define SKIP_WITHOUT_PROXIES()                                                                \
  for (const ProxyRunner::Kind kind : {ProxyRunner::Kind::Socks5, ProxyRunner::Kind::Http}) { \
    const std::string missing = ProxyRunner::unavailable({kind, "pelko", "x"});               \
    if (!missing.empty()) GTEST_SKIP() << missing << " (scripts/setup.sh installs it)";       \
  }

// The certificates are made once for the suite and shared by its tests, which only read their
// paths.
class ProxyTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Certs = new TestCertificates;
    ASSERT_TRUE(Certs->ok()) << Certs->error();
  }
  static void TearDownTestSuite() {
    delete Certs;
    Certs = nullptr;
  }
};

// Name appears only in failure messages. Login decides whether the proxy is started with a user
// and password, and the target is then given the same pair.
struct ProxyCase {
  const char *Name;
  ProxyRunner::Kind Kind;
  bool Login;
};

const ProxyCase ProxyCases[] = {{"SOCKS5", ProxyRunner::Kind::Socks5, false},
                                {"SOCKS5 with a login", ProxyRunner::Kind::Socks5, true},
                                {"HTTP CONNECT", ProxyRunner::Kind::Http, false},
                                {"HTTP CONNECT with a login", ProxyRunner::Kind::Http, true}};

}  // namespace

// Every way to the broker through every proxy: the messages go both ways,
// and the proxy saw the connections.
TEST_F(ProxyTest, EveryWayThroughEveryProxy) {
  // The macro holds GTEST_SKIP, which returns from the function it stands in, so it must be used
  // in the test body itself. Being first, it skips before a broker is started.
  SKIP_WITHOUT_PROXIES();
  // The port is chosen before the broker starts because it has to be written into the broker's
  // configuration.
  const uint16_t wsPort = FreeLoopbackPort();
  MosquittoRunner::Options plainOptions;
  // One broker process serves two of the three ways: TCP on its own port and WebSocket on this
  // extra listener. TLS gets a second broker.
  plainOptions.extraConfig = "listener " + std::to_string(wsPort) + " 127.0.0.1\nprotocol websockets\n";
  MosquittoRunner plain(plainOptions);
  ASSERT_TRUE(plain.start()) << plain.error();
  MosquittoRunner tls(TlsBrokerOptions(*Certs, "server"));
  ASSERT_TRUE(tls.start()) << tls.error();
  for (const ProxyCase &c : ProxyCases) {
    // Without a login, user and password stay empty. The same options feed the proxy and, through
    // ProxyOf below, the target, so the two sides agree.
    ProxyRunner::Options options;
    options.kind = c.Kind;
    if (c.Login) {
      options.user = "pelko";
      options.password = "pr0xy-s3cret";
    }
    // Each case runs its own proxy, whose log collects the three ways in turn. The ways use
    // different broker ports, so a port found in the log points to its own way.
    ProxyRunner proxy(options);
    ASSERT_TRUE(proxy.start()) << c.Name << ": " << proxy.error();
    struct Way {
      const char *Name;
      bool Tls;
      bool WebSocket;
      uint16_t Port;
    };
    for (const Way &way : {Way{"TCP", false, false, plain.port()}, Way{"TLS", true, false, tls.port()},
                           Way{"WebSocket", false, true, wsPort}}) {
      TLinkTarget target;
      // With TLS the broker is addressed by name, because the host name is checked against the
      // server's certificate.
      target.Host = way.Tls ? "localhost" : "127.0.0.1";
      target.Port = way.Port;
      target.Tls.Enabled = way.Tls;
      if (way.Tls) target.Tls.CaFile = Cert("ca.crt");
      target.WebSocket = way.WebSocket;
      target.Proxy = ProxyOf(c.Kind, proxy.port(), options.user, options.password);
      std::string why;
      EXPECT_TRUE(RoundTrip(target, way.Port, why)) << c.Name << ", " << way.Name << ": " << why;
      // The round trip alone proves little, since the broker on loopback could also be reached
      // directly. The broker's port in the proxy's log shows that the connection went through it.
      EXPECT_NE(proxy.log().find(std::to_string(way.Port)), std::string::npos)
          << c.Name << ", " << way.Name << ": the proxy did not log the connection:\n"
          << proxy.log();
    }
  }
}

// The system's proxy, here from the environment (http_proxy), as Qt reads it.
TEST_F(ProxyTest, SystemProxyFromTheEnvironment) {
  SKIP_WITHOUT_PROXIES();
  const uint16_t wsPort = FreeLoopbackPort();
  MosquittoRunner::Options brokerOptions;
  brokerOptions.extraConfig = "listener " + std::to_string(wsPort) + " 127.0.0.1\nprotocol websockets\n";
  MosquittoRunner broker(brokerOptions);
  ASSERT_TRUE(broker.start()) << broker.error();
  ProxyRunner proxy({ProxyRunner::Kind::Http, "", ""});
  ASSERT_TRUE(proxy.start()) << proxy.error();
  const std::string url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ::setenv("http_proxy", url.c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  TLinkTarget target;
  target.Host = "127.0.0.1";
  target.Port = wsPort;
  target.WebSocket = true;
  // Only the kind is set: the proxy's host and port are left at their defaults, so the address can
  // come only from the environment.
  target.Proxy.Kind = TLinkProxyKind::System;
  std::string why;
  // EXPECT rather than ASSERT: a failed round trip must still reach the unsetenv below, or later
  // tests in this process would inherit the proxy setting.
  EXPECT_TRUE(RoundTrip(target, wsPort, why)) << why;
  ::unsetenv("http_proxy");
  EXPECT_NE(proxy.log().find(std::to_string(wsPort)), std::string::npos) << proxy.log();
}

// A failed proxy step is one report that names the proxy and what it
// answered, and never shows a password.
TEST_F(ProxyTest, FailedProxyStepNamesTheProxy) {
  SKIP_WITHOUT_PROXIES();
  MosquittoRunner broker;
  ASSERT_TRUE(broker.start()) << broker.error();
  // Kept for the whole test. Its port plays two parts in the cases: a broker port with no listener
  // behind a working proxy, and a proxy address where no proxy runs.
  const TRefusingPort refusing;
  const uint16_t nobody = refusing.Port();
  const std::string secret = "pr0xy-s3cret";
  for (const ProxyRunner::Kind kind : {ProxyRunner::Kind::Socks5, ProxyRunner::Kind::Http}) {
    const bool socks = kind == ProxyRunner::Kind::Socks5;
    // Ends at the colon because the port differs by case: four cases use the running proxy's port,
    // the last one the refusing port.
    const std::string name = socks ? "the SOCKS5 proxy 127.0.0.1:" : "the HTTP proxy 127.0.0.1:";
    ProxyRunner::Options options;
    options.kind = kind;
    options.user = "pelko";
    options.password = secret;
    ProxyRunner proxy(options);
    ASSERT_TRUE(proxy.start()) << proxy.error();
    struct Case {
      const char *What;
      TLinkProxy Proxy;
      uint16_t BrokerPort;
      bool WebSocket;
    };
    // The wrong password is the right one with a prefix, so the single search further down finds
    // either of them in a report. The first three cases fail at the login, the fourth behind the
    // proxy, the fifth before a proxy is reached.
    const Case cases[] = {
        {"wrong password", ProxyOf(kind, proxy.port(), "pelko", "wrong " + secret), broker.port(), false},
        {"no login", ProxyOf(kind, proxy.port()), broker.port(), false},
        {"wrong password, WebSocket", ProxyOf(kind, proxy.port(), "pelko", "wrong " + secret), broker.port(), true},
        {"nobody at the broker's port", ProxyOf(kind, proxy.port(), "pelko", secret), nobody, false},
        {"no proxy there", ProxyOf(kind, nobody, "pelko", secret), broker.port(), false}};
    for (const Case &c : cases) {
      TLinkTarget target;
      target.Host = "127.0.0.1";
      target.Port = c.BrokerPort;
      target.WebSocket = c.WebSocket;
      target.Proxy = c.Proxy;
      const Outcome o = AttemptAny(target);
      const std::string label = name + " " + c.What + ": " + o.Text;
      EXPECT_FALSE(o.Up) << label;
      // Checked besides Up, because an attempt that merely hung would also leave Up false.
      EXPECT_TRUE(o.Down) << label;
      const uint16_t proxyPort = c.Proxy.Port;
      EXPECT_EQ(o.Text.rfind("through " + name + std::to_string(proxyPort) + ": ", 0), 0u) << label;
      // Some reason must follow the prefix; the text may not end after the proxy's name.
      EXPECT_GT(o.Text.size(), ("through " + name + std::to_string(proxyPort) + ": ").size()) << label;
      EXPECT_EQ(o.Text.find("s3cret"), std::string::npos) << label;
    }
  }
}

// ALPN against openssl's TLS server: a name it takes connects; none selected
// (or refused) is one report naming the names offered.
TEST_F(ProxyTest, AlpnNamesOffered) {
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  struct Case {
    const char *What;
    const char *ServerAlpn;  // nullptr: the server selects none
    // When empty, the client asks for no protocol, and the connection is expected to succeed even
    // though the server has a list.
    std::vector<std::string> Offered;
    bool Up;
  };
  const Case cases[] = {{"a name the server takes", "mqtt", {"x-other", "mqtt"}, true},
                        {"no name offered", "mqtt", {}, true},
                        {"no name in common", "mqtt", {"x-other"}, false},
                        {"a server that selects none", nullptr, {"mqtt"}, false}};
  for (const Case &c : cases) {
    const uint16_t port = FreeLoopbackPort();
    std::vector<std::string> argv = {
        "/usr/bin/openssl", "s_server", "-quiet",          "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
        Cert("server.crt"), "-key",     Cert("server.key")};
    // Option and value go in as a pair, and only with a name to give; without them the server
    // selects no protocol.
    if (c.ServerAlpn) argv.insert(argv.end(), {"-alpn", c.ServerAlpn});
    std::string error;
    pid_t server = SpawnQuiet(argv, false, error);
    ASSERT_GT(server, 0) << error;
    // A started process is not yet a listening one: connecting too early would be refused and look
    // like a failed ALPN case.
    ASSERT_EQ(WaitUntilListening(server, port, std::chrono::seconds(10)), TStartWait::Listening);
    TLinkTarget target;
    target.Host = "localhost";
    target.Port = port;
    target.Tls.Enabled = true;
    target.Tls.CaFile = Cert("ca.crt");
    target.Tls.Alpn = c.Offered;
    // Uses the bare TCP link, because s_server speaks TLS but no MQTT: coming up is all that can
    // be observed here.
    const Outcome o = Attempt<TQtLink>(target);
    EndProcess(server, SIGTERM);
    EXPECT_EQ(o.Up, c.Up) << c.What << ": " << o.Text;
    // Cause is checked only for expected failures; after a success it holds the result of the
    // close made by Attempt.
    if (!c.Up) {
      EXPECT_EQ(o.Cause, TLinkError::Tls) << c.What;
      EXPECT_NE(o.Text.find("the broker selected none of the ALPN protocols offered"), std::string::npos)
          << c.What << ": " << o.Text;
    }
  }
}

int main(int argc, char **argv) {
  // Qt's sockets and event loop need the application object, so it is created before the tests run
  // and lives until they have ended.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
