/*
 * Decodes the body of one MQTT packet, given its fixed header byte, into a TDecoded that ends up
 * holding either the packet or the reason it was dropped. Below version 5 the bodies go through
 * TReader, which reads missing bytes as zero, with a few length checks around it. At version 5
 * they go through TStrictReader, whose first fault drops the whole packet in Finish or DecodeAck5.
 * A PUBLISH is split into its leading fields and its payload, so the size functions and the field
 * decoders must agree on where the payload starts. The caller's TDecoded is reused between
 * packets, buffers included.
 */
#include "MQTTPacketBody.h"

#include <algorithm>
#include <utility>

namespace pelko::mqtt {

namespace {

// Reads a body front to back; past its end a byte reads as 0 and a string as empty.
class TReader {
public:
  explicit TReader(std::string_view aData) : FData(aData) {}

  size_t Remaining() const { return FData.size() - FPosition; }
  bool AtEnd() const { return FPosition == FData.size(); }

  uint8_t Byte() { return AtEnd() ? 0 : static_cast<uint8_t>(FData[FPosition++]); }

  // Big-endian. The high byte is read in a statement of its own because C++ does not fix the order
  // in which the operands of | are evaluated.
  uint16_t Word() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>((high << 8) | Byte());
  }

  // A length that runs past the end leaves the string empty; only the two
  // length bytes are consumed.
  std::string String() {
    std::string s;
    String(s);
    return s;
  }
  void String(std::string &aTo) {
    const size_t n = Word();
    // Tested before anything is copied. A length of 200 with 10 bytes left clears the string, and
    // the next field is then read from those 10 bytes.
    if (n > Remaining()) return aTo.clear();
    aTo.assign(FData.substr(FPosition, n));
    FPosition += n;
  }

private:
  std::string_view FData;
  size_t FPosition = 0;
};

TPacketType TypeOfHeader(uint8_t aHeader) { return static_cast<TPacketType>(aHeader >> 4); }
TQos QosOfHeader(uint8_t aHeader) { return static_cast<TQos>((aHeader >> 1) & 0x03); }
bool DupOfHeader(uint8_t aHeader) { return (aHeader & 0x08) != 0; }
// QoS 0 and the reserved value 3 carry no identifier, so a PUBLISH with either has its payload
// right after the topic, or after the properties at version 5.
bool HasPacketID(uint8_t aHeader) {
  return QosOfHeader(aHeader) == TQos::AtLeastOnce || QosOfHeader(aHeader) == TQos::ExactlyOnce;
}

// Makes aOut a default TValue of aHeader's packet, to be filled in place.
template <class TValue>
TValue &Emplace(TDecoded &aOut, uint8_t aHeader) {
  aOut.Header = aHeader;
  aOut.Malformed = TMalformed::None;
  aOut.Property = 0;
  // The version 5 entry points overwrite this once the decoding is done, so the decoders
  // themselves needn't set it.
  aOut.Level = TProtocol::V311;
  // An empty optional has no variant to switch over, so it is first created with TValue as its
  // alternative.
  if (!aOut.Packet) return std::get<TValue>(aOut.Packet.emplace(std::in_place_type<TValue>));
  return aOut.Packet->emplace<TValue>();
}

// Like Emplace, but a TValue already in aOut is kept with its buffers, for
// a caller that overwrites every field; aOut.Level is still the level the
// value was decoded at.
template <class TValue>
TValue &Reuse(TDecoded &aOut, uint8_t aHeader) {
  if (aOut.Packet && std::holds_alternative<TValue>(*aOut.Packet)) {
    aOut.Header = aHeader;
    aOut.Malformed = TMalformed::None;
    aOut.Property = 0;
    return std::get<TValue>(*aOut.Packet);
  }
  // A packet of another type, or none at all, leaves nothing to keep, so this path starts from a
  // default value at level V311.
  return Emplace<TValue>(aOut, aHeader);
}

template <class TValue>
void Set(TDecoded &aOut, uint8_t aHeader, TValue aValue) {
  Emplace<TValue>(aOut, aHeader) = std::move(aValue);
}

// Destroys the packet, so a reference obtained from Emplace or Reuse must not be used after this
// call. Property is reset as well, so a caller that knows the faulty property sets it afterwards.
void Drop(TDecoded &aOut, uint8_t aHeader, TMalformed aReason) {
  aOut.Header = aHeader;
  aOut.Malformed = aReason;
  aOut.Property = 0;
  aOut.Level = TProtocol::V311;
  aOut.Packet.reset();
}

// The flags byte decides which strings follow, and they must be read in this order: client
// identifier, will topic, will message, user name, password. Flags of 0xC2 mean user name,
// password and clean session without a will. A body that ends early gives zeros and empty strings
// instead of a dropped packet.
void DecodeConnect(uint8_t aHeader, TReader aBody, TDecoded &aOut) {
  TConnect &c = Emplace<TConnect>(aOut, aHeader);
  c.ProtocolName = aBody.String();
  c.ProtocolLevel = aBody.Byte();
  const uint8_t flags = aBody.Byte();
  c.KeepAlive = aBody.Word();
  c.ClientID = aBody.String();
  if (flags & 0x04) {
    c.Will.emplace();
    c.Will->Topic = aBody.String();
    c.Will->Message = aBody.String();
    c.Will->Qos = static_cast<TQos>((flags >> 3) & 0x03);
    c.Will->Retain = (flags & 0x20) != 0;
  }
  if (flags & 0x80) c.UserName = aBody.String();
  if (flags & 0x40) c.Password = aBody.String();
  c.Clean = (flags & 0x02) != 0;
  c.Broker = TypeOfHeader(aHeader) == TPacketType::BrokerConnect;
}

void DecodeSubscribe(uint8_t aHeader, TReader aBody, TDecoded &aOut) {
  TSubscribe &s = Emplace<TSubscribe>(aOut, aHeader);
  s.PacketID = aBody.Word();
  s.Dup = DupOfHeader(aHeader);
  // The shortest entry is 3 bytes: a zero length and the QoS byte. Each pass takes at least that
  // many, so the loop ends, and one or two bytes left over are ignored.
  while (aBody.Remaining() >= 3) {
    std::string filter = aBody.String();
    s.Subscriptions.push_back({std::move(filter), static_cast<TQos>(aBody.Byte() & 0x03)});
  }
}

void DecodeSubAck(uint8_t aHeader, TReader aBody, TDecoded &aOut) {
  TSubAck &s = Emplace<TSubAck>(aOut, aHeader);
  s.PacketID = aBody.Word();
  // Every byte after the identifier is one return code, so the bytes left are exactly the number
  // of codes.
  s.ReturnCodes.reserve(aBody.Remaining());
  while (!aBody.AtEnd()) s.ReturnCodes.push_back(aBody.Byte());
}

void DecodeUnsubscribe(uint8_t aHeader, TReader aBody, TDecoded &aOut) {
  TUnsubscribe &u = Emplace<TUnsubscribe>(aOut, aHeader);
  // Each filter after the identifier takes at least its two length bytes, so the loop below ends
  // even when a length runs past the body. A single byte left over is ignored.
  u.PacketID = aBody.Word();
  u.Dup = DupOfHeader(aHeader);
  while (aBody.Remaining() >= 2) u.Filters.push_back(aBody.String());
}

// PUBACK, PUBREC, PUBREL, PUBCOMP, UNSUBACK: exactly a packet identifier.
void DecodeIDPacket(uint8_t aHeader, std::string_view aBody, TDecoded &aOut) {
  if (aBody.size() != 2) return Drop(aOut, aHeader, TMalformed::WrongLength);
  const uint16_t id = TReader(aBody).Word();
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::PubAck: return Set(aOut, aHeader, TPubAck{id});
    case TPacketType::PubRec: return Set(aOut, aHeader, TPubRec{id});
    case TPacketType::PubRel: return Set(aOut, aHeader, TPubRel{id, DupOfHeader(aHeader)});
    case TPacketType::PubComp: return Set(aOut, aHeader, TPubComp{id});
    // DecodeBody passes five packet types here, so what remains for the default is UNSUBACK.
    default: return Set(aOut, aHeader, TUnsubAck{id});
  }
}

