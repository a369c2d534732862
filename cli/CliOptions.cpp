/*
 * Turns the command line into a TCliOptions or a single error text. Parse hands each argument to
 * the common options first and then to those of the command; these check a value as they read it
 * and throw TParseError, which ParseCliOptions turns into the result's error. Checks that involve
 * several options wait until all arguments are read, so the order of options does not matter to
 * them, and TSeen carries what they need beyond the options themselves. The functions at the end
 * work out how much payload fits a PUBLISH, which Parse uses too, and give the help text.
 */
#include "CliOptions.h"

#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "MQTTPacketEncoder.h"
#include "MQTTTopics.h"

namespace {

using pelko::mqtt::TProperties;
using pelko::mqtt::TPropertyContext;
using pelko::mqtt::TPropertyID;
using pelko::mqtt::TPropertyType;

// Carries the finished message from a check up to ParseCliOptions. It has no base class, so a
// handler for std::exception would not catch it. The URL readers also catch it, to replace a
// message that might quote part of a password.
class TParseError {
public:
  explicit TParseError(std::string aText) : Text(std::move(aText)) {}
  std::string Text;
};

// Only decimal digits, within [aMin, aMax].
uint64_t Number(const std::string &aOption, const std::string &aValue, uint64_t aMin, uint64_t aMax,
                const char *aWhat) {
  // Builds the error but does not throw it; the callers write "throw fail()". The text is put
  // together only when it is needed.
  const auto fail = [&] {
    return TParseError(aOption + ": " + aWhat + " must be a number from " + std::to_string(aMin) + " to " +
                       std::to_string(aMax) + ", not \"" + aValue + "\"");
  };
  // Nineteen digits are at most 9999999999999999999, which is below 2^64, so the sum below cannot
  // wrap around. Leading zeros count towards the nineteen.
  if (aValue.empty() || aValue.size() > 19) throw fail();
  uint64_t v = 0;
  for (char ch : aValue) {
    // Signs and blanks are refused here as well, so "-1", "+1" and " 1" are all errors.
    if (ch < '0' || ch > '9') throw fail();
    v = v * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (v < aMin || v > aMax) throw fail();
  return v;
}

// The limit is in bytes, so text outside ASCII reaches it with fewer characters.
void CheckString(const std::string &aWhat, const std::string &aValue) {
  if (aValue.size() > MaxStringLength)
    throw TParseError(aWhat + " is too long (" + std::to_string(aValue.size()) + " bytes, at most " +
                      std::to_string(MaxStringLength) + ")");
}

// Throws the tool's message for a topic or filter that cannot be used.
void CheckTopic(const std::string &aWhat, const std::string &aTopic, TTopicFault aFault) {
  // The caller has already examined the topic; this only turns the fault into words. aWhat begins
  // the message and names the option or the kind of topic.
  switch (aFault) {
    case TTopicFault::None: return;
    case TTopicFault::Empty: throw TParseError(aWhat + " must not be empty");
    case TTopicFault::TooLong:
      // Only the first 40 bytes of the topic are quoted, as the whole of it would flood the
      // terminal. CheckString adds the actual length and the limit, and throws.
      CheckString(aWhat + " \"" + aTopic.substr(0, 40) + (aTopic.size() > 40 ? "..." : "") + "\"", aTopic);
      return;
    case TTopicFault::NotUtf8: throw TParseError(aWhat + " \"" + aTopic + "\" is not valid UTF-8");
    case TTopicFault::Wildcard: throw TParseError(aWhat + " \"" + aTopic + "\" must not contain \"+\" or \"#\"");
    case TTopicFault::BadWildcard:
      throw TParseError(aWhat + " \"" + aTopic +
                        "\": \"+\" must stand for a whole level and \"#\" for the whole last level");
  }
}

// A topic to publish to: no wildcards.
void CheckPublishTopic(const std::string &aWhat, const std::string &aTopic) {
  // The "::" is needed: without it the lookup stops at this function, which takes two arguments,
  // and does not reach the global one that examines the topic.
  CheckTopic(aWhat, aTopic, ::CheckPublishTopic(aTopic));
}

void CheckFilter(const std::string &aFilter) { CheckTopic("topic filter", aFilter, CheckTopicFilter(aFilter)); }

// What options set beyond their own field, for the checks at the end.
struct TSeen {
  // Set by --will-payload, --will-qos and --will-retain but not by --will-topic, since it records
  // that a will topic is needed.
  bool Will = false;
  bool Port = false;                      // -p, or a port in -L
  bool OsCerts = false;                   // --tls-use-os-certs
  std::string V5Option;                   // the first option that needs -V 5
  std::optional<uint32_t> SessionExpiry;  // -x
  bool WillProperties = false;
  bool UnsubscribeProperties = false;
  std::string ReplayOption;  // --replay-speed or --replay-skip-bad
};

// ---- -D COMMAND NAME VALUE, -D COMMAND user-property NAME VALUE

// The packets (and the will) a command sends properties in, as -D names them.
struct TPropertyCommand {
  // Compared with the lowercased argument, so it must be written in lower case here.
  const char *Name;
  TPropertyContext Context;
  // Whether sub, pub and rr accept this name after -D; ApplyProperty reads the one flag that
  // belongs to the running command.
  bool Sub;
  bool Pub;
  bool Rr;
};

// The order of the rows is the order in which the error for an unknown name lists them. A row with
// a new context also needs a case in PropertiesOf, which otherwise hands out the will's
// properties.
constexpr TPropertyCommand PropertyCommands[] = {
    {"connect", TPropertyContext::Connect, true, true, true},
    {"publish", TPropertyContext::Publish, false, true, true},
    {"subscribe", TPropertyContext::Subscribe, true, false, true},
    {"unsubscribe", TPropertyContext::Unsubscribe, true, false, false},
    {"disconnect", TPropertyContext::Disconnect, true, true, true},
    {"will", TPropertyContext::Will, true, true, true},
};

// Any command other than sub and rr gives "pub", which is enough for the errors raised while
// options are being read.
const char *CommandName(TCliCommand aCommand) {
  return aCommand == TCliCommand::Sub ? "sub" : aCommand == TCliCommand::Rr ? "rr" : "pub";
}

std::string Lower(std::string aText) {
  // std::tolower is undefined for negative values other than EOF, so a byte above 127 has to pass
  // as unsigned char.
  for (char &ch : aText) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return aText;
}

// "Maximum QoS" -> "maximum-qos", as mosquitto's tools spell them.
std::string PropertyOptionName(TPropertyID anID) {
  std::string name = Lower(std::string(pelko::mqtt::PropertyName(anID)));
  for (char &ch : name)
    if (ch == ' ') ch = '-';
  return name;
}

// Tries the identifiers from 1 to 127 and compares the spelled-out names, so no second table of
// names has to be kept. Both sides are lowercased: "Content-Type" finds content-type. anID stays
// as it was when nothing matches.
bool FindProperty(const std::string &aName, TPropertyID &anID) {
  const std::string wanted = Lower(aName);
  for (unsigned id = 1; id < 0x80; ++id)
    if (pelko::mqtt::KnownProperty(static_cast<uint8_t>(id)) &&
        PropertyOptionName(static_cast<TPropertyID>(id)) == wanted) {
      anID = static_cast<TPropertyID>(id);
      return true;
    }
  return false;
}

// Why the tool does not send anID in aContext although the standard allows
// it there; nullptr when it does.
const char *NotSent(TPropertyID anID, TPropertyContext aContext) {
  // ApplyProperty asks this after PropertyAllowed, so a property that has no place in the packet
  // at all gets that error instead. A property not listed here may be sent.
  switch (anID) {
    case TPropertyID::AuthenticationMethod:
    case TPropertyID::AuthenticationData: return "pelko-mqtt offers no extended authentication";
    case TPropertyID::TopicAliasMaximum: return "pelko-mqtt takes no topic aliases from the broker";
    case TPropertyID::TopicAlias: return "pelko-mqtt sends no topic aliases";
    case TPropertyID::SubscriptionIdentifier:
      // The same property is fine in a SUBSCRIBE, where the client chooses the identifier.
      return aContext == TPropertyContext::Publish ? "only the broker puts it into a PUBLISH" : nullptr;
    case TPropertyID::ServerReference: return "only the broker sends it";
    default: return nullptr;
  }
}

// The length is checked first, so text that is both too long and badly encoded is reported as too
// long.
void CheckText(const std::string &aWhat, const std::string &aText) {
  CheckString(aWhat, aText);
  if (!pelko::mqtt::ValidMqttText(aText)) throw TParseError(aWhat + " is not valid UTF-8 (or holds a NUL)");
}

// Gives a reference into o, so what the caller sets through it lands in the options. The will's
// context has no case of its own and is served by the default.
TProperties &PropertiesOf(TCliOptions &o, TPropertyContext aContext) {
  switch (aContext) {
    case TPropertyContext::Connect: return o.ConnectProperties;
    case TPropertyContext::Publish: return o.PublishProperties;
    case TPropertyContext::Subscribe: return o.SubscribeProperties;
    case TPropertyContext::Unsubscribe: return o.UnsubscribeProperties;
    case TPropertyContext::Disconnect: return o.DisconnectProperties;
    default: return o.WillProperties;
  }
}

void CheckReadableFile(const std::string &anOption, const std::string &aPath) {
  if (aPath.empty()) throw TParseError(anOption + ": the file name must not be empty");
  std::error_code ignored;
  // access() also succeeds for a readable folder, hence the separate test. With the error code
  // argument is_directory does not throw; for a missing path it gives false, and access() then
  // finds the fault.
  if (std::filesystem::is_directory(aPath, ignored) || ::access(aPath.c_str(), R_OK) != 0)
    throw TParseError(anOption + ": cannot read \"" + aPath + "\"");
}

void CheckReadableFolder(const std::string &anOption, const std::string &aPath) {
  std::error_code ignored;
  // A folder needs read permission for listing its files and search permission for opening them.
  if (aPath.empty() || !std::filesystem::is_directory(aPath, ignored) || ::access(aPath.c_str(), R_OK | X_OK) != 0)
    throw TParseError(anOption + ": cannot read the folder \"" + aPath + "\"");
}

// anUrl as an error may show it: whatever could be a password (from the
// first ":" of the user part to the last "@") becomes "***". aHidden tells
// whether anything was hidden.
std::string MaskedUrl(const std::string &anUrl, bool &aHidden) {
  // The search for the password starts behind "://", or the colon of the scheme would be taken for
  // the one after the user name.
  const size_t scheme = anUrl.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = anUrl.rfind('@');
  aHidden = false;
  if (at == std::string::npos || at < start) return anUrl;
  const size_t colon = anUrl.find(':', start);
  if (colon == std::string::npos || colon > at) return anUrl;
  aHidden = true;
  return anUrl.substr(0, colon + 1) + "***" + anUrl.substr(at);
}

// -L mqtt[s]://[user[:password]@]host[:port]/topic, as mosquitto's tools read it,
// or ws[s]://... for MQTT over a WebSocket (its path comes from --ws-path).
// No error shows the password, not even a part of it read as host, port or topic.
void ApplyUrl(TCliOptions &o, const std::string &anUrl, TSeen &aSeen) {
  bool hidden = false;
  const std::string shown = MaskedUrl(anUrl, hidden);
  // Errors quote the masked URL only. It is cut to 80 bytes after the masking, so the cut cannot
  // bring back any of the password.
  const auto bad = [&](const std::string &aWhy) {
    const std::string cut = shown.size() > 80 ? shown.substr(0, 80) + "..." : shown;
    return TParseError("-L: malformed URL \"" + cut + "\" (" + aWhy + ")");
  };
  struct TScheme {
    const char *Prefix;
    bool Tls;
    bool WebSocket;
  };
  static const TScheme schemes[] = {
      {"mqtt://", false, false}, {"mqtts://", true, false}, {"ws://", false, true}, {"wss://", true, true}};
  const TScheme *scheme = nullptr;
  for (const TScheme &s : schemes)
    if (anUrl.rfind(s.Prefix, 0) == 0) scheme = &s;
  if (!scheme) throw bad("it must begin with mqtt://, mqtts://, ws:// or wss://");
  std::string rest = anUrl.substr(std::string_view(scheme->Prefix).size());
  if (scheme->Tls) o.Tls.Enabled = true;
  if (scheme->WebSocket) o.WebSocket = true;
  // The first "/" ends the host part, and later ones belong to the topic: "bob:pw@host:8884/a/b"
  // gives "bob:pw@host:8884" and the topic "a/b".
  const size_t slash = rest.find('/');
  if (slash == std::string::npos || slash + 1 == rest.size()) throw bad("the topic is missing");
  std::string authority = rest.substr(0, slash);
  const std::string topic = rest.substr(slash + 1);
  // Taking the last "@" lets the password contain that character; the first ":" then ends the user
  // name, so a colon may be in the password but not in the name.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    const std::string user = authority.substr(0, at);
    authority.erase(0, at + 1);
    const size_t colon = user.find(':');
    o.Username = user.substr(0, colon);
    // A user without a password clears one set by an earlier -P. Options take effect in order, so
    // a -P after the URL replaces the URL's password.
    o.Password = colon == std::string::npos ? std::string() : user.substr(colon + 1);
    if (o.Username.empty()) throw bad("the user name is empty");
  }
  std::string host = authority;
  std::string port;
  // An IPv6 address is full of colons, so it needs brackets to set it apart from the port. In
  // "[::1]:1884" the "]" is at 4, the host is the three characters from 1, "::1", and ":1884"
  // remains.
  if (!authority.empty() && authority[0] == '[') {  // [IPv6 address]
    const size_t close = authority.find(']');
    if (close == std::string::npos) throw bad("the \"[\" of the host has no \"]\"");
    host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') throw bad("unexpected text after the host");
      port = after.substr(1);
      if (port.empty()) throw bad("the port is empty");
    }
  } else if (const size_t colon = authority.find(':'); colon != std::string::npos) {
    // Without brackets the first colon ends the host. A bare "::1" therefore leaves an empty host
    // and is refused below.
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) throw bad("the port is empty");
  }
  if (host.empty()) throw bad("the host is missing");
  o.Host = host;
  if (!port.empty()) {
    try {
      o.Port = static_cast<uint16_t>(Number("-L", port, 1, 65535, "the port"));
    } catch (const TParseError &) {
      // The port may be the start of a password that has a "/" in it.
      if (hidden) throw bad("the port must be a number from 1 to 65535");
      throw;
    }
    // Keeps Parse from putting the default port in place of this one.
    aSeen.Port = true;
  }
  // sub gathers the topic as one more filter, next to those of -t. For the other commands the
  // topic must be the first, whether it comes from -t or from -L.
  if (o.Command != TCliCommand::Sub && !o.Topics.empty())
    throw TParseError(std::string("-L: ") + CommandName(o.Command) + " takes one topic");
  o.Topics.push_back(topic);
  // The topic is already in the list when it is checked. That does no harm, since an error
  // discards the whole TCliOptions.
  try {
    if (o.Command == TCliCommand::Sub)
      CheckFilter(topic);
    else
      CheckPublishTopic("topic", topic);
  } catch (const TParseError &e) {
    // The topic may hold the end of a password that has a "/" in it.
    if (hidden) throw bad("the topic cannot be used");
    throw;
  }
}

