// pub --replay and rr, built, against a private mosquitto: what a replay
// publishes as sub -F %j sees it, its bad lines and spacing; rr against a
// responder script and beside mosquitto_rr.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolBrokerFixture.h"
#include "ToolProcess.h"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Gives a test its own broker, from the base fixture, and its own temporary file, which serves as
// replay input or as a payload file.
class CliReplayRr : public ToolBrokerFixture {
protected:
  void SetUp() override {
    ToolBrokerFixture::SetUp();
    // mkstemp overwrites the X's in place, so this must be a writable array. Only the unique name
    // is kept; later writes reopen the file by path.
    char path[] = "/tmp/pelko-replay-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    FFile = path;
  }
  void TearDown() override { std::remove(FFile.c_str()); }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
  // a tool started next reads the whole text. Earlier content is replaced.
  void WriteRecords(const std::string &aText) { std::ofstream(FFile, std::ios::binary) << aText; }

  // Waits until the broker has answered a SUBSCRIBE of the client anID.
  bool Subscribed(const std::string &anID) const {
    // 400 polls of 25 ms give the broker about 10 s.
    for (int i = 0; i < 400; ++i) {
      // The newline in the pattern keeps an ID from matching a longer one that begins with it. The
      // log keeps earlier entries, so a second subscriber at the same broker needs a new ID, or
      // the old SUBACK would satisfy the wait at once.
      if (ReadFile(FBroker->logPath()).find("Sending SUBACK to " + anID + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }

  // Our sub at MQTT 5 writing aCount messages below rp/ as %j lines.
  bool StartWatcher(TToolProcess &aWatcher, int aCount, const std::string &anID = "watcher") {
    // Returns only after the SUBACK, because a message published before it would not reach this
    // subscriber. -C ends the tool after aCount messages and -W bounds the wait if fewer come.
    // Without -q the subscription is at QoS 0, which AsDelivered relies on.
    return aWatcher.Start(Args(
               "sub", {"-V", "5", "-i", anID, "-t", "rp/#", "-F", "%j", "-C", std::to_string(aCount), "-W", "20"})) &&
           Subscribed(anID);
  }

  std::string FFile;
};

// A %j line without its time.
std::string Untimed(const std::string &aLine) {
  // The match starts at the quote closing the time, so skipping two characters drops that quote
  // and the comma: {"tst":"T","topic":"a"} becomes {"topic":"a"}. A line without a leading time
  // comes back unchanged.
  const size_t end = aLine.find("\",\"topic\"");
  return end == std::string::npos ? aLine : "{" + aLine.substr(end + 2);
}

std::vector<std::string> UntimedLines(const std::string &aText) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Only text ended by a newline counts as a line; an unterminated tail is dropped.
  for (size_t nl; (nl = aText.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(Untimed(aText.substr(at, nl - at)));
  return lines;
}

// Between them: escapes and a two-byte character (7 bytes, not 6), a payload that is not UTF-8 (00
// ff 10 83), MQTT 5 properties with a repeated user property name, and an empty payload. Tests
// pick records by index, so their order matters.
const char *const Records[] = {
    R"({"tst":"2027-01-04T19:54:35.955359+0000","topic":"rp/text","qos":0,"retain":0,"payloadlen":7,"payload":"hé \"\\\n"})",
    R"({"tst":"2027-01-04T19:54:35.955360+0000","topic":"rp/bin","qos":1,"retain":0,"payloadlen":4,"mid":3,"payload_base64":"AP8Qgw=="})",
    R"({"tst":"2027-01-04T19:54:35.955361+0000","topic":"rp/v5","qos":2,"retain":0,"payloadlen":4,"mid":4,"properties":{"payload-format-indicator":1,"content-type":"text/plain","response-topic":"re/ply","correlation-data_base64":"AP8=","subscription-identifier":7,"user-properties":{"unit":"C","unit":"K"}},"payload":"21.5"})",
    R"({"tst":"2027-01-04T19:54:35.955362+0000","topic":"rp/empty","qos":2,"retain":0,"payloadlen":0,"mid":5,"payload":null})",
};

// A record as the watcher writes it: at QoS 0, without the broker's identifiers.
std::string AsDelivered(const char *aRecord) {
  std::string line = Untimed(aRecord);
  // Packet identifiers do not exist at QoS 0, and a subscription identifier belongs to the
  // receiver's own subscription. The leading comma goes too, so the rest stays well-formed JSON.
  // New records with other identifiers need entries here.
  for (const char *drop : {",\"mid\":3", ",\"mid\":4", ",\"mid\":5", ",\"subscription-identifier\":7"})
    if (const size_t at = line.find(drop); at != std::string::npos) line.erase(at, std::string(drop).size());
  // Both patterns are 7 characters long, the length replaced below.
  for (const char *qos : {"\"qos\":1", "\"qos\":2"})
    if (const size_t at = line.find(qos); at != std::string::npos) line.replace(at, 7, "\"qos\":0");
  return line;
}

TEST_F(CliReplayRr, ReplayPublishesEachRecordAsItWas) {
  std::string file;
  // The second newline puts an empty line after each record, which the replay has to pass over
  // without an error.
  for (const char *r : Records) file += std::string(r) + "\n\n";
  WriteRecords(file);
  TToolProcess watcher;
  ASSERT_TRUE(StartWatcher(watcher, 4));
  const auto replay = TToolProcess::Run(Args("pub", {"-V", "5", "--replay", FFile, "--replay-speed", "0"}));
  EXPECT_EQ(replay.Status, 0) << replay.Err;
  const auto seen = watcher.Wait(20s);
  ASSERT_EQ(seen.Status, 0) << seen.Err;
  std::vector<std::string> expected;
  for (const char *r : Records) expected.push_back(AsDelivered(r));
  EXPECT_EQ(UntimedLines(seen.Out), expected);
}

TEST_F(CliReplayRr, OptionsOverrideTheRecordedTopicAndQos) {
  // These two records carry no properties and were recorded at QoS 0 and 1, so the 2 seen for both
  // must come from the option.
  WriteRecords(std::string(Records[0]) + "\n" + Records[1] + "\n");
  TToolProcess watcher;
  // The subscription needs QoS 2 as well, since delivery uses the lower of the publisher's and the
  // subscription's QoS.
  ASSERT_TRUE(watcher.Start(
      Args("sub", {"-V", "5", "-i", "w2", "-q", "2", "-t", "rp/other", "-F", "%t %q %r %p", "-C", "2", "-W", "20"})));
  ASSERT_TRUE(Subscribed("w2"));
  // Below MQTT 5, from stdin: the records' properties (none here) would be said to go.
  const auto replay = TToolProcess::Run(
      Args("pub", {"-V", "mqttv311", "--replay", "-", "-t", "rp/other", "-q", "2", "-r", "--replay-speed", "0"}),
      ReadFile(FFile));
  EXPECT_EQ(replay.Status, 0) << replay.Err;
  const auto seen = watcher.Wait(20s);
  // A live message arrives with retain 0 (no retain-as-published).
  EXPECT_EQ(seen.Out, "rp/other 2 0 h\xc3\xa9 \"\\\n\nrp/other 2 0 \x00\xff\x10\x83\n"s);
}

TEST_F(CliReplayRr, ABadLineIsNamedAndEndsTheReadingUnlessSkipped) {
  const std::string good = Records[0];
  // The bad record sits between two good ones, so the third shows whether reading went on.
  WriteRecords(good + "\n" + R"({"topic":"rp/x","payload":"","payloadlen":2})" + "\n" + Records[3] + "\n");
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "--replay-skip-bad" : "stopping");
    TToolProcess watcher;
    // Both rounds share one broker, so each uses its own client ID for Subscribed to wait on.
    ASSERT_TRUE(StartWatcher(watcher, skip ? 2 : 1, skip ? "skipping" : "stopping"));
    std::vector<std::string> more{"-V", "5", "--replay", FFile, "--replay-speed", "0"};
    if (skip) more.push_back("--replay-skip-bad");
    const auto replay = TToolProcess::Run(Args("pub", more));
    EXPECT_EQ(replay.Status, skip ? 0 : 1);
    EXPECT_EQ(replay.Err, "pelko-mqtt: line 2 of " + FFile +
                              " is not a record: \"payloadlen\" is 2 but the payload has 0 bytes" +
                              (skip ? "; skipped\n" : "; nothing after it is sent\n"));
    const auto seen = watcher.Wait(skip ? 20s : 2s);
    // Untimed is enough here: this record is already at QoS 0 and has no identifiers.
    std::vector<std::string> expected{Untimed(good)};
    if (skip) expected.push_back(AsDelivered(Records[3]));
    EXPECT_EQ(UntimedLines(seen.Out), expected);
  }
  const auto missing = TToolProcess::Run(Args("pub", {"--replay", FFile + ".none"}));
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err, "pelko-mqtt: cannot read " + FFile + ".none: No such file or directory\n");
}

