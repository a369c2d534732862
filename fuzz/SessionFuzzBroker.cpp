#include "SessionFuzzBroker.h"

#include <type_traits>

#include "MQTTPacketEncoder.h"
#include "MQTTReasonCodes.h"
#include "SessionFuzzModel.h"

namespace pelko::mqtt::fuzz {

namespace {

const char *const Topics[] = {"a", "a/b", "t", "x/y/z", "\xC3\xBC/\xC3\xA4", "$SYS/load"};
// At 5 a broker may send what no topic name may be.
const char *const BadTopics[] = {"", "a/+", "#", "\xC0\xAF"};

std::string Payload(FuzzedDataProvider &anIn) {
  const size_t size =
      anIn.ConsumeBool() ? anIn.ConsumeIntegralInRange<size_t>(0, 8) : anIn.ConsumeIntegralInRange<size_t>(0, 600);
  return std::string(size, static_cast<char>('a' + size % 26));
}

}  // namespace

void TFuzzBroker::LinkUp() {
  FConnectRead = false;
  FConnAckSent = false;
  FOwed.clear();
}

void TFuzzBroker::LinkDown() {
  const bool ends = FClean || (FLevel == TProtocol::V5 && FSessionExpiry == 0);
  if (FConnectRead && ends) {
    FSessionExists = false;
    FSent.clear();
  }
  FConnectRead = false;
  FConnAckSent = false;
  FOwed.clear();
}

void TFuzzBroker::Heard(const TPacket &aPacket) {
  if (const auto *c = std::get_if<TConnect>(&aPacket)) {
    FConnectRead = true;
    FLevel = static_cast<TProtocol>(c->ProtocolLevel);
    FClean = c->Clean;
    FSessionExpiry = c->Properties.SessionExpiryInterval.value_or(0);
    FClientMaximum = c->Properties.MaximumPacketSize.value_or(0);
  } else if (const auto *p = std::get_if<TPublish>(&aPacket)) {
    if (p->Qos == TQos::AtLeastOnce) FOwed.push_back({TPacketType::PubAck, p->PacketID, 0});
    if (p->Qos == TQos::ExactlyOnce) FOwed.push_back({TPacketType::PubRec, p->PacketID, 0});
  } else if (const auto *r = std::get_if<TPubRel>(&aPacket)) {
    FOwed.push_back({TPacketType::PubComp, r->PacketID, 0});
  } else if (const auto *s = std::get_if<TSubscribe>(&aPacket)) {
    FOwed.push_back({TPacketType::SubAck, s->PacketID, s->Subscriptions.size()});
  } else if (const auto *u = std::get_if<TUnsubscribe>(&aPacket)) {
    FOwed.push_back({TPacketType::UnsubAck, u->PacketID, u->Filters.size()});
  } else if (std::holds_alternative<TPingReq>(aPacket)) {
    FOwed.push_back({TPacketType::PingResp, 0, 0});
  } else if (const auto *a = std::get_if<TPubAck>(&aPacket)) {
    auto it = FSent.find(a->PacketID);
    if (it != FSent.end() && it->second.Stage == TStage::AwaitingPubAck) FSent.erase(it);
  } else if (const auto *r = std::get_if<TPubRec>(&aPacket)) {
    auto it = FSent.find(r->PacketID);
    if (it != FSent.end() && it->second.Stage == TStage::AwaitingPubRec) {
      if (ReasonCodeFailed(r->ReasonCode))
        FSent.erase(it);
      else
        it->second.Stage = TStage::AwaitingPubComp;
    }
  } else if (const auto *c = std::get_if<TPubComp>(&aPacket)) {
    auto it = FSent.find(c->PacketID);
    if (it != FSent.end() && it->second.Stage == TStage::AwaitingPubComp) FSent.erase(it);
  }
}

void TFuzzBroker::Append(const TPacket &aPacket, std::string &aOut) const {
  // A broker keeps to the client's maximum packet size.
  const TEncodeStatus status = Encode(aPacket, aOut, FLevel, FClientMaximum);
  if (!Tracing()) return;
  std::string line = "broker: " + std::string(PacketTypeName(TypeOf(aPacket), FLevel));
  std::visit(
      [&](const auto &p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, TConnAck>)
          line += " code " + std::to_string(p.ReturnCode) + " session present " + std::to_string(p.SessionPresent);
        else if constexpr (std::is_same_v<T, TPublish>)
          line += " q" + std::to_string(static_cast<int>(p.Qos)) + " id " + std::to_string(p.PacketID) + " \"" +
                  p.Topic + "\" " + std::to_string(p.Payload.size()) + " bytes" + (p.Dup ? " dup" : "");
        else if constexpr (std::is_same_v<T, TPubAck> || std::is_same_v<T, TPubRec> || std::is_same_v<T, TPubRel> ||
                           std::is_same_v<T, TPubComp> || std::is_same_v<T, TSubAck> || std::is_same_v<T, TUnsubAck>)
          line += " " + std::to_string(p.PacketID);
      },
      aPacket);
  if (status != TEncodeStatus::Ok) line += " (not sent: over the client's maximum)";
  Trace(line);
}

