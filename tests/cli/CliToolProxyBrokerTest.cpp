// The built pelko-mqtt through real proxies started here, dante (SOCKS5) and
// tinyproxy (HTTP CONNECT), each with and without a login, to mosquitto over
// TCP and TLS and to aedes over a WebSocket; a failed proxy step; ALPN
// against openssl's TLS server and mosquitto.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AedesRunner.h"
#include "BrokerProcess.h"
#include "LoopbackPorts.h"
#include "MosquittoRunner.h"
#include "ProxyRunner.h"
#include "RabbitRunner.h"
#include "TestCertificates.h"
#include "ToolProcess.h"

using namespace std::chrono_literals;

namespace {

const std::string Tool = PELKO_MQTT_TOOL;
const std::string Secret = "pr0xy-s3cret";

// Skips the test with the reason when a proxy program is missing.
#define SKIP_WITHOUT_PROXIES()                                                                \
  for (const ProxyRunner::Kind kind : {ProxyRunner::Kind::Socks5, ProxyRunner::Kind::Http}) { \
    const std::string missing = ProxyRunner::unavailable({kind, "pelko", "x"});               \
    if (!missing.empty()) GTEST_SKIP() << missing << " (scripts/setup.sh installs it)";       \
  }

std::string ProxyUrl(ProxyRunner::Kind aKind, uint16_t aPort, const std::string &aLogin = "") {
  return std::string(aKind == ProxyRunner::Kind::Socks5 ? "socks5h://" : "http://") +
         (aLogin.empty() ? "" : aLogin + "@") + "127.0.0.1:" + std::to_string(aPort);
}

std::string ProxyName(ProxyRunner::Kind aKind, uint16_t aPort) {
  return std::string(aKind == ProxyRunner::Kind::Socks5 ? "the SOCKS5 proxy" : "the HTTP proxy") +
         " 127.0.0.1:" + std::to_string(aPort);
}

class CliProxy : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Certs = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { Certs.reset(); }
  void SetUp() override { ASSERT_TRUE(Certs->ok()) << Certs->error(); }
  static std::unique_ptr<TestCertificates> Certs;
};

std::unique_ptr<TestCertificates> CliProxy::Certs;

}  // namespace

// A retained message published through the proxy comes back to a subscriber
// through it, for every proxy, with and without a login, over TCP, TLS and a
// WebSocket; the proxy saw the connections.
TEST_F(CliProxy, BothWaysThroughEveryProxy) {
  SKIP_WITHOUT_PROXIES();
  MosquittoRunner plain;
  ASSERT_TRUE(plain.start()) << plain.error();
  MosquittoRunner tls(TlsBrokerOptions(*Certs, "server"));
  ASSERT_TRUE(tls.start()) << tls.error();
  AedesRunner::Options wsOptions;
  wsOptions.webSocket = true;
  AedesRunner aedes(wsOptions);
  ASSERT_TRUE(aedes.start()) << aedes.error();

  const struct {
    const char *Name;
    std::vector<std::string> Broker;  // where and how, before -t
  } ways[] = {
      {"TCP", {"-h", "127.0.0.1", "-p", std::to_string(plain.port())}},
      // The proxy resolves "localhost"; the certificate names it.
      {"TLS", {"-h", "localhost", "-p", std::to_string(tls.port()), "--cafile", Certs->path("ca.crt")}},
      {"WebSocket", {"--ws", "-h", "127.0.0.1", "-p", std::to_string(aedes.webSocketPort())}},
  };
  int run = 0;
  for (const ProxyRunner::Kind kind : {ProxyRunner::Kind::Socks5, ProxyRunner::Kind::Http}) {
    for (const bool login : {false, true}) {
      ProxyRunner::Options options;
      options.kind = kind;
      if (login) options = {kind, "pelko", Secret};
      ProxyRunner proxy(options);
      ASSERT_TRUE(proxy.start()) << proxy.error();
      const std::string url = ProxyUrl(kind, proxy.port(), login ? "pelko:" + Secret : "");
      for (const auto &way : ways) {
        SCOPED_TRACE(ProxyName(kind, proxy.port()) + (login ? " with a login, " : ", ") + way.Name);
        const std::string topic = "proxy/" + std::to_string(++run);
        std::vector<std::string> pub{Tool, "pub", "--proxy", url};
        pub.insert(pub.end(), way.Broker.begin(), way.Broker.end());
        pub.insert(pub.end(), {"-t", topic, "-m", "through", "-r", "-q", "1", "-V", "mqttv311"});
        const TToolProcess::TResult p = TToolProcess::Run(pub, {}, 20s);
        EXPECT_EQ(p.Status, 0) << p.Err;
        std::vector<std::string> sub{Tool, "sub", "--proxy", url};
        sub.insert(sub.end(), way.Broker.begin(), way.Broker.end());
        sub.insert(sub.end(), {"-t", topic, "-C", "1", "-W", "10", "-V", "mqttv311"});
        const TToolProcess::TResult s = TToolProcess::Run(sub, {}, 20s);
        EXPECT_EQ(s.Status, 0) << s.Err;
        EXPECT_EQ(s.Out, "through\n");
      }
      EXPECT_FALSE(proxy.log().empty()) << "the proxy logged nothing";
    }
  }
}

