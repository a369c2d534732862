#include "PacketTrace.h"

#include <ostream>

#include "CodecTrace.h"
#include "uMQTT.h"

namespace pelko::mqtt {

namespace {

std::string Yes(bool aFlag) { return aFlag ? "YES" : "NO"; }
std::string Num(unsigned aValue) { return std::to_string(aValue); }
const char *QosName(TQos aQos) { return QOSNames[static_cast<uint8_t>(aQos) & 3]; }

// Short byte strings in hex; long ones by size and checksum, as TCodecTrace does.
std::string Bytes(std::string_view aBytes) {
  if (aBytes.size() <= 64) return Hex(aBytes);
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : aBytes) h = (h ^ c) * 1099511628211ull;
  return std::to_string(aBytes.size()) + " bytes #" + std::to_string(h);
}

std::string Optional(const std::optional<std::string> &aText) { return aText ? "\"" + *aText + "\"" : "none"; }

// MQTT 5 properties as " {Name=value, ...}"; nothing when there are none.
struct TDescribeProperty {
  std::string &Text;

  void Add(TPropertyID anID, const std::string &aValue) const {
    Text += (Text.empty() ? "" : ", ") + std::string(PropertyName(anID)) + "=" + aValue;
  }
  template <class TValue>
  void operator()(TPropertyID anID, const std::optional<TValue> &aValue) const {
    if (aValue) Add(anID, Value(anID, *aValue));
  }
  void operator()(TPropertyID anID, const std::vector<uint32_t> &aValues) const {
    for (uint32_t v : aValues) Add(anID, Num(v));
  }
  void operator()(TPropertyID anID, const std::vector<TUserProperty> &aPairs) const {
    for (const TUserProperty &p : aPairs) Add(anID, p.first + ":" + p.second);
  }
  static std::string Value(TPropertyID, bool aValue) { return Yes(aValue); }
  template <class TInteger>
  static std::string Value(TPropertyID, TInteger aValue) {
    return Num(aValue);
  }
  static std::string Value(TPropertyID anID, const std::string &aValue) {
    return PropertyType(anID) == TPropertyType::Binary ? "[" + Bytes(aValue) + "]" : aValue;
  }
};

std::string Props(const TProperties &aProperties) {
  std::string text;
  aProperties.ForEach(TDescribeProperty{text});
  return text.empty() ? text : " {" + text + "}";
}

std::string HexByte(uint8_t aByte) { return "0x" + Hex(std::string(1, static_cast<char>(aByte))); }
std::string Code(uint8_t aReasonCode) { return aReasonCode ? " rc=" + HexByte(aReasonCode) : ""; }

std::string Options(const TSubscription &t) {
  std::string s;
  if (t.NoLocal) s += "+nl";
  if (t.RetainAsPublished) s += "+rap";
  if (t.RetainHandling != TRetainHandling::SendOnSubscribe) s += "+rh" + Num(static_cast<uint8_t>(t.RetainHandling));
  return s;
}

struct TDescribe {
  std::string operator()(const TConnect &c) const {
    std::string s = std::string(c.Broker ? "BROKERCONNECT " : "CONNECT ") + c.ProtocolName + " v" +
                    Num(c.ProtocolLevel) + " id=" + c.ClientID + " user=" + Optional(c.UserName) +
                    " pass=" + Optional(c.Password) + " ka=" + Num(c.KeepAlive) + " clean=" + Yes(c.Clean);
    s += Props(c.Properties);
    if (c.Will)
      s += " will=" + c.Will->Topic + " [" + Bytes(c.Will->Message) + "] " + QosName(c.Will->Qos) +
           " retain=" + Yes(c.Will->Retain) + Props(c.Will->Properties);
    return s;
  }
  std::string operator()(const TConnAck &c) const {
    return "CONNACK present=" + Yes(c.SessionPresent) + " code=" + Num(c.ReturnCode) + Props(c.Properties);
  }
  std::string operator()(const TPublish &p) const {
    return "PUBLISH " + p.Topic + " [" + Bytes(p.Payload) + "] " + QosName(p.Qos) + " id=" + Num(p.PacketID) +
           " dup=" + Yes(p.Dup) + " retain=" + Yes(p.Retain) + Props(p.Properties);
  }
  std::string operator()(const TPubAck &p) const {
    return "PUBACK " + Num(p.PacketID) + Code(p.ReasonCode) + Props(p.Properties);
  }
  std::string operator()(const TPubRec &p) const {
    return "PUBREC " + Num(p.PacketID) + Code(p.ReasonCode) + Props(p.Properties);
  }
  std::string operator()(const TPubRel &p) const {
    return "PUBREL " + Num(p.PacketID) + " dup=" + Yes(p.Dup) + Code(p.ReasonCode) + Props(p.Properties);
  }
  std::string operator()(const TPubComp &p) const {
    return "PUBCOMP " + Num(p.PacketID) + Code(p.ReasonCode) + Props(p.Properties);
  }
  std::string operator()(const TSubscribe &p) const {
    std::string s = "SUBSCRIBE " + Num(p.PacketID) + " dup=" + Yes(p.Dup);
    for (const TSubscription &t : p.Subscriptions) s += " " + t.Filter + ":" + QosName(t.Qos) + Options(t);
    return s + Props(p.Properties);
  }
  std::string operator()(const TSubAck &p) const {
    std::string s = "SUBACK " + Num(p.PacketID);
    for (uint8_t c : p.ReturnCodes) s += " " + Num(c);
    return s + Props(p.Properties);
  }
  std::string operator()(const TUnsubscribe &p) const {
    std::string s = "UNSUBSCRIBE " + Num(p.PacketID) + " dup=" + Yes(p.Dup);
    for (const std::string &f : p.Filters) s += " " + f;
    return s + Props(p.Properties);
  }
  std::string operator()(const TUnsubAck &p) const {
    std::string s = "UNSUBACK " + Num(p.PacketID);
    for (uint8_t c : p.ReasonCodes) s += " " + Num(c);
    return s + Props(p.Properties);
  }
  std::string operator()(const TPingReq &) const { return "PINGREQ"; }
  std::string operator()(const TPingResp &) const { return "PINGRESP"; }
  std::string operator()(const TDisconnect &p) const { return "DISCONNECT" + Code(p.ReasonCode) + Props(p.Properties); }
  std::string operator()(const TAuth &p) const { return "AUTH" + Code(p.ReasonCode) + Props(p.Properties); }
};

// The receive parser's event lines for one decoded packet (after its header line).
struct TTraceEvents {
  std::vector<std::string> &Lines;

