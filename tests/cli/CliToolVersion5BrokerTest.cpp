// The built pelko-mqtt at MQTT 5 against a private mosquitto and its own tools.

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "MosquittoRunner.h"
#include "ToolBrokerFixture.h"
#include "ToolProcess.h"

using namespace std::chrono_literals;

namespace {

class CliToolVersion5 : public ToolBrokerFixture {
protected:
  // A broker whose anonymous clients may neither subscribe to nor publish below secret/.
  void StartGuardedBroker() {
    if (MosquittoRunner::dynamicSecurityPlugin().empty())
      GTEST_SKIP() << "mosquitto's dynamic security plugin is not installed";
    MosquittoRunner::Options o;
    o.guardSecret = true;
    StartBroker(o);
  }

  // mosquitto_sub or mosquitto_pub on the broker.
  std::vector<std::string> Theirs(const std::string &aTool, std::vector<std::string> aMore) const {
    std::vector<std::string> a{"/usr/bin/" + aTool, "-h", "127.0.0.1", "-p", std::to_string(FBroker->port())};
    a.insert(a.end(), aMore.begin(), aMore.end());
    return a;
  }

  // SUBACKs the broker has sent to the client anID.
  size_t SubAcks(const std::string &anID) const {
    const std::string log = ReadFile(FBroker->logPath());
    const std::string line = "Sending SUBACK to " + anID + "\n";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  // Waits until the broker has answered one more SUBSCRIBE of the client anID than aBefore.
  bool Subscribed(const std::string &anID, size_t aBefore = 0) const {
    for (int i = 0; i < 400; ++i) {
      if (SubAcks(anID) > aBefore) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }
};

TEST_F(CliToolVersion5, PropertiesCrossToAndFromMosquittosTools) {
  const std::vector<std::string> properties{"-D",
                                            "publish",
                                            "user-property",
                                            "a",
                                            "b",
                                            "-D",
                                            "publish",
                                            "content-type",
                                            "text/plain",
                                            "-D",
                                            "publish",
                                            "user-property",
                                            "c",
                                            "d e",
                                            "-D",
                                            "publish",
                                            "correlation-data",
                                            "cd",
                                            "-D",
                                            "publish",
                                            "payload-format-indicator",
                                            "1",
                                            "-D",
                                            "publish",
                                            "response-topic",
                                            "re/ply",
                                            "-D",
                                            "publish",
                                            "message-expiry-interval",
                                            "3600"};
  // The broker passes the expiry on less the time the message waited: a second at most here.
  const auto expiry = [](const std::string &anOut) {
    return anOut.find("|3600\n") != std::string::npos || anOut.find("|3599\n") != std::string::npos;
  };

  // mosquitto_pub into pelko-mqtt sub, with the subscription identifier of its SUBSCRIBE.
  {
    TToolProcess ours;
    ASSERT_TRUE(
        ours.Start(Args("sub", {"-V", "5", "-d", "-i", "v5-ours", "-q", "1", "-C", "1", "-t", "p/1", "-D", "subscribe",
                                "subscription-identifier", "7", "-F", "%t %p|%P|%C|%D|%F|%R|%S|%E"})));
    ASSERT_TRUE(Subscribed("v5-ours"));
    std::vector<std::string> pub = Theirs("mosquitto_pub", {"-V", "mqttv5", "-q", "1", "-t", "p/1", "-m", "hi"});
    pub.insert(pub.end(), properties.begin(), properties.end());
    EXPECT_EQ(TToolProcess::Run(pub).Status, 0);
    const TToolProcess::TResult r = ours.Wait(20s);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.substr(0, r.Out.rfind('|')), "p/1 hi|a:b c:d e|text/plain|cd|1|re/ply|7") << r.Out;
    EXPECT_TRUE(expiry(r.Out)) << r.Out;
    // -d shows them on stderr too.
    EXPECT_NE(r.Err.find("Properties of the message on \"p/1\": {\"payload-format-indicator\":1,"), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("\"user-properties\":{\"a\":\"b\",\"c\":\"d e\"}}\n"), std::string::npos) << r.Err;
  }
  // pelko-mqtt pub into mosquitto_sub.
  {
    TToolProcess theirs;
    ASSERT_TRUE(theirs.Start(Theirs("mosquitto_sub", {"-V", "mqttv5", "-i", "v5-theirs", "-q", "1", "-C", "1", "-t",
                                                      "p/2", "-F", "%t %p|%P|%C|%D|%F|%R|%E"})));
    ASSERT_TRUE(Subscribed("v5-theirs"));
    std::vector<std::string> pub = Args("pub", {"-V", "5", "-q", "1", "-t", "p/2", "-m", "hi"});
    pub.insert(pub.end(), properties.begin(), properties.end());
    const TToolProcess::TResult p = TToolProcess::Run(pub);
    EXPECT_EQ(p.Status, 0) << p.Err;
    const TToolProcess::TResult r = theirs.Wait(20s);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.substr(0, r.Out.rfind('|')), "p/2 hi|a:b c:d e|text/plain|cd|1|re/ply") << r.Out;
    EXPECT_TRUE(expiry(r.Out)) << r.Out;
  }
}

// A refused filter is named with the broker's reason; the others go on. At
// 3.1.1 the SUBACK has no reason to name.
TEST_F(CliToolVersion5, RefusedSubscriptionsAreNamedOnStderr) {
  StartGuardedBroker();
  if (IsSkipped()) return;
  const struct {
    const char *version;
    std::string refused;
  } cases[] = {
      {"mqttv311", "pelko-mqtt: the broker refused the subscription to \"secret/x\"\n"},
      {"5", "pelko-mqtt: the broker refused the subscription to \"secret/x\": Not authorized (0x87)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    const std::string id = std::string("guarded-") + c.version;
    TToolProcess sub;
    ASSERT_TRUE(sub.Start(Args("sub", {"-V", c.version, "-i", id, "-t", "secret/x", "-t", "open/x", "-C", "1"})));
    ASSERT_TRUE(Subscribed(id));
    EXPECT_EQ(TToolProcess::Run(Args("pub", {"-t", "open/x", "-m", "fine"})).Status, 0);
    TToolProcess::TResult r = sub.Wait(20s);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "fine\n");
    EXPECT_EQ(r.Err, c.refused);

    // Nothing granted at all: the run ends rather than waiting for nothing.
    r = TToolProcess::Run(Args("sub", {"-V", c.version, "-t", "secret/x", "-W", "20"}), {}, 30s);
    EXPECT_EQ(r.Status, 4) << r.Err;
    EXPECT_EQ(r.Err, c.refused + "pelko-mqtt: every subscription was refused\n");
  }
}

TEST_F(CliToolVersion5, RefusedMessagesAreNamedAndFailTheRun) {
  StartGuardedBroker();
  if (IsSkipped()) return;
  TToolProcess::TResult r = TToolProcess::Run(Args("pub", {"-V", "5", "-q", "1", "-t", "secret/x", "-m", "no"}));
  EXPECT_EQ(r.Status, 4) << r.Err;
  EXPECT_EQ(r.Err, "pelko-mqtt: the broker refused the message: Not authorized (0x87)\n");
  // Lines: each refused one is named, the others are delivered.
  r = TToolProcess::Run(Args("pub", {"-V", "5", "-q", "2", "-t", "secret/y", "-l"}), "a\nb\n");
  EXPECT_EQ(r.Status, 4) << r.Err;
  EXPECT_EQ(r.Err,
            "pelko-mqtt: the broker refused line 1: Not authorized (0x87)\n"
            "pelko-mqtt: the broker refused line 2: Not authorized (0x87)\n");
}

TEST_F(CliToolVersion5, RefusedConnectionNamesTheReason) {
  MosquittoRunner::Options o;
  o.users = {{"zoe", "right"}};
  StartBroker(o);
  const TToolProcess::TResult r =
      TToolProcess::Run(Args("pub", {"-V", "5", "-u", "zoe", "-P", "wrong", "-t", "a", "-m", "x"}));
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_EQ(r.Err, "Connection refused: Not authorized (0x87)\n");
}

// What a scripted broker answers: its refusal in the CONNACK, or a
// DISCONNECT after the SUBSCRIBE (mosquitto 2.0 closes a connection it takes
// over or shuts down without one).
TEST(CliToolVersion5Scripted, RefusalsAndDisconnectsNameTheirReason) {
  const struct {
    std::string connAck;
    std::string afterSubscribe;
    int status;
    std::string err;
  } cases[] = {
      {std::string("\x20\x0F\x00\x87\x0C\x1F\x00\x09no access", 17), "", 3,
       "Connection refused: Not authorized (0x87): no access\n"},
      {std::string("\x20\x0D\x00\x9C\x0A\x1C\x00\x07"
                   "b2:1883",
                   15),
       "", 3, "Connection refused: Use another server (0x9C); the broker refers to b2:1883\n"},
      {std::string("\x20\x03\x00\x00\x00", 5), std::string("\xE0\x10\x8B\x0E\x1F\x00\x0Bmaintenance", 18), 4,
       "pelko-mqtt: the broker disconnected: Server shutting down (0x8B): maintenance\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.err);
    TLoopbackListener listener(0, 1);
    ASSERT_TRUE(listener.Ok());
    std::thread broker([&listener, &c] {
      const int s = listener.Accept(20000);
      if (s < 0) return;
      char in[512];
      if (::read(s, in, sizeof in) > 0) (void)!::write(s, c.connAck.data(), c.connAck.size());
      if (!c.afterSubscribe.empty() && ::read(s, in, sizeof in) > 0)
        (void)!::write(s, c.afterSubscribe.data(), c.afterSubscribe.size());
      while (::read(s, in, sizeof in) > 0) {
      }
      ::close(s);
    });
    const TToolProcess::TResult r = TToolProcess::Run(
        {Tool, "sub", "-h", "127.0.0.1", "-p", std::to_string(listener.Port()), "-V", "5", "-t", "x"}, {}, 20s);
    listener.Shutdown();
    broker.join();
    EXPECT_EQ(r.Status, c.status) << r.Err;
    EXPECT_EQ(r.Err, c.err);
  }
}

TEST_F(CliToolVersion5, PublisherKeepsToTheBrokersReceiveMaximum) {
  MosquittoRunner::Options o;
  o.extraConfig = "max_inflight_messages 2\n";
  StartBroker(o);
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "line " + std::to_string(i) + "\n";
  for (const char *qos : {"1", "2"}) {
    SCOPED_TRACE(qos);
    const std::string id = std::string("counter-") + qos;
    TToolProcess theirs;
    // mosquitto_sub 2.0 at mqttv5 with its default receive maximum (20) may end a
    // QoS 2 stream with "a network protocol error" when the machine is busy.
    ASSERT_TRUE(theirs.Start(Theirs("mosquitto_sub", {"-V", "mqttv5", "-D", "connect", "receive-maximum", "65535", "-i",
                                                      id, "-q", "2", "-C", "300", "-t", "rm"})));
    ASSERT_TRUE(Subscribed(id));
    const TToolProcess::TResult p =
        TToolProcess::Run(Args("pub", {"-V", "5", "-q", qos, "-t", "rm", "-l", "--max-inflight", "100", "-d"}), lines);
    EXPECT_EQ(p.Status, 0) << p.Err.substr(0, 2000);
    EXPECT_NE(p.Err.find("pelko-mqtt: the broker takes 2 unacknowledged messages at most (--max-inflight 100)\n"),
              std::string::npos);
    const TToolProcess::TResult r = theirs.Wait(30s);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, lines);
  }
}

TEST_F(CliToolVersion5, MessageOverTheBrokersPacketSizeIsNotSent) {
  MosquittoRunner::Options o;
  o.extraConfig = "max_packet_size 100\n";
  StartBroker(o);
  EXPECT_EQ(TToolProcess::Run(Args("pub", {"-V", "5", "-t", "a", "-m", std::string(50, 'x')})).Status, 0);
  const TToolProcess::TResult r = TToolProcess::Run(Args("pub", {"-V", "5", "-t", "a", "-m", std::string(100, 'x')}));
  EXPECT_EQ(r.Status, 4);
  EXPECT_EQ(r.Err, "pelko-mqtt: the broker's maximum packet size is exceeded: nothing sent\n");
}

// Retain handling and retain as published, seen in what arrives first.
TEST_F(CliToolVersion5, SubscriptionOptionsReachTheBroker) {
  const struct {
    std::vector<std::string> options;
    const char *first;
  } cases[] = {
      {{}, "1 old\n"},                                   // the retained message on subscribing
      {{"--retain-handling", "2"}, "0 new\n"},           // none: the live one, not flagged retained
      {{"--retain-handling", "2", "--rap"}, "1 new\n"},  // ... with its publisher's retain flag
  };
  int run = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(run);
    ASSERT_EQ(TToolProcess::Run(Args("pub", {"-t", "so/kept", "-m", "old", "-r"})).Status, 0);
    const std::string id = "options-" + std::to_string(++run);
    std::vector<std::string> args{"-V", "5", "-i", id, "-t", "so/kept", "-C", "1", "-F", "%r %p"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    TToolProcess sub;
    ASSERT_TRUE(sub.Start(Args("sub", args)));
    ASSERT_TRUE(Subscribed(id));
    EXPECT_EQ(TToolProcess::Run(Args("pub", {"-t", "so/kept", "-m", "new", "-r"})).Status, 0);
    const TToolProcess::TResult r = sub.Wait(20s);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, c.first);
  }
}

