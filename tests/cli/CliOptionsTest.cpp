#include "CliOptions.h"
#include "CliText.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> Split(const std::string &aLine) {
  std::istringstream in(aLine);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(CliOptions, DefaultsFollowTheWindow) {
  const TCliParseResult r = ParseCliOptions(Split("sub -t a/#"));
  ASSERT_TRUE(r.Ok) << r.Error;
  const TCliOptions &o = r.Options;
  EXPECT_EQ(o.Command, TCliCommand::Sub);
  EXPECT_EQ(o.Host, "localhost");
  EXPECT_EQ(o.Port, 1883);
  EXPECT_EQ(o.KeepAlive, 10);
  EXPECT_EQ(o.RetryTime, 60);
  EXPECT_EQ(o.MaxRetries, 8);
  EXPECT_TRUE(o.Clean);
  EXPECT_EQ(o.Qos, 0);
  EXPECT_EQ(o.ConnectTimeout, 10u);
  EXPECT_EQ(o.Count, 0u);
  EXPECT_EQ(o.WaitSeconds, 0u);
  EXPECT_EQ(o.MaxInflight, 20u);
  EXPECT_TRUE(o.WillTopic.empty());
  EXPECT_FALSE(o.Format.Given());
  // An empty format is a format: each message becomes an empty line, as with mosquitto_sub.
  EXPECT_TRUE(ParseCliOptions({"sub", "-t", "a", "-F", ""}).Options.Format.Given());
}

TEST(CliOptions, EveryOptionReachesItsField) {
  TCliParseResult r = ParseCliOptions({"sub",
                                       "-h",
                                       "broker.lan",
                                       "-p",
                                       "65535",
                                       "-u",
                                       "zoë",
                                       "-P",
                                       "-secret",
                                       "-i",
                                       "me",
                                       "-k",
                                       "0",
                                       "-q",
                                       "2",
                                       "-c",
                                       "-d",
                                       "--retry-time",
                                       "5",
                                       "--max-retries",
                                       "0",
                                       "--will-topic",
                                       "w/t",
                                       "--will-payload",
                                       "gone",
                                       "--will-qos",
                                       "1",
                                       "--will-retain",
                                       "--connect-timeout",
                                       "3",
                                       "-t",
                                       "a/+",
                                       "-t",
                                       "#",
                                       "-C",
                                       "7",
                                       "-v",
                                       "-N",
                                       "-W",
                                       "9"});
  ASSERT_TRUE(r.Ok) << r.Error;
  const TCliOptions &o = r.Options;
  EXPECT_EQ(o.Host, "broker.lan");
  EXPECT_EQ(o.Port, 65535);
  EXPECT_EQ(o.Username, "zoë");
  EXPECT_EQ(o.Password, "-secret");  // a value may begin with "-"
  EXPECT_EQ(o.ClientID, "me");
  EXPECT_EQ(o.KeepAlive, 0);
  EXPECT_EQ(o.Qos, 2);
  EXPECT_FALSE(o.Clean);
  EXPECT_TRUE(o.Debug);
  EXPECT_EQ(o.RetryTime, 5);
  EXPECT_EQ(o.MaxRetries, 0);
  EXPECT_EQ(o.WillTopic, "w/t");
  EXPECT_EQ(o.WillPayload, "gone");
  EXPECT_EQ(o.WillQos, 1);
  EXPECT_TRUE(o.WillRetain);
  EXPECT_EQ(o.ConnectTimeout, 3u);
  EXPECT_EQ(o.Topics, (std::vector<std::string>{"a/+", "#"}));
  EXPECT_EQ(o.Count, 7u);
  EXPECT_TRUE(o.Verbose);
  EXPECT_TRUE(o.NoEol);
  EXPECT_EQ(o.WaitSeconds, 9u);

  r = ParseCliOptions({"pub", "-t", "x/y", "-m", "", "-r", "--max-inflight", "65000"});
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Options.Source, TCliSource::Message);
  EXPECT_EQ(r.Options.Message, "");
  EXPECT_TRUE(r.Options.Retain);
  EXPECT_EQ(r.Options.MaxInflight, 65000u);

  for (const auto &[flag, source] : {std::pair{"-l", TCliSource::Lines}, std::pair{"-n", TCliSource::Empty}}) {
    r = ParseCliOptions({"pub", flag, "-t", "t"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Options.Source, source);
  }
  r = ParseCliOptions({"pub", "-t", "t", "-f", "/some/file"});
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Options.FileName, "/some/file");
}

TEST(CliOptions, HelpAndVersion) {
  EXPECT_EQ(ParseCliOptions({"--help"}).Options.Command, TCliCommand::Help);
  EXPECT_EQ(ParseCliOptions({"--version"}).Options.Command, TCliCommand::Version);
  EXPECT_EQ(ParseCliOptions({"pub", "--help"}).Options.Command, TCliCommand::Help);
}

