#include "uMQTT.h"

#include <algorithm>
#include <utility>

const char *const MsgNames[16] = {"BROKERCONNECT", "CONNECT",  "CONNACK",    "PUBLISH",   "PUBACK",      "PUBREC",
                                  "PUBREL",        "PUBCOMP",  "SUBSCRIBE",  "SUBACK",    "UNSUBSCRIBE", "UNSUBACK",
                                  "PINGREQ",       "PINGRESP", "DISCONNECT", "Reserved15"};
const char *const QOSNames[4] = {"AT_MOST_ONCE", "AT_LEAST_ONCE", "EXACTLY_ONCE", "RESERVED"};
const char *const BoolNames[2] = {"NO", "YES"};

const char *MsgName(TMQTTMessageType aType) { return MsgNames[static_cast<uint8_t>(aType) & 0x0F]; }
const char *QOSName(TMQTTQOSType aQos) { return QOSNames[static_cast<uint8_t>(aQos) & 0x03]; }

namespace {

template <class TEnum>
uint8_t Bits(TEnum aValue) {
  return static_cast<uint8_t>(aValue);
}

constexpr int32_t LastLengthMultiplier = 128 * 128 * 128;  // weight of the fourth length byte

// Size of a string on the wire, or 0 when it is too long for one.
size_t StringSize(std::string_view aStr) { return aStr.size() <= MaxStringLength ? aStr.size() + 2 : 0; }

void WriteID(TByteStream &aStream, uint16_t anID) {
  WriteByte(aStream, static_cast<uint8_t>(anID >> 8));
  WriteByte(aStream, static_cast<uint8_t>(anID & 0xFF));
}

uint16_t ReadID(TByteStream &aStream) {
  uint16_t hi = ReadByte(aStream);
  return static_cast<uint16_t>((hi << 8) | ReadByte(aStream));
}

// The remaining length of a SUBSCRIBE (anExtra 1: each topic's QoS byte) or
// an UNSUBSCRIBE (anExtra 0) holding aTopics; 0 when the wire cannot carry it.
template <class TTopics, class TTextOf>
size_t TopicListLength(const TTopics &aTopics, size_t anExtra, TTextOf aTextOf) {
  size_t length = 2;  // the packet identifier
  for (const auto &t : aTopics) {
    const size_t n = StringSize(aTextOf(t));
    if (n == 0) return 0;
    length += n + anExtra;
    if (length > MaxRemainingLength) return 0;
  }
  return length;
}

std::string_view Itself(std::string_view aTopic) { return aTopic; }
std::string_view TextOf(const TTaggedText &anItem) { return anItem.Text; }

bool HasID(TMQTTQOSType aQos) { return aQos == TMQTTQOSType::AtLeastOnce || aQos == TMQTTQOSType::ExactlyOnce; }

}  // namespace

// --- Unit routines

void WriteByte(TByteStream &aStream, uint8_t aByte) { aStream.WriteUInt8(aByte); }

void WriteFixedHeader(TByteStream &aStream, TMQTTMessageType aType, bool aDup, TMQTTQOSType aQos, bool aRetain) {
  WriteByte(aStream, static_cast<uint8_t>(((Bits(aType) & 0x0F) << 4) | (aDup ? 0x08 : 0) | ((Bits(aQos) & 0x03) << 1) |
                                          (aRetain ? 0x01 : 0)));
}

bool WriteRemainingLength(TByteStream &aStream, uint32_t aLength) {
  if (aLength > MaxRemainingLength) return false;
  do {
    uint8_t b = aLength & 0x7F;
    aLength >>= 7;
    if (aLength > 0) b |= 0x80;
    WriteByte(aStream, b);
  } while (aLength > 0);
  return true;
}

bool WriteString(TByteStream &aStream, std::string_view aStr) {
  if (aStr.size() > MaxStringLength) return false;
  WriteID(aStream, static_cast<uint16_t>(aStr.size()));
  aStream.Write(aStr);
  return true;
}

uint8_t ReadByte(TByteStream &aStream) {
  uint8_t b = 0;
  aStream.Read(&b, 1);
  return b;
}