TEST_F(CliToolVersion5, WillCarriesItsProperties) {
  TToolProcess theirs;
  ASSERT_TRUE(theirs.Start(
      Theirs("mosquitto_sub", {"-V", "mqttv5", "-i", "will-reader", "-t", "will/t", "-C", "1", "-F", "%p|%C|%P"})));
  ASSERT_TRUE(Subscribed("will-reader"));
  TToolProcess ours;
  ASSERT_TRUE(ours.Start(Args(
      "sub",
      {"-V",   "5",  "-i",      "will-writer",   "-t",         "x",  "--will-topic", "will/t",        "--will-payload",
       "gone", "-D", "will",    "content-type",  "text/plain", "-D", "will",         "user-property", "w",
       "1",    "-D", "connect", "user-property", "c",          "2"})));
  ASSERT_TRUE(Subscribed("will-writer"));
  ours.Kill(SIGKILL);  // no DISCONNECT: the broker publishes the will
  const TToolProcess::TResult r = theirs.Wait(20s);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "gone|text/plain|w:1\n");
}

// -c keeps the session for good at version 5 (as mosquitto's tools), -x for
// its time (a clean start only clears what was kept before), -x 0 not at all.
TEST_F(CliToolVersion5, SessionExpiryDecidesWhetherTheSessionIsKept) {
  const struct {
    std::vector<std::string> session;
    bool kept;
  } cases[] = {{{"-c"}, true}, {{"-c", "-x", "0"}, false}, {{"-x", "60"}, true}};
  int run = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.session.back());
    const std::string id = "kept-" + std::to_string(++run);
    std::vector<std::string> sub{"-V", "5", "-i", id, "-q", "1", "-t", "k/" + id};
    sub.insert(sub.end(), c.session.begin(), c.session.end());
    std::vector<std::string> first = sub;
    first.insert(first.end(), {"-W", "1"});
    EXPECT_EQ(TToolProcess::Run(Args("sub", first)).Status, 27);
    EXPECT_EQ(TToolProcess::Run(Args("pub", {"-q", "1", "-t", "k/" + id, "-m", "while away"})).Status, 0);
    // -c again to take up what was kept (-x 60 alone starts clean).
    std::vector<std::string> second = sub;
    if (c.session[0] != "-c") second.push_back("-c");
    second.insert(second.end(), {"-C", "1", "-W", "2"});
    const TToolProcess::TResult r = TToolProcess::Run(Args("sub", second));
    EXPECT_EQ(r.Status, c.kept ? 0 : 27) << r.Err;
    EXPECT_EQ(r.Out, c.kept ? "while away\n" : "");
  }
}