void TFuzzBroker::Damage(FuzzedDataProvider &anIn, std::string &aOut, size_t aFrom) const {
  if (aOut.size() <= aFrom || anIn.ConsumeIntegralInRange<int>(0, 15) != 0) return;
  const size_t at = anIn.ConsumeIntegralInRange<size_t>(aFrom, aOut.size() - 1);
  if (anIn.ConsumeBool()) {
    aOut[at] = static_cast<char>(aOut[at] ^ anIn.ConsumeIntegral<uint8_t>());
    Trace("broker: byte " + std::to_string(at - aFrom) + " of that packet flipped");
  } else {
    aOut.resize(at);  // cut short: the next packet's bytes follow
    Trace("broker: that packet cut to " + std::to_string(at - aFrom) + " bytes");
  }
}

uint8_t TFuzzBroker::AckCode(FuzzedDataProvider &anIn) const {
  if (FLevel != TProtocol::V5 || anIn.ConsumeIntegralInRange<int>(0, 5) != 0) return 0;
  static const uint8_t codes[] = {0x10, 0x80, 0x87, 0x91, 0x97};
  return codes[anIn.ConsumeIntegralInRange<size_t>(0, sizeof codes - 1)];
}

void TFuzzBroker::ConnAck(FuzzedDataProvider &anIn, std::string &aOut) {
  TConnAck c;
  if (anIn.ConsumeIntegralInRange<int>(0, 11) == 0)
    c.ReturnCode = FLevel == TProtocol::V5 ? 0x87 : static_cast<uint8_t>(anIn.ConsumeIntegralInRange<int>(1, 5));
  const bool kept = FSessionExists && !FClean && anIn.ConsumeIntegralInRange<int>(0, 3) != 0;
  if (c.ReturnCode == 0) {
    if (!kept) FSent.clear();  // restarted, or never had one: identifiers start afresh
    FSessionExists = true;
    FConnAckSent = true;
  }
  // 3.1 has no flag; a faulty broker claims a session for a clean client.
  c.SessionPresent = FLevel != TProtocol::V31 && c.ReturnCode == 0 &&
                     (kept || (FClean && anIn.ConsumeIntegralInRange<int>(0, 15) == 0));
  if (FLevel == TProtocol::V5 && c.ReturnCode == 0) {
    TProperties &p = c.Properties;
    if (anIn.ConsumeBool()) p.ReceiveMaximum = anIn.ConsumeIntegralInRange<uint16_t>(1, 3);
    if (anIn.ConsumeBool())
      p.MaximumPacketSize = anIn.ConsumeBool() ? anIn.ConsumeIntegralInRange<uint32_t>(2, 12)
                                               : anIn.ConsumeIntegralInRange<uint32_t>(20, 400);
    if (anIn.ConsumeIntegralInRange<int>(0, 3) == 0) p.ServerKeepAlive = anIn.ConsumeIntegralInRange<uint16_t>(0, 3);
    if (anIn.ConsumeIntegralInRange<int>(0, 3) == 0) p.MaximumQos = anIn.ConsumeIntegralInRange<uint8_t>(0, 1);
    if (anIn.ConsumeIntegralInRange<int>(0, 3) == 0) p.RetainAvailable = false;
    if (anIn.ConsumeIntegralInRange<int>(0, 7) == 0) p.AssignedClientIdentifier = "fz-assigned";
  }
  Append(c, aOut);
}

