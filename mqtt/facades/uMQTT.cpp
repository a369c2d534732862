#include "uMQTT.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "MQTTPacketEncoder.h"

using namespace pelko::mqtt;

namespace {

template <class TEnum>
uint8_t Bits(TEnum aValue) {
  return static_cast<uint8_t>(aValue);
}

void WriteID(TByteStream &aStream, uint16_t anID) {
  WriteByte(aStream, static_cast<uint8_t>(anID >> 8));
  WriteByte(aStream, static_cast<uint8_t>(anID & 0xFF));
}

uint16_t ReadID(TByteStream &aStream) {
  uint16_t hi = ReadByte(aStream);
  return static_cast<uint16_t>((hi << 8) | ReadByte(aStream));
}

const std::string NoText;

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

bool ReadTopicList(std::string_view aPacket, TTaggedTextList &aTopics) {
  aTopics.Clear();
  const TMQTTMessageType type = PacketType(aPacket);
  if (type != TMQTTMessageType::Subscribe && type != TMQTTMessageType::Unsubscribe) return false;
  size_t at = 1;  // past the remaining length
  while (at < aPacket.size() && at <= 4 && (static_cast<uint8_t>(aPacket[at]) & 0x80)) ++at;
  TDecoded decoded;
  DecodeBody(static_cast<uint8_t>(aPacket[0]), aPacket.substr(std::min(at + 1, aPacket.size())), decoded);
  if (!decoded.Ok()) return true;
  if (const auto *s = std::get_if<TSubscribe>(&*decoded.Packet))
    for (const TSubscription &t : s->Subscriptions) aTopics.Add(t.Filter, Bits(t.Qos));
  if (const auto *u = std::get_if<TUnsubscribe>(&*decoded.Packet))
    for (const std::string &f : u->Filters) aTopics.Add(f);
  return true;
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

// --- Encoder: each Send... fills in a packet value and encodes it.

// FTxSpare holds the packet encoded with aStatus; a refused one leaves the
// transmit buffer as it was.
bool TMQTTParser::Emit(TEncodeStatus aStatus, uint16_t anID) {
  if (aStatus != TEncodeStatus::Ok) return false;
  FTxStream.Swap(FTxSpare);
  if (OnSend) OnSend(this, anID, 0, FTxStream);
  return true;
}

template <class TValue>
bool TMQTTParser::Send(const TValue &aPacket, uint16_t anID) {
  FTxSpare.clear();
  return Emit(Encode(aPacket, FTxSpare), anID);
}

bool TMQTTParser::SendConnect(const std::string &aClientID, const std::string &aUsername, const std::string &aPassword,
                              uint16_t aKeepAlive, bool aClean) {
  return SendConnectPacket(false, aClientID, aUsername, aPassword, aKeepAlive, aClean);
}

bool TMQTTParser::SendBrokerConnect(const std::string &aClientID, const std::string &aUsername,
                                    const std::string &aPassword, uint16_t aKeepAlive, bool aClean) {
  return SendConnectPacket(true, aClientID, aUsername, aPassword, aKeepAlive, aClean);
}

bool TMQTTParser::SendConnectPacket(bool aBroker, const std::string &aClientID, const std::string &aUsername,
                                    const std::string &aPassword, uint16_t aKeepAlive, bool aClean) {
  TConnect c;
  pelko::mqtt::SetProtocol(c, FProtocol);
  c.ClientID = aClientID;
  if (FWillFlag) c.Will = TWill{WillTopic, WillMessage, static_cast<TMQTTQOSType>(Bits(WillQos) & 0x03), WillRetain};
  if (!aUsername.empty()) c.UserName = aUsername;
  if (!aPassword.empty()) c.Password = aPassword;
  c.KeepAlive = aKeepAlive;
  c.Clean = aClean;
  c.Broker = aBroker;
  FTxSpare.clear();
  const TEncodeStatus status = Encode(c, FTxSpare);
  if (status == TEncodeStatus::Ok) SetKeepAlive(aKeepAlive);
  return Emit(status, 0);
}

bool TMQTTParser::SendConnAck(uint8_t aCode) { return Send(TConnAck{false, aCode}, 0); }

bool TMQTTParser::SendPublish(uint16_t anID, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQOS,
                              bool aDup, bool aRetain) {
  // The topic goes into a kept value, whose buffer serves again; the payload
  // is encoded from where it lies.
  FTxPublish.Topic = aTopic;
  FTxPublish.Qos = static_cast<TMQTTQOSType>(Bits(aQOS) & 0x03);
  FTxPublish.Retain = aRetain;
  FTxPublish.Dup = aDup;
  FTxPublish.PacketID = anID;
  FTxSpare.clear();
  return Emit(EncodePublish(FTxPublish, aMessage, FTxSpare), anID);
}

bool TMQTTParser::SendPubAck(uint16_t anID) { return Send(TPubAck{anID}, anID); }
bool TMQTTParser::SendPubRec(uint16_t anID) { return Send(TPubRec{anID}, anID); }
bool TMQTTParser::SendPubRel(uint16_t anID, bool aDup) { return Send(TPubRel{anID, aDup}, anID); }
bool TMQTTParser::SendPubComp(uint16_t anID) { return Send(TPubComp{anID}, anID); }
bool TMQTTParser::SendUnsubAck(uint16_t anID) { return Send(TUnsubAck{anID}, anID); }
bool TMQTTParser::SendPing() { return Send(TPingReq{}, 0); }
bool TMQTTParser::SendPingResp() { return Send(TPingResp{}, 0); }
bool TMQTTParser::SendDisconnect() { return Send(TDisconnect{}, 0); }

bool TMQTTParser::SendSubscribe(uint16_t anID, const std::string &aTopic, TMQTTQOSType aQOS) {
  return Send(TSubscribe{anID, {{aTopic, aQOS}}, false}, anID);
}

bool TMQTTParser::SendSubscribe(uint16_t anID, const TTaggedTextList &Topics) {
  TSubscribe s{anID, {}, false};
  s.Subscriptions.reserve(static_cast<size_t>(Topics.Count()));
  for (const TTaggedText &t : Topics) s.Subscriptions.push_back({t.Text, static_cast<TMQTTQOSType>(t.Tag & 0x03)});
  return Send(s, anID);
}

bool TMQTTParser::SendUnsubscribe(uint16_t anID, const std::string &aTopic) {
  return Send(TUnsubscribe{anID, {aTopic}, false}, anID);
}

bool TMQTTParser::SendUnsubscribe(uint16_t anID, const TTaggedTextList &Topics) {
  if (Topics.Empty() && anID != 0) {
    // The client's Unsubscribe sends an empty list as it always has (A2 02 and
    // the identifier); the value encoder refuses it.
    FTxSpare.assign({'\xA2', '\x02', static_cast<char>(anID >> 8), static_cast<char>(anID & 0xFF)});
    return Emit(TEncodeStatus::Ok, anID);
  }
  TUnsubscribe u{anID, {}, false};
  u.Filters.reserve(static_cast<size_t>(Topics.Count()));
  for (const TTaggedText &t : Topics) u.Filters.push_back(t.Text);
  return Send(u, anID);
}

bool TMQTTParser::SendSubAck(uint16_t anID, const std::vector<TMQTTQOSType> &Qoss) {
  TSubAck s{anID, {}};
  s.ReturnCodes.reserve(Qoss.size());
  for (TMQTTQOSType q : Qoss) s.ReturnCodes.push_back(Bits(q));
  return Send(s, anID);
}
// --- Receive parser: the packet decoder's values become events.

// Raises the parser events of one decoded packet value.
struct TMQTTParser::TEvents {
  TMQTTParser &P;

  void operator()(const TConnect &c) const {
    if (c.Will && P.OnSetWill) P.OnSetWill(&P, c.Will->Topic, c.Will->Message, c.Will->Qos, c.Will->Retain);
    const TMQTTConnectEvent &event = c.Broker ? P.OnBrokerConnect : P.OnConnect;
    if (event)
      event(&P, c.ProtocolName, c.ProtocolLevel, c.ClientID, c.UserName ? *c.UserName : NoText,
            c.Password ? *c.Password : NoText, c.KeepAlive, c.Clean);
  }
  void operator()(const TConnAck &c) const {
    P.RxSessionPresent = c.SessionPresent;
    if (P.OnConnAck) P.OnConnAck(&P, c.ReturnCode);
  }
  void operator()(const TPublish &p) const {
    if (P.OnPublish) P.OnPublish(&P, p.PacketID, p.Topic, p.Payload);
  }
  void operator()(const TPubAck &p) const { Raise(P.OnPubAck, p.PacketID); }
  void operator()(const TPubRec &p) const { Raise(P.OnPubRec, p.PacketID); }
  void operator()(const TPubRel &p) const { Raise(P.OnPubRel, p.PacketID); }
  void operator()(const TPubComp &p) const { Raise(P.OnPubComp, p.PacketID); }
  void operator()(const TUnsubAck &p) const { Raise(P.OnUnsubAck, p.PacketID); }
  void operator()(const TSubscribe &s) const {
    if (!P.OnSubscribe) return;
    TTaggedTextList topics;
    for (const TSubscription &t : s.Subscriptions) topics.Add(t.Filter, static_cast<uint8_t>(t.Qos));
    P.OnSubscribe(&P, s.PacketID, topics);
  }
  void operator()(TSubAck &s) const {
    P.FRxCodes.swap(s.ReturnCodes);
    std::vector<TMQTTQOSType> qoss;
    qoss.reserve(P.FRxCodes.size());
    for (uint8_t code : P.FRxCodes) qoss.push_back(static_cast<TMQTTQOSType>(code & 0x03));
    if (P.OnSubAck) P.OnSubAck(&P, s.PacketID, qoss);
  }
  void operator()(const TUnsubscribe &u) const {
    if (!P.OnUnsubscribe) return;
    TTaggedTextList topics;
    for (const std::string &f : u.Filters) topics.Add(f);
    P.OnUnsubscribe(&P, u.PacketID, topics);
  }
  void operator()(const TPingReq &) const { Raise(P.OnPing); }
  void operator()(const TPingResp &) const { Raise(P.OnPingResp); }
  void operator()(const TDisconnect &) const { Raise(P.OnDisconnect); }
  // AUTH exists at level 5 only, which this parser's events do not speak.
  void operator()(const TAuth &) const {}

  void Raise(const TMQTTIDEvent &anEvent, uint16_t anID) const {
    if (anEvent) anEvent(&P, anID);
  }
  void Raise(const TMQTTNotifyEvent &anEvent) const {
    if (anEvent) anEvent(&P);
  }
};

void TMQTTParser::Reset() {
  FDecoder.Reset();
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
  ParseBytes(bytes);
}

void TMQTTParser::Parse(std::string_view aStr) { ParseBytes(aStr); }

// The decoder takes each fixed-header byte alone, so that OnHeader comes as
// soon as it has arrived, and then the rest of the packet in one step.
void TMQTTParser::ParseBytes(std::string_view aInput) {
  TDecoded decoded;  // one per call: a handler may parse again
  while (!aInput.empty()) {
    if (FDecoder.Stage() == TMQTTRxState::Header) {
      std::string_view header = aInput.substr(0, 1);
      FDecoder.Next(header, decoded);  // completes no packet
      aInput.remove_prefix(1);
      HeaderReceived(FDecoder.Header());
      continue;
    }
    const bool collecting = FDecoder.Stage() == TMQTTRxState::Body;
    if (!FDecoder.Next(aInput, decoded)) {
      if (!collecting && FDecoder.Stage() == TMQTTRxState::Body) SetKeepAlive(FKeepAlive);  // length complete
      return;
    }
    Dispatch(decoded);
  }
}

void TMQTTParser::HeaderReceived(uint8_t aByte) {
  RxMsg = static_cast<TMQTTMessageType>(aByte >> 4);
  RxDup = (aByte & 0x08) != 0;
  RxQos = static_cast<TMQTTQOSType>((aByte >> 1) & 0x03);
  RxRetain = (aByte & 0x01) != 0;
  if (OnHeader) OnHeader(this, RxMsg, RxDup, RxQos, RxRetain);
}

void TMQTTParser::Dispatch(TDecoded &aDecoded) {
  if (FramingLost(aDecoded.Malformed)) {
    if (OnMalformed) OnMalformed(this);
    return;
  }
  SetKeepAlive(FKeepAlive);  // re-arm: the length is complete
  // A body that breaks its packet's size rule raises nothing.
  if (aDecoded.Ok()) std::visit(TEvents{*this}, *aDecoded.Packet);
  SetKeepAlive(FKeepAlive);  // and again after the event
}