// PINGREQ, PINGRESP, DISCONNECT: no body at all.
void DecodeEmptyPacket(uint8_t aHeader, std::string_view aBody, TDecoded &aOut) {
  if (!aBody.empty()) return Drop(aOut, aHeader, TMalformed::WrongLength);
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::PingReq: return Set(aOut, aHeader, TPingReq{});
    case TPacketType::PingResp: return Set(aOut, aHeader, TPingResp{});
    default: return Set(aOut, aHeader, TDisconnect{});
  }
}

// MQTT 5 ------------------------------------------------------------------

// Reads an MQTT 5 body front to back. The first fault is kept and ends the
// reading: every later read gives 0 or empty.
class TStrictReader {
public:
  explicit TStrictReader(std::string_view aData) : FData(aData) {}

  bool Ok() const { return FFault == TMalformed::None; }
  TMalformed Fault() const { return FFault; }
  uint8_t FaultProperty() const { return FProperty; }
  size_t Remaining() const { return FData.size() - FPosition; }
  bool AtEnd() const { return FPosition == FData.size(); }

  // Moving to the end is what stops the callers' loops, which run until AtEnd. Later calls leave
  // the first reason in place, so the fault reported is the one that started the trouble and not a
  // TooShort that follows from it.
  void Fail(TMalformed aReason, uint8_t aProperty = 0) {
    if (Ok()) {
      FFault = aReason;
      FProperty = aProperty;
    }
    FPosition = FData.size();
  }

