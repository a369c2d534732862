// The window's wording, without a window: each client event or command
// outcome and the lines the log gains for it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>

#include "WindowWording.h"

using W = TWindowWording;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must live in the
// namespace of the Qt types. The macros open that namespace when Qt was built with one and are
// empty otherwise. Without these overloads a failed comparison would not show the strings as
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &aText, std::ostream *os) { *os << '"' << aText.toStdString() << '"'; }
inline void PrintTo(const QStringList &aLines, std::ostream *os) {
  *os << '{';
  // The quotes around each line make an empty line visible, which matters for the empty payload
  // case: its second expected line is "" and not a missing one.
  for (const QString &line : aLines) *os << '"' << line.toStdString() << "\" ";
  *os << '}';
}
QT_END_NAMESPACE

namespace {

// Short names for the protocol versions, to keep the table rows on one line. The version decides
// the wording in several rows: the same closed link gets the hint at 3.1 and 5.0 but not at 3.1.1.
constexpr auto V31 = TMQTTProtocol::V31;
constexpr auto V311 = TMQTTProtocol::V311;
constexpr auto V5 = TMQTTProtocol::V5;

// Builds the reason a 5.0 broker sends. The packet type goes along with the code because a code is
// named in the context of its packet. In calls such as W::Reason(Reason(...)) the inner one is
// this helper and the outer one is the wording being tested.
TMQTTReason Reason(uint8_t aCode, TMQTTMessageType aPacket, std::string aString = {}) {
  TMQTTReason r;
  r.Code = aCode;
  r.Packet = aPacket;
  r.String = std::move(aString);
  return r;
}

// Sets an expiry interval in every property set it builds, so each row that uses it also checks
// that this property stays out of the log. With no content type and no user properties the
// expected result is still only two lines.
pelko::mqtt::TProperties Properties(std::optional<std::string> aContentType,
                                    std::vector<pelko::mqtt::TUserProperty> aUser) {
  pelko::mqtt::TProperties p;
  p.ContentType = std::move(aContentType);
  p.UserProperties = std::move(aUser);
  // Not shown.
  p.MessageExpiryInterval = 60;
  return p;
}

// Passes no properties at all, which gives the two-line form: topic, then payload. Rows about the
// third line call W::Message themselves with a pointer to a property set.
QStringList Msg(const std::string &aTopic, const std::string &aPayload) {
  return W::Message(aTopic, aPayload, nullptr);
}

// The count is in bytes of the source, not in characters shown. An "x" and 3000 times the two-byte
// "ä" make 6001 bytes; 4096 would split a character, so 1 + 2047 * 2 = 4095 are shown and 1906
// remain. With marks, 512 times the eight characters of <U+0085> fill the 4096, yet they stand for
// only 1024 bytes, so 3072 of 4096 remain.
QString NotShown(size_t aCount) { return QStringLiteral("\u2026 [%1 more bytes not shown]").arg(aCount); }

// One row of the table. Lines is a function so that the wording is called inside the running test,
// where a failure is reported under the row's name. Expected is built earlier, when the table is
// initialised.
struct TCase {
  const char *Name;
  std::function<QStringList()> Lines;
  QStringList Expected;
};

// Prints a row by its name. Without this GoogleTest would dump the bytes of the struct as the
// parameter's value.
void PrintTo(const TCase &aCase, std::ostream *os) { *os << aCase.Name; }

// Expected only where another protocol version could help, and so never at 3.1.1, which is the
// version it recommends. This and the next constant must stay above Cases: objects in one source
// file are initialised in order, and the rows use both while the table is being built.
const QString Hint = QStringLiteral("; try 3.1.1 in the protocol choice");
const QString Closed = QStringLiteral("---- Connection failed: closed by the broker before it accepted the connection");
const auto ConnAck = TMQTTMessageType::ConnAck;
const auto Disconnect = TMQTTMessageType::Disconnect;
const auto SubAck = TMQTTMessageType::SubAck;

// Each row holds a name, a call and the exact lines expected from it; an empty list means that the
// log gains nothing. To cover a new event, add a row. Its name must stay unique after the
// characters other than letters and digits have become underscores: "failure 1" and "failure -1"
// turn into failure_1 and failure__1, which still differ.
const TCase Cases[] = {
    {"online", [] { return W::Online(); }, {"Client is online"}},
    {"deactivated", [] { return W::Deactivated(); }, {"Client is deactivated"}},
    {"monitor line as it is",
     [] { return W::Monitor("Connecting to <b>host</b> &amp;"); },
     {"Connecting to <b>host</b> &amp;"}},

    // Failures: the reason's name; codes beyond one byte do not wrap onto the named ones.
    {"failure 0", [] { return W::Failure(0); }, {"---- Failure Reported KEEP ALIVE TIMEOUT"}},
    {"failure 1", [] { return W::Failure(1); }, {"---- Failure Reported MAX RETRIES EXCEEDED"}},
    {"failure 7", [] { return W::Failure(7); }, {"---- Failure Reported RESERVED 7"}},
    {"failure 256", [] { return W::Failure(256); }, {"---- Failure Reported RESERVED 256"}},
    {"failure -1", [] { return W::Failure(-1); }, {"---- Failure Reported RESERVED -1"}},

    // The link: lost, or an attempt failed.
    {"offline on request", [] { return W::Offline(true); }, {}},
    {"link lost", [] { return W::Offline(false); }, {"---- Connection lost"}},
    {"refused",
     [] { return W::ConnectFailed(TLinkError::Refused, "", V31, false); },
     {"---- Connection failed: connection refused"}},
    {"host not found",
     [] { return W::ConnectFailed(TLinkError::HostNotFound, "", V31, false); },
     {"---- Connection failed: host not found"}},
    {"timed out",
     [] { return W::ConnectFailed(TLinkError::TimedOut, "", V31, false); },
     {"---- Connection failed: timed out"}},
    // At 3.1 and 5.0 the broker may want another version; at 3.1.1 closing is about something else.
    {"closed at 3.1", [] { return W::ConnectFailed(TLinkError::ClosedByPeer, "", V31, false); }, {Closed + Hint}},
    {"closed at 5.0", [] { return W::ConnectFailed(TLinkError::ClosedByPeer, "", V5, false); }, {Closed + Hint}},
    {"closed at 3.1.1", [] { return W::ConnectFailed(TLinkError::ClosedByPeer, "", V311, false); }, {Closed}},
    {"the link's own words",
     [] { return W::ConnectFailed(TLinkError::Network, "network unreachable", V31, false); },
     {"---- Connection failed: network unreachable"}},
    // The broker's DISCONNECT said why, in the line before: no hint.
    {"ended by a DISCONNECT",
     [] { return W::ConnectFailed(TLinkError::ClosedByPeer, "", V5, true); },
     {"---- Connection failed: the broker disconnected"}},

    // CONNACK: nothing when accepted; at 5.0 the reason code by name with the reason string.
    {"accepted", [] { return W::ConnAck(0, V31, {}); }, {}},
    {"3.1 refused the version",
     [] { return W::ConnAck(1, V31, {}); },
     {"---- Connection refused: PROTOCOL UNACCEPTABLE" + Hint}},
    {"3.1.1 refused the version",
     [] { return W::ConnAck(1, V311, {}); },
     {"---- Connection refused: PROTOCOL UNACCEPTABLE"}},
    {"3.1 not authorised", [] { return W::ConnAck(5, V31, {}); }, {"---- Connection refused: NOT AUTHORISED"}},
    {"5.0 unsupported",
     [] { return W::ConnAck(0x84, V5, Reason(0x84, ConnAck, "go\naway")); },
     {"---- Connection refused: Unsupported Protocol Version (\"go<U+000A>away\")" + Hint}},
    {"5.0 not authorized",
     [] { return W::ConnAck(0x87, V5, Reason(0x87, ConnAck, "go\naway")); },
     {"---- Connection refused: Not authorized (\"go<U+000A>away\")"}},
    // Below 0x80 no 5.0 code: a 3.1.1 broker's answer, named as 3.1.1 names it.
    {"5.0 refused with 3.1.1's code 1",
     [] { return W::ConnAck(1, V5, Reason(1, ConnAck)); },
     {"---- Connection refused: PROTOCOL UNACCEPTABLE" + Hint}},

    // Subscriptions: a renewal says how it went; a refusal at 5.0 says why.
    {"granted", [] { return W::Subscription("a/b", true, false, V311, {}); }, {}},
    {"renewed",
     [] { return W::Subscription("a/\xE2\x80\xAE", true, true, V311, {}); },
     {"---- Subscription to \"a/<U+202E>\" renewed"}},
    {"refused below 5.0", [] { return W::Subscription("a/b", false, false, V311, {}); }, {}},
    {"not renewed below 5.0",
     [] { return W::Subscription("a/b", false, true, V311, {}); },
     {"---- Subscription to \"a/b\" not renewed: refused by the broker"}},
    {"refused at 5.0",
     [] { return W::Subscription("a/b", false, false, V5, Reason(0x87, SubAck, "no\nentry")); },
     {"---- Subscription to \"a/b\" refused: Not authorized (\"no<U+000A>entry\")"}},
    {"unsubscribed", [] { return W::Unsubscription("a/#", true, {}); }, {}},
    {"unsubscribe refused",
     [] { return W::Unsubscription("a/#", false, Reason(0x87, TMQTTMessageType::UnsubAck, "stays")); },
     {"---- Unsubscribe from \"a/#\" refused: Not authorized (\"stays\")"}},

    // A message of ours given up: only a broker's refusal (5.0) is this line's.
    {"given up below 5.0", [] { return W::GivenUp(7, V311, Reason(0x97, TMQTTMessageType::PubAck)); }, {}},
    {"given up, no refusal", [] { return W::GivenUp(7, V5, Reason(0, TMQTTMessageType::PubAck)); }, {}},
    {"refused message",
     [] { return W::GivenUp(7, V5, Reason(0x97, TMQTTMessageType::PubAck, "no\nentry")); },
     {"---- Message 7 refused: Quota exceeded (\"no<U+000A>entry\")"}},
    {"broker's DISCONNECT",
     [] { return W::BrokerDisconnect(Reason(0x8E, Disconnect, "elsewhere")); },
     {"---- Disconnected by the broker: Session taken over (\"elsewhere\")"}},

    // Messages: the topic in quotes, the payload as text or hex.
    {"message", [] { return Msg("x", "42"); }, {"Msg on Topic: \"x\"", "42"}},
    {"empty payload", [] { return Msg("t/\xc3\xa4", ""); }, {QStringLiteral("Msg on Topic: \"t/ä\""), ""}},
    {"markup stays literal",
     [] { return Msg("<i>x</i>", "<a href=\"y\">z</a>"); },
     {"Msg on Topic: \"<i>x</i>\"", "<a href=\"y\">z</a>"}},
    {"UTF-8",
     [] { return Msg("t", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"); },
     {"Msg on Topic: \"t\"", QStringLiteral("grüß € \U0001F600")}},
    {"U+10FFFF",
     [] { return Msg("t", "\xF4\x8F\xBF\xBF"); },
     {"Msg on Topic: \"t\"", QString::fromUcs4(U"\U0010FFFF")}},
    // Valid UTF-8 even though it is no text: marks, not hex.
    {"NUL is UTF-8", [] { return Msg("t", std::string("a\0b", 3)); }, {"Msg on Topic: \"t\"", "a<U+0000>b"}},
    {"one byte", [] { return Msg("t", "\xFF"); }, {"Msg on Topic: \"t\"", "[binary, 1 byte] ff"}},
    {"Latin-1 text", [] { return Msg("t", "gr\xFC\xDF"); }, {"Msg on Topic: \"t\"", "[binary, 4 bytes] 67 72 fc df"}},
    {"stray continuation byte",
     [] { return Msg("t", std::string("\x80\x00\x10", 3)); },
     {"Msg on Topic: \"t\"", "[binary, 3 bytes] 80 00 10"}},
    {"overlong", [] { return Msg("t", "\xC0\xAF"); }, {"Msg on Topic: \"t\"", "[binary, 2 bytes] c0 af"}},
    {"overlong of three",
     [] { return Msg("t", "\xE0\x80\xAF"); },
     {"Msg on Topic: \"t\"", "[binary, 3 bytes] e0 80 af"}},
    {"surrogate", [] { return Msg("t", "\xED\xA0\x80"); }, {"Msg on Topic: \"t\"", "[binary, 3 bytes] ed a0 80"}},
    {"above U+10FFFF",
     [] { return Msg("t", "\xF4\x90\x80\x80"); },
     {"Msg on Topic: \"t\"", "[binary, 4 bytes] f4 90 80 80"}},
    {"sequence cut at the end",
     [] { return Msg("t", "ok\xE2\x82"); },
     {"Msg on Topic: \"t\"", "[binary, 4 bytes] 6f 6b e2 82"}},
    // Bad only after the text cut: still binary, judged as a whole.
    {"fault after the cut",
     [] {
       // The fault is the last byte, index 4999, past the 4096 shown for text and also past the
       // 1024 shown as hex. The expected line therefore holds only 61s and reports 5000 - 1024 =
       // 3976 bytes left out.
       std::string p(5000, 'a');
       p[4999] = char(0xFF);
       return Msg("t", p);
     },
     {"Msg on Topic: \"t\"", "[binary, 5000 bytes]" + QStringLiteral(" 61").repeated(1024) + NotShown(5000 - 1024)}},
    {"long binary",
     [] {
       // The bytes run from F0 to FF and start again. F0 must be followed by a continuation byte
       // in UTF-8 and here meets F1, so the payload is binary from its first byte.
       std::string p;
       for (int i = 0; i < 1100; ++i) p += char(0xF0 + (i % 16));
       return Msg("t", p);
     },
     {"Msg on Topic: \"t\"",
      [] {
        // Called on the spot to build the expected text: " f0 f1" up to " ff", 64 times over for
        // 1024 bytes. Of the 1100 bytes 76 are left, and the heading still gives the full size.
        QString hex = QStringLiteral("[binary, 1100 bytes]");
        for (int i = 0; i < 1024; ++i) hex += QStringLiteral(" f") + QString::number(i % 16, 16);
        return hex + NotShown(76);
      }()}},
    {"4 MB payload",
     [] { return Msg("big", std::string(4 << 20, 'L')); },
     {"Msg on Topic: \"big\"", QString(4096, QLatin1Char('L')) + NotShown((4 << 20) - 4096)}},
    {"4096 bytes are shown whole",
     [] { return Msg("t", std::string(4096, 'p')); },
     {"Msg on Topic: \"t\"", QString(4096, QLatin1Char('p'))}},
    // The cut does not split a character: byte 4096 is the second of an "ä".
    {"cut before a character",
     [] { return Msg("t", "x" + QByteArray("\xC3\xA4").repeated(3000).toStdString()); },
     {"Msg on Topic: \"t\"", QStringLiteral("x") + QString(2047, QChar(0xE4)) + NotShown(1906)}},
    {"long topic keeps its closing quote",
     [] { return Msg(std::string(5000, 't'), "p"); },
     {"Msg on Topic: \"" + QString(4096, QLatin1Char('t')) + NotShown(904) + "\"", "p"}},
    // Cut after marking, so that marks cannot make a line four times longer.
    {"marks count towards the cut",
     [] { return Msg("t", QByteArray("\xC2\x85").repeated(2048).toStdString()); },
     {"Msg on Topic: \"t\"", QStringLiteral("<U+0085>").repeated(512) + NotShown(4096 - 2 * 512)}},
    {"control characters as marks",
     [] { return Msg("a/\x01", std::string("a\tb\r\nc\x1b\x7f\x00z", 10)); },
     {"Msg on Topic: \"a/<U+0001>\"", "a<U+0009>b<U+000D><U+000A>c<U+001B><U+007F><U+0000>z"}},

    // At 5.0 a third line with the content type and user properties, when it has either.
    {"5.0, no properties",
     [] {
       // A property set is passed, but it has nothing to show. The result must equal that of a
       // null pointer: no third line, not an empty one.
       const auto p = Properties(std::nullopt, {});
       return W::Message("t", "m", &p);
     },
     {"Msg on Topic: \"t\"", "m"}},
    {"5.0, content type",
     [] {
       // With a content type alone the line ends after the closing quote, with no separator and no
       // heading for user properties.
       const auto p = Properties("application/json", {});
       return W::Message("t", "m", &p);
     },
     {"Msg on Topic: \"t\"", "m", "Content Type: \"application/json\""}},
    {"5.0, empty content type",
     [] {
       // An empty content type is present, unlike std::nullopt in the row above the previous one,
       // so it is shown as a pair of quotes.
       const auto p = Properties("", {});
       return W::Message("t", "m", &p);
     },
     {"Msg on Topic: \"t\"", "m", "Content Type: \"\""}},
    {"5.0, user properties",
     [] {
       // User properties may repeat a name. Both pairs must appear, in the order they were given,
       // with neither merged nor dropped.
       const auto p = Properties(std::nullopt, {{"unit", "°C"}, {"unit", "K"}});
       return W::Message("t", "m", &p);
     },
     {"Msg on Topic: \"t\"", "m", QStringLiteral("User Properties: \"unit\" = \"°C\", \"unit\" = \"K\"")}},
    {"5.0, both",
     [] {
       // A semicolon separates the two parts, the content type first. An empty value keeps its
       // quotes, so it can be told from a missing one.
       const auto p = Properties("text/plain", {{"room", ""}});
       return W::Message("t", "m", &p);
     },
     {"Msg on Topic: \"t\"", "m", "Content Type: \"text/plain\"; User Properties: \"room\" = \"\""}},
    {"5.0, marked",
     [] {
       // Names, values and the content type are all marked. Only the control character itself is
       // replaced: the escape becomes <U+001B>, while the printable "[2J" after it stays.
       const auto p = Properties("x\n\x1b[2J", {{"\xE2\x80\xAEn", "a\rb"}});
       return W::Message("t", "m", &p);
     },
     {"Msg on Topic: \"t\"", "m",
      "Content Type: \"x<U+000A><U+001B>[2J\"; User Properties: \"<U+202E>n\" = \"a<U+000D>b\""}},
    // 10,038 bytes in all: the first 4,096 shown.
    {"5.0, cut",
     [] {
       // The second pair lies wholly beyond the cut. It is there to show that the remainder counts
       // the whole line: 24 characters up to the value, 10000 of value, then 14 for the closing
       // quote, the comma and space, and "k2" = "v2".
       const auto p = Properties(std::nullopt, {{"k", std::string(10000, 'v')}, {"k2", "v2"}});
       return W::Message("t", "m", &p);
     },
     {"Msg on Topic: \"t\"", "m",
      [] {
        // This line is cut as a whole, heading included. The head takes 24 of the 4096, which
        // leaves room for 4072 times 'v', and 5942 bytes are reported as not shown. No closing
        // quote follows, unlike in the topic line, which is cut inside its quotes.
        const QString head = QStringLiteral("User Properties: \"k\" = \"");
        return head + QString(4096 - head.size(), QLatin1Char('v')) + NotShown(10038 - 4096);
      }()}},

    // What a command could not do.
    {"publish offline",
     [] { return W::NotPublishedOffline(QStringLiteral("c/\u202Ed")); },
     {"---- Not published to \"c/<U+202E>d\": the client is offline"}},
    {"not sent, with the client's status",
     [] { return W::NotSent(QStringLiteral("Not subscribed to"), QStringLiteral("a/b"), TMQTTSendStatus::Offline); },
     {"---- Not subscribed to \"a/b\": the client is offline"}},
    {"version unknown",
     [] { return W::VersionUnknown(QStringLiteral("no version record")); },
     {"Version unknown: no version record"}},
    {"password unreadable",
     [] { return W::PasswordUnreadable(); },
     {"Stored password unreadable: the password box is left empty"}},
};

// Needs no members: the parameter carries the call and the expected lines, and the wording is
// reached through static calls.
class WindowWordingLines : public testing::TestWithParam<TCase> {};

// Compares whole lists, so an extra, missing or reordered line fails as well as a wrong word.
TEST_P(WindowWordingLines, AsTheLogShowsThem) { EXPECT_EQ(GetParam().Lines(), GetParam().Expected); }

INSTANTIATE_TEST_SUITE_P(Events, WindowWordingLines, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TCase> &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and stops on duplicates. "5.0, cut" becomes 5_0__cut.
                           std::string name;
                           // The cast matters because std::isalnum is undefined for negative
                           // values, which a plain char can hold for bytes above 0x7F.
                           for (const char *c = info.param.Name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// Checks the reason text by itself, as the refusal and disconnect lines embed it: the code's name,
// then the broker's string in brackets and quotes if there is one.
TEST(WindowWording, ReasonText) {
  // With an empty reason string the brackets are left out too.
  EXPECT_EQ(W::Reason(Reason(0x87, ConnAck)), QStringLiteral("Not authorized"));
  EXPECT_EQ(W::Reason(Reason(0x8E, Disconnect, "elsewhere")), QStringLiteral("Session taken over (\"elsewhere\")"));
  // A code without a name in that packet.
  EXPECT_EQ(W::Reason(Reason(0x01, ConnAck)), QStringLiteral("reason code 0x01"));
  // The string comes from the broker, so it is marked like a payload: a direction override and a
  // bell appear as their code points.
  EXPECT_EQ(W::Reason(Reason(0x80, Disconnect, "\xE2\x80\xAE\x07")),
            QStringLiteral("Unspecified error (\"<U+202E><U+0007>\")"));
  // The limit applies to the reason string alone, not to the name before it. Of 5000 bytes 4096
  // are shown and 904 counted, and the closing quote and bracket still follow.
  EXPECT_EQ(W::Reason(Reason(0x80, Disconnect, std::string(5000, 'r'))),
            QStringLiteral("Unspecified error (\"") + QString(4096, QLatin1Char('r')) + NotShown(904) + "\")");
}

// Pins the fixed sentences that the table does not cover. They are single strings, not lists of
// log lines, and carry no leading dashes.
TEST(WindowWording, InputChecksAndCaptions) {
  EXPECT_EQ(W::HostMissing(), QStringLiteral("Please enter Server-URL or IP-Address."));
  EXPECT_EQ(W::PortInvalid(), QStringLiteral("Please enter a Port number from 1 to 65535."));
  EXPECT_EQ(W::MessageMissing(), QStringLiteral("Please enter something to send."));
  EXPECT_EQ(W::TopicFault(TTopicFault::Empty, true), QStringLiteral("Please enter a Topic."));
  // The sentence names both wildcards whichever one was typed, since the call passes only the kind
  // of fault and not the topic.
  EXPECT_EQ(W::TopicFault(TTopicFault::Wildcard, true),
            QStringLiteral("Topics with \"+\" or \"#\" cannot be published to."));
  // The topic comes back as typed: the ampersand is not doubled and the markup is not escaped.
  // Code that puts this caption on a widget must allow for both, as Qt may read an ampersand as a
  // shortcut marker and tags as rich text.
  EXPECT_EQ(W::PublishCaption(QStringLiteral("R&D/<b>")), QStringLiteral("Publish to Topic \"R&D/<b>\""));
  EXPECT_EQ(W::NotConnected(), QStringLiteral("Not connected"));
}

}  // namespace