TEST(CliOptions, BadInputIsRefusedWithAClearMessage) {
  const std::string big(65536, 'x');
  const struct {
    std::vector<std::string> args;
    const char *error;
  } cases[] = {
      {{}, "no command"},
      {{"subscribe", "-t", "a"}, "unknown command \"subscribe\""},
      {{"sub", "-t", "a", "-y"}, "unknown option -y for sub"},
      {{"sub", "-t", "a", "-m", "hi"}, "unknown option -m for sub"},
      {{"pub", "-t", "a", "-n", "-C", "1"}, "unknown option -C for pub"},
      {{"sub", "-t", "a", "stray"}, "unexpected argument \"stray\""},
      {{"sub", "-t"}, "-t needs a value"},
      {{"sub", "-t", "a", "-p"}, "-p needs a value"},
      {{"sub", "-t", "a", "-q", "3"}, "-q: the QoS must be a number from 0 to 2, not \"3\""},
      {{"sub", "-t", "a", "-q", "-1"}, "-q: the QoS must be a number from 0 to 2"},
      {{"sub", "-t", "a", "-p", "0"}, "-p: the port must be a number from 1 to 65535, not \"0\""},
      {{"sub", "-t", "a", "-p", "65536"}, "-p: the port must be a number from 1 to 65535"},
      {{"sub", "-t", "a", "-p", "http"}, "-p: the port must be a number"},
      {{"sub", "-t", "a", "-p", "18 83"}, "-p: the port must be a number"},
      {{"sub", "-t", "a", "-p", "99999999999999999999999"}, "-p: the port must be a number"},
      {{"sub", "-t", "a", "-k", "65536"}, "-k: the keep-alive must be a number from 0 to 65535"},
      {{"sub", "-t", "a", "-C", "0"}, "-C: the count must be a number from 1"},
      {{"sub", "-t", "a", "--connect-timeout", "0"}, "--connect-timeout: the connect timeout must be"},
      {{"pub", "-t", "a", "-n", "--max-inflight", "65001"},
       "--max-inflight: the window must be a number from 1 to 65000"},
      {{"pub", "-t", "a/+", "-n"}, "topic \"a/+\" must not contain \"+\" or \"#\""},
      {{"pub", "-t", "a/#", "-n"}, "must not contain \"+\" or \"#\""},
      {{"pub", "-t", "", "-n"}, "topic must not be empty"},
      {{"sub", "-t", ""}, "topic filter must not be empty"},
      {{"sub", "-t", "a/#/b"}, "\"#\" for the whole last level"},
      {{"sub", "-t", "a/b#"}, "\"#\" for the whole last level"},
      {{"sub", "-t", "a+/b"}, "\"+\" must stand for a whole level"},
      {{"sub", "-t", "test#"}, "topic filter \"test#\": \"+\" must stand for a whole level and \"#\" for the whole"},
      {{"sub", "-t", "a+"}, "topic filter \"a+\": \"+\" must stand for a whole level"},
      {{"sub", "-t", "a", "-F", "%z"}, "-F: unknown conversion \"%z\""},
      {{"sub", "-t", "a", "-F", "%-05.3\x01"}, "-F: unknown conversion \"%\x01\""},
      {{"sub", "-t", "a", "-F", "x%"}, "-F: incomplete conversion \"%\" at the end"},
      {{"sub", "-t", "a", "-F", "%-05.3"}, "-F: incomplete conversion \"%-05.3\" at the end"},
      {{"sub", "-t", "a", "-F", "\\q"}, "-F: unknown escape \"\\q\""},
      {{"sub", "-t", "a", "-F", "a\\"}, "-F: incomplete escape"},
      {{"sub", "-t", "a", "-F", "%t@"}, "-F: incomplete time conversion"},
      {{"sub", "-t", "a", "-F"}, "-F needs a value"},
      {{"pub", "-t", "a", "-n", "-F", "%t"}, "unknown option -F for pub"},
      {{"sub", "-t", "a/\xff"}, "is not valid UTF-8"},
      {{"pub", "-t", "\xc0\xaf", "-n"}, "is not valid UTF-8"},
      {{"pub", "-t", "a", "-n", "-i", "id\xfe"}, "-i: the client identifier is not valid UTF-8"},
      {{"pub", "-t", "a", "-m", "x", "-t", "b"}, "pub takes one topic"},
      {{"pub", "-t", "a", "-m", "x", "-l"}, "only one of -m, -f, -l and -n"},
      {{"pub", "-t", "a"}, "give the message with one of -m, -f, -l and -n"},
      {{"pub", "-m", "x"}, "give the topic with -t"},
      {{"sub", "-q", "1"}, "give at least one topic filter"},
      {{"sub", "-t", "a", "-P", "pw"}, "-P needs a user name (-u)"},
      {{"sub", "-t", "a", "-c"}, "-c needs a client identifier (-i)"},
      {{"sub", "-t", "a", "--will-payload", "x"}, "need --will-topic"},
      {{"sub", "-t", "a", "--will-topic", "w/#"}, "will topic \"w/#\" must not contain"},
      {{"sub", "-t", big}, "topic filter \"xxxx"},
      {{"pub", "-t", big, "-n"}, "is too long (65536 bytes, at most 65535)"},
      {{"sub", "-t", "a", "-i", big}, "-i: the client identifier is too long"},
      {{"sub", "-t", "a", "-u", "u", "-P", big}, "-P: the password is too long"},
      {{"sub", "-t", "a", "--will-topic", "w", "--will-payload", big}, "the will payload is too long"},
      {{"pub", "--replay", "f", "-m", "x"}, "--replay publishes recorded messages: give none of -m, -f, -l and -n"},
      {{"pub", "-l", "--replay", "f"}, "--replay publishes recorded messages"},
      {{"pub", "--replay", ""}, "--replay: the file name must not be empty"},
      {{"pub", "-t", "a", "-n", "--replay-speed", "2"}, "--replay-speed needs --replay"},
      {{"pub", "-t", "a", "-n", "--replay-skip-bad"}, "--replay-skip-bad needs --replay"},
      {{"pub", "--replay", "f", "--replay-speed", "-1"}, "--replay-speed: the speed must be a number of 0 or more"},
      {{"pub", "--replay", "f", "--replay-speed", "fast"}, "--replay-speed: the speed must be a number"},
      {{"pub", "--replay", "f", "--replay-speed", "nan"}, "--replay-speed: the speed must be a number"},
      {{"pub", "--replay", "f", "--replay-speed", "2x"}, "--replay-speed: the speed must be a number"},
      {{"pub", "--replay", "f", "-V", "5", "-D", "publish", "content-type", "a"},
       "-D publish: --replay publishes the recorded properties"},
      {{"sub", "-t", "a", "--replay", "f"}, "unknown option --replay for sub"},
      {{"rr", "-t", "a", "-m", "x"}, "give the response topic with -e"},
      {{"rr", "-e", "b", "-m", "x"}, "give the request topic with -t"},
      {{"rr", "-t", "a", "-e", "b"}, "give the request with one of -m, -f, -s, -l and -n"},
      {{"rr", "-t", "a", "-e", "b", "-m", "x", "-s"}, "give only one of -m, -f, -s, -l and -n"},
      {{"rr", "-t", "a", "-e", "b/#", "-m", "x"}, "-e: the response topic \"b/#\" must not contain"},
      {{"rr", "-t", "a/+", "-e", "b", "-m", "x"}, "topic \"a/+\" must not contain"},
      {{"rr", "-t", "a", "-e", "b", "-m", "x", "-V", "mqttv311"}, "request and response needs MQTT 5"},
      {{"rr", "-t", "a", "-e", "b", "-m", "x", "-D", "publish", "response-topic", "c"},
       "-D publish response-topic: rr sets the response topic from -e"},
      {{"rr", "-t", "a", "-e", "b", "-m", "x", "-D", "unsubscribe", "user-property", "a", "b"},
       "-D: rr takes properties for connect, publish, subscribe, disconnect, will"},
      {{"rr", "-t", "a", "-e", "b", "-m", "x", "--replay", "f"}, "unknown option --replay for rr"},
  };
  for (const auto &c : cases) {
    const TCliParseResult r = ParseCliOptions(c.args);
    std::string line;
    for (const auto &a : c.args) line += (a.size() > 50 ? a.substr(0, 10) + "..." : a) + " ";
    EXPECT_FALSE(r.Ok) << line;
    EXPECT_NE(r.Error.find(c.error), std::string::npos) << line << "\n  got: " << r.Error;
  }
}