  uint8_t Byte() {
    if (AtEnd()) {
      Fail(TMalformed::TooShort);
      return 0;
    }
    return static_cast<uint8_t>(FData[FPosition++]);
  }
  uint16_t Word() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>((high << 8) | Byte());
  }
  uint32_t Long() {
    const uint32_t high = Word();
    return (high << 16) | Word();
  }
  // A fourth byte that asks for a fifth is malformed at once.
  uint32_t VarInt() {
    // Seven bits per byte, lowest group first: 0xC1 0x02 gives 0x41 + (2 << 7) = 321. If the bytes
    // run out midway, the bits gathered so far are returned, so a caller must look at Ok() before
    // it trusts the value.
    uint32_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t b = Byte();
      value |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return value;
      if (shift == 21) {
        Fail(TMalformed::BadVariableInteger);
        return 0;
      }
    }
  }
  // The result is a view into the caller's data, not a copy, so what has to outlive the body must
  // be assigned to a string. Asking for 0 bytes at the end is no fault.
  std::string_view Bytes(size_t aCount) {
    if (aCount > Remaining()) {
      Fail(TMalformed::TooShort);
      return {};
    }
    const std::string_view bytes = FData.substr(FPosition, aCount);
    FPosition += aCount;
    return bytes;
  }
  std::string_view Binary() {
    const size_t n = Word();
    return Bytes(n);
  }
  std::string_view Rest() { return Bytes(Remaining()); }
  void End() {
    // After a fault the position is already at the end, so this adds nothing to a reading that has
    // failed.
    if (!AtEnd()) Fail(TMalformed::TrailingBytes);
  }

private:
  std::string_view FData;
  size_t FPosition = 0;
  TMalformed FFault = TMalformed::None;
  uint8_t FProperty = 0;
};

// Reads the value of property FID from a property list into its member.
class TPropertyReader {
public:
  TPropertyReader(TStrictReader &aList, TPropertyID anID) : FList(aList), FID(anID) {}

  void operator()(TPropertyID anID, std::optional<uint8_t> &aMember) {
    if (anID == FID) aMember = static_cast<uint8_t>(Checked(FList.Byte()));
  }
  void operator()(TPropertyID anID, std::optional<bool> &aMember) {
    if (anID == FID) aMember = Checked(FList.Byte()) != 0;
  }
  void operator()(TPropertyID anID, std::optional<uint16_t> &aMember) {
    if (anID == FID) aMember = static_cast<uint16_t>(Checked(FList.Word()));
  }
  void operator()(TPropertyID anID, std::optional<uint32_t> &aMember) {
    if (anID == FID) aMember = Checked(FList.Long());
  }
  void operator()(TPropertyID anID, std::optional<std::string> &aMember) {
    // Text and binary data have the same layout on the wire, but just the text properties are
    // checked for valid UTF-8.
    if (anID == FID) aMember.emplace(PropertyType(FID) == TPropertyType::Utf8 ? Text() : FList.Binary());
  }
  void operator()(TPropertyID anID, std::vector<uint32_t> &aMember) {
    if (anID == FID) aMember.push_back(Checked(FList.VarInt()));
  }
  void operator()(TPropertyID anID, std::vector<TUserProperty> &aMember) {
    if (anID != FID) return;
    // The name is read before the call because the order in which function arguments are evaluated
    // is not fixed, and the value must come second.
    const std::string_view name = Text();
    aMember.emplace_back(name, Text());
  }

private:
  // The value is stored even when it is out of range. The fault set here makes ReadProperties fail
  // the outer reader, and the packet is dropped as a whole.
  uint32_t Checked(uint32_t aValue) {
    if (FList.Ok() && !PropertyValueValid(FID, aValue)) FList.Fail(TMalformed::PropertyOutOfRange, Code());
    return aValue;
  }
  std::string_view Text() {
    const std::string_view text = FList.Binary();
    if (FList.Ok() && !ValidMqttText(text)) FList.Fail(TMalformed::BadUtf8, Code());
    return text;
  }
  uint8_t Code() const { return static_cast<uint8_t>(FID); }

  TStrictReader &FList;
  TPropertyID FID;
};