TEST_F(CliReplayRr, ARefusedRecordIsNamedAndTheOthersAreDelivered) {
  if (MosquittoRunner::dynamicSecurityPlugin().empty())
    GTEST_SKIP() << "mosquitto's dynamic security plugin is not installed";
  MosquittoRunner::Options o;
  o.guardSecret = true;
  StartBroker(o);
  // QoS 1 and 2 are acknowledged, and at MQTT 5 the acknowledgement carries a reason code such as
  // 0x87; a QoS 0 refusal would go unreported. The refused record is in the middle to show that
  // the last is still sent.
  WriteRecords(R"({"topic":"rp/ok","qos":1,"payload":"1"})"
               "\n"
               R"({"topic":"secret/x","qos":1,"payload":"2"})"
               "\n"
               R"({"topic":"rp/ok","qos":2,"payload":"3"})"
               "\n");
  TToolProcess watcher;
  ASSERT_TRUE(watcher.Start(Args("sub", {"-i", "guarded", "-t", "rp/ok", "-C", "2", "-W", "20"})));
  ASSERT_TRUE(Subscribed("guarded"));
  const auto replay = TToolProcess::Run(Args("pub", {"-V", "5", "--replay", FFile}));
  EXPECT_EQ(replay.Status, 4);
  EXPECT_EQ(replay.Err, "pelko-mqtt: the broker refused line 2 of " + FFile + ": Not authorized (0x87)\n");
  EXPECT_EQ(watcher.Wait(20s).Out, "1\n3\n");
}

