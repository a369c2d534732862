// The client at MQTT 5 on the Qt link against a private mosquitto: the
// limits of its CONNACK, reason codes of SUBACK and DISCONNECT, message
// expiry and properties both ways.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "MosquittoRunner.h"
#include "QtMQTTClient.h"
#include "RunUntil.h"

using pelko::mqtt::TProperties;
using pelko::mqtt::TSubscription;

namespace {

// Each handler turns an event into a counter or a line of text that a test can compare. The
// handlers capture this, so a Peer has to stay where it was built: a moved one would leave them
// writing to the old object.
struct Peer {
  Peer(uint16_t aPort, const std::string &anID = {}) : Client(NewQtMQTTClient()) {
    Client->SetHost("127.0.0.1");
    Client->SetPort(aPort);
    Client->SetClean(true);
    Client->SetProtocol(TMQTTProtocol::V5);
    if (!anID.empty()) Client->SetClientID(anID);
    Client->OnOnline = [this](TMQTTClient *) { ++Onlines; };
    Client->OnMon = [this](TMQTTClient *, const std::string &aLine) { Log += aLine + "\n"; };
    Client->OnOffline = [this](TMQTTClient *, bool) { ++Offlines; };
    Client->OnMsg = [this](TMQTTClient *Sender, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType,
                           bool) {
      Msgs.push_back(aTopic + "=" + aMessage);
      // OnMsg has no argument for properties, so they are read from the sender during the call.
      // Entry i belongs to Msgs[i].
      MsgProperties.push_back(Sender->MsgProperties());
    };
    // Gives "open/x granted 1" with the granted QoS, or "secret/x refused 135" with the reason
    // code.
    Client->OnSubscription = [this](TMQTTClient *Sender, const std::string &aFilter, bool Granted, TMQTTQOSType aQos) {
      Subscriptions.push_back(aFilter + (Granted ? " granted " + std::to_string(static_cast<int>(aQos))
                                                 : " refused " + std::to_string(Sender->Reason().Code)));
    };
    Client->OnBrokerDisconnect = [this](TMQTTClient *Sender) {
      Disconnects.push_back(std::to_string(Sender->Reason().Code) + " " + Sender->Reason().Name());
      // Copies the offline count at this moment: 0 shows that the DISCONNECT was reported before
      // OnOffline, and the initial -1 that none was reported.
      OfflinesBeforeDisconnect = Offlines;
    };
  }
  // Onlines is not reset, so this waits for the first connection; a later call on the same Peer
  // returns without waiting for a new one.
  bool GoOnline() {
    Client->Activate(true);
    return RunUntil([this] { return Onlines > 0; });
  }
  // Waits for one OnSubscription per filter, so two filters on a new Peer need two entries. True
  // means that every filter was answered, not granted; the caller reads Subscriptions for that.
  bool Subscribe(const std::vector<TSubscription> &aFilters, const TProperties &aProperties = {}) {
    const size_t before = Subscriptions.size();
    if (!Client->Subscribe(aFilters, aProperties).Ok()) return false;
    return RunUntil([&] { return Subscriptions.size() == before + aFilters.size(); });
  }
  std::unique_ptr<TMQTTClient> Client;
  std::vector<std::string> Msgs;
  std::vector<TProperties> MsgProperties;
  std::vector<std::string> Subscriptions;
  std::vector<std::string> Disconnects;
  std::string Log;  // monitor lines, shown when a check fails
  int Onlines = 0;
  int Offlines = 0;
  int OfflinesBeforeDisconnect = -1;
};

// Waits aMs with the event loop running.
void Pause(int aMs) {
  // The condition never holds, so RunUntil runs for its whole time limit.
  RunUntil([] { return false; }, aMs);
}

}  // namespace