void ReadFixedHeader(TByteStream &aStream, TMQTTMessageType &aType, bool &aDup, TMQTTQOSType &aQos, bool &aRetain) {
  uint8_t b = ReadByte(aStream);
  aType = static_cast<TMQTTMessageType>(b >> 4);
  aDup = (b & 0x08) != 0;
  aQos = static_cast<TMQTTQOSType>((b >> 1) & 0x03);
  aRetain = (b & 0x01) != 0;
}

void ReadString(TByteStream &aStream, std::string &aStr) {
  size_t n = ReadID(aStream);
  aStr.clear();
  if (n > aStream.Remaining()) return;
  aStr.assign(aStream.Data() + aStream.Position(), n);
  aStream.SetPosition(aStream.Position() + n);
}

TMQTTMessageType PacketType(std::string_view aPacket) {
  return aPacket.empty() ? TMQTTMessageType::Reserved15
                         : static_cast<TMQTTMessageType>(static_cast<uint8_t>(aPacket[0]) >> 4);
}

void SetDup(TByteStream &aPacket, bool aFlag) {
  if (aPacket.Size() == 0) return;
  const uint8_t first = static_cast<uint8_t>(aPacket.Data()[0]);
  const size_t position = aPacket.Position();
  aPacket.SetPosition(0);
  aPacket.WriteUInt8(static_cast<uint8_t>((first & ~0x08u) | (aFlag ? 0x08u : 0u)));
  aPacket.SetPosition(position);
}

bool DupOnResend(TMQTTMessageType aType, TMQTTProtocol aProtocol) {
  return aType == TMQTTMessageType::Publish || aProtocol == TMQTTProtocol::V31;
}

bool ReadTopicList(std::string_view aPacket, TTaggedTextList &aTopics) {
  aTopics.Clear();
  const TMQTTMessageType type = PacketType(aPacket);
  if (type != TMQTTMessageType::Subscribe && type != TMQTTMessageType::Unsubscribe) return false;
  size_t at = 1;  // past the remaining length
  while (at < aPacket.size() && at <= 4 && (static_cast<uint8_t>(aPacket[at]) & 0x80)) ++at;
  TByteStream body(aPacket.substr(std::min(at + 1, aPacket.size())));
  ReadID(body);
  const size_t least = type == TMQTTMessageType::Subscribe ? 3 : 2;
  std::string topic;
  while (body.Remaining() >= least) {
    ReadString(body, topic);
    aTopics.Add(topic, type == TMQTTMessageType::Subscribe ? ReadByte(body) & 0x03u : 0u);
  }
  return true;
}

std::string ConnAckCodeText(uint8_t aCode) {
  switch (aCode) {
    case 0: return "ACCEPTED";
    case 1: return "PROTOCOL UNACCEPTABLE";
    case 2: return "IDENTIFIER REJECTED";
    case 3: return "SERVER UNAVILABLE";
    case 4: return "BAD LOGIN";
    case 5: return "NOT AUTHORISED";
    default: return "RESERVED " + std::to_string(aCode);
  }
}

std::string FailureReasonText(uint8_t aReason) {
  switch (aReason) {
    case 0: return "KEEP ALIVE TIMEOUT";
    case 1: return "MAX RETRIES EXCEEDED";
    case 2: return "HELD MESSAGES LIMIT EXCEEDED";
    default: return "RESERVED " + std::to_string(aReason);
  }
}

// --- Construction

TMQTTParser::TMQTTParser() {
  SetKeepAlive(10);
  FKeepAliveCount = 0;  // the counter starts disarmed
  FMaxRetries = 8;
  FRetryTime = 60;
}

TMQTTParser::~TMQTTParser() = default;

void TMQTTParser::SetKeepAlive(uint16_t aValue) {
  FKeepAlive = aValue;
  FKeepAliveCount = static_cast<uint32_t>(aValue) * 10;
}

void TMQTTParser::SetWill(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetain) {
  WillTopic = aTopic;
  WillMessage = aMessage;
  WillQos = aQos;
  WillRetain = aRetain;
  FWillFlag = !aTopic.empty() && !aMessage.empty();
}

void TMQTTParser::Mon(const std::string &aStr) {
  if (OnMon) OnMon(this, "P " + aStr);
}

// --- Encoder

void TMQTTParser::Emit(uint16_t anID) {
  if (OnSend) OnSend(this, anID, 0, FTxStream);
}