// --proxy socks5h://[user[:password]@]host[:port] (port 1080) or
// http://[user[:password]@]host[:port] (port 8080). As with -L, no error
// shows the password.
TLinkProxy ParseProxy(const std::string &anUrl) {
  // The masking covers both the errors made by bad and, through hidden, the one about the port.
  bool hidden = false;
  const std::string shown = MaskedUrl(anUrl, hidden);
  const auto bad = [&](const std::string &aWhy) {
    const std::string cut = shown.size() > 80 ? shown.substr(0, 80) + "..." : shown;
    return TParseError("--proxy: malformed proxy URL \"" + cut + "\" (" + aWhy + ")");
  };
  TLinkProxy proxy;
  std::string rest;
  if (anUrl.rfind("socks5h://", 0) == 0) {
    proxy.Kind = TLinkProxyKind::Socks5;
    proxy.Port = 1080;
    rest = anUrl.substr(10);
  } else if (anUrl.rfind("http://", 0) == 0) {
    proxy.Kind = TLinkProxyKind::Http;
    proxy.Port = 8080;
    rest = anUrl.substr(7);
  } else {
    throw bad("it must begin with socks5h:// or http://");
  }
  // A single "/" may end it; a path may not.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  // Unlike in ApplyUrl, the "@" is looked for before any "/". A proxy URL has no path, so a "/"
  // ahead of the "@" can be taken as part of the password: "u:p/w@h:3128" gives the password "p/w"
  // and the host part "h:3128".
  const size_t at = rest.rfind('@');
  std::string authority = at == std::string::npos ? rest : rest.substr(at + 1);
  if (authority.find('/') != std::string::npos) throw bad("a proxy URL has no path");
  if (at != std::string::npos) {
    const std::string user = rest.substr(0, at);
    const size_t colon = user.find(':');
    // Without a colon the position is npos, and substr then takes the whole text as the user name.
    proxy.User = user.substr(0, colon);
    proxy.Password = colon == std::string::npos ? std::string() : user.substr(colon + 1);
    if (proxy.User.empty()) throw bad("the user name is empty");
    // RFC 1929 gives each one byte of length.
    if (proxy.Kind == TLinkProxyKind::Socks5 && (proxy.User.size() > 255 || proxy.Password.size() > 255))
      throw TParseError("--proxy: a SOCKS5 user name or password has at most 255 bytes");
  }
  std::string port;
  if (!authority.empty() && authority[0] == '[') {  // [IPv6 address]
    // The brackets are not part of the host: "[::1]" is stored as "::1" and keeps the default
    // port, as nothing follows the "]".
    const size_t close = authority.find(']');
    if (close == std::string::npos) throw bad("the \"[\" of the host has no \"]\"");
    proxy.Host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') throw bad("unexpected text after the host");
      port = after.substr(1);
      if (port.empty()) throw bad("the port is empty");
    }
  } else if (const size_t colon = authority.find(':'); colon != std::string::npos) {
    proxy.Host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) throw bad("the port is empty");
  } else {
    proxy.Host = authority;
  }
  if (proxy.Host.empty()) throw bad("the host is missing");
  // The cast matters where char is signed: bytes above 127, as in a UTF-8 name, would be negative
  // there and count as control characters.
  for (const char ch : proxy.Host)
    if (static_cast<unsigned char>(ch) <= ' ' || ch == 0x7f) throw bad("the host holds blanks or control characters");
  if (!port.empty()) {
    try {
      proxy.Port = static_cast<uint16_t>(Number("--proxy", port, 1, 65535, "the port"));
    } catch (const TParseError &) {
      if (hidden) throw bad("the port must be a number from 1 to 65535");
      throw;
    }
  }
  return proxy;
}

