// The client on the Qt link and timers against a private mosquitto.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MosquittoRunner.h"
#include "QtLink.h"
#include "QtMQTTClient.h"
#include "RunUntil.h"

namespace {

// Runs real clients, and in the last test bare links, over loopback against a mosquitto process
// and checks what they report. Peer turns a client's callbacks into counters and lists; the tests
// wait through RunUntil until those records meet a condition, or through RunFor for a fixed time
// to show that nothing more arrives. The LinkTest fixture starts a broker before each of its
// tests, while the login test builds its own because the users have to be set before the start.
void RunFor(int aMs) {
  RunUntil([] { return false; }, aMs);
}

// A file that cannot be opened reads as an empty string, so a caller polling for some text just
// tries again.
std::string ReadFile(const std::string &aPath) {
  std::ifstream in(aPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Received {
  std::string Topic;
  std::string Message;
  TMQTTQOSType Qos;
};

// A client on the real link with everything it reports recorded.
struct Peer {
  // The callbacks capture this, so a Peer has to stay where it was built; the tests keep each one
  // as a local variable. They are set before Activate, so the first session is recorded from its
  // start.
  explicit Peer(uint16_t aPort) : Client(NewQtMQTTClient()) {
    Client->SetHost("127.0.0.1");
    Client->SetPort(aPort);
    Client->SetClean(true);
    Client->OnMon = [this](TMQTTClient *, const std::string &aStr) { Lines.push_back(aStr); };
    Client->OnOnline = [this](TMQTTClient *) { ++Onlines; };
    // Keeps the flag of each report in order: true for a session the client ended itself, false
    // for one it lost.
    Client->OnOffline = [this](TMQTTClient *, bool Graceful) { Offlines.push_back(Graceful); };
    Client->OnClientID = [this](TMQTTClient *, std::string &anId) { ClientIDs.push_back(anId); };
    Client->OnMsg = [this](TMQTTClient *, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                           bool) {
      Msgs.push_back({aTopic, aMessage, aQos});
    };
  }
  // Compares whole lines, so a line that only contains the text does not count.
  bool HasLine(const std::string &aLine) const {
    for (const auto &line : Lines)
      if (line == aLine) return true;
    return false;
  }
  // Onlines is not reset here, so this waits only for the first session; a later one has to be
  // awaited by its count, as the reconnect test does with Onlines == 2.
  bool GoOnline() {
    Client->Activate(true);
    return RunUntil([this] { return Onlines > 0; });
  }

  std::unique_ptr<TMQTTClient> Client;
  std::vector<std::string> Lines;
  std::vector<std::string> ClientIDs;
  std::vector<bool> Offlines;
  std::vector<Received> Msgs;
  int Onlines = 0;
};

class LinkTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can take a running
  // broker for granted.
  void SetUp() override { ASSERT_TRUE(Broker.start()) << Broker.error(); }
  MosquittoRunner Broker;
};

}  // namespace

TEST_F(LinkTest, ConnectsAndGoesOnline) {
  Peer peer(Broker.port());
  ASSERT_TRUE(peer.GoOnline());
  EXPECT_TRUE(peer.Client->Online());
  EXPECT_EQ(peer.Lines.front(), "Connecting to 127.0.0.1 on Port " + std::to_string(Broker.port()));
  EXPECT_TRUE(peer.HasLine("Connection ACCEPTED"));
  // rfind with position 0 can match only at the start, so a result of 0 means the ID begins with
  // CID. The test sets no ID, so this one comes from the client.
  EXPECT_EQ(peer.Client->ClientID().rfind("CID", 0), 0u);
}

TEST_F(LinkTest, PublishesAndReceivesAtEveryQosThroughTheBroker) {
  Peer subscriber(Broker.port());
  Peer publisher(Broker.port());
  ASSERT_TRUE(subscriber.GoOnline());
  ASSERT_TRUE(publisher.GoOnline());
  // The broker delivers at the lower of the published and the granted QoS. Granting 2 therefore
  // lets messages sent at 0, 1 and 2 arrive at 0, 1 and 2.
  subscriber.Client->Subscribe("pelko/test/#", TMQTTQOSType::ExactlyOnce);
  // Subscriber and publisher use separate connections, so without this wait a message could reach
  // the broker before the subscription and never be delivered.
  ASSERT_TRUE(RunUntil([&] { return subscriber.Client->InFlightCount() == 0; }));  // SUBACK
  ASSERT_EQ(subscriber.Client->Subscriptions().size(), 1u);
  EXPECT_EQ(subscriber.Client->Subscriptions()[0].State, pelko::mqtt::TSubscriptionState::Granted);
  EXPECT_EQ(subscriber.Client->Subscriptions()[0].Qos, pelko::mqtt::TQos::ExactlyOnce);

  publisher.Client->Publish("pelko/test/0", "zero", TMQTTQOSType::AtMostOnce, false);
  publisher.Client->Publish("pelko/test/1", "one", TMQTTQOSType::AtLeastOnce, false);
  // The length is given because a plain C string would end at the embedded zero byte and send only
  // "t".
  publisher.Client->Publish("pelko/test/2", std::string("t\0o", 3), TMQTTQOSType::ExactlyOnce, false);
  // Waits for both ends: the subscriber may have the last message while the publisher's QoS 2
  // exchange is still open, and the COMP line checked below would then be missing.
  ASSERT_TRUE(RunUntil([&] { return subscriber.Msgs.size() == 3 && publisher.Client->InFlightCount() == 0; }));
  // Messages are compared by index, so this also expects them in the order they were published.
  EXPECT_EQ(subscriber.Msgs[0].Message, "zero");
  EXPECT_EQ(subscriber.Msgs[0].Qos, TMQTTQOSType::AtMostOnce);
  EXPECT_EQ(subscriber.Msgs[1].Message, "one");
  EXPECT_EQ(subscriber.Msgs[1].Qos, TMQTTQOSType::AtLeastOnce);
  EXPECT_EQ(subscriber.Msgs[2].Message, std::string("t\0o", 3));
  EXPECT_EQ(subscriber.Msgs[2].Qos, TMQTTQOSType::ExactlyOnce);
  EXPECT_EQ(subscriber.Client->HeldCount(), 0u);
  // The numbers follow the publish order on this client: the QoS 1 message was second, the QoS 2
  // message third.
  EXPECT_TRUE(publisher.HasLine("ACK Message 2 disposed of."));
  EXPECT_TRUE(publisher.HasLine("REC Message 3 recorded."));
  EXPECT_TRUE(publisher.HasLine("COMP Message 3 disposed of."));
}

TEST(LinkLogin, RefusedLoginSwitchesTheClientOff) {
  MosquittoRunner::Options options;
  options.users = {{"pelko", "right"}};
  MosquittoRunner broker(options);
  ASSERT_TRUE(broker.start()) << broker.error();
  Peer peer(broker.port());
  peer.Client->SetUsername("pelko");
  peer.Client->SetPassword("wrong");
  int enableChanges = 0;
  // Set before Activate so that both changes are counted: on by the call, then off by the client
  // itself after the refusal, which makes 2.
  peer.Client->OnEnableChange = [&](TMQTTClient *) { ++enableChanges; };
  peer.Client->Activate(true);
  ASSERT_TRUE(RunUntil([&] { return !peer.Client->Enabled(); }));
  ASSERT_GE(peer.Lines.size(), 2u);
  EXPECT_EQ(peer.Lines[1].rfind("Connection ", 0), 0u);
  EXPECT_NE(peer.Lines[1], "Connection ACCEPTED");
  EXPECT_EQ(enableChanges, 2);
  // Longer than the reconnect delay of about six seconds, so another attempt would show up as a
  // third line.
  RunFor(7000);  // no further attempt
  EXPECT_EQ(peer.Lines.size(), 2u);
  EXPECT_EQ(peer.Onlines, 0);
  // A client that never went online must not report going offline either.
  EXPECT_TRUE(peer.Offlines.empty());
}

TEST_F(LinkTest, ReconnectsSixSecondsAfterTheBrokerComesBack) {
  Peer peer(Broker.port());
  ASSERT_TRUE(peer.GoOnline());
  const std::string id = peer.Client->ClientID();
  Broker.kill();
  ASSERT_TRUE(RunUntil([&] { return !peer.Offlines.empty(); }));
  EXPECT_EQ(peer.Offlines, std::vector<bool>{false});
  QElapsedTimer clock;
  // The client's wait began when it lost the session, slightly before this clock, so the lower
  // bound below is 5000 ms and not the full six seconds.
  clock.start();
  // The peer keeps the port it was given, so the broker has to come back on the same one.
  ASSERT_TRUE(Broker.start()) << Broker.error();
  ASSERT_TRUE(RunUntil([&] { return peer.Onlines == 2; }, 15000));
  EXPECT_GE(clock.elapsed(), 5000);
  EXPECT_EQ(peer.Client->ClientID(), id);
  // The ID is reported once for each of the two sessions and is the same both times.
  EXPECT_EQ(peer.ClientIDs, (std::vector<std::string>{id, id}));
}

TEST_F(LinkTest, SwitchingOffSendsDisconnectAndIsGraceful) {
  Peer peer(Broker.port());
  ASSERT_TRUE(peer.GoOnline());
  peer.Client->Activate(false);
  ASSERT_TRUE(RunUntil([&] { return !peer.Offlines.empty(); }));
  EXPECT_EQ(peer.Offlines, std::vector<bool>{true});
  // The broker's log proves that a DISCONNECT packet arrived; a connection that was merely dropped
  // would not give this line. The log is polled because the broker writes it in its own time.
  const std::string marker = "Received DISCONNECT from " + peer.Client->ClientID();
  EXPECT_TRUE(RunUntil([&] { return ReadFile(Broker.logPath()).find(marker) != std::string::npos; }, 3000));
  // Leaves time for a second offline report, which the size check would catch.
  RunFor(300);
  EXPECT_EQ(peer.Offlines.size(), 1u);
}

// Every failed attempt gets exactly one close report, however it fails.
TEST_F(LinkTest, EveryFailedAttemptIsReportedClosedOnce) {
  // Read while the broker runs; once it has stopped, nothing listens there and a connection is
  // refused.
  const uint16_t freePort = Broker.port();
  Broker.stop();
  struct Case {
    const char *addr;
    uint16_t port;
    TLinkError cause;
    const char *text;
  };
  // The attempts fail at different stages: at the TCP connection, at the name lookup (the .invalid
  // domain is reserved and does not resolve) and at the port number itself.
  const Case cases[] = {{"127.0.0.1", freePort, TLinkError::Refused, "connection refused"},
                        {"no-such-host.invalid", 1883, TLinkError::HostNotFound, "host not found"},
                        {"127.0.0.1", 0, TLinkError::Network, "invalid port \"0\""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.addr) + ":" + std::to_string(c.port));
    TQtLink link;
    int connected = 0;
    int closed = 0;
    link.OnUp = [&] { ++connected; };
    TLinkError cause = TLinkError::None;
    std::string text;
    link.OnDown = [&](TLinkError aCause, const std::string &aText) {
      ++closed;
      cause = aCause;
      text = aText;
    };
    TLinkTarget target;
    target.Host = c.addr;
    target.Port = c.port;
    link.Connect(target);
    EXPECT_EQ(closed, 0);                                      // never from inside Connect
    EXPECT_TRUE(RunUntil([&] { return closed > 0; }, 40000));  // a resolver may be slow to give up
    // Closing a link whose attempt has already failed must not bring a second report; the 200 ms
    // after it would let one arrive.
    link.Close();
    RunFor(200);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(cause, c.cause);
    EXPECT_EQ(text, c.text);
  }
}

int main(int argc, char **argv) {
  // Has to exist before the tests run, because Qt's event loop, timers and sockets depend on it.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