TEST(CliOptions, ReplayAndRr) {
  const TCliParseResult replay = ParseCliOptions(
      {"pub", "--replay", "-", "--replay-speed", "0.5", "--replay-skip-bad", "-q", "1", "--max-inflight", "5"});
  ASSERT_TRUE(replay.Ok) << replay.Error;
  EXPECT_EQ(replay.Options.Source, TCliSource::Replay);
  EXPECT_EQ(replay.Options.ReplayFile, "-");
  EXPECT_EQ(replay.Options.ReplaySpeed, 0.5);
  EXPECT_TRUE(replay.Options.ReplaySkipBad);
  EXPECT_TRUE(replay.Options.QosGiven);
  EXPECT_TRUE(replay.Options.Topics.empty());
  const TCliParseResult recorded = ParseCliOptions({"pub", "--replay", "f"});
  ASSERT_TRUE(recorded.Ok) << recorded.Error;
  EXPECT_FALSE(recorded.Options.QosGiven);
  EXPECT_EQ(recorded.Options.ReplaySpeed, 1);

  const TCliParseResult rr = ParseCliOptions(
      {"rr", "-L", "mqtt://broker/req", "-e", "resp", "-s", "-W", "5", "-R", "-v", "-N", "-F", "%p", "-q", "2"});
  ASSERT_TRUE(rr.Ok) << rr.Error;
  const TCliOptions &o = rr.Options;
  EXPECT_EQ(o.Command, TCliCommand::Rr);
  EXPECT_EQ(o.Protocol, TMQTTProtocol::V5);
  EXPECT_EQ(o.Host, "broker");
  EXPECT_EQ(o.Topics, std::vector<std::string>{"req"});
  EXPECT_EQ(o.ResponseTopic, "resp");
  EXPECT_EQ(o.Source, TCliSource::Stdin);
  EXPECT_EQ(o.WaitSeconds, 5u);
  EXPECT_TRUE(o.NoRetained && o.Verbose && o.NoEol && o.Format.Given());
  EXPECT_EQ(o.Qos, 2);
}

TEST(CliOptions, ProtocolLevel) {
  EXPECT_EQ(ParseCliOptions(Split("sub -t a")).Options.Protocol, TMQTTProtocol::V31);
  EXPECT_EQ(ParseCliOptions(Split("sub -t a -V mqttv311")).Options.Protocol, TMQTTProtocol::V311);
  EXPECT_EQ(ParseCliOptions(Split("sub -t a -V 311 -V mqttv31")).Options.Protocol, TMQTTProtocol::V31);
  EXPECT_EQ(ParseCliOptions(Split("sub -t a -V mqttv5")).Options.Protocol, TMQTTProtocol::V5);
  EXPECT_EQ(ParseCliOptions(Split("pub -t a -n -V 5")).Options.Protocol, TMQTTProtocol::V5);
}