  void operator()(const TConnect &c) const {
    const std::string none;
    if (c.Will)
      Lines.push_back("Will " + c.Will->Topic + " [" + Hex(c.Will->Message) + "] " + QosName(c.Will->Qos) +
                      " retain=" + Yes(c.Will->Retain));
    Lines.push_back(std::string(c.Broker ? "BrokerConnect " : "Connect ") + c.ProtocolName + " v" +
                    Num(c.ProtocolLevel) + " id=" + c.ClientID + " user=" + c.UserName.value_or(none) +
                    " pass=" + c.Password.value_or(none) + " ka=" + Num(c.KeepAlive) + " clean=" + Yes(c.Clean));
  }
  void operator()(const TConnAck &c) const { Lines.push_back("ConnAck " + Num(c.ReturnCode)); }
  void operator()(const TPublish &p) const {
    Lines.push_back("Publish " + Num(p.PacketID) + " " + p.Topic + " [" + Bytes(p.Payload) + "] " + QosName(p.Qos) +
                    " dup=" + Yes(p.Dup) + " retain=" + Yes(p.Retain));
  }
  void operator()(const TPubAck &p) const { Lines.push_back("PubAck " + Num(p.PacketID)); }
  void operator()(const TPubRec &p) const { Lines.push_back("PubRec " + Num(p.PacketID)); }
  void operator()(const TPubRel &p) const { Lines.push_back("PubRel " + Num(p.PacketID)); }
  void operator()(const TPubComp &p) const { Lines.push_back("PubComp " + Num(p.PacketID)); }
  void operator()(const TSubscribe &p) const {
    std::string s = "Subscribe " + Num(p.PacketID);
    for (const TSubscription &t : p.Subscriptions) s += " " + t.Filter + ":" + Num(static_cast<uint8_t>(t.Qos));
    Lines.push_back(s);
  }
  void operator()(const TSubAck &p) const {
    std::string s = "SubAck " + Num(p.PacketID);
    for (uint8_t c : p.ReturnCodes) s += std::string(" ") + QOSNames[c & 3];
    Lines.push_back(s);
  }
  void operator()(const TUnsubscribe &p) const {
    std::string s = "Unsubscribe " + Num(p.PacketID);
    for (const std::string &f : p.Filters) s += " " + f;
    Lines.push_back(s);
  }
  void operator()(const TUnsubAck &p) const { Lines.push_back("UnsubAck " + Num(p.PacketID)); }
  void operator()(const TPingReq &) const { Lines.push_back("Ping"); }
  void operator()(const TPingResp &) const { Lines.push_back("PingResp"); }
  void operator()(const TDisconnect &) const { Lines.push_back("Disconnect"); }
  void operator()(const TAuth &) const { Lines.push_back("Auth"); }  // never at levels 3 and 4
};

std::string HeaderLine(uint8_t aHeader) {
  return std::string("Header ") + MsgNames[aHeader >> 4] + " dup=" + Yes(aHeader & 0x08) +
         " qos=" + QOSNames[(aHeader >> 1) & 3] + " retain=" + Yes(aHeader & 0x01);
}

}  // namespace

