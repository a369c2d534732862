// The built pelko-mqtt at both protocol levels against mosquitto, aedes,
// RabbitMQ's MQTT plugin and mosquitto over TLS, and over aedes's WebSocket
// listeners (ws, wss); TLS failures end the run with status 2 and the cause.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AedesRunner.h"
#include "MosquittoRunner.h"
#include "RabbitRunner.h"
#include "TestCertificates.h"
#include "ToolProcess.h"

using namespace std::chrono_literals;

namespace {

const std::string Tool = PELKO_MQTT_TOOL;

enum class Broker { Mosquitto, Aedes, Rabbit, MosquittoTls, AedesWs, AedesWss };

struct Case {
  const char *Name;
  Broker Kind;
  const char *Level;  // -V
};

class CliBrokers : public ::testing::TestWithParam<Case> {
protected:
  static void SetUpTestSuite() { Certs = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() {
    Certs.reset();
    Rabbit.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(Certs->ok()) << Certs->error();
    if (GetParam().Kind == Broker::Rabbit) {
      // One node for all its rows: it takes 15-30 s to start.
      if (!Rabbit) {
        Rabbit = std::make_unique<RabbitRunner>();
        Rabbit->start();
      }
      ASSERT_TRUE(Rabbit->running()) << Rabbit->error();
      Port = Rabbit->port();
      return;
    }
    if (GetParam().Kind == Broker::Aedes) {
      ASSERT_TRUE(Aedes.start()) << Aedes.error();
      Port = Aedes.port();
      return;
    }
    if (GetParam().Kind == Broker::AedesWs || GetParam().Kind == Broker::AedesWss) {
      AedesRunner::Options options = BothWebSocketListeners(*Certs);
      options.webSocketPath = "/mqtt";
      WsAedes = std::make_unique<AedesRunner>(options);
      ASSERT_TRUE(WsAedes->start()) << WsAedes->error();
      Port = GetParam().Kind == Broker::AedesWs ? WsAedes->webSocketPort() : WsAedes->webSocketTlsPort();
      return;
    }
    MosquittoRunner::Options options;
    if (GetParam().Kind == Broker::MosquittoTls) options = TlsBrokerOptions(*Certs, "server");
    Mosquitto = std::make_unique<MosquittoRunner>(options);
    ASSERT_TRUE(Mosquitto->start()) << Mosquitto->error();
    Port = Mosquitto->port();
  }

  std::vector<std::string> Args(const std::string &aCommand, std::vector<std::string> aMore) const {
    std::vector<std::string> a{Tool, aCommand, "-V", GetParam().Level};
    if (GetParam().Kind == Broker::MosquittoTls) {
      a.insert(a.end(), {"-L", "mqtts://localhost:" + std::to_string(Port) + "/" + aMore.front(), "--cafile",
                         Certs->path("ca.crt")});
    } else if (GetParam().Kind == Broker::AedesWss) {
      a.insert(a.end(), {"-L", "wss://localhost:" + std::to_string(Port) + "/" + aMore.front(), "--cafile",
                         Certs->path("ca.crt")});
    } else if (GetParam().Kind == Broker::AedesWs) {
      a.insert(a.end(), {"--ws", "-h", "127.0.0.1", "-p", std::to_string(Port), "-t", aMore.front()});
    } else {
      a.insert(a.end(), {"-h", "127.0.0.1", "-p", std::to_string(Port), "-t", aMore.front()});
    }
    a.insert(a.end(), aMore.begin() + 1, aMore.end());
    return a;
  }

  static std::unique_ptr<TestCertificates> Certs;
  static std::unique_ptr<RabbitRunner> Rabbit;
  AedesRunner Aedes;
  std::unique_ptr<AedesRunner> WsAedes;
  std::unique_ptr<MosquittoRunner> Mosquitto;
  uint16_t Port = 0;
};

std::unique_ptr<TestCertificates> CliBrokers::Certs;
std::unique_ptr<RabbitRunner> CliBrokers::Rabbit;

}  // namespace

TEST_P(CliBrokers, MessagesAtEveryQosBothWays) {
  // Both tools publish and subscribe, in each direction one after the other.
  for (const char *topic : {"one/way", "other/way"}) {
    SCOPED_TRACE(topic);
    TToolProcess sub;
    ASSERT_TRUE(sub.Start(Args("sub", {topic, "-q", "2", "-C", "3", "-d"})));
    ASSERT_TRUE(sub.WaitForErr("Message 1 disposed of.\n", 10s)) << "no SUBACK";
    for (const char *qos : {"0", "1", "2"}) {
      const TToolProcess::TResult pub =
          TToolProcess::Run(Args("pub", {topic, "-q", qos, "-m", std::string("at ") + qos}), {}, 30s);
      EXPECT_EQ(pub.Status, 0) << pub.Err;
    }
    const TToolProcess::TResult r = sub.Wait(20s);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "at 0\nat 1\nat 2\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Tool, CliBrokers,
                         ::testing::Values(Case{"Mosquitto31", Broker::Mosquitto, "mqttv31"},
                                           Case{"Mosquitto311", Broker::Mosquitto, "mqttv311"},
                                           Case{"Aedes31", Broker::Aedes, "mqttv31"},
                                           Case{"Aedes311", Broker::Aedes, "mqttv311"},
                                           Case{"Rabbit31", Broker::Rabbit, "mqttv31"},
                                           Case{"Rabbit311", Broker::Rabbit, "mqttv311"},
                                           Case{"MosquittoTls31", Broker::MosquittoTls, "mqttv31"},
                                           Case{"MosquittoTls311", Broker::MosquittoTls, "mqttv311"},
                                           Case{"AedesWs311", Broker::AedesWs, "mqttv311"},
                                           Case{"AedesWss311", Broker::AedesWss, "mqttv311"}),
                         [](const ::testing::TestParamInfo<Case> &anInfo) { return std::string(anInfo.param.Name); });

// A failed certificate check is never online: status 2 with the cause on
// stderr; --insecure lets a host name mismatch pass, nothing else.
TEST(CliTls, FailedCheckEndsWithStatus2AndTheCause) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok()) << certs.error();
  MosquittoRunner good(TlsBrokerOptions(certs, "server"));
  MosquittoRunner elsewhere(TlsBrokerOptions(certs, "elsewhere"));
  ASSERT_TRUE(good.start()) << good.error();
  ASSERT_TRUE(elsewhere.start()) << elsewhere.error();
  const std::string ca = certs.path("ca.crt");
  const std::string otherCa = certs.path("otherca.crt");