bool TMQTTParser::BuildConnect(TMQTTMessageType aType, const std::string &aClientID, const std::string &aUsername,
                               const std::string &aPassword, uint16_t aKeepAlive, bool aClean) {
  const bool will = FWillFlag;
  const std::string *fields[] = {&aClientID, will ? &WillTopic : nullptr, will ? &WillMessage : nullptr,
                                 aUsername.empty() ? nullptr : &aUsername, aPassword.empty() ? nullptr : &aPassword};
  size_t payload = 0;
  for (const std::string *f : fields) {
    if (!f) continue;
    size_t n = StringSize(*f);
    if (n == 0) return false;
    payload += n;
  }
  const bool v311 = FProtocol == TMQTTProtocol::V311;
  const std::string_view name = v311 ? "MQTT" : "MQIsdp";
  const size_t header = StringSize(name) + 4;  // name, level, flags, keep-alive
  if (payload + header > MaxRemainingLength) return false;

  SetKeepAlive(aKeepAlive);
  uint8_t flags = 0;
  if (!aUsername.empty()) flags |= 0x80;
  if (!aPassword.empty()) flags |= 0x40;
  if (will) {
    flags |= 0x04 | ((Bits(WillQos) & 0x03) << 3);
    if (WillRetain) flags |= 0x20;
  }
  if (aClean) flags |= 0x02;

  FTxStream.Clear();
  // CONNECT's flag bits are 0, as strict brokers require; the broker connect keeps its own.
  WriteFixedHeader(FTxStream, aType, false,
                   aType == TMQTTMessageType::Connect ? TMQTTQOSType::AtMostOnce : TMQTTQOSType::AtLeastOnce, false);
  WriteRemainingLength(FTxStream, static_cast<uint32_t>(payload + header));
  WriteString(FTxStream, name);
  WriteByte(FTxStream, v311 ? 4 : 3);
  WriteByte(FTxStream, flags);
  WriteID(FTxStream, aKeepAlive);
  for (const std::string *f : fields)
    if (f) WriteString(FTxStream, *f);
  Emit(0);
  return true;
}

bool TMQTTParser::SendConnect(const std::string &aClientID, const std::string &aUsername, const std::string &aPassword,
                              uint16_t aKeepAlive, bool aClean) {
  return BuildConnect(TMQTTMessageType::Connect, aClientID, aUsername, aPassword, aKeepAlive, aClean);
}

bool TMQTTParser::SendBrokerConnect(const std::string &aClientID, const std::string &aUsername,
                                    const std::string &aPassword, uint16_t aKeepAlive, bool aClean) {
  return BuildConnect(TMQTTMessageType::BrokerConnect, aClientID, aUsername, aPassword, aKeepAlive, aClean);
}

bool TMQTTParser::BuildIDPacket(uint8_t aFirstByte, uint16_t anID) {
  FTxStream.Clear();
  WriteByte(FTxStream, aFirstByte);
  WriteByte(FTxStream, 2);
  WriteID(FTxStream, anID);
  Emit(anID);
  return true;
}

bool TMQTTParser::BuildEmptyPacket(uint8_t aFirstByte) {
  FTxStream.Clear();
  WriteByte(FTxStream, aFirstByte);
  WriteByte(FTxStream, 0);
  Emit(0);
  return true;
}

bool TMQTTParser::SendConnAck(uint8_t aCode) {
  FTxStream.Clear();
  WriteByte(FTxStream, 0x20);
  WriteByte(FTxStream, 2);
  WriteByte(FTxStream, 0);
  WriteByte(FTxStream, aCode);
  Emit(0);
  return true;
}

bool TMQTTParser::SendPublish(uint16_t anID, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQOS,
                              bool aDup, bool aRetain) {
  // The header carries only the low two bits; the identifier must follow them.
  const TMQTTQOSType qos = static_cast<TMQTTQOSType>(Bits(aQOS) & 0x03);
  size_t topic = StringSize(aTopic);
  if (topic == 0) return false;
  size_t length = topic + (HasID(qos) ? 2 : 0);
  if (aMessage.size() > MaxRemainingLength - length) return false;
  length += aMessage.size();

  FTxStream.Clear();
  FTxStream.Reserve(length + 5);
  WriteFixedHeader(FTxStream, TMQTTMessageType::Publish, aDup, qos, aRetain);
  WriteRemainingLength(FTxStream, static_cast<uint32_t>(length));
  WriteString(FTxStream, aTopic);
  if (HasID(qos)) WriteID(FTxStream, anID);
  FTxStream.Write(aMessage);
  Emit(anID);
  return true;
}