// A property length and the properties after it, allowed in aContext.
void ReadProperties(TStrictReader &aIn, TPropertyContext aContext, TProperties &aOut) {
  const uint32_t length = aIn.VarInt();
  // The properties get a reader of their own, bounded by the property length, so a bad one cannot
  // run into the fields behind the list. Its faults stay in that reader until they are passed to
  // aIn below.
  TStrictReader list(aIn.Bytes(length));
  if (!aIn.Ok()) return;
  uint64_t seen = 0;
  uint8_t current = 0;
  while (list.Ok() && !list.AtEnd()) {
    const uint32_t code = list.VarInt();
    if (!list.Ok()) break;
    // Limited to one byte because the fault report holds the property in a uint8_t: a code of 300
    // is reported as 255.
    current = static_cast<uint8_t>(std::min<uint32_t>(code, 0xFF));
    const auto id = static_cast<TPropertyID>(current);
    if (code > 0x7F || !PropertyAllowed(id, aContext)) return aIn.Fail(TMalformed::PropertyNotAllowed, current);
    // One bit per property code in a 64-bit set, so the codes that PropertyAllowed lets through
    // must stay below 64 for the shift to be defined.
    const uint64_t bit = uint64_t{1} << code;
    if ((seen & bit) && !PropertyRepeatable(id, aContext)) return aIn.Fail(TMalformed::PropertyRepeated, current);
    seen |= bit;
    aOut.ForEach(TPropertyReader(list, id));
  }
  if (list.Ok()) return;
  // Running out of bytes here means that a property crossed the property length, not that the body
  // ended. With a length of 2 and the bytes 0x11 0x00, property 0x11 needs four value bytes and
  // finds one, so the fault is PropertyOverrun. When the reader named no property, the last code
  // read is reported, or 0 if there was none.
  const TMalformed fault = list.Fault() == TMalformed::TooShort ? TMalformed::PropertyOverrun : list.Fault();
  aIn.Fail(fault, list.FaultProperty() ? list.FaultProperty() : current);
}

// Drops the packet when aIn failed or has bytes left; true when it stands.
bool Finish(uint8_t aHeader, TStrictReader &aIn, TDecoded &aOut) {
  aIn.End();
  if (aIn.Ok()) return true;
  // Drop clears Property, so it is filled in only afterwards. References into the packet are dead
  // once this returns false.
  Drop(aOut, aHeader, aIn.Fault());
  aOut.Property = aIn.FaultProperty();
  return false;
}

// The level byte of a CONNECT body, read as leniently as its 3.1 decoding.
uint8_t ConnectLevel(std::string_view aBody) {
  TReader body(aBody);
  body.String();
  return body.Byte();
}

void DecodeConnect5(uint8_t aHeader, TStrictReader aIn, TDecoded &aOut) {
  TConnect &c = Emplace<TConnect>(aOut, aHeader);
  c.ProtocolName.assign(aIn.Binary());
  c.ProtocolLevel = aIn.Byte();
  const uint8_t flags = aIn.Byte();
  const bool will = (flags & 0x04) != 0;
  // Refuses bit 0, will QoS or retain bits without the will flag, and will QoS 3. Flags of 0x08
  // fail because they ask for QoS 1 for a will that isn't there. After the failure the remaining
  // reads come back empty, and Finish drops the packet.
  if ((flags & 0x01) || (!will && (flags & 0x38)) || ((flags >> 3) & 0x03) == 3) aIn.Fail(TMalformed::ReservedBits);
  c.KeepAlive = aIn.Word();
  ReadProperties(aIn, TPropertyContext::Connect, c.Properties);
  c.ClientID.assign(aIn.Binary());
  if (will) {
    TWill &w = c.Will.emplace();
    // The will's properties stand before its topic, and apart from those of the CONNECT itself,
    // which were read ahead of the client identifier.
    ReadProperties(aIn, TPropertyContext::Will, w.Properties);
    w.Topic.assign(aIn.Binary());
    w.Message.assign(aIn.Binary());
    w.Qos = static_cast<TQos>((flags >> 3) & 0x03);
    w.Retain = (flags & 0x20) != 0;
  }
  if (flags & 0x80) c.UserName.emplace(aIn.Binary());
  if (flags & 0x40) c.Password.emplace(aIn.Binary());
  c.Clean = (flags & 0x02) != 0;
  Finish(aHeader, aIn, aOut);
}

void DecodeConnAck5(uint8_t aHeader, TStrictReader aIn, TDecoded &aOut) {
  TConnAck &c = Emplace<TConnAck>(aOut, aHeader);
  const uint8_t flags = aIn.Byte();
  if (flags & 0xFE) aIn.Fail(TMalformed::ReservedBits);
  c.SessionPresent = (flags & 0x01) != 0;
  c.ReturnCode = aIn.Byte();
  if (aIn.Ok() && aIn.AtEnd()) return;  // no property length: a broker of 3.1.1 refusing level 5
  ReadProperties(aIn, TPropertyContext::ConnAck, c.Properties);
  Finish(aHeader, aIn, aOut);
}