TEST_F(CliReplayRr, ReplayKeepsTheRecordedSpacing) {
  // The first time has an offset: 10:00 at +0100 is 09:00 UTC, so the records lie at 0, 0.4 and
  // 1.2 s. Ignoring the offset would put the first an hour after the others.
  WriteRecords(R"({"tst":"2027-01-04T10:00:00.000000+0100","topic":"rp/a","payload":"1"})"
               "\n"
               R"({"tst":"2027-01-04T09:00:00.400000Z","topic":"rp/a","payload":"2"})"
               "\n"
               R"({"tst":"2027-01-04T09:00:01.200000Z","topic":"rp/a","payload":"3"})"
               "\n");
  TToolProcess watcher;
  ASSERT_TRUE(watcher.Start(Args("sub", {"-i", "timer", "-t", "rp/a", "-F", "%U", "-C", "3", "-W", "20"})));
  ASSERT_TRUE(Subscribed("timer"));
  const auto replay = TToolProcess::Run(Args("pub", {"--replay", FFile, "--replay-speed", "2"}));
  EXPECT_EQ(replay.Status, 0) << replay.Err;
  const auto seen = watcher.Wait(20s);
  double t[3];
  ASSERT_EQ(std::sscanf(seen.Out.c_str(), "%lf\n%lf\n%lf", &t[0], &t[1], &t[2]), 3) << seen.Out;
  // At twice the speed: 200 ms, then 400 ms more (as the subscriber sees
  // them, which the first message's way through the broker may shorten).
  EXPECT_GE(t[1] - t[0], 0.15);
  // 1.2 s at double speed is 0.6 s, less 50 ms of slack. There is no upper bound, so a slow
  // machine does not fail the test.
  EXPECT_GE(t[2] - t[0], 0.55);
}