TEST(V5Broker, PublishesStayWithinTheConnAckLimits) {
  MosquittoRunner::Options options;
  // mosquitto announces these two settings in its CONNACK, as Receive Maximum 2 and Maximum Packet
  // Size 200.
  options.extraConfig = "max_inflight_messages 2\nmax_packet_size 200\n";
  MosquittoRunner broker(options);
  ASSERT_TRUE(broker.start()) << broker.error();
  Peer peer(broker.port());
  ASSERT_TRUE(peer.GoOnline());
  EXPECT_EQ(peer.Client->ConnAckProperties().ReceiveMaximum, std::optional<uint16_t>(2));
  EXPECT_EQ(peer.Client->ConnAckProperties().MaximumPacketSize, std::optional<uint32_t>(200));

  // Nothing is acknowledged before the event loop runs again.
  EXPECT_EQ(peer.Client->Publish("t", "1", TMQTTQOSType::AtLeastOnce, false).Status, TMQTTSendStatus::Ok);
  // QoS 1 and QoS 2 share the Receive Maximum, so this takes the second and last slot, and the
  // next publish has to be turned down.
  EXPECT_EQ(peer.Client->Publish("t", "2", TMQTTQOSType::ExactlyOnce, false).Status, TMQTTSendStatus::Ok);
  EXPECT_EQ(peer.Client->Publish("t", "3", TMQTTQOSType::AtLeastOnce, false).Status, TMQTTSendStatus::ReceiveMaximum);
  // QoS 0 does not count towards the Receive Maximum, so with both slots taken only the size, 300
  // bytes of payload against 200, can refuse this one.
  EXPECT_EQ(peer.Client->Publish("t", std::string(300, 'x'), TMQTTQOSType::AtMostOnce, false).Status,
            TMQTTSendStatus::PacketTooLarge);
  // Finished acknowledgements give the slots back, which lets "4" go out.
  ASSERT_TRUE(RunUntil([&] { return peer.Client->InFlightCount() == 0; }));
  EXPECT_EQ(peer.Client->Publish("t", "4", TMQTTQOSType::AtLeastOnce, false).Status, TMQTTSendStatus::Ok);
  ASSERT_TRUE(RunUntil([&] { return peer.Client->InFlightCount() == 0; }));
  // Still online: the broker never had cause to close the connection.
  EXPECT_EQ(peer.Offlines, 0);
  EXPECT_TRUE(peer.Client->Online());
}

TEST(V5Broker, RefusedSubscriptionIsReportedWithItsReasonCode) {
  MosquittoRunner::Options options;
  options.guardSecret = true;
  MosquittoRunner broker(options);
  ASSERT_TRUE(broker.start()) << broker.error();

  Peer peer(broker.port());
  ASSERT_TRUE(peer.GoOnline());
  // One request carries a filter the broker refuses and one it grants, so each reason code has to
  // be matched to its filter. 135 is 0x87, not authorized.
  ASSERT_TRUE(peer.Subscribe(
      {TSubscription{"secret/x", TMQTTQOSType::AtLeastOnce}, TSubscription{"open/x", TMQTTQOSType::AtLeastOnce}}));
  EXPECT_EQ(peer.Subscriptions, (std::vector<std::string>{"secret/x refused 135", "open/x granted 1"}));
  // A refused filter must not stay in the client's own list.
  ASSERT_EQ(peer.Client->Subscriptions().size(), 1u);
  EXPECT_EQ(peer.Client->Subscriptions()[0].Filter, "open/x");
}