// A cursor over the arguments, shared by the option functions so that each takes just the values
// its option needs. It refers to the vector instead of copying it, and the strings it hands out
// are references too, so the vector must outlive both.
class TArgs {
public:
  TArgs(const std::vector<std::string> &aArgs, size_t aFirst) : FArgs(aArgs), FNext(aFirst) {}
  bool More() const { return FNext < FArgs.size(); }
  // Requires More() to be true; Value checks that and turns a missing argument into an error.
  const std::string &Next() { return FArgs[FNext++]; }
  // Takes the next argument whatever it looks like, so "-m -x" sends the message "-x" and does not
  // read -x as an option.
  const std::string &Value(const std::string &aOption) {
    if (!More()) throw TParseError(aOption + " needs a value");
    return Next();
  }

private:
  const std::vector<std::string> &FArgs;
  size_t FNext;
};

// Short form for the type tests below, where ForEach visits members of several types and "if
// constexpr" picks the code that compiles for each.
template <class TMember, class TValue>
constexpr bool Is = std::is_same_v<TMember, TValue>;

// Whether aProperties holds anID already.
bool Holds(const TProperties &aProperties, TPropertyID anID) {
  bool held = false;
  aProperties.ForEach([&](TPropertyID anOther, const auto &aMember) {
    if (anOther != anID) return;
    using TMember = std::decay_t<decltype(aMember)>;
    // Properties that can occur several times are vectors, held once they have an entry. The
    // others are optionals, where even a value of 0 counts as held.
    if constexpr (Is<TMember, std::vector<uint32_t>> || Is<TMember, std::vector<pelko::mqtt::TUserProperty>>)
      held = !aMember.empty();
    else
      held = aMember.has_value();
  });
  return held;
}