// A proxy that refuses the login or the way to the broker, or is not there,
// ends the run with status 2 and a message naming the proxy and what it
// answered, never the password.
TEST_F(CliProxy, FailedProxyStepEndsWithStatus2AndNamesTheProxy) {
  SKIP_WITHOUT_PROXIES();
  MosquittoRunner broker;
  ASSERT_TRUE(broker.start()) << broker.error();
  const TRefusingPort refusing;
  const uint16_t nobody = refusing.Port();
  for (const ProxyRunner::Kind kind : {ProxyRunner::Kind::Socks5, ProxyRunner::Kind::Http}) {
    ProxyRunner proxy({kind, "pelko", Secret});
    ASSERT_TRUE(proxy.start()) << proxy.error();
    const struct {
      const char *What;
      std::string Url;
      uint16_t BrokerPort;
      bool WebSocket;
    } cases[] = {
        {"wrong password", ProxyUrl(kind, proxy.port(), "pelko:wrong-" + Secret), broker.port(), false},
        {"no login", ProxyUrl(kind, proxy.port()), broker.port(), false},
        {"wrong password, WebSocket", ProxyUrl(kind, proxy.port(), "pelko:wrong-" + Secret), broker.port(), true},
        {"nobody at the broker's port", ProxyUrl(kind, proxy.port(), "pelko:" + Secret), nobody, false},
        {"no proxy there", ProxyUrl(kind, nobody, "pelko:" + Secret), broker.port(), false},
    };
    for (const auto &c : cases) {
      const uint16_t proxyPort = c.Url.find(std::to_string(nobody)) != std::string::npos ? nobody : proxy.port();
      SCOPED_TRACE(ProxyName(kind, proxyPort) + ": " + c.What);
      std::vector<std::string> args{
          Tool, "sub", "--proxy",           c.Url, "-h", "127.0.0.1", "-p", std::to_string(c.BrokerPort),
          "-t", "t",   "--connect-timeout", "2"};
      if (c.WebSocket) args.push_back("--ws");
      const TToolProcess::TResult r = TToolProcess::Run(args, {}, 20s);
      EXPECT_EQ(r.Status, 2) << r.Err;
      EXPECT_NE(r.Err.find("through " + ProxyName(kind, proxyPort) + ": "), std::string::npos) << r.Err;
      EXPECT_EQ(r.Err.find("s3cret"), std::string::npos) << r.Err;
      EXPECT_EQ(r.Out, "");
    }
  }
}