// -D, -x and the subscription options reach the properties and options of each packet.
TEST(CliOptions, Version5PropertiesReachTheirPackets) {
  TCliParseResult r = ParseCliOptions({"pub",
                                       "-V",
                                       "5",
                                       "-t",
                                       "a",
                                       "-m",
                                       "x",
                                       "-i",
                                       "me",
                                       "-x",
                                       "60",
                                       "-D",
                                       "connect",
                                       "receive-maximum",
                                       "10",
                                       "-D",
                                       "CONNECT",
                                       "User-Property",
                                       "k",
                                       "v 1",
                                       "-D",
                                       "connect",
                                       "request-problem-information",
                                       "0",
                                       "-D",
                                       "connect",
                                       "maximum-packet-size",
                                       "4096",
                                       "-D",
                                       "publish",
                                       "content-type",
                                       "text/plain",
                                       "-D",
                                       "publish",
                                       "payload-format-indicator",
                                       "1",
                                       "-D",
                                       "publish",
                                       "message-expiry-interval",
                                       "4294967295",
                                       "-D",
                                       "publish",
                                       "response-topic",
                                       "re/ply",
                                       "-D",
                                       "publish",
                                       "correlation-data",
                                       "-\x01",
                                       "-D",
                                       "publish",
                                       "user-property",
                                       "a",
                                       "1",
                                       "-D",
                                       "publish",
                                       "user-property",
                                       "a",
                                       "2",
                                       "-D",
                                       "disconnect",
                                       "session-expiry-interval",
                                       "5",
                                       "-D",
                                       "disconnect",
                                       "reason-string",
                                       "bye",
                                       "--will-topic",
                                       "w",
                                       "-D",
                                       "will",
                                       "will-delay-interval",
                                       "30",
                                       "-D",
                                       "will",
                                       "content-type",
                                       "t"});
  ASSERT_TRUE(r.Ok) << r.Error;
  const TCliOptions &o = r.Options;
  EXPECT_EQ(o.ConnectProperties.SessionExpiryInterval, 60u);
  EXPECT_EQ(o.ConnectProperties.ReceiveMaximum, 10);
  EXPECT_EQ(o.ConnectProperties.RequestProblemInformation, false);
  EXPECT_EQ(o.ConnectProperties.MaximumPacketSize, 4096u);
  EXPECT_EQ(o.ConnectProperties.UserProperties, (std::vector<pelko::mqtt::TUserProperty>{{"k", "v 1"}}));
  EXPECT_EQ(o.PublishProperties.ContentType, "text/plain");
  EXPECT_EQ(o.PublishProperties.PayloadFormatIndicator, 1);
  EXPECT_EQ(o.PublishProperties.MessageExpiryInterval, 4294967295u);
  EXPECT_EQ(o.PublishProperties.ResponseTopic, "re/ply");
  EXPECT_EQ(o.PublishProperties.CorrelationData, "-\x01");
  EXPECT_EQ(o.PublishProperties.UserProperties, (std::vector<pelko::mqtt::TUserProperty>{{"a", "1"}, {"a", "2"}}));
  EXPECT_EQ(o.DisconnectProperties.SessionExpiryInterval, 5u);
  EXPECT_EQ(o.DisconnectProperties.ReasonString, "bye");
  EXPECT_EQ(o.WillProperties.WillDelayInterval, 30u);
  EXPECT_EQ(o.WillProperties.ContentType, "t");

  r = ParseCliOptions({"sub",         "-t",
                       "a",           "-V",
                       "mqttv5",      "--nl",
                       "--rap",       "--retain-handling",
                       "2",           "-D",
                       "subscribe",   "subscription-identifier",
                       "268435455",   "-U",
                       "old/#",       "-D",
                       "unsubscribe", "user-property",
                       "u",           "v"});
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_TRUE(r.Options.NoLocal);
  EXPECT_TRUE(r.Options.RetainAsPublished);
  EXPECT_EQ(r.Options.RetainHandling, 2);
  EXPECT_EQ(r.Options.SubscribeProperties.SubscriptionIdentifiers, std::vector<uint32_t>{268435455});
  EXPECT_EQ(r.Options.Unsubscribe, std::vector<std::string>{"old/#"});
  EXPECT_EQ(r.Options.UnsubscribeProperties.UserProperties.size(), 1u);
  EXPECT_FALSE(r.Options.ConnectProperties.SessionExpiryInterval);  // a clean session ends with the connection
  EXPECT_TRUE(ParseCliOptions(Split("sub -t a -V 5 --retain-as-published")).Options.RetainAsPublished);

  // Session expiry as mosquitto's tools take it; -c keeps the session for good.
  const struct {
    std::vector<std::string> args;
    uint32_t expiry;
  } expiries[] = {
      {{"-x", "0"}, 0},
      {{"-x", "4294967294"}, 4294967294u},
      {{"-x", "-1", "-i", "me"}, 4294967295u},
      {{"-x", "\u221e", "-i", "me"}, 4294967295u},
      {{"-c", "-i", "me"}, 4294967295u},
      {{"-c", "-i", "me", "-x", "30"}, 30},
      {{"-D", "connect", "session-expiry-interval", "9"}, 9},
      {{"-x", "5", "-x", "6"}, 6},  // the last, as with any option
  };
  for (const auto &c : expiries) {
    std::vector<std::string> args{"sub", "-t", "a", "-V", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = ParseCliOptions(args);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Options.ConnectProperties.SessionExpiryInterval, c.expiry) << c.args[1];
  }
  // Below version 5 -c changes nothing beyond the clean-session flag.
  EXPECT_FALSE(ParseCliOptions(Split("sub -t a -c -i me -V 311")).Options.ConnectProperties.SessionExpiryInterval);
}