void TFuzzBroker::Answer(FuzzedDataProvider &anIn, size_t anIndex, std::string &aOut) {
  const TOwed owed = FOwed[anIndex];
  FOwed.erase(FOwed.begin() + static_cast<std::ptrdiff_t>(anIndex));
  switch (owed.Answer) {
    case TPacketType::PubAck: Append(TPubAck{owed.ID, AckCode(anIn), {}}, aOut); break;
    case TPacketType::PubRec: {
      const uint8_t code = AckCode(anIn);
      Append(TPubRec{owed.ID, code, {}}, aOut);
      break;
    }
    case TPacketType::PubComp: Append(TPubComp{owed.ID, 0, {}}, aOut); break;
    case TPacketType::SubAck: {
      TSubAck a{owed.ID, {}, {}};
      for (size_t i = 0; i < owed.Filters; ++i) {
        uint8_t code = anIn.ConsumeIntegralInRange<uint8_t>(0, 2);
        if (FLevel != TProtocol::V31 && anIn.ConsumeIntegralInRange<int>(0, 5) == 0)
          code = FLevel == TProtocol::V5 ? 0x87 : SubAckFailure;
        a.ReturnCodes.push_back(code);
      }
      Append(a, aOut);
      break;
    }
    case TPacketType::UnsubAck: {
      TUnsubAck a{owed.ID, {}, {}};
      if (FLevel == TProtocol::V5)
        for (size_t i = 0; i < owed.Filters; ++i) a.ReasonCodes.push_back(anIn.ConsumeBool() ? 0x00 : 0x11);
      Append(a, aOut);
      break;
    }
    case TPacketType::PingResp: Append(TPingResp{}, aOut); break;
    default: break;
  }
}

void TFuzzBroker::NewPublish(FuzzedDataProvider &anIn, std::string &aOut) {
  TPublish p;
  p.Qos = static_cast<TQos>(anIn.ConsumeIntegralInRange<int>(0, 2));
  p.Retain = anIn.ConsumeIntegralInRange<int>(0, 3) == 0;
  p.Topic = FLevel == TProtocol::V5 && anIn.ConsumeIntegralInRange<int>(0, 15) == 0
                ? BadTopics[anIn.ConsumeIntegralInRange<size_t>(0, std::size(BadTopics) - 1)]
                : Topics[anIn.ConsumeIntegralInRange<size_t>(0, std::size(Topics) - 1)];
  p.Payload = Payload(anIn);
  if (FLevel == TProtocol::V5 && anIn.ConsumeBool()) {
    if (anIn.ConsumeBool()) p.Properties.MessageExpiryInterval = anIn.ConsumeIntegral<uint32_t>();
    if (anIn.ConsumeBool()) p.Properties.ContentType = "text/plain";
    if (anIn.ConsumeBool()) p.Properties.UserProperties.push_back({"k", "v"});
    if (anIn.ConsumeBool()) p.Properties.SubscriptionIdentifiers.push_back(anIn.ConsumeIntegralInRange<uint32_t>(1, 9));
    if (anIn.ConsumeIntegralInRange<int>(0, 15) == 0) p.Properties.TopicAlias = 1;
  }
  if (p.Qos != TQos::AtMostOnce) {
    // The lowest identifier free in the broker's session: after a restart 1 again.
    uint16_t id = 1;
    while (FSent.count(id)) ++id;
    p.PacketID = id;
    FSent[id] = TSent{p.Qos == TQos::AtLeastOnce ? TStage::AwaitingPubAck : TStage::AwaitingPubRec, p};
  }
  Append(p, aOut);
}