// Says how many bytes must be gathered before the fields can be decoded, and is meant to be asked
// again as more arrive, until the answer is no larger than what is there. For a 3-byte topic at
// QoS 1 with 5 bytes of properties the answers are 2, then 2 + 3 + 2 + 1 = 8, then 8 + 5 = 13.
// None exceeds the body size, so a field that overruns the body is left for the decoder to refuse.
size_t PublishFieldsSize5(uint8_t aHeader, std::string_view aGathered, size_t aBodySize) {
  size_t need = 2;
  if (aGathered.size() < need) return std::min(need, aBodySize);
  need += TReader(aGathered).Word() + (HasPacketID(aHeader) ? 2 : 0);
  uint32_t length = 0;
  for (unsigned shift = 0; shift <= 21; shift += 7) {  // the property length, a byte at a time
    ++need;
    if (aGathered.size() < need) break;
    const auto b = static_cast<uint8_t>(aGathered[need - 1]);
    length |= static_cast<uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return std::min(need + length, aBodySize);
  }
  // Reached when the next length byte is still to come, or when four bytes all asked for another.
  // In the second case the decoder reports BadVariableInteger.
  return std::min(need, aBodySize);
}

TPublish *DecodePublishFields5(uint8_t aHeader, std::string_view aFields, TDecoded &aOut) {
  if (!FixedHeaderFlagsValid(aHeader)) {
    Drop(aOut, aHeader, TMalformed::ReservedBits);
    return nullptr;
  }
  TStrictReader fields(aFields);
  // Payload is not touched here, so a reused packet still holds the previous message's payload
  // until the caller assigns the new one.
  TPublish &p = Reuse<TPublish>(aOut, aHeader);  // the payload's buffer serves again
  p.Topic.assign(fields.Binary());
  p.PacketID = HasPacketID(aHeader) ? fields.Word() : 0;
  p.Qos = QosOfHeader(aHeader);
  p.Retain = (aHeader & 0x01) != 0;
  p.Dup = DupOfHeader(aHeader);
  // Level still describes the packet decoded before. ReadProperties adds to what it finds, so
  // without this the user properties of that packet would show up in this one.
  if (aOut.Level == TProtocol::V5) p.Properties.Clear();
  ReadProperties(fields, TPropertyContext::Publish, p.Properties);
  return Finish(aHeader, fields, aOut) ? &p : nullptr;
}

TPropertyContext AckContext(TPacketType aType) {
  switch (aType) {
    case TPacketType::PubAck: return TPropertyContext::PubAck;
    case TPacketType::PubRec: return TPropertyContext::PubRec;
    case TPacketType::PubRel: return TPropertyContext::PubRel;
    default: return TPropertyContext::PubComp;
  }
}

// PUBACK, PUBREC, PUBREL, PUBCOMP: an identifier; the reason code and the
// properties may be left off.
void DecodeAck5(uint8_t aHeader, std::string_view aBody, TDecoded &aOut) {
  const TPacketType type = TypeOfHeader(aHeader);
  TStrictReader in(aBody);
  const uint16_t id = in.Word();
  // The length decides what is present: 2 bytes are an identifier with code 0, 3 bytes add the
  // code, and more add properties. The body 00 07 10 00 gives identifier 7, code 0x10 and an empty
  // property list.
  const uint8_t code = aBody.size() > 2 ? in.Byte() : 0;
  TProperties properties;
  if (aBody.size() > 3) ReadProperties(in, AckContext(type), properties);
  in.End();
  if (!in.Ok()) {
    Drop(aOut, aHeader, in.Fault());
    aOut.Property = in.FaultProperty();
    return;
  }
  switch (type) {
    case TPacketType::PubAck: return Set(aOut, aHeader, TPubAck{id, code, std::move(properties)});
    case TPacketType::PubRec: return Set(aOut, aHeader, TPubRec{id, code, std::move(properties)});
    case TPacketType::PubRel: return Set(aOut, aHeader, TPubRel{id, false, code, std::move(properties)});
    default: return Set(aOut, aHeader, TPubComp{id, code, std::move(properties)});
  }
}

