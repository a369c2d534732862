#include "CliOptions.h"

#include <cstddef>
#include <limits>
#include <string_view>

namespace {

class TParseError {
public:
  explicit TParseError(std::string aText) : Text(std::move(aText)) {}
  std::string Text;
};

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t Min[] = {0, 0x80, 0x800, 0x10000};
    if (cp < Min[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Only decimal digits, within [aMin, aMax].
uint64_t Number(const std::string &aOption, const std::string &aValue, uint64_t aMin, uint64_t aMax,
                const char *aWhat) {
  const auto fail = [&] {
    return TParseError(aOption + ": " + aWhat + " must be a number from " + std::to_string(aMin) + " to " +
                       std::to_string(aMax) + ", not \"" + aValue + "\"");
  };
  if (aValue.empty() || aValue.size() > 19) throw fail();
  uint64_t v = 0;
  for (char ch : aValue) {
    if (ch < '0' || ch > '9') throw fail();
    v = v * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (v < aMin || v > aMax) throw fail();
  return v;
}

void CheckString(const std::string &aWhat, const std::string &aValue) {
  if (aValue.size() > MaxStringLength)
    throw TParseError(aWhat + " is too long (" + std::to_string(aValue.size()) + " bytes, at most " +
                      std::to_string(MaxStringLength) + ")");
}

void CheckTopicText(const std::string &aWhat, const std::string &aTopic) {
  if (aTopic.empty()) throw TParseError(aWhat + " must not be empty");
  CheckString(aWhat + " \"" + aTopic.substr(0, 40) + (aTopic.size() > 40 ? "..." : "") + "\"", aTopic);
  if (!ValidUtf8(aTopic)) throw TParseError(aWhat + " \"" + aTopic + "\" is not valid UTF-8");
}

// A topic to publish to: no wildcards.
void CheckPublishTopic(const std::string &aWhat, const std::string &aTopic) {
  CheckTopicText(aWhat, aTopic);
  if (aTopic.find_first_of("+#") != std::string::npos)
    throw TParseError(aWhat + " \"" + aTopic + "\" must not contain \"+\" or \"#\"");
}

// A filter: "+" only as a whole level, "#" only as the whole last level.
void CheckFilter(const std::string &aFilter) {
  CheckTopicText("topic filter", aFilter);
  size_t start = 0;
  for (;;) {
    const size_t slash = aFilter.find('/', start);
    const std::string_view level =
        std::string_view(aFilter).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const bool last = slash == std::string::npos;
    if (level.find_first_of("+#") != std::string_view::npos && level != "+" && !(level == "#" && last))
      throw TParseError("topic filter \"" + aFilter +
                        "\": \"+\" must stand for a whole level and \"#\" for the whole last level");
    if (last) break;
    start = slash + 1;
  }
}

class TArgs {
public:
  TArgs(const std::vector<std::string> &aArgs, size_t aFirst) : FArgs(aArgs), FNext(aFirst) {}
  bool More() const { return FNext < FArgs.size(); }
  const std::string &Next() { return FArgs[FNext++]; }
  const std::string &Value(const std::string &aOption) {
    if (!More()) throw TParseError(aOption + " needs a value");
    return Next();
  }

private:
  const std::vector<std::string> &FArgs;
  size_t FNext;
};

void SetSource(TCliOptions &o, TCliSource aSource) {
  if (o.Source != TCliSource::None) throw TParseError("give only one of -m, -f, -l and -n");
  o.Source = aSource;
}

// Options that both commands take; false when anOption is not one of them.
bool CommonOption(TCliOptions &o, const std::string &anOption, TArgs &args, bool &aWillOptions) {
  if (anOption == "-h") {
    o.Host = args.Value(anOption);
    if (o.Host.empty()) throw TParseError("-h: the host must not be empty");
  } else if (anOption == "-p") {
    o.Port = static_cast<uint16_t>(Number(anOption, args.Value(anOption), 1, 65535, "the port"));
  } else if (anOption == "-u") {
    o.Username = args.Value(anOption);
  } else if (anOption == "-P") {
    o.Password = args.Value(anOption);
  } else if (anOption == "-i") {
    o.ClientID = args.Value(anOption);
  } else if (anOption == "-k") {
    o.KeepAlive = static_cast<uint16_t>(Number(anOption, args.Value(anOption), 0, 65535, "the keep-alive"));
  } else if (anOption == "-q") {
    o.Qos = static_cast<uint8_t>(Number(anOption, args.Value(anOption), 0, 2, "the QoS"));
  } else if (anOption == "-c") {
    o.Clean = false;
  } else if (anOption == "-d") {
    o.Debug = true;
  } else if (anOption == "--retry-time") {
    o.RetryTime = static_cast<uint16_t>(Number(anOption, args.Value(anOption), 1, 65535, "the retry time"));
  } else if (anOption == "--max-retries") {
    o.MaxRetries = static_cast<uint16_t>(Number(anOption, args.Value(anOption), 0, 65535, "the retry count"));
  } else if (anOption == "--will-topic") {
    o.WillTopic = args.Value(anOption);
    CheckPublishTopic("--will-topic: the will topic", o.WillTopic);
  } else if (anOption == "--will-payload") {
    o.WillPayload = args.Value(anOption);
    aWillOptions = true;
  } else if (anOption == "--will-qos") {
    o.WillQos = static_cast<uint8_t>(Number(anOption, args.Value(anOption), 0, 2, "the will QoS"));
    aWillOptions = true;
  } else if (anOption == "--will-retain") {
    o.WillRetain = true;
    aWillOptions = true;
  } else if (anOption == "--connect-timeout") {
    o.ConnectTimeout = static_cast<unsigned>(Number(anOption, args.Value(anOption), 1, 86400, "the connect timeout"));
  } else {
    return false;
  }
  return true;
}

bool SubOption(TCliOptions &o, const std::string &anOption, TArgs &args) {
  if (anOption == "-t") {
    o.Topics.push_back(args.Value(anOption));
    CheckFilter(o.Topics.back());
  } else if (anOption == "-C") {
    o.Count = Number(anOption, args.Value(anOption), 1, std::numeric_limits<uint32_t>::max(), "the count");
  } else if (anOption == "-v") {
    o.Verbose = true;
  } else if (anOption == "-N") {
    o.NoEol = true;
  } else if (anOption == "-W") {
    o.WaitSeconds = static_cast<unsigned>(Number(anOption, args.Value(anOption), 1, 86400 * 365, "the time"));
  } else {
    return false;
  }
  return true;
}

bool PubOption(TCliOptions &o, const std::string &anOption, TArgs &args) {
  if (anOption == "-t") {
    if (!o.Topics.empty()) throw TParseError("-t: pub takes one topic");
    o.Topics.push_back(args.Value(anOption));
    CheckPublishTopic("topic", o.Topics.back());
  } else if (anOption == "-m") {
    SetSource(o, TCliSource::Message);
    o.Message = args.Value(anOption);
  } else if (anOption == "-f") {
    SetSource(o, TCliSource::File);
    o.FileName = args.Value(anOption);
    if (o.FileName.empty()) throw TParseError("-f: the file name must not be empty");
  } else if (anOption == "-l") {
    SetSource(o, TCliSource::Lines);
  } else if (anOption == "-n") {
    SetSource(o, TCliSource::Empty);
  } else if (anOption == "-r") {
    o.Retain = true;
  } else if (anOption == "--max-inflight") {
    o.MaxInflight = static_cast<unsigned>(Number(anOption, args.Value(anOption), 1, 65000, "the window"));
  } else {
    return false;
  }
  return true;
}

TCliOptions Parse(const std::vector<std::string> &Args) {
  TCliOptions o;
  if (Args.empty()) throw TParseError("no command given");
  const std::string &command = Args[0];
  if (command == "--help") {
    o.Command = TCliCommand::Help;
    return o;
  }
  if (command == "--version") {
    o.Command = TCliCommand::Version;
    return o;
  }
  if (command == "sub")
    o.Command = TCliCommand::Sub;
  else if (command == "pub")
    o.Command = TCliCommand::Pub;
  else
    throw TParseError("unknown command \"" + command + "\" (sub, pub, --help or --version)");

  const bool sub = o.Command == TCliCommand::Sub;
  TArgs args(Args, 1);
  bool willOptions = false;
  while (args.More()) {
    const std::string &option = args.Next();
    if (option == "--help") {
      o.Command = TCliCommand::Help;
      return o;
    }
    if (CommonOption(o, option, args, willOptions)) continue;
    if (sub ? SubOption(o, option, args) : PubOption(o, option, args)) continue;
    if (option.size() > 1 && option[0] == '-') throw TParseError("unknown option " + option + " for " + command);
    throw TParseError("unexpected argument \"" + option + "\"");
  }

  if (o.Topics.empty()) throw TParseError(sub ? "give at least one topic filter with -t" : "give the topic with -t");
  if (!sub && o.Source == TCliSource::None) throw TParseError("give the message with one of -m, -f, -l and -n");
  if (willOptions && o.WillTopic.empty())
    throw TParseError("--will-payload, --will-qos and --will-retain need --will-topic");
  if (!o.Password.empty() && o.Username.empty()) throw TParseError("-P needs a user name (-u)");
  if (!o.Clean && o.ClientID.empty()) throw TParseError("-c needs a client identifier (-i)");
  CheckString("-i: the client identifier", o.ClientID);
  if (!ValidUtf8(o.ClientID)) throw TParseError("-i: the client identifier is not valid UTF-8");
  CheckString("-u: the user name", o.Username);
  CheckString("-P: the password", o.Password);
  CheckString("--will-payload: the will payload", o.WillPayload);
  if (o.Source == TCliSource::Message && o.Message.size() > CliMaxPayload(o.Topics[0].size(), o.Qos))
    throw TParseError("-m: the message is too large (" + std::to_string(o.Message.size()) + " bytes, at most " +
                      std::to_string(CliMaxPayload(o.Topics[0].size(), o.Qos)) + ")");
  if (sub) {
    size_t size = 2;
    for (const std::string &t : o.Topics) size += 2 + t.size() + 1;
    if (size > size_t{MaxRemainingLength}) throw TParseError("-t: the topic filters do not fit one SUBSCRIBE");
  }
  return o;
}

}  // namespace

TCliParseResult ParseCliOptions(const std::vector<std::string> &Args) {
  TCliParseResult r;
  try {
    r.Options = Parse(Args);
    r.Ok = true;
  } catch (const TParseError &e) {
    r.Error = e.Text;
  }
  return r;
}

size_t CliMaxPayload(size_t aTopicSize, uint8_t aQos) {
  const size_t header = 2 + aTopicSize + (aQos > 0 ? 2 : 0);
  return header >= size_t{MaxRemainingLength} ? 0 : size_t{MaxRemainingLength} - header;
}

std::string CliUsage() {
  return "usage: pelko-mqtt sub [common options] -t FILTER [-t FILTER ...] [-C COUNT] [-v] [-N] [-W SECONDS]\n"
         "       pelko-mqtt pub [common options] -t TOPIC (-m MESSAGE | -f FILE | -l | -n) [-r]\n"
         "                      [--max-inflight N]\n"
         "       pelko-mqtt --help | --version\n"
         "\n"
         "common options:\n"
         "  -h HOST                    broker host name or address (default localhost)\n"
         "  -p PORT                    broker port (default 1883)\n"
         "  -u USER                    user name\n"
         "  -P PASSWORD                password\n"
         "  -i ID                      client identifier (default \"CID\" + local port)\n"
         "  -k SECONDS                 keep-alive period (default 10; 0 = no pinging)\n"
         "  -q QOS                     0, 1 or 2 for subscribe and publish (default 0)\n"
         "  -c                         clean session off (needs -i)\n"
         "  -d                         write the client's monitor lines to stderr\n"
         "  --retry-time TICKS         retransmission delay in 100 ms ticks (default 60)\n"
         "  --max-retries N            retransmissions per packet (default 8)\n"
         "  --will-topic T --will-payload M [--will-qos Q] [--will-retain]\n"
         "  --connect-timeout SECONDS  give up when not online within this time (default 10)\n"
         "sub:\n"
         "  -t FILTER                  topic filter; repeat for more\n"
         "  -C COUNT                   exit after COUNT messages\n"
         "  -v                         write the topic, a blank, then the payload\n"
         "  -N                         no newline after each payload\n"
         "  -W SECONDS                 exit with status 27 after SECONDS\n"
         "pub:\n"
         "  -t TOPIC                   topic to publish to\n"
         "  -m MESSAGE                 one message\n"
         "  -f FILE                    the whole file as one message\n"
         "  -l                         every line of stdin as one message\n"
         "  -n                         one empty message\n"
         "  -r                         retain\n"
         "  --max-inflight N           at most N QoS 1/2 messages unacknowledged (default 20, at most 65000)\n"
         "\n"
         "exit status: 0 success, 1 usage error, 2 not online in time, 3 connection refused,\n"
         "             4 client failure, 27 sub -W time ran out\n";
}
