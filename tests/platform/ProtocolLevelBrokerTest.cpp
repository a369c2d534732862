// The client on the Qt link at each protocol level against mosquitto and
// aedes: the level the broker saw, QoS 0/1/2 both ways with a second client.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AedesRunner.h"
#include "MosquittoRunner.h"
#include "QtMQTTClient.h"
#include "RunUntil.h"

namespace {

// A file that cannot be opened gives an empty string, so the search in the broker's log then fails
// instead of passing unnoticed.
std::string ReadFile(const std::string &aPath) {
  std::ifstream in(aPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One client together with a record of what its callbacks reported, as plain text that can be
// compared in one go. The callbacks capture this, so a Peer has to stay where it was built.
struct Peer {
  Peer(uint16_t aPort, TMQTTProtocol aLevel) : Client(NewQtMQTTClient()) {
    Client->SetHost("127.0.0.1");
    Client->SetPort(aPort);
    Client->SetClean(true);
    Client->SetProtocol(aLevel);
    Client->OnOnline = [this](TMQTTClient *) { ++Onlines; };
    // Topic, payload and delivered QoS become one string: "q1" on "to/ours" at QoS 1 is recorded
    // as "to/ours=q1@1".
    Client->OnMsg = [this](TMQTTClient *, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                           bool) {
      Msgs.push_back(aTopic + "=" + aMessage + "@" + std::to_string(static_cast<int>(aQos)));
    };
    Client->OnSubscription = [this](TMQTTClient *, const std::string &aFilter, bool Granted, TMQTTQOSType aQos) {
      Subscriptions.push_back(aFilter + (Granted ? " granted " + std::to_string(static_cast<int>(aQos)) : " refused"));
    };
  }
  // Onlines is never reset, so this waits for the first connection only; a later call would return
  // at once.
  bool GoOnline() {
    Client->Activate(true);
    return RunUntil([this] { return Onlines > 0; });
  }
  bool Subscribe(const std::string &aFilter) {
    // The count is taken before the request, so an earlier outcome does not end the wait. True
    // means that an answer came, granted or refused; the text tells which.
    const size_t before = Subscriptions.size();
    Client->Subscribe(aFilter, TMQTTQOSType::ExactlyOnce);
    return RunUntil([&] { return Subscriptions.size() > before; });
  }
  // Sends without waiting for acknowledgements, so all three exchanges can overlap.
  void PublishEveryQos(const std::string &aTopic) {
    Client->Publish(aTopic, "q0", TMQTTQOSType::AtMostOnce, false);
    Client->Publish(aTopic, "q1", TMQTTQOSType::AtLeastOnce, false);
    Client->Publish(aTopic, "q2", TMQTTQOSType::ExactlyOnce, false);
  }
  std::unique_ptr<TMQTTClient> Client;
  std::vector<std::string> Msgs;
  std::vector<std::string> Subscriptions;
  int Onlines = 0;
};

enum class Broker { Mosquitto, Aedes };

struct Level {
  const char *Name;
  Broker Kind;
  TMQTTProtocol Protocol;
};

// Both runners are members, but only the one named by the parameter is started. If it fails to
// start, the fatal assertion in SetUp keeps the test body from running.
class ProtocolLevelTest : public ::testing::TestWithParam<Level> {
protected:
  void SetUp() override {
    if (GetParam().Kind == Broker::Mosquitto) {
      ASSERT_TRUE(Mosquitto.start()) << Mosquitto.error();
      Port = Mosquitto.port();
    } else {
      ASSERT_TRUE(Aedes.start()) << Aedes.error();
      Port = Aedes.port();
    }
  }
  MosquittoRunner Mosquitto;
  AedesRunner Aedes;
  uint16_t Port = 0;
};

}  // namespace

TEST_P(ProtocolLevelTest, EveryQosBothWaysWithASecondClient) {
  Peer ours(Port, GetParam().Protocol);
  Peer other(Port, GetParam().Protocol);
  ASSERT_TRUE(ours.GoOnline());
  ASSERT_TRUE(other.GoOnline());
  if (GetParam().Kind == Broker::Mosquitto) {
    // mosquitto logs the level as p1 (3.1) or p2 (3.1.1).
    const std::string seen = GetParam().Protocol == TMQTTProtocol::V31 ? "(p1," : "(p2,";
    const std::string log = ReadFile(Mosquitto.logPath());
    // The client's identifier is part of the text searched for, so the level logged for the second
    // client cannot satisfy the check.
    EXPECT_NE(log.find("as " + ours.Client->ClientID() + " " + seen), std::string::npos) << log;
  }
  ASSERT_TRUE(ours.Subscribe("to/ours"));
  ASSERT_TRUE(other.Subscribe("to/other"));
  EXPECT_EQ(ours.Subscriptions, std::vector<std::string>{"to/ours granted 2"});

  ours.PublishEveryQos("to/other");
  other.PublishEveryQos("to/ours");
  // The messages alone are not enough: a sender's acknowledgements may still be under way when its
  // peer has everything, so both in-flight counts must reach 0 too.
  ASSERT_TRUE(RunUntil([&] {
    return ours.Msgs.size() == 3 && other.Msgs.size() == 3 && ours.Client->InFlightCount() == 0 &&
           other.Client->InFlightCount() == 0;
  }));
  // Both sides subscribed at QoS 2, so each message must keep the QoS it was published with, and
  // arrive once and in order.
  EXPECT_EQ(ours.Msgs, (std::vector<std::string>{"to/ours=q0@0", "to/ours=q1@1", "to/ours=q2@2"}));
  EXPECT_EQ(other.Msgs, (std::vector<std::string>{"to/other=q0@0", "to/other=q1@1", "to/other=q2@2"}));
}

// The names become part of the test names, where GoogleTest allows no dots, hence "311".
INSTANTIATE_TEST_SUITE_P(Brokers, ProtocolLevelTest,
                         ::testing::Values(Level{"Mosquitto31", Broker::Mosquitto, TMQTTProtocol::V31},
                                           Level{"Mosquitto311", Broker::Mosquitto, TMQTTProtocol::V311},
                                           Level{"Aedes31", Broker::Aedes, TMQTTProtocol::V31},
                                           Level{"Aedes311", Broker::Aedes, TMQTTProtocol::V311}),
                         [](const ::testing::TestParamInfo<Level> &anInfo) { return std::string(anInfo.param.Name); });

// A broker whose access rules refuse a filter answers 0x80 for it on 3.1.1.
// (mosquitto's acl_file grants every subscription and filters deliveries
// only; its dynamic-security plugin refuses the subscription itself.)
TEST(RefusedSubscription, IsReportedAndTheOtherFilterGranted) {
  MosquittoRunner::Options options;
  options.guardSecret = true;
  MosquittoRunner broker(options);
  ASSERT_TRUE(broker.start()) << broker.error();

  Peer peer(broker.port(), TMQTTProtocol::V311);
  ASSERT_TRUE(peer.GoOnline());
  const TTaggedTextList filters{{"secret/x", 1}, {"open/x", 1}};
  peer.Client->Subscribe(&filters);
  // Both filters go out in one call, so the wait is for two outcomes, which come in the order of
  // the request.
  ASSERT_TRUE(RunUntil([&] { return peer.Subscriptions.size() == 2; }));
  EXPECT_EQ(peer.Subscriptions, (std::vector<std::string>{"secret/x refused", "open/x granted 1"}));
}

int main(int argc, char **argv) {
  // Qt's event loop needs the application object, so it is created before the tests run and
  // outlives them.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