void DecodeSubscribe5(uint8_t aHeader, TStrictReader aIn, TDecoded &aOut) {
  TSubscribe &s = Emplace<TSubscribe>(aOut, aHeader);
  s.PacketID = aIn.Word();
  ReadProperties(aIn, TPropertyContext::Subscribe, s.Properties);
  // Tested only while the reader is Ok, because a failed reader also stands at its end and has its
  // own reason to report.
  if (aIn.Ok() && aIn.AtEnd()) aIn.Fail(TMalformed::NoTopicFilter);
  while (!aIn.AtEnd()) {
    TSubscription &t = s.Subscriptions.emplace_back();
    t.Filter.assign(aIn.Binary());
    const uint8_t options = aIn.Byte();
    // Refuses the top two bits, QoS 3 and retain handling 3. Options of 0x2D pass: QoS 1, no
    // local, retain as published, retain handling 2.
    if ((options & 0xC0) || (options & 0x03) == 3 || ((options >> 4) & 0x03) == 3) aIn.Fail(TMalformed::ReservedBits);
    t.Qos = static_cast<TQos>(options & 0x03);
    t.NoLocal = (options & 0x04) != 0;
    t.RetainAsPublished = (options & 0x08) != 0;
    t.RetainHandling = static_cast<TRetainHandling>((options >> 4) & 0x03);
  }
  Finish(aHeader, aIn, aOut);
}

void DecodeUnsubscribe5(uint8_t aHeader, TStrictReader aIn, TDecoded &aOut) {
  TUnsubscribe &u = Emplace<TUnsubscribe>(aOut, aHeader);
  u.PacketID = aIn.Word();
  ReadProperties(aIn, TPropertyContext::Unsubscribe, u.Properties);
  // The same test as in DecodeSubscribe5: an empty list is a fault of its own, unless the reading
  // had already failed.
  if (aIn.Ok() && aIn.AtEnd()) aIn.Fail(TMalformed::NoTopicFilter);
  while (!aIn.AtEnd()) u.Filters.emplace_back(aIn.Binary());
  Finish(aHeader, aIn, aOut);
}

// SUBACK, UNSUBACK: an identifier, properties, a reason code per filter.
template <class TValue>
void DecodeCodeList5(uint8_t aHeader, TStrictReader aIn, TPropertyContext aContext,
                     std::vector<uint8_t> TValue::*aCodes, TDecoded &aOut) {
  // The list of codes is passed as a pointer to member because it has a different name in TSubAck
  // and TUnsubAck. Everything after the properties is taken as codes, and their number is not
  // compared with the filters asked for, which are not known here.
  TValue &v = Emplace<TValue>(aOut, aHeader);
  v.PacketID = aIn.Word();
  ReadProperties(aIn, aContext, v.Properties);
  const std::string_view codes = aIn.Rest();
  (v.*aCodes).assign(codes.begin(), codes.end());
  Finish(aHeader, aIn, aOut);
}

// DISCONNECT, AUTH: the reason code and the properties may be left off; an
// AUTH's reason code only with its properties.
template <class TValue>
void DecodeClosing5(uint8_t aHeader, std::string_view aBody, TPropertyContext aContext, TDecoded &aOut) {
  TValue &v = Emplace<TValue>(aOut, aHeader);
  // With no body the packet stands with the defaults of its type.
  if (aBody.empty()) return;
  TStrictReader in(aBody);
  v.ReasonCode = in.Byte();
  // A single byte is a complete DISCONNECT. For an AUTH the property length is then read from an
  // empty rest, which fails with TooShort and drops the packet.
  if (aBody.size() > 1 || aContext == TPropertyContext::Auth) ReadProperties(in, aContext, v.Properties);
  Finish(aHeader, in, aOut);
}

}  // namespace

bool FixedHeaderFlagsValid(uint8_t aHeader) {
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::Publish: return QosOfHeader(aHeader) != TQos::Reserved3;
    case TPacketType::PubRel:
    case TPacketType::Subscribe:
    // These three types have a fixed flag pattern of 0010, so a PUBREL header must be 0x62, and
    // 0x60 is refused.
    case TPacketType::Unsubscribe: return (aHeader & 0x0F) == 0x02;
    default: return (aHeader & 0x0F) == 0;
  }
}

std::string_view MalformedText(TMalformed aReason) {
  // There is no default case, so a compiler that checks switches over enumerations can point out a
  // new reason that has no text yet.
  switch (aReason) {
    case TMalformed::None: return "well-formed";
    case TMalformed::LengthTooLong: return "remaining length longer than four bytes";
    case TMalformed::ReservedType: return "reserved packet type 15";
    case TMalformed::WrongLength: return "remaining length differs from the packet's fixed size";
    case TMalformed::TooShort: return "body too short for the packet";
    case TMalformed::PacketTooLarge: return "packet larger than the maximum packet size";
    case TMalformed::ReservedTypeZero: return "reserved packet type 0";
    case TMalformed::ReservedBits: return "reserved bits or values set";
    case TMalformed::TrailingBytes: return "bytes after the packet's last field";
    case TMalformed::BadVariableInteger: return "variable byte integer longer than four bytes";
    case TMalformed::NoTopicFilter: return "no topic filter";
    case TMalformed::PropertyNotAllowed: return "property unknown or not allowed in the packet";
    case TMalformed::PropertyRepeated: return "property given more than once";
    case TMalformed::PropertyOutOfRange: return "property value out of range";
    case TMalformed::PropertyOverrun: return "property runs past the property length";
    case TMalformed::BadUtf8: return "string not well-formed UTF-8";
  }
  return "unknown fault";
}