std::string Describe(const TPacket &aPacket) { return std::visit(TDescribe{}, aPacket); }

std::string Describe(const TDecoded &aDecoded) {
  if (!aDecoded.Ok())
    return "malformed " + Hex(std::string(1, static_cast<char>(aDecoded.Header))) + ": " +
           std::string(MalformedText(aDecoded.Malformed)) +
           (aDecoded.Property ? " (property " + HexByte(aDecoded.Property) + ")" : "");
  return Describe(*aDecoded.Packet);
}

void PrintTo(const TPacket &aPacket, std::ostream *os) { *os << Describe(aPacket); }
void PrintTo(const TDecoded &aDecoded, std::ostream *os) { *os << Describe(aDecoded); }

}  // namespace pelko::mqtt

using namespace pelko::mqtt;

std::vector<std::string> DecodeChunks(const std::vector<std::string_view> &aChunks) {
  return DecodeChunks(aChunks, TProtocol::V311);
}

std::vector<std::string> DecodeChunks(const std::vector<std::string_view> &aChunks, TProtocol aProtocol,
                                      uint32_t aMaximumPacketSize) {
  TPacketDecoder decoder(aProtocol, aMaximumPacketSize);
  TDecoded d;  // one outcome reused for every packet, as a session would
  std::vector<std::string> out;
  for (std::string_view chunk : aChunks)
    while (decoder.Next(chunk, d)) out.push_back(Describe(d));
  return out;
}

std::vector<std::string> DecoderTrace(std::string_view aBytes) {
  TPacketDecoder decoder;
  std::vector<std::string> lines;
  TDecoded d;
  while (decoder.Next(aBytes, d)) {
    lines.push_back(HeaderLine(d.Header));
    if (d.Ok()) std::visit(TTraceEvents{lines}, *d.Packet);
    if (FramingLost(d.Malformed)) lines.push_back("Malformed");
  }
  if (decoder.Stage() != TPacketDecoder::TStage::Header) lines.push_back(HeaderLine(decoder.Header()));
  return lines;
}