// Sets anID in aProperties from aValue (and aName for a user property);
// aWhat names the option in errors.
void SetProperty(TProperties &aProperties, TPropertyID anID, const std::string &aWhat, const std::string &aName,
                 const std::string &aValue) {
  // The receive maximum, maximum packet size and subscription identifier cannot be 0.
  const uint64_t low = pelko::mqtt::PropertyValueValid(anID, 0) ? 0 : 1;
  // The upper limit comes from the member's type, so the casts below lose nothing; the lower one
  // is 1 for properties that may not be 0.
  const auto number = [&](uint64_t aMax) { return Number(aWhat, aValue, low, aMax, "the value"); };
  // ForEach pairs each identifier with its member, which spares a switch over all properties. The
  // visits to other identifiers return at once.
  aProperties.ForEach([&](TPropertyID anOther, auto &aMember) {
    if (anOther != anID) return;
    using TMember = std::decay_t<decltype(aMember)>;
    // The limit is 1 here, not 255: an argument of 2 is refused for any one-byte property.
    if constexpr (Is<TMember, std::optional<uint8_t>>) {
      aMember = static_cast<uint8_t>(number(1));
    } else if constexpr (Is<TMember, std::optional<bool>>) {
      aMember = number(1) == 1;
    } else if constexpr (Is<TMember, std::optional<uint16_t>>) {
      aMember = static_cast<uint16_t>(number(65535));
    } else if constexpr (Is<TMember, std::optional<uint32_t>>) {
      aMember = static_cast<uint32_t>(number(4294967295u));
    } else if constexpr (Is<TMember, std::vector<uint32_t>>) {
      // Appends, so repeated values add up. Whether a repeat is allowed has been settled by
      // ApplyProperty before the call.
      aMember.push_back(static_cast<uint32_t>(number(pelko::mqtt::MaxVariableByteInteger)));
    } else if constexpr (Is<TMember, std::optional<std::string>>) {
      // Binary data may hold any bytes and is checked for its length only, while text must also be
      // valid UTF-8 without a NUL.
      if (pelko::mqtt::PropertyType(anID) == TPropertyType::Binary)
        CheckString(aWhat, aValue);
      else
        CheckText(aWhat, aValue);
      // A response topic is published to, so wildcards are refused in it as in -t of pub.
      if (anID == TPropertyID::ResponseTopic) CheckPublishTopic(aWhat + ": the topic", aValue);
      aMember = aValue;
    } else {
      // What is left is the list of user properties, the one kind that uses aName. Equal names may
      // be added again, and the order given is kept.
      CheckText(aWhat + ": the name", aName);
      CheckText(aWhat + ": the value", aValue);
      aMember.emplace_back(aName, aValue);
    }
  });
}

// Reads the rest of one -D and sets the property in o.
void ApplyProperty(TCliOptions &o, TArgs &args, TSeen &aSeen) {
  // The command and the property name are read in any mixture of upper and lower case. The value
  // is kept as it was typed.
  const std::string command = Lower(args.Value("-D"));
  const TPropertyCommand *found = nullptr;
  std::string known;
  for (const TPropertyCommand &c : PropertyCommands) {
    // Rows that the running command does not take are skipped, so they are neither found nor
    // listed: "-D unsubscribe" is unknown to pub, whose error names connect, publish, disconnect
    // and will.
    if (!(o.Command == TCliCommand::Sub ? c.Sub : o.Command == TCliCommand::Rr ? c.Rr : c.Pub)) continue;
    known += (known.empty() ? "" : ", ") + std::string(c.Name);
    if (command == c.Name) found = &c;
  }
  if (!found)
    throw TParseError(std::string("-D: ") + CommandName(o.Command) + " takes properties for " + known + ", not \"" +
                      command + "\"");
  const std::string name = args.Value("-D " + command);
  TPropertyID id{};
  if (!FindProperty(name, id)) throw TParseError("-D " + command + ": unknown property \"" + name + "\"");
  const std::string property = PropertyOptionName(id);
  const std::string what = "-D " + command + " " + property;
  std::string pairName;
  // A user property takes one argument more than the others: "-D connect user-property k v" uses
  // four after the -D, "-D connect receive-maximum 10" three. Reading too few would make the next
  // argument look like an option.
  if (id == TPropertyID::UserProperty) pairName = args.Value(what);
  // The value is read before the property is judged, so a missing value is reported ahead of a
  // property that does not belong to the command.
  const std::string &value = args.Value(what);
  if (!pelko::mqtt::PropertyAllowed(id, found->Context))
    throw TParseError("-D: " + property + " is not a property of " + command);
  if (const char *why = NotSent(id, found->Context)) throw TParseError(what + ": " + why);
  TProperties &properties = PropertiesOf(o, found->Context);
  // Whether a second value is allowed depends on the packet as well as on the property, hence the
  // context.
  if (Holds(properties, id) && !pelko::mqtt::PropertyRepeatable(id, found->Context))
    throw TParseError(what + ": given twice");
  SetProperty(properties, id, what, pairName, value);
  // Keeps the first option that needs MQTT 5, so that the error in CheckVersion5 names that one.
  // The version is not checked here because -V may still follow.
  if (aSeen.V5Option.empty()) aSeen.V5Option = "-D";
  if (found->Context == TPropertyContext::Will) aSeen.WillProperties = true;
  if (found->Context == TPropertyContext::Unsubscribe) aSeen.UnsubscribeProperties = true;
}

// Records where the payload comes from and refuses a second source, even the same option again:
// "-m a -m b" is an error. The error differs by command because rr also has -s and pub has
// --replay.
void SetSource(TCliOptions &o, TCliSource aSource) {
  if (o.Source != TCliSource::None) {
    if (o.Command == TCliCommand::Rr) throw TParseError("give only one of -m, -f, -s, -l and -n");
    if (o.Source == TCliSource::Replay || aSource == TCliSource::Replay)
      throw TParseError("--replay publishes recorded messages: give none of -m, -f, -l and -n with it");
    throw TParseError("give only one of -m, -f, -l and -n");
  }
  o.Source = aSource;
}