// mosquitto 2.0.11 closes a connection taken over without a DISCONNECT, so
// a scripted broker sends the one MQTT 5 has for it.
TEST(V5Broker, SessionTakenOverIsReportedBeforeOffline) {
  TLoopbackListener listener;
  ASSERT_TRUE(listener.Ok());
  // Accept and recv block, so the broker runs on its own thread while this one runs the client's
  // event loop.
  std::thread broker([&listener] {
    const int c = listener.Accept(10000);
    if (c < 0) return;
    char buffer[256];
    // Whatever arrives first is taken as the CONNECT; its content is not checked.
    if (::recv(c, buffer, sizeof buffer, 0) > 0) {
      // CONNACK accepted; then DISCONNECT 0x8E with the reason string "other".
      const unsigned char connAck[] = {0x20, 0x03, 0x00, 0x00, 0x00};
      // 0x0A is the remaining length: reason code 1, property length 1 and 8 bytes of properties.
      // Those 8 are the identifier 0x1F, a two-byte length of 5 and the five letters.
      const unsigned char disconnect[] = {0xE0, 0x0A, 0x8E, 0x08, 0x1F, 0x00, 0x05, 'o', 't', 'h', 'e', 'r'};
      ::send(c, connAck, sizeof connAck, 0);
      // Keeps the DISCONNECT apart from the CONNACK, so the client has time to report itself
      // online first.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::send(c, disconnect, sizeof disconnect, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ::close(c);
  });
  Peer first(listener.Port(), "pelko-same");
  bool offlineReason = false;
  // Replaces the handler set by Peer, so it has to count Offlines itself. Reason() is read inside
  // the call to show that the broker's reason is still there when offline is reported.
  first.Client->OnOffline = [&](TMQTTClient *Sender, bool) {
    ++first.Offlines;
    offlineReason = Sender->Reason().Code == 0x8E && Sender->Reason().String == "other";
  };
  // The results are kept and asserted after the join: a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the program.
  const bool online = first.GoOnline();
  const bool offline = RunUntil([&] { return first.Offlines > 0; });
  first.Client->Activate(false);
  broker.join();
  ASSERT_TRUE(online);
  ASSERT_TRUE(offline);
  // 142 is 0x8E in decimal.
  EXPECT_EQ(first.Disconnects, std::vector<std::string>{"142 Session taken over"}) << first.Log;
  EXPECT_EQ(first.OfflinesBeforeDisconnect, 0);
  EXPECT_TRUE(offlineReason);
  EXPECT_NE(first.Log.find("The broker disconnected: Session taken over (other)."), std::string::npos) << first.Log;
}

TEST(V5Broker, RetainedMessageExpires) {
  MosquittoRunner broker;
  ASSERT_TRUE(broker.start()) << broker.error();
  Peer publisher(broker.port());
  ASSERT_TRUE(publisher.GoOnline());
  TProperties expiring;
  // In seconds; the pause of 2000 ms below outlasts it.
  expiring.MessageExpiryInterval = 1;
  ASSERT_TRUE(publisher.Client->Publish("exp/short", "gone", TMQTTQOSType::AtLeastOnce, true, expiring).Ok());
  ASSERT_TRUE(publisher.Client->Publish("exp/kept", "here", TMQTTQOSType::AtLeastOnce, true).Ok());
  // Both publishes must be acknowledged before the pause, so that the broker holds the message
  // while its second runs out.
  ASSERT_TRUE(RunUntil([&] { return publisher.Client->InFlightCount() == 0; }));
  Pause(2000);

  Peer reader(broker.port());
  ASSERT_TRUE(reader.GoOnline());
  ASSERT_TRUE(reader.Subscribe({TSubscription{"exp/#", TMQTTQOSType::AtLeastOnce}}));
  ASSERT_TRUE(RunUntil([&] { return !reader.Msgs.empty(); }));
  // The wait above ends at the first message. This leaves time for "exp/short" to turn up too if
  // it had not expired.
  Pause(300);
  EXPECT_EQ(reader.Msgs, std::vector<std::string>{"exp/kept=here"});
}

TEST(V5Broker, PropertiesTravelToTheSubscriber) {
  MosquittoRunner broker;
  ASSERT_TRUE(broker.start()) << broker.error();
  Peer peer(broker.port());
  ASSERT_TRUE(peer.GoOnline());
  TProperties subscription;
  // Belongs to the subscription and is not set in the publish below; the broker adds it to what it
  // delivers, so 7 must come back with the message.
  subscription.SubscriptionIdentifiers = {7};
  ASSERT_TRUE(peer.Subscribe({TSubscription{"rt/#", TMQTTQOSType::ExactlyOnce}}, subscription));

  TProperties sent;
  sent.ContentType = "text/plain";
  // The length is given because the data starts with a zero byte; without it the string would be
  // empty.
  sent.CorrelationData = std::string("\x00\x01\x02", 3);
  sent.ResponseTopic = "rt/reply";
  // The same key twice: both pairs must arrive, and in this order.
  sent.UserProperties = {{"k", "v"}, {"k", "w"}};
  ASSERT_TRUE(peer.Client->Publish("rt/x", "m", TMQTTQOSType::ExactlyOnce, false, sent).Ok());
  ASSERT_TRUE(RunUntil([&] { return !peer.Msgs.empty(); }));
  ASSERT_EQ(peer.MsgProperties.size(), 1u);
  const TProperties &got = peer.MsgProperties[0];
  EXPECT_EQ(got.ContentType, sent.ContentType);
  EXPECT_EQ(got.CorrelationData, sent.CorrelationData);
  EXPECT_EQ(got.ResponseTopic, sent.ResponseTopic);
  EXPECT_EQ(got.UserProperties, sent.UserProperties);
  EXPECT_EQ(got.SubscriptionIdentifiers, std::vector<uint32_t>{7});
}

int main(int argc, char **argv) {
  // Qt's event loop and sockets need the application object, so it exists before any test runs.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