bool TMQTTParser::SendPubAck(uint16_t anID) { return BuildIDPacket(0x40, anID); }
bool TMQTTParser::SendPubRec(uint16_t anID) { return BuildIDPacket(0x50, anID); }
bool TMQTTParser::SendPubRel(uint16_t anID, bool aDup) { return BuildIDPacket(aDup ? 0x6A : 0x62, anID); }
bool TMQTTParser::SendPubComp(uint16_t anID) { return BuildIDPacket(0x70, anID); }
bool TMQTTParser::SendUnsubAck(uint16_t anID) { return BuildIDPacket(0xB0, anID); }
bool TMQTTParser::SendPing() { return BuildEmptyPacket(0xC0); }
bool TMQTTParser::SendPingResp() { return BuildEmptyPacket(0xD0); }
bool TMQTTParser::SendDisconnect() { return BuildEmptyPacket(0xE0); }

bool TMQTTParser::SendSubscribe(uint16_t anID, const std::string &aTopic, TMQTTQOSType aQOS) {
  const std::string_view topics[] = {aTopic};
  const size_t length = TopicListLength(topics, 1, Itself);
  if (length == 0) return false;
  FTxStream.Clear();
  WriteByte(FTxStream, 0x82);
  WriteRemainingLength(FTxStream, static_cast<uint32_t>(length));
  WriteID(FTxStream, anID);
  WriteString(FTxStream, aTopic);
  WriteByte(FTxStream, Bits(aQOS));
  Emit(anID);
  return true;
}

bool TMQTTParser::SendSubscribe(uint16_t anID, const TTaggedTextList &Topics) {
  const size_t length = TopicListLength(Topics, 1, TextOf);
  if (length == 0) return false;
  FTxStream.Clear();
  WriteByte(FTxStream, 0x82);
  WriteRemainingLength(FTxStream, static_cast<uint32_t>(length));
  WriteID(FTxStream, anID);
  for (const TTaggedText &t : Topics) {
    WriteString(FTxStream, t.Text);
    WriteByte(FTxStream, static_cast<uint8_t>(t.Tag & 0x03));
  }
  Emit(anID);
  return true;
}

bool TMQTTParser::SendUnsubscribe(uint16_t anID, const std::string &aTopic) {
  const std::string_view topics[] = {aTopic};
  const size_t length = TopicListLength(topics, 0, Itself);
  if (length == 0) return false;
  FTxStream.Clear();
  WriteByte(FTxStream, 0xA2);
  WriteRemainingLength(FTxStream, static_cast<uint32_t>(length));
  WriteID(FTxStream, anID);
  WriteString(FTxStream, aTopic);
  Emit(anID);
  return true;
}

bool TMQTTParser::SendUnsubscribe(uint16_t anID, const TTaggedTextList &Topics) {
  const size_t length = TopicListLength(Topics, 0, TextOf);
  if (length == 0) return false;
  FTxStream.Clear();
  WriteByte(FTxStream, 0xA2);
  WriteRemainingLength(FTxStream, static_cast<uint32_t>(length));
  WriteID(FTxStream, anID);
  for (const TTaggedText &t : Topics) WriteString(FTxStream, t.Text);
  Emit(anID);
  return true;
}

bool TMQTTParser::SendSubAck(uint16_t anID, const std::vector<TMQTTQOSType> &Qoss) {
  if (Qoss.size() > MaxRemainingLength - 2) return false;
  FTxStream.Clear();
  WriteByte(FTxStream, 0x90);
  WriteRemainingLength(FTxStream, static_cast<uint32_t>(Qoss.size() + 2));
  WriteID(FTxStream, anID);
  for (TMQTTQOSType q : Qoss) WriteByte(FTxStream, Bits(q));
  Emit(anID);
  return true;
}

// --- Receive parser

void TMQTTParser::Reset() {
  FRxState = TMQTTRxState::Header;
  FRxStream.Clear();
  FTxStream.Clear();
  RxMsg = TMQTTMessageType::Reserved15;
  RxDup = false;
  RxQos = TMQTTQOSType::AtMostOnce;
  RxRetain = false;
  RxSessionPresent = false;
}