TEST(CliOptions, Version5MistakesAreUsageErrors) {
  const std::string big(65536, 'x');
  const struct {
    std::vector<std::string> args;
    const char *error;
  } cases[] = {
      // Only with -V 5, wherever -V stands.
      {{"sub", "-t", "a", "-D", "connect", "receive-maximum", "5"}, "-D is MQTT 5 only: give -V 5"},
      {{"sub", "-t", "a", "-D", "connect", "receive-maximum", "5", "-V", "311"}, "-D is MQTT 5 only"},
      {{"sub", "-t", "a", "-x", "5", "-V", "5", "-V", "311"}, "-x is MQTT 5 only"},
      {{"sub", "-t", "a", "--nl"}, "--nl is MQTT 5 only"},
      {{"sub", "-t", "a", "--rap"}, "--rap is MQTT 5 only"},
      {{"sub", "-t", "a", "--retain-handling", "1"}, "--retain-handling is MQTT 5 only"},
      // Commands, names and places.
      {{"sub", "-V", "5", "-t", "a", "-D", "publish", "content-type", "x"},
       "-D: sub takes properties for connect, subscribe, unsubscribe, disconnect, will, not \"publish\""},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "subscribe", "user-property", "a", "b"},
       "-D: pub takes properties for connect, publish, disconnect, will, not \"subscribe\""},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "puback", "reason-string", "x"}, "not \"puback\""},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "colour", "red"},
       "-D publish: unknown property \"colour\""},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "connect", "payload-format-indicator", "1"},
       "-D: payload-format-indicator is not a property of connect"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "receive-maximum", "1"},
       "-D: receive-maximum is not a property of publish"},
      {{"sub", "-V", "5", "-t", "a", "-D", "will", "will-delay-interval", "1"}, "-D will needs --will-topic"},
      {{"sub", "-V", "5", "-t", "a", "-D", "unsubscribe", "user-property", "a", "b"}, "-D unsubscribe needs -U"},
      // What the client does not send.
      {{"sub", "-V", "5", "-t", "a", "-D", "connect", "authentication-method", "SCRAM-SHA-1"},
       "-D connect authentication-method: pelko-mqtt offers no extended authentication"},
      {{"sub", "-V", "5", "-t", "a", "-D", "connect", "topic-alias-maximum", "10"},
       "-D connect topic-alias-maximum: pelko-mqtt takes no topic aliases"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "topic-alias", "1"},
       "-D publish topic-alias: pelko-mqtt sends no topic aliases"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "subscription-identifier", "1"},
       "only the broker puts it into a PUBLISH"},
      // Values.
      {{"sub", "-V", "5", "-t", "a", "-D", "connect", "receive-maximum", "0"},
       "-D connect receive-maximum: the value must be a number from 1 to 65535, not \"0\""},
      {{"sub", "-V", "5", "-t", "a", "-D", "connect", "receive-maximum", "65536"}, "from 1 to 65535"},
      {{"sub", "-V", "5", "-t", "a", "-D", "connect", "maximum-packet-size", "0"}, "from 1 to 4294967295"},
      {{"sub", "-V", "5", "-t", "a", "-D", "connect", "request-problem-information", "2"}, "from 0 to 1"},
      {{"sub", "-V", "5", "-t", "a", "-D", "connect", "session-expiry-interval", "4294967296"}, "from 0 to 4294967295"},
      {{"sub", "-V", "5", "-t", "a", "-D", "subscribe", "subscription-identifier", "268435456"}, "from 1 to 268435455"},
      {{"sub", "-V", "5", "-t", "a", "-D", "subscribe", "subscription-identifier", "0"}, "from 1 to 268435455"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "message-expiry-interval", "soon"},
       "-D publish message-expiry-interval: the value must be a number"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "content-type", "\xff"},
       "-D publish content-type is not valid UTF-8"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "content-type", big}, "content-type is too long"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "correlation-data", big}, "correlation-data is too long"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "response-topic", "r/#"},
       "must not contain \"+\" or \"#\""},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "user-property", "\xc0", "v"},
       "user-property: the name is not valid UTF-8"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "user-property", "k"},
       "-D publish user-property needs a value"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish"}, "-D publish needs a value"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-D"}, "-D needs a value"},
      // Twice, or at odds with another option.
      {{"pub", "-V", "5", "-t", "a", "-n", "-D", "publish", "content-type", "a", "-D", "publish", "content-type", "b"},
       "-D publish content-type: given twice"},
      {{"sub", "-V", "5", "-t", "a", "-x", "1", "-D", "connect", "session-expiry-interval", "2"},
       "give -x or -D connect session-expiry-interval, not both"},
      {{"sub", "-V", "5", "-t", "a", "-D", "connect", "session-expiry-interval", "2", "-x", "1"}, "not both"},
      {{"sub", "-V", "5", "-t", "a", "-D", "subscribe", "subscription-identifier", "1", "-D", "subscribe",
        "subscription-identifier", "2"},
       "given twice"},
      {{"sub", "-V", "5", "-t", "a", "-x", "-1"}, "-x: a session that never expires needs a client identifier (-i)"},
      {{"sub", "-V", "5", "-t", "a", "-x", "soon"}, "-x: the session expiry must be a number"},
      {{"sub", "-V", "5", "-t", "a", "-D", "disconnect", "session-expiry-interval", "60"},
       "-D disconnect session-expiry-interval: the session expires at once"},
      {{"sub", "-V", "5", "-t", "a", "--retain-handling", "3"},
       "--retain-handling: the retain handling must be a number from 0 to 2"},
      {{"sub", "-V", "5", "-t", "a", "-U", "a/#/b"}, "\"#\" for the whole last level"},
      {{"pub", "-V", "5", "-t", "a", "-n", "--nl"}, "unknown option --nl for pub"},
      {{"pub", "-V", "5", "-t", "a", "-n", "-U", "a"}, "unknown option -U for pub"},
  };
  for (const auto &c : cases) {
    const TCliParseResult r = ParseCliOptions(c.args);
    std::string line;
    for (const auto &a : c.args) line += (a.size() > 50 ? a.substr(0, 10) + "..." : a) + " ";
    EXPECT_FALSE(r.Ok) << line;
    EXPECT_NE(r.Error.find(c.error), std::string::npos) << line << "\n  got: " << r.Error;
  }
  // A session expiry at DISCONNECT is fine once CONNECT set one.
  EXPECT_TRUE(
      ParseCliOptions({"sub", "-V", "5", "-t", "a", "-x", "10", "-D", "disconnect", "session-expiry-interval", "60"})
          .Ok);
}