// Options that both commands take; false when anOption is not one of them.
bool CommonOption(TCliOptions &o, const std::string &anOption, TArgs &args, TSeen &aSeen) {
  // Reads one option and its value, if it takes one. When it returns false nothing has been taken
  // from args, so the caller can offer the same option to the next function.
  if (anOption == "-h") {
    o.Host = args.Value(anOption);
    if (o.Host.empty()) throw TParseError("-h: the host must not be empty");
  } else if (anOption == "-p") {
    o.Port = static_cast<uint16_t>(Number(anOption, args.Value(anOption), 1, 65535, "the port"));
    aSeen.Port = true;
  } else if (anOption == "-L") {
    ApplyUrl(o, args.Value(anOption), aSeen);
  } else if (anOption == "-V") {
    const std::string &level = args.Value(anOption);
    if (level == "mqttv31" || level == "31")
      o.Protocol = TMQTTProtocol::V31;
    else if (level == "mqttv311" || level == "311")
      o.Protocol = TMQTTProtocol::V311;
    else if (level == "mqttv5" || level == "5")
      o.Protocol = TMQTTProtocol::V5;
    else
      throw TParseError("-V: the protocol must be mqttv31, mqttv311 or mqttv5, not \"" + level + "\"");
  } else if (anOption == "-D") {
    ApplyProperty(o, args, aSeen);
  } else if (anOption == "-x") {
    // As mosquitto's tools: -1 or "∞" for a session that never expires.
    const std::string &value = args.Value(anOption);
    // 4294967295, the largest value of the field, means "does not expire" in MQTT 5. The value is
    // kept apart from the CONNECT properties, so that CheckVersion5 can tell -x from the same
    // property set by -D.
    aSeen.SessionExpiry = value == "-1" || value == "\u221e"
                              ? 4294967295u
                              : static_cast<uint32_t>(Number(anOption, value, 0, 4294967295u, "the session expiry"));
    if (aSeen.V5Option.empty()) aSeen.V5Option = "-x";
  } else if (anOption == "--cafile") {
    o.Tls.CaFile = args.Value(anOption);
    CheckReadableFile(anOption, o.Tls.CaFile);
    // Each TLS option switches TLS on by itself, which in turn decides the default port at the end
    // of Parse.
    o.Tls.Enabled = true;
  } else if (anOption == "--capath") {
    o.Tls.CaPath = args.Value(anOption);
    CheckReadableFolder(anOption, o.Tls.CaPath);
    o.Tls.Enabled = true;
  } else if (anOption == "--cert") {
    o.Tls.CertFile = args.Value(anOption);
    CheckReadableFile(anOption, o.Tls.CertFile);
    o.Tls.Enabled = true;
  } else if (anOption == "--key") {
    o.Tls.KeyFile = args.Value(anOption);
    CheckReadableFile(anOption, o.Tls.KeyFile);
    o.Tls.Enabled = true;
  } else if (anOption == "--insecure") {
    o.Tls.Insecure = true;
    o.Tls.Enabled = true;
  } else if (anOption == "--tls-alpn") {
    // As mosquitto's tools: one protocol; a later --tls-alpn replaces it.
    const std::string &protocol = args.Value(anOption);
    // ALPN gives the length of a protocol name in one byte and does not allow empty names.
    if (protocol.empty() || protocol.size() > 255)
      throw TParseError("--tls-alpn: the protocol name must have 1 to 255 bytes");
    o.Tls.Alpn = {protocol};
    o.Tls.Enabled = true;
  } else if (anOption == "--proxy") {
    o.Proxy = ParseProxy(args.Value(anOption));
  } else if (anOption == "--tls-use-os-certs") {
    // Noted only for the check against --cafile and --capath; the paths in o.Tls stay as they are.
    aSeen.OsCerts = true;
    o.Tls.Enabled = true;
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
    // Tells an explicit "-q 0" from the default, which has the same value.
    o.QosGiven = true;
  } else if (anOption == "-c") {
    o.Clean = false;
  } else if (anOption == "-d") {
    o.Debug = true;
  } else if (anOption == "--retry-time") {
    o.RetryTime = static_cast<uint16_t>(Number(anOption, args.Value(anOption), 1, 65535, "the retry time"));
  } else if (anOption == "--max-retries") {
    o.MaxRetries = static_cast<uint16_t>(Number(anOption, args.Value(anOption), 0, 65535, "the retry count"));
  } else if (anOption == "--will-topic") {
    // An empty topic is refused here, so an empty WillTopic later means that the option was not
    // given.
    o.WillTopic = args.Value(anOption);
    CheckPublishTopic("--will-topic: the will topic", o.WillTopic);
  } else if (anOption == "--will-payload") {
    o.WillPayload = args.Value(anOption);
    aSeen.Will = true;
  } else if (anOption == "--will-qos") {
    o.WillQos = static_cast<uint8_t>(Number(anOption, args.Value(anOption), 0, 2, "the will QoS"));
    aSeen.Will = true;
  } else if (anOption == "--will-retain") {
    o.WillRetain = true;
    aSeen.Will = true;
  } else if (anOption == "--ws") {
    o.WebSocket = true;
  } else if (anOption == "--ws-path") {
    o.WsPath = args.Value(anOption);
    // The test for emptiness comes first because the second one reads the first character.
    if (o.WsPath.empty() || o.WsPath[0] != '/')
      throw TParseError("--ws-path: the path must begin with \"/\", not \"" + o.WsPath + "\"");
    for (const char ch : o.WsPath)
      if (static_cast<unsigned char>(ch) <= ' ' || ch == 0x7f || ch == '#')
        throw TParseError("--ws-path: the path must not contain blanks, control characters or \"#\"");
    // The path alone is enough to choose a WebSocket, so --ws need not be given with it.
    o.WebSocket = true;
  } else if (anOption == "--connect-timeout") {
    o.ConnectTimeout = static_cast<unsigned>(Number(anOption, args.Value(anOption), 1, 86400, "the connect timeout"));
  } else {
    return false;
  }
  return true;
}

// Options that only sub takes. Parse calls this after CommonOption, so an option handled there
// does not get this far.
bool SubOption(TCliOptions &o, const std::string &anOption, TArgs &args, TSeen &aSeen) {
  if (anOption == "-t") {
    // Filters add up, and each is checked as it arrives, so the error quotes the one at fault.
    // Whether they fit together into one packet is checked at the end of Parse.
    o.Topics.push_back(args.Value(anOption));
    CheckFilter(o.Topics.back());
  } else if (anOption == "-U") {
    o.Unsubscribe.push_back(args.Value(anOption));
    CheckFilter(o.Unsubscribe.back());
  } else if (anOption == "--nl") {
    o.NoLocal = true;
    if (aSeen.V5Option.empty()) aSeen.V5Option = anOption;
  } else if (anOption == "--rap" || anOption == "--retain-as-published") {
    o.RetainAsPublished = true;
    if (aSeen.V5Option.empty()) aSeen.V5Option = anOption;
  } else if (anOption == "--retain-handling") {
    o.RetainHandling = static_cast<uint8_t>(Number(anOption, args.Value(anOption), 0, 2, "the retain handling"));
    if (aSeen.V5Option.empty()) aSeen.V5Option = anOption;
  } else if (anOption == "-C") {
    // A count of 0 is refused; running without a limit is what leaving out -C means.
    o.Count = Number(anOption, args.Value(anOption), 1, std::numeric_limits<uint32_t>::max(), "the count");
  } else if (anOption == "-v") {
    o.Verbose = true;
  } else if (anOption == "-N") {
    o.NoEol = true;
  } else if (anOption == "-F") {
    std::string error;
    // A faulty format is reported at once, before there is any connection. A second -F replaces
    // the first, as Parse starts by clearing its items.
    if (!o.Format.Parse(args.Value(anOption), error)) throw TParseError("-F: " + error);
  } else if (anOption == "-W") {
    // The limit of 365 days is 31536000 seconds, which fits an unsigned of 32 bits.
    o.WaitSeconds = static_cast<unsigned>(Number(anOption, args.Value(anOption), 1, 86400 * 365, "the time"));
  } else {
    return false;
  }
  return true;
}