bool TMQTTParser::CheckKeepAlive() {
  if (FKeepAliveCount == 0) return true;
  --FKeepAliveCount;
  return FKeepAliveCount != 0;
}

void TMQTTParser::Parse(TByteStream &aStream) {
  // Parse a copy: a handler may change the caller's stream.
  std::string bytes(aStream.View().substr(std::min(aStream.Position(), aStream.Size())));
  aStream.SetPosition(std::max(aStream.Position(), aStream.Size()));
  ParseBytes(bytes.data(), bytes.size());
}

void TMQTTParser::Parse(std::string_view aStr) { ParseBytes(aStr.data(), aStr.size()); }

// The state machine takes the header and length one byte at a time and copies
// body bytes in bulk; all state lives in the object, so a packet may be split
// across calls anywhere and every split gives the same events.
void TMQTTParser::ParseBytes(const char *aData, size_t aCount) {
  size_t i = 0;
  while (i < aCount) {
    switch (FRxState) {
      case TMQTTRxState::Header: {
        uint8_t b = static_cast<uint8_t>(aData[i++]);
        RxMsg = static_cast<TMQTTMessageType>(b >> 4);
        RxDup = (b & 0x08) != 0;
        RxQos = static_cast<TMQTTQOSType>((b >> 1) & 0x03);
        RxRetain = (b & 0x01) != 0;
        FRxState = TMQTTRxState::Length;
        FRxMult = 1;
        FRxVal = 0;
        if (OnHeader) OnHeader(this, RxMsg, RxDup, RxQos, RxRetain);
        break;
      }
      case TMQTTRxState::Length: {
        uint8_t b = static_cast<uint8_t>(aData[i++]);
        FRxVal += (b & 0x7F) * FRxMult;
        if (b & 0x80) {
          if (FRxMult == LastLengthMultiplier) {
            Malformed();  // a fifth length byte would follow
          } else {
            FRxMult *= 128;
          }
        } else {
          LengthComplete();
        }
        break;
      }
      case TMQTTRxState::Body: {
        size_t n = std::min(static_cast<size_t>(FRxVal), aCount - i);
        FRxStream.Write(aData + i, n);
        i += n;
        FRxVal -= static_cast<int32_t>(n);
        if (FRxVal == 0) Dispatch();
        break;
      }
      default:  // not reachable; recover as after Reset
        FRxState = TMQTTRxState::Header;
        break;
    }
  }
}

void TMQTTParser::Malformed() {
  FRxState = TMQTTRxState::Header;
  FRxMult = 1;
  FRxVal = 0;
  FRxStream.Release();
  if (OnMalformed) OnMalformed(this);
}

void TMQTTParser::LengthComplete() {
  SetKeepAlive(FKeepAlive);  // re-arm the keep-alive counter
  // A large body is not kept for later packets.
  if (FRxStream.Capacity() > (1u << 20))
    FRxStream.Release();
  else
    FRxStream.Clear();
  if (FRxVal != 0) {
    FRxState = TMQTTRxState::Body;
    return;
  }
  FRxState = TMQTTRxState::Header;
  switch (RxMsg) {
    case TMQTTMessageType::PingReq:
      if (OnPing) OnPing(this);
      break;
    case TMQTTMessageType::PingResp:
      if (OnPingResp) OnPingResp(this);
      break;
    case TMQTTMessageType::Disconnect:
      if (OnDisconnect) OnDisconnect(this);
      break;
    default: break;
  }
}