// A file that exists and is readable, for the TLS options.
class CliTlsOptions : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/pelko-cli-tls-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    File = Dir + "/ca.pem";
    std::ofstream(File) << "pem\n";
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::string Dir;
  std::string File;
};

TEST_F(CliTlsOptions, AnyTlsOptionSwitchesTlsOnWithPort8883) {
  const struct {
    std::string args;
    uint16_t port;
    TLinkTls tls;
  } cases[] = {
      {"sub -t a", 1883, {}},
      {"sub -t a --cafile " + File, 8883, {true, File, "", "", "", false, {}}},
      {"sub -t a --capath " + Dir, 8883, {true, "", Dir, "", "", false, {}}},
      {"sub -t a --tls-use-os-certs", 8883, {true, "", "", "", "", false, {}}},
      {"sub -t a --insecure", 8883, {true, "", "", "", "", true, {}}},
      {"sub -t a --cafile " + File + " --cert " + File + " --key " + File,
       8883,
       {true, File, "", File, File, false, {}}},
      {"sub -t a -p 1884 --tls-use-os-certs", 1884, {true, "", "", "", "", false, {}}},
      {"sub -t a --tls-use-os-certs -p 1884", 1884, {true, "", "", "", "", false, {}}},
  };
  for (const auto &c : cases) {
    const TCliParseResult r = ParseCliOptions(Split(c.args));
    ASSERT_TRUE(r.Ok) << c.args << ": " << r.Error;
    const TLinkTls &t = r.Options.Tls;
    EXPECT_EQ(r.Options.Port, c.port) << c.args;
    EXPECT_EQ(t.Enabled, c.tls.Enabled) << c.args;
    EXPECT_EQ(t.CaFile, c.tls.CaFile) << c.args;
    EXPECT_EQ(t.CaPath, c.tls.CaPath) << c.args;
    EXPECT_EQ(t.CertFile, c.tls.CertFile) << c.args;
    EXPECT_EQ(t.KeyFile, c.tls.KeyFile) << c.args;
    EXPECT_EQ(t.Insecure, c.tls.Insecure) << c.args;
  }
}

TEST_F(CliTlsOptions, Urls) {
  const struct {
    std::vector<std::string> args;
    std::string host;
    uint16_t port;
    bool tls;
    std::string user;
    std::string password;
    std::string topic;
  } cases[] = {
      {{"sub", "-L", "mqtt://broker.lan/a/#"}, "broker.lan", 1883, false, "", "", "a/#"},
      {{"sub", "-L", "mqtts://broker.lan/a"}, "broker.lan", 8883, true, "", "", "a"},
      {{"sub", "-L", "mqtt://zoe:p:w@h:1884/t"}, "h", 1884, false, "zoe", "p:w", "t"},
      {{"pub", "-n", "-L", "mqtts://zoe@h:9/x/y"}, "h", 9, true, "zoe", "", "x/y"},
      {{"sub", "-L", "mqtt://[::1]:1885/t"}, "::1", 1885, false, "", "", "t"},
      {{"sub", "-L", "mqtt://h/t", "-p", "2000"}, "h", 2000, false, "", "", "t"},
  };
  for (const auto &c : cases) {
    const TCliParseResult r = ParseCliOptions(c.args);
    ASSERT_TRUE(r.Ok) << c.args[2] << ": " << r.Error;
    const TCliOptions &o = r.Options;
    EXPECT_EQ(o.Host, c.host) << c.args[2];
    EXPECT_EQ(o.Port, c.port) << c.args[2];
    EXPECT_EQ(o.Tls.Enabled, c.tls) << c.args[2];
    EXPECT_EQ(o.Username, c.user) << c.args[2];
    EXPECT_EQ(o.Password, c.password) << c.args[2];
    EXPECT_EQ(o.Topics, std::vector<std::string>{c.topic}) << c.args[2];
  }
}