// With any other fault the remaining length was readable, so the end of the packet is known and
// the next one can be found.
bool FramingLost(TMalformed aReason) { return aReason == TMalformed::LengthTooLong; }

// Must count exactly what DecodePublishFields reads, as the payload starts right after. With a
// topic of 3 bytes at QoS 1 in a body of 10, the fields take 2 + 3 + 2 = 7 and the payload 3. With
// a topic length of 200 in the same body, the topic counts as 0 bytes and the fields take 4.
size_t PublishFieldsSize(uint8_t aHeader, uint16_t aTopicLength, size_t aBodySize) {
  size_t fields = 2;
  if (2 + size_t{aTopicLength} <= aBodySize) fields += aTopicLength;  // else the topic reads empty
  if (HasPacketID(aHeader)) fields += 2;
  return std::min(fields, aBodySize);
}

TPublish *DecodePublishFields(uint8_t aHeader, std::string_view aFields, size_t aBodySize, TDecoded &aOut) {
  // Without an identifier a one-byte topic and no payload make 3 bytes.
  const bool hasID = HasPacketID(aHeader);
  // The size of the whole body is tested, not that of aFields, which leaves out the payload.
  if (aBodySize < (hasID ? 4u : 3u)) {
    Drop(aOut, aHeader, TMalformed::TooShort);
    return nullptr;
  }
  TReader fields(aFields);
  TPublish &p = Reuse<TPublish>(aOut, aHeader);  // the payload's buffer serves again
  // The old level must be looked at before the next line overwrites it: properties left from a
  // version 5 packet would otherwise stay in one that has none.
  if (aOut.Level == TProtocol::V5) p.Properties.Clear();
  aOut.Level = TProtocol::V311;
  fields.String(p.Topic);
  p.PacketID = hasID ? fields.Word() : 0;
  p.Qos = QosOfHeader(aHeader);
  p.Retain = (aHeader & 0x01) != 0;
  p.Dup = DupOfHeader(aHeader);
  return &p;
}

void DecodeBody(uint8_t aHeader, std::string_view aBody, TDecoded &aOut) {
  switch (TypeOfHeader(aHeader)) {
    case TPacketType::BrokerConnect:
    case TPacketType::Connect:
      if (aBody.empty()) return Drop(aOut, aHeader, TMalformed::TooShort);
      return DecodeConnect(aHeader, TReader(aBody), aOut);
    case TPacketType::ConnAck: {
      if (aBody.size() != 2) return Drop(aOut, aHeader, TMalformed::WrongLength);
      TReader body(aBody);
      // Only the lowest bit is looked at. The version 5 decoder refuses a CONNACK with any of the
      // others set.
      const bool present = (body.Byte() & 0x01) != 0;
      return Set(aOut, aHeader, TConnAck{present, body.Byte()});
    }
    case TPacketType::Publish: {
      // Ensures that the two topic length bytes are there before they are read. The stricter
      // minimum for a packet with an identifier is applied in DecodePublishFields.
      if (aBody.size() < 3) return Drop(aOut, aHeader, TMalformed::TooShort);
      const size_t fields = PublishFieldsSize(aHeader, TReader(aBody).Word(), aBody.size());
      if (TPublish *p = DecodePublishFields(aHeader, aBody.substr(0, fields), aBody.size(), aOut))
        p->Payload.assign(aBody.substr(fields));
      return;
    }
    case TPacketType::PubAck:
    case TPacketType::PubRec:
    case TPacketType::PubRel:
    case TPacketType::PubComp:
    case TPacketType::UnsubAck: return DecodeIDPacket(aHeader, aBody, aOut);
    case TPacketType::Subscribe:
    case TPacketType::SubAck:
    case TPacketType::Unsubscribe: {
      if (aBody.size() < 2) return Drop(aOut, aHeader, TMalformed::TooShort);
      const TReader body(aBody);
      if (TypeOfHeader(aHeader) == TPacketType::Subscribe) return DecodeSubscribe(aHeader, body, aOut);
      if (TypeOfHeader(aHeader) == TPacketType::SubAck) return DecodeSubAck(aHeader, body, aOut);
      return DecodeUnsubscribe(aHeader, body, aOut);
    }
    case TPacketType::PingReq:
    case TPacketType::PingResp:
    case TPacketType::Disconnect: return DecodeEmptyPacket(aHeader, aBody, aOut);
    case TPacketType::Reserved15: break;
  }
  Drop(aOut, aHeader, TMalformed::ReservedType);
}