// The payload options pub and rr share: -m, -f, -l, -n.
bool PayloadOption(TCliOptions &o, const std::string &anOption, TArgs &args) {
  if (anOption == "-m") {
    // The source is set before the value is read, so a second source is reported even when its
    // value is missing.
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
  } else {
    return false;
  }
  return true;
}

bool PubOption(TCliOptions &o, const std::string &anOption, TArgs &args, TSeen &aSeen) {
  if (PayloadOption(o, anOption, args)) return true;
  if (anOption == "-t") {
    // Also met when -L has already set a topic, so "-L URL -t TOPIC" is refused just as -t given
    // twice.
    if (!o.Topics.empty()) throw TParseError("-t: pub takes one topic");
    o.Topics.push_back(args.Value(anOption));
    CheckPublishTopic("topic", o.Topics.back());
  } else if (anOption == "-r") {
    o.Retain = true;
  } else if (anOption == "--max-inflight") {
    o.MaxInflight = static_cast<unsigned>(Number(anOption, args.Value(anOption), 1, 65000, "the window"));
  } else if (anOption == "--replay") {
    // Replay counts as a source like -m or -f, which is what rules out combining them.
    SetSource(o, TCliSource::Replay);
    o.ReplayFile = args.Value(anOption);
    if (o.ReplayFile.empty()) throw TParseError("--replay: the file name must not be empty (\"-\" for stdin)");
  } else if (anOption == "--replay-speed") {
    const std::string &value = args.Value(anOption);
    char *end = nullptr;
    const double speed = std::strtod(value.c_str(), &end);
    // strtod alone would also accept leading blanks, signs, "inf" and "nan"; asking for a digit at
    // the start excludes these, so "0.5" passes and ".5" does not. *end must be the end of the
    // text, which refuses "2x". The comparison is written as !(speed >= 0) because it also holds
    // for NaN.
    if (value.empty() || *end != '\0' || !(speed >= 0) || speed > 1e9 ||
        !std::isdigit(static_cast<unsigned char>(value[0])))
      throw TParseError("--replay-speed: the speed must be a number of 0 or more (0: without waiting), not \"" + value +
                        "\"");
    o.ReplaySpeed = speed;
    // Serves to name the option if --replay is missing; with both replay options given, the later
    // one is named.
    aSeen.ReplayOption = anOption;
  } else if (anOption == "--replay-skip-bad") {
    o.ReplaySkipBad = true;
    aSeen.ReplayOption = anOption;
  } else {
    return false;
  }
  return true;
}

// The options of rr beyond the common ones. It needs no TSeen: rr starts out with MQTT 5, so none
// of its own options has to be noted as needing it.
bool RrOption(TCliOptions &o, const std::string &anOption, TArgs &args) {
  if (PayloadOption(o, anOption, args)) return true;
  if (anOption == "-t") {
    if (!o.Topics.empty()) throw TParseError("-t: rr takes one request topic");
    o.Topics.push_back(args.Value(anOption));
    CheckPublishTopic("topic", o.Topics.back());
  } else if (anOption == "-e") {
    // Must be a plain topic although rr subscribes to it, because the responder publishes to it. A
    // later -e replaces an earlier one.
    o.ResponseTopic = args.Value(anOption);
    CheckPublishTopic("-e: the response topic", o.ResponseTopic);
  } else if (anOption == "-s") {
    SetSource(o, TCliSource::Stdin);
  } else if (anOption == "-F") {
    std::string error;
    if (!o.Format.Parse(args.Value(anOption), error)) throw TParseError("-F: " + error);
  } else if (anOption == "-v") {
    o.Verbose = true;
  } else if (anOption == "-N") {
    o.NoEol = true;
  } else if (anOption == "-R") {
    o.NoRetained = true;
  } else if (anOption == "-W") {
    o.WaitSeconds = static_cast<unsigned>(Number(anOption, args.Value(anOption), 1, 86400 * 365, "the time"));
  } else {
    return false;
  }
  return true;
}

// The checks of MQTT 5 options once every option has been read.
void CheckVersion5(TCliOptions &o, const TSeen &aSeen) {
  // Below MQTT 5 this only looks for options that need it and leaves o untouched; the rest sets or
  // checks the session expiry and may change the CONNECT properties.
  if (o.Protocol != TMQTTProtocol::V5) {
    if (!aSeen.V5Option.empty()) throw TParseError(aSeen.V5Option + " is MQTT 5 only: give -V 5 (or -V mqttv5)");
    return;
  }
  if (aSeen.WillProperties && o.WillTopic.empty()) throw TParseError("-D will needs --will-topic");
  if (aSeen.UnsubscribeProperties && o.Unsubscribe.empty()) throw TParseError("-D unsubscribe needs -U");
  // A reference to the optional itself, so the assignments below go into the CONNECT properties.
  auto &expiry = o.ConnectProperties.SessionExpiryInterval;
  if (aSeen.SessionExpiry) {
    // -x and -D set the same field, so taking both would silently drop one of them.
    if (expiry) throw TParseError("give -x or -D connect session-expiry-interval, not both");
    expiry = aSeen.SessionExpiry;
  }
  // As mosquitto's tools: -c keeps the session for good unless -x says otherwise.
  if (!expiry && !o.Clean) expiry = 4294967295u;
  // This comes after the default for -c, so it covers an expiry from -x, -D or -c alike. An
  // optional without a value does not equal the number, so a clean session without -x passes.
  if (expiry == 4294967295u && o.ClientID.empty())
    throw TParseError("-x: a session that never expires needs a client identifier (-i)");
  // The broker takes a session expiry set only at DISCONNECT for a protocol error.
  if (o.DisconnectProperties.SessionExpiryInterval.value_or(0) != 0 && expiry.value_or(0) == 0)
    throw TParseError(
        "-D disconnect session-expiry-interval: the session expires at once (no -x or -c), so the broker would "
        "refuse a new expiry at the end; give -x");
}

