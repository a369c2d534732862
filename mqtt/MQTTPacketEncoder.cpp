#include "MQTTPacketEncoder.h"

#include <algorithm>

namespace pelko::mqtt {

namespace {

bool HasPacketID(TQos aQos) { return aQos == TQos::AtLeastOnce || aQos == TQos::ExactlyOnce; }
bool Reserved(TQos aQos) { return static_cast<uint8_t>(aQos) > 2; }

// Measures a body and collects the first reason it cannot be sent, before
// anything is written.
class TBody {
public:
  void String(std::string_view aStr) {
    if (aStr.size() > MaxStringLength) Refuse(TEncodeStatus::StringTooLong);
    FSize += 2 + aStr.size();
  }
  void Topic(std::string_view aTopic) {
    if (aTopic.empty()) Refuse(TEncodeStatus::EmptyTopic);
    String(aTopic);
  }
  void Bytes(size_t aCount) { FSize += aCount; }
  void Qos(TQos aQos) {
    if (Reserved(aQos)) Refuse(TEncodeStatus::ReservedQos);
  }
  void PacketID(uint16_t anID) {
    if (anID == 0) Refuse(TEncodeStatus::ZeroPacketID);
    FSize += 2;
  }
  void Refuse(TEncodeStatus aStatus) {
    if (FStatus == TEncodeStatus::Ok) FStatus = aStatus;
  }
  TEncodeStatus Status() const {
    if (FStatus != TEncodeStatus::Ok) return FStatus;
    return FSize > MaxRemainingLength ? TEncodeStatus::PacketTooLarge : TEncodeStatus::Ok;
  }
  size_t Size() const { return FSize; }

private:
  size_t FSize = 0;
  TEncodeStatus FStatus = TEncodeStatus::Ok;
};

void PutByte(std::string &aOut, uint8_t aByte) { aOut.push_back(static_cast<char>(aByte)); }

void PutWord(std::string &aOut, uint16_t aWord) {
  PutByte(aOut, static_cast<uint8_t>(aWord >> 8));
  PutByte(aOut, static_cast<uint8_t>(aWord & 0xFF));
}

void PutString(std::string &aOut, std::string_view aStr) {
  PutWord(aOut, static_cast<uint16_t>(aStr.size()));
  aOut.append(aStr);
}

// The fixed-header byte and the remaining length, with room for the body.
// The buffer still grows geometrically when packets are appended one by one.
void PutHeader(std::string &aOut, uint8_t aFirst, size_t aLength) {
  const size_t need = aOut.size() + 5 + aLength;
  if (need > aOut.capacity()) aOut.reserve(std::max(need, 2 * aOut.capacity()));
  PutByte(aOut, aFirst);
  do {
    uint8_t b = aLength & 0x7F;
    aLength >>= 7;
    if (aLength > 0) b |= 0x80;
    PutByte(aOut, b);
  } while (aLength > 0);
}

uint8_t QosBits(TQos aQos, unsigned aShift) { return static_cast<uint8_t>(static_cast<uint8_t>(aQos) << aShift); }

TEncodeStatus PutIDPacket(uint8_t aFirst, uint16_t anID, std::string &aOut) {
  if (anID == 0) return TEncodeStatus::ZeroPacketID;
  PutHeader(aOut, aFirst, 2);
  PutWord(aOut, anID);
  return TEncodeStatus::Ok;
}

TEncodeStatus PutEmptyPacket(uint8_t aFirst, std::string &aOut) {
  PutHeader(aOut, aFirst, 0);
  return TEncodeStatus::Ok;
}

uint8_t ConnectFlags(const TConnect &aPacket) {
  uint8_t flags = aPacket.Clean ? 0x02 : 0;
  if (aPacket.Will) flags |= 0x04 | QosBits(aPacket.Will->Qos, 3) | (aPacket.Will->Retain ? 0x20 : 0);
  if (aPacket.Password) flags |= 0x40;
  if (aPacket.UserName) flags |= 0x80;
  return flags;
}

}  // namespace

std::string_view EncodeStatusText(TEncodeStatus aStatus) {
  switch (aStatus) {
    case TEncodeStatus::Ok: return "encoded";
    case TEncodeStatus::StringTooLong: return "a string is longer than 65535 bytes";
    case TEncodeStatus::PacketTooLarge: return "the packet is larger than 268435455 bytes";
    case TEncodeStatus::EmptyTopic: return "a topic or topic filter is empty";
    case TEncodeStatus::EmptyTopicList: return "no topic filter is given";
    case TEncodeStatus::ReservedQos: return "QoS 3 is reserved";
    case TEncodeStatus::ZeroPacketID: return "packet identifier 0 is not allowed";
  }
  return "unknown encoding status";
}

TEncodeStatus Encode(const TPacket &aPacket, std::string &aOut) {
  return std::visit([&aOut](const auto &p) { return Encode(p, aOut); }, aPacket);
}

TEncodeStatus Encode(const TConnect &aPacket, std::string &aOut) {
  TBody body;
  body.String(aPacket.ProtocolName);
  body.Bytes(4);  // level, flags, keep-alive
  body.String(aPacket.ClientID);
  if (aPacket.Will) {
    body.Topic(aPacket.Will->Topic);
    body.String(aPacket.Will->Message);
    body.Qos(aPacket.Will->Qos);
  }
  if (aPacket.UserName) body.String(*aPacket.UserName);
  if (aPacket.Password) body.String(*aPacket.Password);
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  // CONNECT's flag bits are 0; the broker connect keeps QoS field 1.
  PutHeader(aOut, aPacket.Broker ? 0x02 : 0x10, body.Size());
  PutString(aOut, aPacket.ProtocolName);
  PutByte(aOut, aPacket.ProtocolLevel);
  PutByte(aOut, ConnectFlags(aPacket));
  PutWord(aOut, aPacket.KeepAlive);
  PutString(aOut, aPacket.ClientID);
  if (aPacket.Will) {
    PutString(aOut, aPacket.Will->Topic);
    PutString(aOut, aPacket.Will->Message);
  }
  if (aPacket.UserName) PutString(aOut, *aPacket.UserName);
  if (aPacket.Password) PutString(aOut, *aPacket.Password);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TConnAck &aPacket, std::string &aOut) {
  PutHeader(aOut, 0x20, 2);
  PutByte(aOut, aPacket.SessionPresent ? 1 : 0);
  PutByte(aOut, aPacket.ReturnCode);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TPublish &aPacket, std::string &aOut) {
  return EncodePublish(aPacket, aPacket.Payload, aOut);
}

TEncodeStatus EncodePublish(const TPublish &aPacket, std::string_view aPayload, std::string &aOut) {
  const bool hasID = HasPacketID(aPacket.Qos);
  TBody body;
  body.Topic(aPacket.Topic);
  body.Qos(aPacket.Qos);
  if (hasID) body.PacketID(aPacket.PacketID);
  body.Bytes(aPayload.size());
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  const uint8_t first = 0x30 | (aPacket.Dup ? 0x08 : 0) | QosBits(aPacket.Qos, 1) | (aPacket.Retain ? 0x01 : 0);
  PutHeader(aOut, first, body.Size());
  PutString(aOut, aPacket.Topic);
  if (hasID) PutWord(aOut, aPacket.PacketID);
  aOut.append(aPayload);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TPubAck &aPacket, std::string &aOut) { return PutIDPacket(0x40, aPacket.PacketID, aOut); }
TEncodeStatus Encode(const TPubRec &aPacket, std::string &aOut) { return PutIDPacket(0x50, aPacket.PacketID, aOut); }
TEncodeStatus Encode(const TPubRel &aPacket, std::string &aOut) {
  return PutIDPacket(aPacket.Dup ? 0x6A : 0x62, aPacket.PacketID, aOut);
}
TEncodeStatus Encode(const TPubComp &aPacket, std::string &aOut) { return PutIDPacket(0x70, aPacket.PacketID, aOut); }
TEncodeStatus Encode(const TUnsubAck &aPacket, std::string &aOut) { return PutIDPacket(0xB0, aPacket.PacketID, aOut); }

TEncodeStatus Encode(const TSubscribe &aPacket, std::string &aOut) {
  TBody body;
  body.PacketID(aPacket.PacketID);
  if (aPacket.Subscriptions.empty()) body.Refuse(TEncodeStatus::EmptyTopicList);
  for (const TSubscription &s : aPacket.Subscriptions) {
    body.Topic(s.Filter);
    body.Qos(s.Qos);
    body.Bytes(1);
  }
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, aPacket.Dup ? 0x8A : 0x82, body.Size());
  PutWord(aOut, aPacket.PacketID);
  for (const TSubscription &s : aPacket.Subscriptions) {
    PutString(aOut, s.Filter);
    PutByte(aOut, static_cast<uint8_t>(s.Qos));
  }
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TSubAck &aPacket, std::string &aOut) {
  TBody body;
  body.PacketID(aPacket.PacketID);
  body.Bytes(aPacket.ReturnCodes.size());
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, 0x90, body.Size());
  PutWord(aOut, aPacket.PacketID);
  for (uint8_t code : aPacket.ReturnCodes) PutByte(aOut, code);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TUnsubscribe &aPacket, std::string &aOut) {
  TBody body;
  body.PacketID(aPacket.PacketID);
  if (aPacket.Filters.empty()) body.Refuse(TEncodeStatus::EmptyTopicList);
  for (const std::string &f : aPacket.Filters) body.Topic(f);
  if (body.Status() != TEncodeStatus::Ok) return body.Status();

  PutHeader(aOut, aPacket.Dup ? 0xAA : 0xA2, body.Size());
  PutWord(aOut, aPacket.PacketID);
  for (const std::string &f : aPacket.Filters) PutString(aOut, f);
  return TEncodeStatus::Ok;
}

TEncodeStatus Encode(const TPingReq &, std::string &aOut) { return PutEmptyPacket(0xC0, aOut); }
TEncodeStatus Encode(const TPingResp &, std::string &aOut) { return PutEmptyPacket(0xD0, aOut); }
TEncodeStatus Encode(const TDisconnect &, std::string &aOut) { return PutEmptyPacket(0xE0, aOut); }

}  // namespace pelko::mqtt