// RabbitMQ's MQTT plugin through both proxies, each with a login: a message
// there and back at QoS 1 (RabbitMQ grants no more).
TEST_F(CliProxy, RabbitThroughBothProxies) {
  SKIP_WITHOUT_PROXIES();
  RabbitRunner rabbit;
  ASSERT_TRUE(rabbit.start()) << rabbit.error();
  for (const ProxyRunner::Kind kind : {ProxyRunner::Kind::Socks5, ProxyRunner::Kind::Http}) {
    ProxyRunner proxy({kind, "pelko", Secret});
    ASSERT_TRUE(proxy.start()) << proxy.error();
    SCOPED_TRACE(ProxyName(kind, proxy.port()));
    const std::vector<std::string> common{"--proxy", ProxyUrl(kind, proxy.port(), "pelko:" + Secret),
                                          "-h",      "127.0.0.1",
                                          "-p",      std::to_string(rabbit.port()),
                                          "-V",      "mqttv311",
                                          "-q",      "1"};
    const std::string topic = kind == ProxyRunner::Kind::Socks5 ? "proxy/socks" : "proxy/http";
    std::vector<std::string> sub{Tool, "sub", "-t", topic, "-C", "1", "-W", "20", "-d"};
    sub.insert(sub.end(), common.begin(), common.end());
    TToolProcess subscriber;
    ASSERT_TRUE(subscriber.Start(sub));
    ASSERT_TRUE(subscriber.WaitForErr("Message 1 disposed of.\n", 20s)) << "no SUBACK";
    std::vector<std::string> pub{Tool, "pub", "-t", topic, "-m", "through"};
    pub.insert(pub.end(), common.begin(), common.end());
    const TToolProcess::TResult p = TToolProcess::Run(pub, {}, 20s);
    EXPECT_EQ(p.Status, 0) << p.Err;
    const TToolProcess::TResult s = subscriber.Wait(30s);
    EXPECT_EQ(s.Status, 0) << s.Err;
    EXPECT_EQ(s.Out, "through\n");
  }
}

// --tls-alpn: a protocol the server takes gets through the handshake (openssl's
// server then gives no CONNACK, and the run ends at the connect timeout); one
// it does not take, or a server that selects none (mosquitto), ends the run at
// once with status 2 and says so.
TEST_F(CliProxy, TlsAlpnOffersTheProtocol) {
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  const struct {
    const char *What;
    const char *ServerAlpn;
    const char *Offered;
    const char *Said;
  } cases[] = {
      {"a protocol the server takes", "mqtt", "mqtt", "not online within 2 s"},
      {"a protocol the server does not take", "mqtt", "x-other", "ALPN"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    const uint16_t port = FreeLoopbackPort();
    std::string error;
    pid_t server =
        SpawnQuiet({"/usr/bin/openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                    Certs->path("server.crt"), "-key", Certs->path("server.key"), "-alpn", c.ServerAlpn},
                   false, error);
    ASSERT_GT(server, 0) << error;
    ASSERT_EQ(WaitUntilListening(server, port, std::chrono::seconds(10)), TStartWait::Listening);
    const auto started = std::chrono::steady_clock::now();
    const TToolProcess::TResult r =
        TToolProcess::Run({Tool, "sub", "-h", "localhost", "-p", std::to_string(port), "--cafile",
                           Certs->path("ca.crt"), "--tls-alpn", c.Offered, "-t", "t", "--connect-timeout", "2"},
                          {}, 20s);
    const auto took = std::chrono::steady_clock::now() - started;
    EndProcess(server, SIGTERM);
    EXPECT_EQ(r.Status, 2) << r.Err;
    EXPECT_NE(r.Err.find(c.Said), std::string::npos) << r.Err;
    if (std::string(c.Said) == "ALPN")
      EXPECT_LT(took, 1500ms) << "not at once: " << r.Err;
    else
      EXPECT_EQ(r.Err.find("ALPN"), std::string::npos) << r.Err;
  }

  MosquittoRunner broker(TlsBrokerOptions(*Certs, "server"));
  ASSERT_TRUE(broker.start()) << broker.error();
  const std::vector<std::string> args{
      Tool, "pub", "-h", "localhost", "-p", std::to_string(broker.port()), "--cafile", Certs->path("ca.crt"),
      "-t", "t",   "-m", "x"};
  TToolProcess::TResult r = TToolProcess::Run(args, {}, 20s);
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> alpn = args;
  alpn.insert(alpn.end(), {"--tls-alpn", "mqtt"});
  r = TToolProcess::Run(alpn, {}, 20s);
  EXPECT_EQ(r.Status, 2) << r.Err;
  EXPECT_NE(r.Err.find("ALPN"), std::string::npos) << r.Err;
}