TCliOptions Parse(const std::vector<std::string> &Args) {
  TCliOptions o;
  if (Args.empty()) throw TParseError("no command given");
  const std::string &command = Args[0];
  // --help and --version return with nothing but the command set, so none of the later checks can
  // get in their way.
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
  else if (command == "rr")
    o.Command = TCliCommand::Rr;
  else
    throw TParseError("unknown command \"" + command + "\" (sub, pub, rr, --help or --version)");
  // As mosquitto_rr: request and response are MQTT 5's.
  if (o.Command == TCliCommand::Rr) o.Protocol = TMQTTProtocol::V5;

  // Fixed before the loop, since a --help among the options changes o.Command.
  const bool sub = o.Command == TCliCommand::Sub;
  // Starts at 1 because argument 0 is the command.
  TArgs args(Args, 1);
  TSeen seen;
  while (args.More()) {
    const std::string &option = args.Next();
    // Counts only where an option is expected: "-m --help" sends the text "--help". An error in an
    // earlier argument is still reported first.
    if (option == "--help") {
      o.Command = TCliCommand::Help;
      return o;
    }
    // The common options come first, so a command cannot give one of them another meaning. If
    // neither function knows the argument, it is an error.
    if (CommonOption(o, option, args, seen)) continue;
    if (sub                            ? SubOption(o, option, args, seen)
        : o.Command == TCliCommand::Rr ? RrOption(o, option, args)
                                       : PubOption(o, option, args, seen))
      continue;
    // A lone "-" is not taken for an option and gets the error for unexpected arguments.
    if (option.size() > 1 && option[0] == '-') throw TParseError("unknown option " + option + " for " + command);
    throw TParseError("unexpected argument \"" + option + "\"");
  }

  const bool replay = o.Source == TCliSource::Replay;
  if (o.Command == TCliCommand::Rr) {
    // rr begins with MQTT 5, so this can only fail when -V has chosen an older version.
    if (o.Protocol != TMQTTProtocol::V5)
      throw TParseError("request and response needs MQTT 5: leave out -V or give -V 5 (or -V mqttv5)");
    if (o.Topics.empty()) throw TParseError("give the request topic with -t (or -L)");
    if (o.ResponseTopic.empty()) throw TParseError("give the response topic with -e");
    if (o.Source == TCliSource::None) throw TParseError("give the request with one of -m, -f, -s, -l and -n");
    // Two sources for the response topic could disagree, and rr subscribes to the one from -e.
    if (o.PublishProperties.ResponseTopic)
      throw TParseError("-D publish response-topic: rr sets the response topic from -e");
  }
  // A replay can do without a topic because the records bring their own. In all other cases there
  // is at least one topic from here on, which the size check below relies on.
  if (o.Topics.empty() && !replay)
    throw TParseError(sub ? "give at least one topic filter with -t (or -L)" : "give the topic with -t (or -L)");
  if (o.Command == TCliCommand::Pub && o.Source == TCliSource::None)
    throw TParseError("give the message with one of -m, -f, -l and -n");
  // Checked here and not while reading, so that --replay may come after the options that need it.
  if (!seen.ReplayOption.empty() && !replay) throw TParseError(seen.ReplayOption + " needs --replay");
  if (replay && !o.PublishProperties.Empty())
    throw TParseError("-D publish: --replay publishes the recorded properties");
  if (!o.Tls.KeyFile.empty() && o.Tls.CertFile.empty()) throw TParseError("--key needs --cert");
  if (!o.Tls.CertFile.empty() && o.Tls.KeyFile.empty()) throw TParseError("--cert needs --key");
  if (seen.OsCerts && (!o.Tls.CaFile.empty() || !o.Tls.CaPath.empty()))
    throw TParseError("--tls-use-os-certs trusts the system's CAs: give it or --cafile/--capath, not both");
  if (!seen.Port) o.Port = o.WebSocket ? (o.Tls.Enabled ? 443 : 80) : (o.Tls.Enabled ? 8883 : 1883);
  if (seen.Will && o.WillTopic.empty())
    throw TParseError("--will-payload, --will-qos and --will-retain need --will-topic");
  // Relies on an empty string meaning "not given", so an empty -P passes without a user name.
  if (!o.Password.empty() && o.Username.empty()) throw TParseError("-P needs a user name (-u)");
  // Comes before CheckVersion5, which would otherwise blame -x for a missing identifier when only
  // -c was given.
  if (!o.Clean && o.ClientID.empty()) throw TParseError("-c needs a client identifier (-i)");
  CheckVersion5(o, seen);
  // The limits are checked on the final values, whichever option set them: the user name and
  // password may come from -u and -P or from the URL.
  CheckString("-i: the client identifier", o.ClientID);
  if (!ValidUtf8(o.ClientID)) throw TParseError("-i: the client identifier is not valid UTF-8");
  CheckString("-u: the user name", o.Username);
  CheckString("-P: the password", o.Password);
  CheckString("--will-payload: the will payload", o.WillPayload);
  // Below MQTT 5 a PUBLISH has no property field at all, not even an empty one, hence 0.
  const size_t properties =
      o.Protocol == TMQTTProtocol::V5 && !sub ? CliPropertiesSize(o.PublishProperties) : size_t{0};
  // Only -m has its payload at hand at this point. Topics[0] exists, as a command with this source
  // has passed the topic checks above.
  if (o.Source == TCliSource::Message && o.Message.size() > CliMaxPayload(o.Topics[0].size(), o.Qos, properties))
    throw TParseError("-m: the message is too large (" + std::to_string(o.Message.size()) + " bytes, at most " +
                      std::to_string(CliMaxPayload(o.Topics[0].size(), o.Qos, properties)) + ")");
  if (sub) {
    // Two bytes are the packet identifier. Each filter then adds two bytes of length, its text and
    // one byte of options, so a single "a/b" makes 2 + 2 + 3 + 1 = 8.
    size_t size = 2;
    for (const std::string &t : o.Topics) size += 2 + t.size() + 1;
    if (size > size_t{MaxRemainingLength}) throw TParseError("-t: the topic filters do not fit one SUBSCRIBE");
  }
  return o;
}

}  // namespace

// The options are assigned only when Parse returns, so after an error they hold their defaults and
// nothing half read. Exceptions other than TParseError pass through to the caller.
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

// The bytes left for the payload once the variable header is counted: the topic with its two bytes
// of length, the packet identifier above QoS 0, and the properties. aPropertiesSize includes the
// length field of the properties, so for an empty MQTT 5 list it is 1. A topic of 3 bytes at QoS 1
// then takes 2 + 3 + 2 + 1 = 8.
size_t CliMaxPayload(size_t aTopicSize, uint8_t aQos, size_t aPropertiesSize) {
  const size_t header = 2 + aTopicSize + (aQos > 0 ? 2 : 0) + aPropertiesSize;
  // The test keeps the unsigned subtraction from wrapping round to a huge limit when the header
  // alone fills the packet.
  return header >= size_t{MaxRemainingLength} ? 0 : size_t{MaxRemainingLength} - header;
}

// Measures by encoding a small PUBLISH twice, so the size cannot drift from what the encoder
// really writes. The result includes the length field in front of the properties.
size_t CliPropertiesSize(const TProperties &aProperties) {
  // The remaining length of a PUBLISH with them, less that of one without
  // them (which has one byte of length).
  const auto remaining = [](const TProperties &aWith) -> size_t {
    pelko::mqtt::TPublish publish;
    publish.Topic = "t";
    publish.Properties = aWith;
    std::string bytes;
    // Properties that cannot be encoded count as filling the packet, which leaves next to no room
    // for a payload in CliMaxPayload.
    if (pelko::mqtt::Encode(publish, bytes, pelko::mqtt::TProtocol::V5) != pelko::mqtt::TEncodeStatus::Ok)
      return size_t{MaxRemainingLength};
    size_t length = 0;
    // Reads the remaining length, which follows the first byte: up to four bytes of seven bits,
    // the lowest first, with the top bit set while more follow. 0xC1 0x02 is 65 + 2 * 128 = 321.
    for (size_t i = 1, shift = 0; i < bytes.size() && i <= 4; ++i, shift += 7) {
      length |= size_t{static_cast<uint8_t>(bytes[i]) & 0x7Fu} << shift;
      if ((static_cast<uint8_t>(bytes[i]) & 0x80) == 0) break;
    }
    return length;
  };
  // The topic and other fixed parts cancel out, and the 1 gives back the length byte of the empty
  // list. A content type "a" takes four bytes, one of identifier, two of length and one of text,
  // so the result is 4 + 1 = 5.
  return remaining(aProperties) - remaining({}) + 1;
}