  const struct {
    const MosquittoRunner &broker;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {good,
       {"--cafile", otherCa},
       2,
       "certificate \"localhost\" (issued by \"Pelko Test CA\"): not signed by a trusted CA"},
      {good, {"--cafile", otherCa, "--insecure"}, 2, "not signed by a trusted CA"},
      {elsewhere,
       {"--cafile", ca},
       2,
       "certificate \"broker.example\" (issued by \"Pelko Test CA\"): not issued for the host name \"localhost\""},
      {elsewhere, {"--cafile", ca, "--insecure"}, 0, ""},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv{Tool, "pub", "-t",        "t",  "-m",
                                  "m",  "-h",  "localhost", "-p", std::to_string(c.broker.port())};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (size_t i = 8; i < argv.size(); ++i) line += argv[i] + " ";
    const TToolProcess::TResult r = TToolProcess::Run(argv, {}, 30s);
    EXPECT_EQ(r.Status, c.status) << line << r.Err;
    EXPECT_NE(r.Err.find(c.err), std::string::npos) << line << r.Err;
  }
}

// A WebSocket upgrade that fails is never online, and no new attempt mends
// it: status 2 at once, not at the connect timeout, with the broker's answer
// on stderr.
TEST(CliWebSocket, RefusedUpgradeEndsWithStatus2AndTheAnswer) {
  AedesRunner::Options options;
  options.webSocket = true;
  options.webSocketPath = "/mqtt";
  AedesRunner aedes(options);
  ASSERT_TRUE(aedes.start()) << aedes.error();
  const TToolProcess::TResult r = TToolProcess::Run(
      {Tool, "pub", "-m", "m", "--connect-timeout", "60", "-L",
       "ws://u:S3cretPw@127.0.0.1:" + std::to_string(aedes.webSocketPort()) + "/t", "--ws-path", "/ws"},
      {}, 30s);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("pelko-mqtt: not online: the broker refused the WebSocket upgrade to \"/ws\": HTTP 404 Not "
                       "Found (127.0.0.1 port " +
                       std::to_string(aedes.webSocketPort()) + ", WebSocket path /ws)"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Err.find("S3cretPw"), std::string::npos) << r.Err;
}