TEST(CliOptions, MalformedUrlsNeverShowThePassword) {
  // Each is refused; no piece of the password may appear in the message.
  const struct {
    const char *url;
    const char *secret;
  } cases[] = {
      {"mqtt://alice:S3cretPw@host:1883", "S3cretPw"},      // no topic
      {"mqtt://alice:S3cretPw@host:1883/", "S3cretPw"},     // empty topic
      {"mqtt://alice:S3cretPw@host:99999/t", "S3cretPw"},   // bad port
      {"mqtt://alice:S3cretPw@/t", "S3cretPw"},             // no host
      {"mqtt://alice:S3cretPw@[::1/t", "S3cretPw"},         // unclosed [
      {"mqtt://:S3cretPw@host/t", "S3cretPw"},              // no user name
      {"http://alice:S3cretPw@host/t", "S3cretPw"},         // wrong scheme
      {"mqtt://alice:S3c/retPw@host/t", "S3c/retPw"},       // a "/" in the password
      {"mqtt://alice:S3c/ret+Pw@host/t", "S3c/ret+Pw"},     // ... and a wildcard after it
      {"mqtt://alice:S3cret@Pw@host:port/t", "S3cret@Pw"},  // an "@" in the password
      {"wss://alice:S3cretPw@host:443", "S3cretPw"},        // over a WebSocket: no topic
      {"ws://alice:S3c/retPw@host/t", "S3c/retPw"},         // ... a "/" in the password
  };
  for (const auto &c : cases) {
    for (const char *command : {"sub", "pub"}) {
      std::vector<std::string> args{command, "-L", c.url};
      if (std::string(command) == "pub") args.push_back("-n");
      const TCliParseResult r = ParseCliOptions(args);
      ASSERT_FALSE(r.Ok) << c.url;
      std::string secret = c.secret;
      for (size_t from = 0; from < secret.size();) {
        size_t to = secret.find_first_of("/@+", from);
        if (to == std::string::npos) to = secret.size();
        if (to - from >= 3) {
          EXPECT_EQ(r.Error.find(secret.substr(from, to - from)), std::string::npos) << c.url << ": " << r.Error;
        }
        from = to + 1;
      }
      EXPECT_NE(r.Error.find("-L: "), std::string::npos) << r.Error;
    }
  }
}

TEST(CliText, ControlAndInvisibleCharactersAreEscaped) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text: \"quoted\", umlauts \xC3\xA4\xC3\xB6, \xE2\x82\xAC",
       "plain text: \"quoted\", umlauts \xC3\xA4\xC3\xB6, \xE2\x82\xAC"},
      {"a\x1B[2Kb\rc\nd\te", "a\\x1B[2Kb\\rc\\nd\\te"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7F", "del\\x7F"},
      {"c1 \xC2\x9B", "c1 \\u009B"},  // CSI as a C1 code
      {"bidi \xE2\x80\xAE"
       "evil",
       "bidi \\u202Eevil"},  // right-to-left override
      {"zero\xE2\x80\x8Bwidth \xEF\xBB\xBF", "zero\\u200Bwidth \\uFEFF"},
      {"line\xE2\x80\xA8sep", "line\\u2028sep"},
      {"tag \xF3\xA0\x80\x81", "tag \\U000E0001"},
      {"bad \xFF\xC3", "bad \\xFF\\xC3"},  // not UTF-8
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto &c : cases) EXPECT_EQ(CliEscaped(c.in), c.out) << c.in;
}

