// The built pelko-mqtt against a private mosquitto.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "MosquittoRunner.h"
#include "ToolBrokerFixture.h"
#include "ToolProcess.h"

using namespace std::chrono_literals;

namespace {

// A broker that goes quiet on one loopback connection: it never answers the
// CONNECT, or it accepts it and then never reads again.
class TQuietBroker {
public:
  enum TMode { NoConnAck, NoReading };

  // The thread serves a single connection and then ends. If the listener could not be set up, no
  // thread starts, which is why the destructor asks joinable() before it joins.
  explicit TQuietBroker(TMode aMode) {
    if (!FListener.Ok()) return;
    // The lambda captures this and uses FListener and FStop, so the object must stay where it is
    // until the thread has been joined.
    FThread = std::thread([this, aMode] {
      const int c = FListener.Accept();
      if (c < 0) return;
      if (aMode == NoReading) {
        // One read is taken as the whole CONNECT and its bytes are not looked at. The reply holds
        // two NUL bytes, so its length is given as 4 and not measured. The "(void)!" drops the
        // result of write() where a plain cast to void would still draw a warning from GCC.
        char connect[512];
        if (::read(c, connect, sizeof connect) > 0) (void)!::write(c, "\x20\x02\x00\x00", 4);  // CONNACK, accepted
      }
      while (!FStop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::close(c);
    });
  }
  ~TQuietBroker() {
    // The order matters. FStop has to be set before the join, or the loop in the thread would
    // never end. The thread closes its own connection, at most about one 20 ms sleep later.
    FStop = true;
    FListener.Shutdown();  // ends an accept still waiting
    if (FThread.joinable()) FThread.join();
  }
  std::string Port() const { return std::to_string(FListener.Port()); }

private:
  TLoopbackListener FListener{0, 1};
  // Written by the destructor and read by the thread, hence atomic.
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// Tests run the tool as a separate process and judge it by exit status, stdout, stderr and the log
// of the broker. What is added here are short forms for running pub and sub, and temporary files
// that go away with the test.
class CliTool : public ToolBrokerFixture {
protected:
  // Returns when the run is over, so calls in a row publish one after the other. The tests count
  // on that for the order of the messages they expect.
  TToolProcess::TResult Pub(std::vector<std::string> aMore, std::string anInput = {}) {
    return TToolProcess::Run(Args("pub", std::move(aMore)), std::move(anInput), 60s);
  }

  // Starts a subscriber (with -d) and waits for its SUBACK.
  void StartSub(TToolProcess &aProcess, std::vector<std::string> aMore) {
    // The debug output goes to stderr, so stdout stays exactly what a user would get. Tests also
    // wait on stderr for a received message, for instance "before\n", to know that it has arrived.
    aMore.push_back("-d");
    ASSERT_TRUE(aProcess.Start(Args("sub", std::move(aMore))));
    // The ASSERT macros need a function returning void, and a failure leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(aProcess.WaitForErr("Message 1 disposed of.\n", 10s)) << "no SUBACK";
  }

  std::string TempFile(const std::string &aContent) {
    // mkstemp() replaces the six X in place, so this must be a writable array and not a pointer to
    // a literal. The checks below are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    char name[] = "/tmp/pelko-cli-test-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, aContent.data(), aContent.size()), static_cast<ssize_t>(aContent.size()));
    ::close(fd);
    // Noted here so that TearDown removes the file, also after a test that ended early on a failed
    // ASSERT.
    FFiles.push_back(name);
    return name;
  }

  // A file of aSize bytes that takes no disk space.
  std::string SparseFile(off_t aSize) {
    // The file starts empty and truncate() then extends it. The added range is a hole that reads
    // as zero bytes. TempFile has already listed the name for removal.
    const std::string name = TempFile({});
    EXPECT_EQ(::truncate(name.c_str(), aSize), 0);
    return name;
  }

  void TearDown() override {
    for (const auto &f : FFiles) std::remove(f.c_str());
  }

  std::vector<std::string> FFiles;
};

TEST_F(CliTool, RoundTripsAreByteExactAtEachQos) {
  // The length has to be given, because the first byte is NUL and would otherwise end the string
  // at once. The literal shows 11 bytes; the twelfth is its own terminating NUL, so the payload
  // has a NUL at both ends of this part.
  std::string binary("\x00\x01\n\xff\xfe\r\x80 end", 12);
  binary += std::string(70000, 'b');  // longer than one read
  const std::string file = TempFile(binary);

  // Each case pairs a QoS with another output format: -v puts the topic and a space before the
  // payload, -N leaves out the newline after it, and no option gives payload and newline. The
  // empty message therefore shows as "t/empty \n" in the first case, as nothing in the second, and
  // as the second of the two newlines in the third.
  const struct {
    const char *qos;
    std::vector<std::string> format;
    std::string expected;
  } cases[] = {
      {"0", {"-v"}, "t/bin " + binary + "\nt/empty \nt/text Grüße, world\n"},
      {"1", {"-N"}, binary + "Grüße, world"},
      {"2", {}, binary + "\n\nGrüße, world\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("QoS ") + c.qos);
    TToolProcess sub;
    // With -C 3 the subscriber ends by itself after the three messages below, so Wait needs no
    // signal.
    std::vector<std::string> subArgs{"-t", "t/#", "-q", c.qos, "-C", "3"};
    subArgs.insert(subArgs.end(), c.format.begin(), c.format.end());
    StartSub(sub, subArgs);

    EXPECT_EQ(Pub({"-q", c.qos, "-t", "t/bin", "-f", file}).Status, 0);
    EXPECT_EQ(Pub({"-q", c.qos, "-t", "t/empty", "-n"}).Status, 0);
    EXPECT_EQ(Pub({"-q", c.qos, "-t", "t/text", "-m", "Grüße, world"}).Status, 0);

    const TToolProcess::TResult r = sub.Wait(20s);
    EXPECT_EQ(r.Status, 0) << r.Err;
    // Compared inside EXPECT_TRUE so that a failure prints two sizes. EXPECT_EQ would print both
    // strings, more than 70,000 bytes each.
    EXPECT_TRUE(r.Out == c.expected) << "got " << r.Out.size() << " bytes, expected " << c.expected.size();
  }
}

// Length of aPattern at aText[i] ("9" a digit, "s" a sign, the rest as it is), or 0.
size_t Match(const std::string &aText, size_t i, std::string_view aPattern) {
  // i must not be greater than the size of aText, as the unsigned subtraction would wrap.
  // MaskTimes keeps to this: it starts below the size and moves on only by lengths that have
  // matched.
  if (aText.size() - i < aPattern.size()) return 0;
  for (size_t k = 0; k < aPattern.size(); ++k) {
    const char c = aText[i + k];
    const char p = aPattern[k];
    // The condition is true on a mismatch. The cast is needed because isdigit() is undefined for
    // negative values, which bytes above 0x7F can be in a plain char.
    if (p == '9' ? !std::isdigit(static_cast<unsigned char>(c)) : p == 's' ? c != '+' && c != '-' : c != p) return 0;
  }
  return aPattern.size();
}

// Time stamps as TIME and UNIX: the two clients write them at different moments.
std::string MaskTimes(const std::string &anOut) {
  std::string out;
  for (size_t i = 0; i < anOut.size();) {
    // Date and time are required, the fraction and the "Z" are optional because Match returns 0
    // for them when absent, and the zone is required again. "2024-01-02T03:04:05.123456Z+0100"
    // gives 19 + 7 + 1 + 5 = 32 bytes, replaced by TIME. Without a zone nothing is replaced, so a
    // stamp cut to its date, as by %.10I, stays and is compared as it is.
    if (size_t n = Match(anOut, i, "9999-99-99T99:99:99")) {
      n += Match(anOut, i + n, ".999999");
      n += Match(anOut, i + n, "Z");
      if (const size_t zone = Match(anOut, i + n, "s9999")) {
        out += "TIME";
        i += n + zone;
        continue;
      }
    }
    // Ten digits, a dot and nine digits: "1700000000.123456789" becomes UNIX.
    if (const size_t n = Match(anOut, i, "9999999999.999999999")) {
      out += "UNIX";
      i += n;
      continue;
    }
    out += anOut[i++];
  }
  return out;
}

// The records of an output, each with its end, sorted: mosquitto_sub hands a
// QoS 2 message on at its PUBREL, so a QoS 1 message published after it may
// come out first.
std::vector<std::string> SortedRecords(const std::string &anOut, char anEnd) {
  std::vector<std::string> records;
  for (size_t start = 0; start < anOut.size();) {
    const size_t end = anOut.find(anEnd, start);
    const size_t next = end == std::string::npos ? anOut.size() : end + 1;
    records.push_back(anOut.substr(start, next - start));
    start = next;
  }
  std::sort(records.begin(), records.end());
  return records;
}

TEST_F(CliTool, FormatWritesWhatMosquittoSubWrites) {
  // mosquitto_sub 2.0.11 differs by design where it is at fault: it writes "Z" before the
  // offset of "tst", cuts %j payloads at NUL and leaves bytes that are not UTF-8 raw,
  // re-prints %J numbers and strings, and cuts payloads to a width given to %p, %x or %X.
  ASSERT_EQ(Pub({"-q", "1", "-t", "fmt/kept", "-m", "old", "-r"}).Status, 0);
  const struct {
    const char *topic;
    const char *qos;
    std::string payload;
  } messages[] = {
      {"fmt/a", "0", "hello \"w\" \\ /"},
      {"fmt/b", "1", "{\"n\": [1, 2, {\"x\": null}], \"s\": \"\xc3\xa9\\t\"}"},
      {"fmt/c", "2", "a\x01\x1f\x7f \xc3\xa9 \xe2\x9c\x93"},
      {"fmt/d", "1", ""},
      {"fmt/\xc3\xbc/t", "2", "42"},
  };
  const struct {
    std::string format;
    bool noEol;
  } formats[] = {
      {"%t|%p|%l|%q|%r|%m", false},
      {"%x|%X", false},
      {"%j", false},
      {"<%J>", false},
      {"[%10t][%-10t][%05l][%-5m][%.3t][%3.1t][%30I][%.10I]\\t\\\\\\0\\a\\e\\r\\v|%%|@@|@Y-@m-@d", false},
      {"%I %U;", true},
      {"", false},
  };
  int run = 0;
  for (const auto &f : formats) {
    SCOPED_TRACE(f.format);
    const std::string count = std::to_string(std::size(messages) + 1);
    std::vector<std::string> tail{"-t", "fmt/#", "-q", "2", "-C", count, "-F", f.format};
    if (f.noEol) tail.push_back("-N");
    TToolProcess ours;
    StartSub(ours, tail);
    const std::string id = "fmt-mosq-" + std::to_string(++run);
    std::vector<std::string> theirs{"/usr/bin/mosquitto_sub",        "-h", "127.0.0.1", "-p",
                                    std::to_string(FBroker->port()), "-i", id};
    theirs.insert(theirs.end(), tail.begin(), tail.end());
    TToolProcess mosq;
    ASSERT_TRUE(mosq.Start(theirs));
    bool subscribed = false;
    for (int i = 0; i < 200 && !subscribed; ++i) {
      subscribed = ReadFile(FBroker->logPath()).find("Received SUBSCRIBE from " + id) != std::string::npos;
      if (!subscribed) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(subscribed) << "mosquitto_sub did not subscribe";
    for (const auto &m : messages) ASSERT_EQ(Pub({"-q", m.qos, "-t", m.topic, "-m", m.payload}).Status, 0);

    const TToolProcess::TResult a = ours.Wait(20s);
    const TToolProcess::TResult b = mosq.Wait(20s);
    EXPECT_EQ(a.Status, 0) << a.Err;
    EXPECT_EQ(b.Status, 0) << b.Err;
    const char end = f.noEol ? ';' : '\n';
    EXPECT_EQ(SortedRecords(MaskTimes(a.Out), end), SortedRecords(MaskTimes(b.Out), end));
    if (f.format == "<%J>") {
      EXPECT_NE(a.Err.find("pelko-mqtt: the payload on topic \"fmt/c\" is not JSON (%J)\n"), std::string::npos)
          << a.Err;
    }
  }
}

TEST_F(CliTool, SubscribesToEveryFilterAndSendsDisconnectAtTheCount) {
  TToolProcess sub;
  StartSub(sub, {"-t", "a/+", "-t", "b", "-q", "1", "-C", "2", "-v", "-i", "counting-sub"});
  // Matches neither filter, so it must not use up one of the two messages that -C allows.
  EXPECT_EQ(Pub({"-t", "c", "-m", "not subscribed"}).Status, 0);
  EXPECT_EQ(Pub({"-t", "b", "-m", "one"}).Status, 0);
  EXPECT_EQ(Pub({"-t", "a/x", "-m", "two"}).Status, 0);
  // Comes after the count has been reached and must not show in the output.
  EXPECT_EQ(Pub({"-t", "b", "-m", "three"}).Status, 0);
  const TToolProcess::TResult r = sub.Wait(20s);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "b one\na/x two\n");
  // DISCONNECT, not a dropped connection.
  EXPECT_NE(ReadFile(FBroker->logPath()).find("Client counting-sub disconnected."), std::string::npos);
}

TEST_F(CliTool, RetainedMessageReachesALaterSubscriber) {
  // At QoS 1 the run ends after the broker has acknowledged, so both messages have been handled
  // before the subscriber starts. Only the one sent with -r may still be there for it.
  ASSERT_EQ(Pub({"-q", "1", "-t", "keep/me", "-m", "kept", "-r"}).Status, 0);
  ASSERT_EQ(Pub({"-q", "1", "-t", "keep/not", "-m", "lost"}).Status, 0);
  const TToolProcess::TResult r =
      TToolProcess::Run(Args("sub", {"-t", "keep/#", "-C", "1", "-v", "-W", "10"}), {}, 20s);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "keep/me kept\n");
}

TEST_F(CliTool, LinesKeepTheirOrderThroughTheWindow) {
  // 10,000 QoS 2 lines through a window of 20 (mosquitto drops QoS 2 beyond
  // 20 unacknowledged); empty lines are messages too, and so is a last line
  // without its newline.
  constexpr int Lines = 10000;
  std::string input;
  for (int i = 1; i <= Lines; ++i)
    input += (i % 1000 == 500 ? std::string() : "line " + std::to_string(i)) + (i < Lines ? "\n" : "");

  // The broker must not drop what a slow subscriber has not taken yet.
  MosquittoRunner::Options unlimited;
  unlimited.extraConfig = "max_queued_messages 0";
  StartBroker(unlimited);

  TToolProcess sub;
  StartSub(sub, {"-t", "lines", "-q", "2", "-C", std::to_string(Lines)});
  const TToolProcess::TResult pub = Pub({"-q", "2", "-t", "lines", "-l"}, input);
  EXPECT_EQ(pub.Status, 0) << pub.Err;
  const TToolProcess::TResult r = sub.Wait(60s);
  EXPECT_EQ(r.Status, 0);
  // The subscriber writes a newline after every message, so its output has one more than the
  // input, behind the last line.
  EXPECT_TRUE(r.Out == input + "\n") << "got " << r.Out.size() << " bytes, expected " << input.size() + 1;
}

TEST_F(CliTool, RefusedLoginEndsWithStatus3) {
  MosquittoRunner::Options withUsers;
  withUsers.users = {{"alice", "right"}};
  StartBroker(withUsers);

  TToolProcess::TResult r = Pub({"-u", "alice", "-P", "wrong", "-t", "t", "-m", "x"});
  EXPECT_EQ(r.Status, 3);
  // MQTT 3.1.1 has a return code for each of these two refusals, and either one is accepted here.
  EXPECT_TRUE(r.Err == "Connection NOT AUTHORISED\n" || r.Err == "Connection BAD USERNAME OR PASSWORD\n") << r.Err;
  EXPECT_EQ(r.Out, "");

  // The same command with the right password shows that the refusal came from the login and not
  // from the setup.
  r = Pub({"-u", "alice", "-P", "right", "-t", "t", "-m", "x"});
  EXPECT_EQ(r.Status, 0) << r.Err;
}

TEST_F(CliTool, UnreachableBrokerEndsWithStatus2) {
  // Read while the broker still runs. Once it has stopped, the port is expected to refuse
  // connections, which gives an immediate cause and not a silent wait.
  const std::string port = std::to_string(FBroker->port());
  FBroker->stop();
  const std::vector<std::string> common{"-h", "127.0.0.1", "-p", port, "-t", "t", "--connect-timeout", "1"};
  // The first element names its type because a nested brace list alone gives the compiler nothing
  // to deduce. argv is a copy, as the common options are appended to it.
  for (std::vector<std::string> argv : {std::vector<std::string>{Tool, "sub"}, {Tool, "pub", "-n"}}) {
    argv.insert(argv.end(), common.begin(), common.end());
    const TToolProcess::TResult r = TToolProcess::Run(argv, {}, 20s);
    EXPECT_EQ(r.Status, 2) << argv[1];
    // The cause of the failed attempts, in the link's words.
    EXPECT_EQ(r.Err, "pelko-mqtt: not online within 1 s: connection refused (127.0.0.1 port " + port + ")\n");
    EXPECT_EQ(r.Out, "");
  }
}

TEST_F(CliTool, DebugWritesTheMonitorLinesToStderr) {
  const std::string port = std::to_string(FBroker->port());
  TToolProcess::TResult r = Pub({"-q", "1", "-t", "t", "-m", "x", "-d", "-u", "bob", "-P", "hidden-pw"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "");
  // The whole of stderr is compared, so the user name and the password given above cannot appear
  // in it unnoticed.
  EXPECT_EQ(r.Err, "Connecting to 127.0.0.1 on Port " + port +
                       "\nConnection ACCEPTED\nMessage 1 created.\nACK Message 1 disposed of.\n");

  r = Pub({"-q", "1", "-t", "t", "-m", "x"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
}

TEST_F(CliTool, SignalSwitchesTheSubscriberOffCleanly) {
  TToolProcess sub;
  StartSub(sub, {"-t", "s", "-i", "signalled-sub", "--will-topic", "will", "--will-payload", "gone"});
  EXPECT_EQ(Pub({"-t", "s", "-m", "before"}).Status, 0);
  // Makes sure the message has arrived before the signal goes out; otherwise the output checked
  // below would depend on timing.
  ASSERT_TRUE(sub.WaitForErr("before\n", 10s));
  sub.Kill(SIGTERM);
  const TToolProcess::TResult r = sub.Wait(10s);
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "before\n");
  EXPECT_NE(ReadFile(FBroker->logPath()).find("Client signalled-sub disconnected."), std::string::npos);
}

TEST_F(CliTool, PubThatCannotFinishSaysSo) {
  // stdin stays open: more lines may come, so the run is not complete.
  for (const bool brokerGone : {true, false}) {
    SCOPED_TRACE(brokerGone ? "broker gone" : "SIGINT");
    // A new broker for each round, since the first round kills the one it uses.
    StartBroker({});
    TToolProcess pub;
    ASSERT_TRUE(pub.Start(Args("pub", {"-q", "1", "-t", "t", "-l", "-d"}), "first\n", true));
    // The only line sent so far is acknowledged. What makes the run incomplete is the input that
    // is still open, not a message under way.
    ASSERT_TRUE(pub.WaitForErr("ACK Message 1 disposed of.\n", 10s));
    if (brokerGone)
      FBroker->kill();
    else
      pub.Kill(SIGINT);
    // Only then may its input end (Wait closes it).
    EXPECT_TRUE(pub.WaitForErr(brokerGone ? "pelko-mqtt: the connection was lost before every message was delivered\n"
                                          : "pelko-mqtt: interrupted; not every message was delivered\n",
                               10s));
    const TToolProcess::TResult r = pub.Wait(20s);
    // A run ended by a signal reports 128 plus its number, as shells do: 130 for SIGINT.
    EXPECT_EQ(r.Status, brokerGone ? 4 : 128 + SIGINT) << r.Err;
  }
}

TEST_F(CliTool, SubEndsQuietlyWhenItsReaderGoes) {
  // pelko-mqtt sub ... | head -n 1, with the status of pelko-mqtt itself.
  TToolProcess pipeline;
  // PIPESTATUS exists in bash and not in a plain sh. Without it the shell would return the status
  // of head, which says nothing about the tool. The debug lines bypass the pipe, so WaitForErr can
  // see them.
  const std::string command = "'" + Tool + "' sub -h 127.0.0.1 -p " + std::to_string(FBroker->port()) +
                              " -t r -d | head -n 1; exit \"${PIPESTATUS[0]}\"";
  ASSERT_TRUE(pipeline.Start({"/bin/bash", "-c", command}));
  ASSERT_TRUE(pipeline.WaitForErr("Message 1 disposed of.\n", 10s)) << "no SUBACK";
  // head goes after the first line; one of the later writes finds the pipe closed.
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(Pub({"-t", "r", "-m", "m" + std::to_string(i)}).Status, 0);
  const TToolProcess::TResult r = pipeline.Wait(20s);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "m1\n");
  // With -d stderr is not empty, so the check looks for the prefix that the tool puts before its
  // error messages.
  EXPECT_EQ(r.Err.find("pelko-mqtt:"), std::string::npos) << r.Err;
}

TEST_F(CliTool, WaitLimitEndsWithStatus27) {
  TToolProcess::TResult r = TToolProcess::Run(Args("sub", {"-t", "quiet", "-W", "1"}), {}, 20s);
  EXPECT_EQ(r.Status, 27);
  EXPECT_EQ(r.Out, "");

  // The limit covers the whole run: a broker that never answers does not stretch it.
  TQuietBroker silent(TQuietBroker::NoConnAck);
  // The connect timeout of 60 s is longer than the 30 s given to Run, so only -W can end this in
  // time.
  r = TToolProcess::Run(
      {Tool, "sub", "-h", "127.0.0.1", "-p", silent.Port(), "-t", "quiet", "-W", "1", "--connect-timeout", "60"}, {},
      30s);
  EXPECT_EQ(r.Status, 27) << r.Err;
}

TEST_F(CliTool, BrokerThatGoesSilentEndsWithStatus4) {
  // The connection stays open all the while, so the tool can notice the loss only by the missing
  // answer to its keep-alive of 1 s.
  TQuietBroker silent(TQuietBroker::NoReading);  // CONNACK, then nothing
  const TToolProcess::TResult r =
      TToolProcess::Run({Tool, "sub", "-h", "127.0.0.1", "-p", silent.Port(), "-t", "t", "-k", "1"}, {}, 30s);
  EXPECT_EQ(r.Status, 4);
  EXPECT_EQ(r.Err, "pelko-mqtt: KEEP ALIVE TIMEOUT\n");
  EXPECT_EQ(r.Out, "");
}

TEST_F(CliTool, SlowSenderAtQos0IsNotEndedByTheKeepAliveWatch) {
  // One line a second for 6 s with a keep-alive of 2 s: every write used to
  // put the PINGREQ off, so the broker said nothing and the watch ended the run.
  TToolProcess sub;
  StartSub(sub, {"-t", "slow", "-v"});
  TToolProcess pipeline;
  // The shell returns the status of the last command in the pipe, which is the tool. Its input
  // ends after about 6 s, three times the keep-alive.
  const std::string command = "for i in 1 2 3 4 5 6; do echo line$i; sleep 1; done | '" + Tool +
                              "' pub -h 127.0.0.1 -p " + std::to_string(FBroker->port()) + " -t slow -l -k 2";
  ASSERT_TRUE(pipeline.Start({"/bin/bash", "-c", command}));
  const TToolProcess::TResult r = pipeline.Wait(30s);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  // QoS 0 has no acknowledgement, so the end of pub does not prove that the last line was
  // delivered. The subscriber has no count either and is ended by the signal once that line is in.
  EXPECT_TRUE(sub.WaitForErr("slow line6\n", 10s));
  sub.Kill(SIGTERM);
  EXPECT_EQ(sub.Wait(10s).Out, "slow line1\nslow line2\nslow line3\nslow line4\nslow line5\nslow line6\n");
}

// Before the CONNACK the connect timeout alone decides, even with a
// keep-alive whose watch would have run out first.
TEST_F(CliTool, UnansweredConnectIsNamedAsTheCause) {
  // 60 s is well beyond the connect timeout of 3 s and 1 s is below it. Both must give the same
  // status 2 and the same text, not the status 4 of a keep-alive that ran out.
  for (const char *keepAlive : {"60", "1"}) {
    SCOPED_TRACE(keepAlive);
    TQuietBroker silent(TQuietBroker::NoConnAck);
    const TToolProcess::TResult r = TToolProcess::Run({Tool, "pub", "-h", "127.0.0.1", "-p", silent.Port(), "-t", "t",
                                                       "-n", "-k", keepAlive, "--connect-timeout", "3"},
                                                      {}, 30s);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err,
              "pelko-mqtt: not online within 3 s: no answer to CONNECT (127.0.0.1 port " + silent.Port() + ")\n");
  }
}

TEST_F(CliTool, DiagnosticsEscapeControlCharacters) {
  // An argument that would clear the line and paint the rest red.
  const TToolProcess::TResult r = TToolProcess::Run({Tool, "sub", "-t", "a", "-V", "x\r\x1b[2K\x1b[31mok\xe2\x80\xae"});
  EXPECT_EQ(r.Status, 1);
  // rfind with position 0 can match only at the start, so this tests the beginning of stderr and
  // leaves open what follows.
  EXPECT_EQ(
      r.Err.rfind(
          "pelko-mqtt: -V: the protocol must be mqttv31, mqttv311 or mqttv5, not \"x\\r\\x1B[2K\\x1B[31mok\\u202E\"\n",
          0),
      0u)
      << r.Err;
}

TEST_F(CliTool, PubFailsWhenItsBytesCannotLeave) {
  // Far more than the kernel buffers of a loopback connection hold.
  const std::string name = SparseFile(64 * 1024 * 1024);

  // This broker takes at most the first 512 bytes and then leaves the rest unread, so the buffers
  // fill up and the 64 MiB cannot get through.
  TQuietBroker stuck(TQuietBroker::NoReading);
  const TToolProcess::TResult r = TToolProcess::Run({Tool, "pub", "-h", "127.0.0.1", "-p", stuck.Port(), "-t", "t",
                                                     "-f", name, "--retry-time", "5", "--max-retries", "1"},
                                                    {}, 60s);
  EXPECT_EQ(r.Status, 4);
  // Only the part up to the semicolon is fixed; the rest of the message is not checked.
  EXPECT_NE(r.Err.find("pelko-mqtt: the broker has taken no data for 1 s; "), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");
}

TEST_F(CliTool, BadInputGetsAMessageAndStatus1) {
  // Larger than any message can be, without taking the disk space.
  const std::string big = SparseFile(300 * 1024 * 1024);

  const struct {
    std::vector<std::string> args;
    std::string input;
    const char *error;
  } cases[] = {
      {{"sub", "-t", "a", "--bogus"}, "", "pelko-mqtt: unknown option --bogus for sub\nusage: "},
      {{"pub", "-t", "a", "-m"}, "", "pelko-mqtt: -m needs a value\nusage: "},
      {{"pub", "-t", "a", "-n", "-q", "7"}, "", "pelko-mqtt: -q: the QoS must be a number from 0 to 2"},
      {{"sub", "-t", "a", "-p", "x"}, "", "pelko-mqtt: -p: the port must be a number"},
      {{"pub", "-t", "a/#", "-n"}, "", "pelko-mqtt: topic \"a/#\" must not contain"},
      {{"sub", "-t", "test#"}, "", "pelko-mqtt: topic filter \"test#\": \"+\" must stand for a whole level"},
      {{"sub", "-t", "a", "-F", "%z"}, "", "pelko-mqtt: -F: unknown conversion \"%z\""},
      {{"pub", "-t", "", "-n"}, "", "pelko-mqtt: topic must not be empty"},
      {{"pub", "-t", "a", "-f", "/nonexistent/file"}, "", "pelko-mqtt: cannot read /nonexistent/file: No such file"},
      {{"pub", "-t", "a", "-f", "/tmp"}, "", "pelko-mqtt: cannot read /tmp: it is a folder"},
      {{"pub", "-t", "a", "-f", big}, "", "is too large for one message (314572800 bytes, at most 268435452)"},
  };
  for (const auto &c : cases) {
    // The port goes in right after the subcommand and the options of the case follow. This keeps
    // "-m" last, where its value is missing, and lets the bad "-p x" come after the good one.
    std::vector<std::string> argv{Tool, c.args[0], "-p", std::to_string(FBroker->port())};
    argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
    const TToolProcess::TResult r = TToolProcess::Run(argv, c.input, 20s);
    EXPECT_EQ(r.Status, 1) << c.error;
    // Searched for anywhere in stderr, because the message about the large file has a random file
    // name before the part compared.
    EXPECT_NE(r.Err.find(c.error), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
  }

  TToolProcess::TResult r = TToolProcess::Run({Tool, "--help"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out.rfind("usage: pelko-mqtt sub", 0), 0u);
  r = TToolProcess::Run({Tool, "--version"});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out.rfind("pelko-mqtt ", 0), 0u);
  EXPECT_EQ(r.Out.find_first_not_of("0123456789.", 11), r.Out.size() - 1) << r.Out;
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '.'), 3) << r.Out;
}

}  // namespace