TEST_F(CliReplayRr, RrPrintsTheResponseThatCarriesItsCorrelationData) {
  // The script splits on tabs, so the correlation data must be text without tabs or newlines. Its
  // -C 4 must equal the number of cases below, as each sends one request.
  const std::string port = std::to_string(FBroker->port());
  // Answers four requests: first on the response topic without their
  // correlation data (another client's answer), then with it.
  const std::string responder =
      "mosquitto_sub -V 5 -h 127.0.0.1 -p " + port +
      " -i responder -t rr/req -C 4 -F '%R\t%D\t%p' | while IFS=$(printf '\\t') read -r topic data payload; do "
      "mosquitto_pub -V 5 -h 127.0.0.1 -p " +
      port +
      " -t \"$topic\" -m decoy; "
      "mosquitto_pub -V 5 -h 127.0.0.1 -p " +
      port + " -t \"$topic\" -D publish correlation-data \"$data\" -m \"answer to $payload\"; done";
  TToolProcess responderProcess;
  ASSERT_TRUE(responderProcess.Start({"/bin/sh", "-c", responder}));
  ASSERT_TRUE(Subscribed("responder"));
  const std::string question = "what is the time";
  // No newline is written, so the payload read with -f equals the question exactly.
  std::ofstream(FFile) << question;
  // The -l case feeds two lines but expects one answer: only the first line becomes a request.
  const struct {
    std::vector<std::string> request;
    std::string input;
    std::string out;
  } cases[] = {
      {{"-m", question, "-v"}, "", "rr/resp answer to " + question + "\n"},
      {{"-f", FFile, "-N"}, "", "answer to " + question},
      {{"-s", "-F", "%t %q %r %p"}, question, "rr/resp 0 0 answer to " + question + "\n"},
      {{"-l"}, question + "\nsecond line\n", "answer to " + question + "\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request[0]);
    std::vector<std::string> args{"-t", "rr/req", "-e", "rr/resp", "-W", "10"};
    args.insert(args.end(), c.request.begin(), c.request.end());
    const auto rr = TToolProcess::Run(Args("rr", args), c.input);
    EXPECT_EQ(rr.Status, 0) << rr.Err;
    EXPECT_EQ(rr.Out, c.out);
  }
  // The script ends only once its subscriber has received four requests, so this also confirms
  // that every case sent one.
  EXPECT_EQ(responderProcess.Wait(10s).Status, 0);
}

TEST_F(CliReplayRr, RrTimesOutAsMosquittoRrAndNeedsMqtt5) {
  const auto theirs =
      TToolProcess::Run({"/usr/bin/mosquitto_rr", "-h", "127.0.0.1", "-p", std::to_string(FBroker->port()), "-t",
                         "rr/none", "-e", "rr/resp", "-m", "x", "-W", "1"});
  const auto ours = TToolProcess::Run(Args("rr", {"-t", "rr/none", "-e", "rr/resp", "-m", "x", "-W", "1"}));
  EXPECT_EQ(ours.Status, theirs.Status);
  EXPECT_EQ(ours.Status, 27);
  EXPECT_EQ(ours.Err, "pelko-mqtt: no response within 1 s\n");
  EXPECT_EQ(ours.Out, "");

  // The request on the response topic is not taken for the answer.
  const auto own = TToolProcess::Run(Args("rr", {"-t", "rr/same", "-e", "rr/same", "-m", "x", "-W", "1"}));
  // Its own request comes back with the very correlation data an answer would carry, so matching
  // on that alone would print x.
  EXPECT_EQ(own.Status, 27);
  EXPECT_EQ(own.Out, "");

  // Response topic and correlation data are MQTT 5 properties. No -W is given, as the refusal
  // should come without waiting.
  const auto old = TToolProcess::Run(Args("rr", {"-V", "mqttv311", "-t", "rr/none", "-e", "rr/resp", "-m", "x"}));
  EXPECT_EQ(old.Status, 1);
  // rfind with position 0 tests for a prefix, leaving the rest of the message free.
  EXPECT_EQ(old.Err.rfind("pelko-mqtt: request and response needs MQTT 5", 0), 0u) << old.Err;
}

}  // namespace