// The defaults, limits and option names are written out by hand here, so a change in the option
// functions or in the port rule of Parse needs the same change in this text. It holds bare "%"
// signs and must be printed as it is, not used as a printf format.
std::string CliUsage() {
  return "usage: pelko-mqtt sub [common options] -t FILTER [-t FILTER ...] [-U FILTER ...] [-C COUNT]\n"
         "                      [-v | -F FORMAT] [-N] [-W SECONDS] [--nl] [--rap] [--retain-handling N]\n"
         "       pelko-mqtt pub [common options] -t TOPIC (-m MESSAGE | -f FILE | -l | -n) [-r]\n"
         "                      [--max-inflight N]\n"
         "       pelko-mqtt pub [common options] --replay FILE [--replay-speed X] [--replay-skip-bad]\n"
         "                      [-t TOPIC] [-q QOS] [-r] [--max-inflight N]\n"
         "       pelko-mqtt rr [common options] -t TOPIC -e RESPONSE-TOPIC (-m MESSAGE | -f FILE | -s | -l | -n)\n"
         "                      [-W SECONDS] [-v | -F FORMAT] [-N] [-R]\n"
         "       pelko-mqtt --help | --version\n"
         "\n"
         "common options:\n"
         "  -h HOST                    broker host name or address (default localhost)\n"
         "  -p PORT                    broker port (default 1883, with TLS 8883; WebSocket 80, with TLS 443)\n"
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
         "  -V mqttv31|mqttv311|mqttv5 protocol version (default mqttv31; also 31, 311, 5)\n"
         "  -L URL                     mqtt://[USER[:PASSWORD]@]HOST[:PORT]/TOPIC, or mqtts://... for TLS;\n"
         "                             ws://... and wss://... for MQTT over a WebSocket (path from --ws-path)\n"
         "  --ws                       MQTT over a WebSocket (wss with any TLS option), subprotocol \"mqtt\"\n"
         "  --ws-path PATH             the WebSocket's path (default /mqtt; implies --ws)\n"
         "  --proxy URL                connect through a proxy: socks5h://[USER[:PASSWORD]@]HOST[:PORT]\n"
         "                             (SOCKS5, port 1080 by default; the proxy resolves the broker's name)\n"
         "                             or http://[USER[:PASSWORD]@]HOST[:PORT] (HTTP CONNECT, port 8080)\n"
         "MQTT 5 (with -V 5):\n"
         "  -D COMMAND NAME VALUE      a property of a packet: COMMAND is connect, publish (pub), subscribe,\n"
         "                             unsubscribe (sub), disconnect or will; NAME as mosquitto's tools spell\n"
         "                             it: content-type, message-expiry-interval, receive-maximum ...\n"
         "  -D COMMAND user-property KEY VALUE\n"
         "  -x SECONDS                 session expiry interval (-1: never; default 0, with -c never)\n"
         "TLS (any of these switches TLS on; the default port is then 8883):\n"
         "  --cafile FILE              trust the CAs in this PEM file (instead of the system's)\n"
         "  --capath FOLDER            trust the CAs in the PEM files of this folder\n"
         "  --tls-use-os-certs         trust the system's CAs\n"
         "  --cert FILE --key FILE     client certificate and its unencrypted key (PEM)\n"
         "  --insecure                 do not check the broker's host name (the chain still is)\n"
         "  --tls-alpn PROTOCOL        offer this protocol by ALPN; the broker must select it\n"
         "sub:\n"
         "  -t FILTER                  topic filter; repeat for more\n"
         "  -U FILTER                  unsubscribe from FILTER first (a kept session's); repeat for more\n"
         "  -C COUNT                   exit after COUNT messages\n"
         "  -v                         write the topic, a blank, then the payload\n"
         "  -F FORMAT                  each message as FORMAT lays it out (as mosquitto_sub -F; -v is then\n"
         "                             ignored): %t topic  %p payload  %x %X payload in hex  %l its length\n"
         "                             %q QoS  %r retained  %m message id  %I ISO 8601 time  %U Unix time\n"
         "                             %j %J JSON (payload quoted / payload as JSON)  %% a %\n"
         "                             MQTT 5: %P user properties (name:value ...)  %C content type\n"
         "                             %D correlation data  %E message expiry  %F payload format\n"
         "                             %R response topic  %S subscription identifiers  %A topic alias\n"
         "                             @X strftime's %X  @N nanoseconds  @@ an @\n"
         "                             \\n \\t \\r \\v \\a \\e \\0 \\\\ that character\n"
         "  -N                         no newline after each message\n"
         "  -W SECONDS                 exit with status 27 after SECONDS\n"
         "  --nl                       no local: not our own messages (MQTT 5)\n"
         "  --rap                      retain as published (also --retain-as-published; MQTT 5)\n"
         "  --retain-handling N        0 retained messages on subscribing (default), 1 only for a new\n"
         "                             subscription, 2 none (MQTT 5)\n"
         "pub:\n"
         "  -t TOPIC                   topic to publish to\n"
         "  -m MESSAGE                 one message\n"
         "  -f FILE                    the whole file as one message\n"
         "  -l                         every line of stdin as one message\n"
         "  -n                         one empty message\n"
         "  -r                         retain\n"
         "  --max-inflight N           at most N QoS 1/2 messages unacknowledged (default 20, at most 65000;\n"
         "                             MQTT 5: no more than the broker's receive maximum)\n"
         "  --replay FILE              publish the messages recorded in FILE (JSON lines as sub -F %j and\n"
         "                             the window's Record to File write them; - for stdin) again, in\n"
         "                             order and as far apart as recorded; -t, -q and -r override\n"
         "  --replay-speed X           X times faster (default 1; 0: without waiting)\n"
         "  --replay-skip-bad          pass over a line that is not a record (else nothing after it is sent)\n"
         "rr (MQTT 5 by default; not below it):\n"
         "  -t TOPIC                   topic of the request\n"
         "  -e TOPIC                   response topic: subscribed to, and sent as the request's Response Topic\n"
         "                             with fresh Correlation Data; the first response that carries it is\n"
         "                             written as sub writes it (-v, -F, -N), then rr exits\n"
         "  -m, -f, -n                 the request, as for pub; -s all of stdin, -l its first line\n"
         "  -W SECONDS                 exit with status 27 when no response came within SECONDS\n"
         "  -R                         pass over retained messages\n"
         "\n"
         "exit status: 0 success, 1 usage error, 2 not online in time, or a TLS check, WebSocket\n"
         "             upgrade or proxy step failed, 3 connection refused, 4 client failure (also a message\n"
         "             or every subscription refused), 27 sub -W or rr -W time ran out\n";
}