TEST_F(CliTlsOptions, BadCombinationsAndUnreadableFiles) {
  const std::string missing = Dir + "/missing.pem";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"sub", "-t", "a", "-V", "mqttv6"}, "-V: the protocol must be mqttv31, mqttv311 or mqttv5, not \"mqttv6\""},
      {{"sub", "-t", "a", "--key", File}, "--key needs --cert"},
      {{"sub", "-t", "a", "--cert", File}, "--cert needs --key"},
      {{"sub", "-t", "a", "--cafile", missing}, "--cafile: cannot read \"" + missing + "\""},
      {{"sub", "-t", "a", "--cafile", Dir}, "--cafile: cannot read"},
      {{"sub", "-t", "a", "--capath", missing}, "--capath: cannot read the folder"},
      {{"sub", "-t", "a", "--cert", missing, "--key", File}, "--cert: cannot read"},
      {{"sub", "-t", "a", "--cafile", File, "--tls-use-os-certs"}, "give it or --cafile/--capath, not both"},
      {{"sub", "-L", "http://h/t"}, "must begin with mqtt://, mqtts://, ws:// or wss://"},
      {{"sub", "-t", "a", "--ws-path", "mqtt"}, "--ws-path: the path must begin with \"/\", not \"mqtt\""},
      {{"sub", "-t", "a", "--ws-path", ""}, "--ws-path: the path must begin with \"/\""},
      {{"sub", "-t", "a", "--ws-path", "/a b"}, "--ws-path: the path must not contain blanks"},
      {{"sub", "-t", "a", "--ws-path"}, "--ws-path needs a value"},
      {{"sub", "-L", "mqtt://h"}, "the topic is missing"},
      {{"sub", "-L", "mqtt://h/"}, "the topic is missing"},
      {{"sub", "-L", "mqtt:///t"}, "the host is missing"},
      {{"sub", "-L", "mqtt://h:/t"}, "the port is empty"},
      {{"sub", "-L", "mqtt://h:x/t"}, "-L: the port must be a number from 1 to 65535"},
      {{"sub", "-L", "mqtt://:pw@h/t"}, "the user name is empty"},
      {{"sub", "-L", "mqtt://[::1/t"}, "has no \"]\""},
      {{"sub", "-L", "mqtt://h/a/#/b"}, "\"#\" for the whole last level"},
      {{"pub", "-n", "-L", "mqtt://h/a/+"}, "must not contain \"+\" or \"#\""},
      {{"pub", "-n", "-t", "a", "-L", "mqtt://h/b"}, "-L: pub takes one topic"},
  };
  for (const auto &c : cases) {
    const TCliParseResult r = ParseCliOptions(c.args);
    EXPECT_FALSE(r.Ok) << c.error;
    EXPECT_NE(r.Error.find(c.error), std::string::npos) << "want: " << c.error << "\n  got: " << r.Error;
  }
}

// --ws, --ws-path or a ws:// or wss:// URL switch WebSocket on; the default
// port is then that of ws and wss URLs; a TLS option makes it wss.
TEST_F(CliTlsOptions, WebSocketOptionsAndUrls) {
  const struct {
    std::vector<std::string> args;
    bool webSocket;
    bool tls;
    uint16_t port;
    std::string path;
    std::string host;
  } cases[] = {
      {{"sub", "-t", "a"}, false, false, 1883, "/mqtt", "localhost"},
      {{"sub", "-t", "a", "--ws"}, true, false, 80, "/mqtt", "localhost"},
      {{"sub", "-t", "a", "--ws", "--cafile", File}, true, true, 443, "/mqtt", "localhost"},
      {{"sub", "-t", "a", "--insecure", "--ws", "-p", "8884"}, true, true, 8884, "/mqtt", "localhost"},
      {{"pub", "-n", "-t", "a", "--ws-path", "/ws?x=1"}, true, false, 80, "/ws?x=1", "localhost"},
      {{"sub", "-L", "ws://h/t"}, true, false, 80, "/mqtt", "h"},
      {{"sub", "-L", "wss://zoe:pw@[::1]:9001/t", "--ws-path", "/"}, true, true, 9001, "/", "::1"},
      {{"sub", "-L", "mqtts://h/t", "--ws"}, true, true, 443, "/mqtt", "h"},
  };
  for (const auto &c : cases) {
    const std::string line = ::testing::PrintToString(c.args);
    const TCliParseResult r = ParseCliOptions(c.args);
    ASSERT_TRUE(r.Ok) << line << ": " << r.Error;
    const TCliOptions &o = r.Options;
    EXPECT_EQ(o.WebSocket, c.webSocket) << line;
    EXPECT_EQ(o.Tls.Enabled, c.tls) << line;
    EXPECT_EQ(o.Port, c.port) << line;
    EXPECT_EQ(o.WsPath, c.path) << line;
    EXPECT_EQ(o.Host, c.host) << line;
  }
}

TEST(CliOptions, HelpListsTheConnectionOptions) {
  const std::string usage = CliUsage();
  for (const char *option : {"-V mqttv31|mqttv311",
                             "-L URL",
                             "--cafile",
                             "--capath",
                             "--cert",
                             "--key",
                             "--insecure",
                             "--tls-use-os-certs",
                             "--ws ",
                             "--ws-path PATH",
                             "ws://",
                             "wss://",
                             "mqttv5",
                             "-D COMMAND NAME VALUE",
                             "-x SECONDS",
                             "-U FILTER",
                             "--nl",
                             "--rap",
                             "--retain-handling N",
                             "%P"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(CliOptions, PayloadLimitFollowsTheWire) {
  // Remaining length = 2 + topic + (2 at QoS 1/2) + properties + payload <= 268435455.
  EXPECT_EQ(CliMaxPayload(1, 0), 268435455u - 3);
  EXPECT_EQ(CliMaxPayload(1, 1), 268435455u - 5);
  EXPECT_EQ(CliMaxPayload(65535, 2), 268435455u - 65539);
  EXPECT_EQ(CliMaxPayload(1, 1, 10), 268435455u - 15);

  // At version 5: the length byte of no properties, or the properties with their length.
  pelko::mqtt::TProperties p;
  EXPECT_EQ(CliPropertiesSize(p), 1u);
  p.ContentType = "ab";  // 1 + 2 + 2
  EXPECT_EQ(CliPropertiesSize(p), 1u + 5);
  p.UserProperties.emplace_back(std::string(200, 'n'), "v");  // 1 + 2 + 200 + 2 + 1
  EXPECT_EQ(CliPropertiesSize(p), 2u + 5 + 206);              // two bytes of length now
}

}  // namespace