// -U removes a kept session's subscription before subscribing, at each level.
TEST_F(CliToolVersion5, UnsubscribeRemovesAKeptSubscription) {
  for (const char *version : {"mqttv311", "5"}) {
    SCOPED_TRACE(version);
    const std::string id = std::string("unsub-") + version;
    const std::vector<std::string> session{"-V", version, "-c", "-i", id};
    std::vector<std::string> first = session;
    first.insert(first.end(), {"-t", "old", "-W", "1"});
    EXPECT_EQ(TToolProcess::Run(Args("sub", first)).Status, 27);
    std::vector<std::string> second = session;
    second.insert(second.end(), {"-U", "old", "-t", "new", "-C", "1"});
    if (std::string(version) == "5") second.insert(second.end(), {"-D", "unsubscribe", "user-property", "k", "v"});
    const size_t before = SubAcks(id);
    TToolProcess sub;
    ASSERT_TRUE(sub.Start(Args("sub", second)));
    ASSERT_TRUE(Subscribed(id, before));
    EXPECT_EQ(TToolProcess::Run(Args("pub", {"-t", "old", "-m", "gone"})).Status, 0);
    EXPECT_EQ(TToolProcess::Run(Args("pub", {"-t", "new", "-m", "here"})).Status, 0);
    const TToolProcess::TResult r = sub.Wait(20s);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "here\n");
  }
}

}  // namespace