namespace {
// Declared ahead because the DecodeBody overload below calls it, while its definition comes later
// and itself falls back on DecodeBody.
void DecodeBody5(uint8_t aHeader, std::string_view aBody, TDecoded &aOut);
}  // namespace

size_t PublishFieldsSize(uint8_t aHeader, std::string_view aGathered, size_t aBodySize, TProtocol aProtocol) {
  if (aProtocol == TProtocol::V5) return PublishFieldsSize5(aHeader, aGathered, aBodySize);
  // The topic length has to be there before the rest can be worked out, so the first request is
  // for its two bytes.
  if (aGathered.size() < 2) return std::min<size_t>(2, aBodySize);
  return PublishFieldsSize(aHeader, TReader(aGathered).Word(), aBodySize);
}

TPublish *DecodePublishFields(uint8_t aHeader, std::string_view aFields, size_t aBodySize, TDecoded &aOut,
                              TProtocol aProtocol) {
  if (aProtocol != TProtocol::V5) return DecodePublishFields(aHeader, aFields, aBodySize, aOut);
  TPublish *p = DecodePublishFields5(aHeader, aFields, aOut);
  // Set after the decoding, and for a dropped packet too, because Emplace and Drop put V311 there.
  // The next DecodePublishFields relies on it to know whether old properties must be cleared.
  aOut.Level = aProtocol;
  return p;
}

void DecodeBody(uint8_t aHeader, std::string_view aBody, TDecoded &aOut, TProtocol aProtocol) {
  if (aProtocol != TProtocol::V5) return DecodeBody(aHeader, aBody, aOut);
  DecodeBody5(aHeader, aBody, aOut);
  // This is the level the decoder was run at. A CONNECT of an older level decoded through here is
  // also marked with V5, and its own level is in ProtocolLevel.
  aOut.Level = aProtocol;
}

namespace {

void DecodeBody5(uint8_t aHeader, std::string_view aBody, TDecoded &aOut) {
  const TPacketType type = TypeOfHeader(aHeader);
  // Below version 5 the same type is decoded as a CONNECT with Broker set.
  if (type == TPacketType::BrokerConnect) return Drop(aOut, aHeader, TMalformed::ReservedTypeZero);
  if (!FixedHeaderFlagsValid(aHeader)) return Drop(aOut, aHeader, TMalformed::ReservedBits);
  const TStrictReader body(aBody);
  switch (type) {
    case TPacketType::Connect:
      // A CONNECT states its own level, so one from an older client is read with the older layout,
      // which has no properties.
      if (ConnectLevel(aBody) != static_cast<uint8_t>(TProtocol::V5)) return DecodeBody(aHeader, aBody, aOut);
      return DecodeConnect5(aHeader, body, aOut);
    case TPacketType::ConnAck: return DecodeConnAck5(aHeader, body, aOut);
    case TPacketType::Publish: {
      // With the whole body at hand one call is enough, and the result is the place where the
      // payload begins.
      const size_t fields = PublishFieldsSize5(aHeader, aBody, aBody.size());
      if (TPublish *p = DecodePublishFields5(aHeader, aBody.substr(0, fields), aOut))
        p->Payload.assign(aBody.substr(fields));
      return;
    }
    case TPacketType::PubAck:
    case TPacketType::PubRec:
    case TPacketType::PubRel:
    case TPacketType::PubComp: return DecodeAck5(aHeader, aBody, aOut);
    case TPacketType::Subscribe: return DecodeSubscribe5(aHeader, body, aOut);
    case TPacketType::SubAck:
      return DecodeCodeList5<TSubAck>(aHeader, body, TPropertyContext::SubAck, &TSubAck::ReturnCodes, aOut);
    case TPacketType::Unsubscribe: return DecodeUnsubscribe5(aHeader, body, aOut);
    case TPacketType::UnsubAck:
      return DecodeCodeList5<TUnsubAck>(aHeader, body, TPropertyContext::UnsubAck, &TUnsubAck::ReasonCodes, aOut);
    case TPacketType::PingReq:
    case TPacketType::PingResp: return DecodeEmptyPacket(aHeader, aBody, aOut);
    case TPacketType::Disconnect:
      return DecodeClosing5<TDisconnect>(aHeader, aBody, TPropertyContext::Disconnect, aOut);
    case TPacketType::Auth: return DecodeClosing5<TAuth>(aHeader, aBody, TPropertyContext::Auth, aOut);
    // Type 0 has already returned above, so this case is there to name the enumerator in the
    // switch.
    case TPacketType::BrokerConnect: break;
  }
  Drop(aOut, aHeader, TMalformed::ReservedTypeZero);
}

}  // namespace

}  // namespace pelko::mqtt