void TMQTTParser::Dispatch() {
  // Back to state 0 before the event, so that a handler that throws leaves
  // the parser ready for the next packet.
  FRxState = TMQTTRxState::Header;
  FRxStream.SetPosition(0);
  const size_t size = FRxStream.Size();
  switch (RxMsg) {
    case TMQTTMessageType::BrokerConnect:
    case TMQTTMessageType::Connect: DecodeConnect(); break;
    case TMQTTMessageType::ConnAck:
      if (size == 2) {
        RxSessionPresent = (ReadByte(FRxStream) & 0x01) != 0;
        uint8_t code = ReadByte(FRxStream);
        if (OnConnAck) OnConnAck(this, code);
      }
      break;
    case TMQTTMessageType::Publish:
      // Without an identifier a one-byte topic and no message is a whole
      // PUBLISH of 3 bytes; with one, at least 4 bytes are needed.
      if (size >= (HasID(RxQos) ? 4u : 3u)) DecodePublish();
      break;
    case TMQTTMessageType::PubAck:
    case TMQTTMessageType::PubRec:
    case TMQTTMessageType::PubRel:
    case TMQTTMessageType::PubComp:
    case TMQTTMessageType::UnsubAck:
      if (size == 2) {
        uint16_t id = ReadID(FRxStream);
        const TMQTTIDEvent &event = RxMsg == TMQTTMessageType::PubAck    ? OnPubAck
                                    : RxMsg == TMQTTMessageType::PubRec  ? OnPubRec
                                    : RxMsg == TMQTTMessageType::PubRel  ? OnPubRel
                                    : RxMsg == TMQTTMessageType::PubComp ? OnPubComp
                                                                         : OnUnsubAck;
        if (event) event(this, id);
      }
      break;
    case TMQTTMessageType::Subscribe:
      if (size >= 2) DecodeSubscribe();
      break;
    case TMQTTMessageType::SubAck:
      if (size >= 2) DecodeSubAck();
      break;
    case TMQTTMessageType::Unsubscribe:
      if (size >= 2) DecodeUnsubscribe();
      break;
    default:  // a body on PINGREQ, PINGRESP, DISCONNECT or type 15 is dropped
      break;
  }
  SetKeepAlive(FKeepAlive);  // re-arm after the event
}

void TMQTTParser::DecodeConnect() {
  std::string protocol, clientID, willTopic, willMessage, userName, password;
  const TMQTTMessageType type = RxMsg;
  ReadString(FRxStream, protocol);
  uint8_t version = ReadByte(FRxStream);
  uint8_t flags = ReadByte(FRxStream);
  uint16_t keepAlive = ReadID(FRxStream);
  ReadString(FRxStream, clientID);
  if (flags & 0x04) {
    ReadString(FRxStream, willTopic);
    ReadString(FRxStream, willMessage);
    if (OnSetWill)
      OnSetWill(this, willTopic, willMessage, static_cast<TMQTTQOSType>((flags >> 3) & 0x03), (flags & 0x20) != 0);
  }
  if (flags & 0x80) ReadString(FRxStream, userName);
  if (flags & 0x40) ReadString(FRxStream, password);
  const TMQTTConnectEvent &event = type == TMQTTMessageType::Connect ? OnConnect : OnBrokerConnect;
  if (event) event(this, protocol, version, clientID, userName, password, keepAlive, (flags & 0x02) != 0);
}

void TMQTTParser::DecodePublish() {
  std::string topic;
  ReadString(FRxStream, topic);
  uint16_t id = HasID(RxQos) ? ReadID(FRxStream) : 0;
  std::string message(FRxStream.Data() + FRxStream.Position(), FRxStream.Remaining());
  if (OnPublish) OnPublish(this, id, topic, message);
}

void TMQTTParser::DecodeSubscribe() {
  uint16_t id = ReadID(FRxStream);
  TTaggedTextList topics;
  std::string topic;
  while (FRxStream.Remaining() >= 3) {
    ReadString(FRxStream, topic);
    uint8_t qos = ReadByte(FRxStream) & 0x03;
    topics.Add(topic, qos);
  }
  if (OnSubscribe) OnSubscribe(this, id, topics);
}

void TMQTTParser::DecodeSubAck() {
  uint16_t id = ReadID(FRxStream);
  std::vector<TMQTTQOSType> qoss;
  qoss.reserve(FRxStream.Remaining());
  FRxCodes.clear();
  while (!FRxStream.AtEnd()) {
    FRxCodes.push_back(ReadByte(FRxStream));
    qoss.push_back(static_cast<TMQTTQOSType>(FRxCodes.back() & 0x03));
  }
  if (OnSubAck) OnSubAck(this, id, qoss);
}

void TMQTTParser::DecodeUnsubscribe() {
  uint16_t id = ReadID(FRxStream);
  TTaggedTextList topics;
  std::string topic;
  while (FRxStream.Remaining() >= 2) {
    ReadString(FRxStream, topic);
    topics.Add(topic);
  }
  if (OnUnsubscribe) OnUnsubscribe(this, id, topics);
}