TFuzzBroker::TSent *TFuzzBroker::Pick(FuzzedDataProvider &anIn, bool aReleasing) {
  std::vector<TSent *> candidates;
  for (auto &s : FSent)
    if ((s.second.Stage == TStage::AwaitingPubComp) == aReleasing) candidates.push_back(&s.second);
  if (candidates.empty()) return nullptr;
  return candidates[anIn.ConsumeIntegralInRange<size_t>(0, candidates.size() - 1)];
}

void TFuzzBroker::Advance(FuzzedDataProvider &anIn, std::string &aOut) {
  if (ConnAckDue())
    ConnAck(anIn, aOut);
  else if (!FOwed.empty())
    Answer(anIn, 0, aOut);
  else if (TSent *s = Pick(anIn, true))
    Append(TPubRel{s->Message.PacketID, false, 0, {}}, aOut);
}

void TFuzzBroker::Turn(FuzzedDataProvider &anIn, std::string &aOut) {
  const int count = anIn.ConsumeIntegralInRange<int>(1, 3);
  for (int n = 0; n < count; ++n) {
    const size_t from = aOut.size();
    switch (anIn.ConsumeIntegralInRange<int>(0, 13)) {
      case 0:
      case 1:
        if (!FOwed.empty()) Answer(anIn, anIn.ConsumeIntegralInRange<size_t>(0, FOwed.size() - 1), aOut);
        break;
      case 2: ConnAck(anIn, aOut); break;
      case 3:
      case 4:
      case 5: NewPublish(anIn, aOut); break;
      case 6:
        if (TSent *s = Pick(anIn, true)) Append(TPubRel{s->Message.PacketID, false, 0, {}}, aOut);
        break;
      case 7:
        if (TSent *s = Pick(anIn, false)) {
          TPublish again = s->Message;
          again.Dup = true;
          Append(again, aOut);
        }
        break;
      case 8: Append(TPingResp{}, aOut); break;
      case 9:
        if (FLevel == TProtocol::V5) {
          static const uint8_t codes[] = {0x00, 0x8B, 0x8E, 0x98};
          Append(TDisconnect{codes[anIn.ConsumeIntegralInRange<size_t>(0, 3)], {}}, aOut);
        }
        break;
      case 10:
        if (FLevel == TProtocol::V5) Append(TAuth{0x18, {}}, aOut);
        break;
      case 11: {
        // An answer under an identifier of the fuzzer's choosing.
        const uint16_t id = anIn.ConsumeIntegralInRange<uint16_t>(1, 5);
        switch (anIn.ConsumeIntegralInRange<int>(0, 4)) {
          case 0: Append(TPubAck{id, 0, {}}, aOut); break;
          case 1: Append(TPubRec{id, 0, {}}, aOut); break;
          case 2: Append(TPubComp{id, 0, {}}, aOut); break;
          case 3: Append(TPubRel{id, false, 0, {}}, aOut); break;
          default: Append(TSubAck{id, {1}, {}}, aOut); break;
        }
        break;
      }
      case 12:
        aOut += anIn.ConsumeBytesAsString(anIn.ConsumeIntegralInRange<size_t>(1, 6));
        Trace("broker: " + std::to_string(aOut.size() - from) + " random bytes");
        break;
      default: Advance(anIn, aOut); break;
    }
    Damage(anIn, aOut, from);
  }
}

}  // namespace pelko::mqtt::fuzz
