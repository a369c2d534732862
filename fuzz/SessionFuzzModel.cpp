#include "SessionFuzzModel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "SessionFuzzWire.h"

namespace pelko::mqtt::fuzz {

namespace {

std::string Id(uint16_t anID) { return std::to_string(anID); }

bool Skipped(const char *aName) {
  static const std::string skip = [] {
    const char *env = std::getenv("PELKO_FUZZ_SKIP");
    return "," + std::string(env ? env : "") + ",";
  }();
  return skip.find("," + std::string(aName) + ",") != std::string::npos;
}

const char *StageName(TLinkStage aStage) {
  switch (aStage) {
    case TLinkStage::None: return "not open";
    case TLinkStage::Connecting: return "still connecting";
    case TLinkStage::Up: return "up";
    case TLinkStage::Dropped: return "dropped";
    case TLinkStage::Closing: return "closing";
  }
  return "?";
}

// Answers go out in the order of their arrivals: the answer to anID passes
// over the arrivals before it, and an answer to one passed over comes late.
// Returns the size of the message answered, 0 for a repeat of the session's own.
uint64_t InOrder(std::deque<TArrival> &anArrivals, std::set<uint16_t> &aSkipped, uint16_t anID, const char *aWhat) {
  const auto at = std::find_if(anArrivals.begin(), anArrivals.end(), [&](const TArrival &a) { return a.ID == anID; });
  if (at == anArrivals.end()) {
    if (aSkipped.count(anID))
      Broken("ack-order", std::string(aWhat) + " " + Id(anID) + " written after the answers to later arrivals");
    return 0;
  }
  for (auto it = anArrivals.begin(); it != at; ++it) aSkipped.insert(it->ID);
  const uint64_t size = at->Size;
  anArrivals.erase(anArrivals.begin(), at + 1);
  return size;
}

void Arrived(std::deque<TArrival> &anArrivals, std::set<uint16_t> &aSkipped, uint16_t anID, uint64_t aSize = 0) {
  anArrivals.push_back({anID, aSize});
  aSkipped.erase(anID);
}

}  // namespace

void Broken(const char *aName, const std::string &aWhat) {
  if (Skipped(aName)) return;
  std::fprintf(stderr, "fuzz invariant %s broken: %s\n", aName, aWhat.c_str());
  std::abort();
}

bool Tracing() {
  static const bool on = std::getenv("PELKO_FUZZ_TRACE") != nullptr;
  return on;
}

void Trace(const std::string &aLine) {
  if (Tracing()) std::fprintf(stderr, "  %s\n", aLine.c_str());
}

void TellLinkBacklog(TSession &aSession, size_t aBytesNotYetHandedToTheSystem) {
  aSession.SetLinkBacklog(aBytesNotYetHandedToTheSystem);
}

void TFuzzModel::LinkUpGiven(TProtocol aDecoderLevel, uint32_t aOurMaximumPacketSize) {
  FLink = TLinkStage::Up;
  FConn = TConnection{};
  ++FConnections;
  FConn.Mirror.SetProtocol(aDecoderLevel);
  FConn.Mirror.SetMaximumPacketSize(aOurMaximumPacketSize);
  FBacklog = 0;
}

// --- What the broker sent

void TFuzzModel::Mirror(std::string_view aBytes) {
  while (FConn.Mirror.Next(aBytes, FConn.Decoded)) {
    ++FConn.Mirrored;
    if (FConn.Decoded.Ok()) Mirrored(*FConn.Decoded.Packet);
  }
}

void TFuzzModel::Mirrored(const TPacket &aPacket) {
  if (const auto *c = std::get_if<TConnAck>(&aPacket)) {
    // Taken into account where the session reports it, after what came before it.
    FConn.ConnAcks.push_back({*c, FConn.Mirrored});
    return;
  }
  if (const auto *p = std::get_if<TPublish>(&aPacket)) {
    if (p->Qos == TQos::AtLeastOnce) Arrived(FConn.Qos1Arrivals, FConn.Qos1Skipped, p->PacketID);
    if (p->Qos != TQos::ExactlyOnce) return;
    Arrived(FConn.Qos2Arrivals, FConn.Qos2Skipped, p->PacketID, p->Topic.size() + p->Payload.size());
    // A CONNACK ahead of it, not yet taken, that leaves the broker without a
    // session ends the instances before it: this is then no repeat of those.
    std::optional<uint64_t> freshFrom;
    for (const auto &c : FConn.ConnAcks)
      if (c.first.ReturnCode == 0 && !c.first.SessionPresent && FConn.Level != TProtocol::V31) freshFrom = c.second;
    std::vector<TInstance> &sent = FInstances[p->PacketID];
    for (const TInstance &i : sent) {
      if (freshFrom && (i.Connection != FConnections || i.At < *freshFrom)) continue;
      if (!i.Delivered && i.Topic == p->Topic && i.Payload == p->Payload) return;  // a repeat
    }
    sent.push_back({p->Topic, p->Payload, false, FConnections, FConn.Mirrored});
    return;
  }
  if (const auto *r = std::get_if<TPubRec>(&aPacket))
    if (!ReasonCodeFailed(r->ReasonCode)) Arrived(FConn.RecArrivals, FConn.RecSkipped, r->PacketID);
  if (const auto *a = std::get_if<TSubAck>(&aPacket)) FConn.SubAcked.insert(a->PacketID);
  if (const auto *a = std::get_if<TUnsubAck>(&aPacket)) FConn.SubAcked.insert(a->PacketID);
}

// --- The actions of a step

std::optional<TPacket> TFuzzModel::Take(const TStep &aStep, const TAction &anAction) {
  switch (anAction.index()) {
    case ActionIndex<TWrite>: {
      const std::string_view bytes = aStep.Bytes(std::get<TWrite>(anAction));
      if (FLink != TLinkStage::Up)
        Broken("no-write-outside-link", "a write while the link is " + std::string(StageName(FLink)));
      if (FConn.CloseCarried) Broken("no-write-outside-link", "a write after the link was asked to close");
      if (FConn.DisconnectWritten) Broken("no-write-outside-link", "a write after DISCONNECT");
      const bool connect = !bytes.empty() && (static_cast<uint8_t>(bytes[0]) >> 4) == 1;
      if (FConn.Writes == 0 && !connect) Broken("connect-first", "the first write of the link is not CONNECT");
      if (FConn.Writes > 0 && connect) Broken("connect-first", "a second CONNECT on one link");
      TWritten w = ReadWritten(bytes, FConn.Level);
      if (!w.Packet) Broken("well-formed", w.Fault);
      ++FConn.Writes;
      FBacklog += bytes.size();
      if (!w.Packet) return std::nullopt;
      if (FConn.MaximumPacketSize && bytes.size() > FConn.MaximumPacketSize)
        Broken("max-packet-size", std::string(PacketTypeName(TypeOf(*w.Packet))) + " of " +
                                      std::to_string(bytes.size()) + " bytes over the broker's maximum of " +
                                      std::to_string(FConn.MaximumPacketSize));
      WroteOutbound(*w.Packet, w.Dup, bytes);
      if (Tracing()) Trace("wrote " + std::string(PacketTypeName(TypeOf(*w.Packet))) + (w.Dup ? " dup" : ""));
      return std::move(w.Packet);
    }
    case ActionIndex<TStartTimer>: FPending.insert(std::get<TStartTimer>(anAction).Timer); break;
    case ActionIndex<TStopTimer>: FPending.erase(std::get<TStopTimer>(anAction).Timer); break;
    case ActionIndex<TOpenLink>: FLink = TLinkStage::Connecting; break;
    case ActionIndex<TCloseLink>:
      if (FLink != TLinkStage::None) FLink = TLinkStage::Closing;
      FConn.CloseCarried = true;
      break;
    case ActionIndex<TEvent>: Heard(std::get<TEvent>(anAction)); break;
    default: break;
  }
  return std::nullopt;
}

void TFuzzModel::Heard(const TEvent &anEvent) {
  switch (anEvent.index()) {
    case EventIndex<TDeliver>: {
      const TDeliver &d = std::get<TDeliver>(anEvent);
      if (Tracing()) Trace("deliver q" + std::to_string(static_cast<int>(d.Qos)) + " id " + Id(d.ID));
      if (d.ID != 0 && d.Qos == TQos::ExactlyOnce) DeliveredQos2(d);
      break;
    }
    case EventIndex<TDelivered>: Ended(std::get<TDelivered>(anEvent).ID, true); break;
    case EventIndex<TGivenUp>: Ended(std::get<TGivenUp>(anEvent).ID, false); break;
    case EventIndex<TFailure>:
      FFailure = true;
      // No room to hold the next QoS 2 message: it stays unanswered.
      if (std::get<TFailure>(anEvent).Reason == 2 && !FConn.Qos2Arrivals.empty()) {
        FConn.Qos2Skipped.insert(FConn.Qos2Arrivals.front().ID);
        FConn.Qos2Arrivals.pop_front();
      }
      break;
    case EventIndex<TConnAckReceived>: ConnAckTaken(); break;
    default: break;
  }
}

void TFuzzModel::WroteOutbound(const TPacket &aPacket, bool aDup, std::string_view aBytes) {
  (void)aBytes;
  if (const auto *c = std::get_if<TConnect>(&aPacket)) {
    FConn.Level = static_cast<TProtocol>(c->ProtocolLevel);
    if (c->Clean) {
      // A clean start: neither side keeps anything of before.
      FInstances.clear();
    }
    return;
  }
  if (const auto *p = std::get_if<TPublish>(&aPacket)) {
    if (p->Qos == TQos::AtMostOnce) return;
    const uint16_t id = p->PacketID;
    FreeAcknowledged(id);
    auto it = FFlight.find(id);
    if (!aDup) {
      if (it != FFlight.end())
        Broken("unique-ids", "a new PUBLISH " + Id(id) + " while " + std::string(PacketTypeName(it->second.Type)) +
                                 " " + Id(id) + " is in flight");
      TFlight f;
      f.Type = TPacketType::Publish;
      f.Message = TPublish{p->Topic, p->Payload, p->Qos, p->Retain};
      f.Seq = ++FSeq;
      FFlight[id] = std::move(f);
    } else if (it == FFlight.end()) {
      Broken("one-outcome", "PUBLISH " + Id(id) + " sent again after its exchange ended");
    } else {
      const TFlight &f = it->second;
      if (f.Type != TPacketType::Publish)
        Broken("unique-ids", "PUBLISH " + Id(id) + " sent again while " + std::string(PacketTypeName(f.Type)) + " " +
                                 Id(id) + " is in flight");
      else if (f.Message.Topic != p->Topic || f.Message.Payload != p->Payload || f.Message.Qos != p->Qos ||
               f.Message.Retain != p->Retain)
        // Read at the connection's version the bytes say another message:
        // written for another version, or changed.
        Broken("well-formed", "PUBLISH " + Id(id) + " sent again reads as another message at level " +
                                  std::to_string(static_cast<int>(FConn.Level)) + " (topic \"" + p->Topic + "\", " +
                                  std::to_string(p->Payload.size()) + " bytes; first sent: \"" + f.Message.Topic +
                                  "\", " + std::to_string(f.Message.Payload.size()) + " bytes)");
      Resent(id, f);
    }
    FConn.PublishedHere.insert(id);
    if (FConn.Level == TProtocol::V5 && FConn.PublishedHere.size() > FConn.ReceiveMaximum)
      Broken("receive-maximum", std::to_string(FConn.PublishedHere.size()) +
                                    " QoS 1/2 PUBLISHes in flight on the connection, the broker's Receive Maximum is " +
                                    std::to_string(FConn.ReceiveMaximum));
    return;
  }
  const auto *s = std::get_if<TSubscribe>(&aPacket);
  const auto *u = std::get_if<TUnsubscribe>(&aPacket);
  if (s || u) {
    TFlight f;
    f.Type = s ? TPacketType::Subscribe : TPacketType::Unsubscribe;
    if (s)
      for (const TSubscription &one : s->Subscriptions) f.Filters.push_back(one.Filter);
    else
      f.Filters = u->Filters;
    const uint16_t id = s ? s->PacketID : u->PacketID;
    FreeAcknowledged(id);
    auto it = FFlight.find(id);
    if (it != FFlight.end()) {
      // The same packet again is a re-send; anything else reuses the identifier.
      if (it->second.Type != f.Type || it->second.Filters != f.Filters)
        Broken("unique-ids", std::string(PacketTypeName(f.Type)) + " " + Id(id) + " while " +
                                 std::string(PacketTypeName(it->second.Type)) + " " + Id(id) + " is in flight");
      return;
    }
    f.Seq = ++FSeq;
    FFlight[id] = std::move(f);
    return;
  }
  if (const auto *a = std::get_if<TPubAck>(&aPacket)) {
    InOrder(FConn.Qos1Arrivals, FConn.Qos1Skipped, a->PacketID, "PUBACK");
    return;
  }
  if (const auto *r = std::get_if<TPubRec>(&aPacket)) {
    InOrder(FConn.Qos2Arrivals, FConn.Qos2Skipped, r->PacketID, "PUBREC");
    return;
  }
  if (const auto *r = std::get_if<TPubRel>(&aPacket)) {
    InOrder(FConn.RecArrivals, FConn.RecSkipped, r->PacketID, "PUBREL");
    return;
  }
  if (std::holds_alternative<TDisconnect>(aPacket)) FConn.DisconnectWritten = true;
}

// A SUBACK or UNSUBACK taken earlier in the step being carried out may have
// ended the exchange under anID already (StepDone has yet to see it).
void TFuzzModel::FreeAcknowledged(uint16_t anID) {
  const auto it = FFlight.find(anID);
  if (it == FFlight.end() || it->second.Type == TPacketType::Publish || !FConn.SubAcked.count(anID)) return;
  const TOutbound *record = FSession.InFlight().Get(anID);
  // Still the old record: a re-send, judged as such.
  if (record && record->Subscription && record->Subscription->Filters.size() == it->second.Filters.size()) {
    const std::vector<TSubscription> &filters = record->Subscription->Filters;
    bool same = true;
    for (size_t i = 0; i < filters.size(); ++i) same = same && filters[i].Filter == it->second.Filters[i];
    if (same) return;
  }
  FFlight.erase(it);
  FConn.SubAcked.erase(anID);
}

void TFuzzModel::Resent(uint16_t anID, const TFlight &aFlight) {
  if (FConn.Level == TProtocol::V5) {
    if (FConn.PublishedHere.count(anID))
      Broken("no-resend-live", "PUBLISH " + Id(anID) + " sent again on the connection it was sent on");
    if (!FConn.ConnAck || !FConn.ConnAck->SessionPresent)
      Broken("no-resend-live", "PUBLISH " + Id(anID) + " sent again on a connection whose broker kept no session");
  }
  // The k-th copy on this connection of each PUBLISH goes in the order the
  // PUBLISHes were first sent: an older one still to be sent again has had
  // its k-th copy already.
  const uint32_t copy = ++FConn.Resends[anID];
  for (const auto &[id, flight] : FFlight) {
    if (flight.Type != TPacketType::Publish || flight.Seq >= aFlight.Seq) continue;
    const TOutbound *record = FSession.InFlight().Get(id);
    if (!record || !ResendsPublish(record->Stage)) continue;
    if (FConn.Resends[id] < copy)
      Broken("resend-order", "PUBLISH " + Id(anID) + " sent again (copy " + std::to_string(copy) +
                                 " on this connection) before the older PUBLISH " + Id(id) + " was");
  }
}

void TFuzzModel::Ended(uint16_t anID, bool aDelivered) {
  if (Tracing()) Trace(std::string(aDelivered ? "delivered " : "given up ") + Id(anID));
  const auto flight = FFlight.find(anID);
  const bool publish = flight != FFlight.end() && flight->second.Type == TPacketType::Publish;
  if (FOpen.erase(anID) == 0 && (publish || flight == FFlight.end() || aDelivered))
    Broken("one-outcome", std::string(aDelivered ? "delivered" : "given up") + " reported for " + Id(anID) +
                              ", which has no publish awaiting its outcome");
  if (flight != FFlight.end()) FFlight.erase(flight);
  FConn.PublishedHere.erase(anID);
}

void TFuzzModel::ConnAckTaken() {
  if (FConn.ConnAcks.empty()) return;  // one the broker's model did not see whole
  const TConnAck c = std::move(FConn.ConnAcks.front().first);
  const uint64_t at = FConn.ConnAcks.front().second;
  FConn.ConnAcks.pop_front();
  if (c.ReturnCode != 0) return;
  FConn.ConnAck = c;
  if (FConn.Level == TProtocol::V5) {
    FConn.MaximumPacketSize = c.Properties.MaximumPacketSize.value_or(0);
    FConn.ReceiveMaximum = c.Properties.ReceiveMaximum.value_or(65535);
  }
  // The broker has no session: what it sent before belongs to none.
  if (c.SessionPresent || FConn.Level == TProtocol::V31) return;
  for (auto &sent : FInstances) {
    std::vector<TInstance> &list = sent.second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const TInstance &i) { return i.Connection != FConnections || i.At < at; }),
               list.end());
  }
}

void TFuzzModel::DeliveredQos2(const TDeliver &aMessage) {
  std::vector<TInstance> &sent = FInstances[aMessage.ID];
  bool deliveredBefore = false;
  for (TInstance &i : sent) {
    if (i.Topic != aMessage.Topic || i.Payload != aMessage.Payload) continue;
    if (!i.Delivered) {
      i.Delivered = true;
      return;
    }
    deliveredBefore = true;
  }
  Broken("qos2-once", "QoS 2 message " + Id(aMessage.ID) + " on \"" + aMessage.Topic + "\" delivered " +
                          (deliveredBefore ? "a second time"
                                           : "though the broker sent no such message under that identifier in "
                                             "its current session"));
}

void TFuzzModel::StepDone() {
  // A SUBSCRIBE or UNSUBSCRIBE ends without an outcome of its own.
  for (auto it = FFlight.begin(); it != FFlight.end();) {
    const TOutbound *record = FSession.InFlight().Get(it->first);
    if (it->second.Type != TPacketType::Publish && (!record || IsPublishStage(record->Stage)))
      it = FFlight.erase(it);
    else
      ++it;
  }
  // What the session holds, counted from the messages themselves: a message
  // may be held before its PUBREC can go out, and a broker that kept no
  // session ends what was held, so the wire alone cannot tell.
  uint64_t held = 0;
  for (const auto &h : FSession.Held()) held += h.second.Topic.size() + h.second.Payload.size();
  if (held > FSession.Options().MaxHeldBytes)
    Broken("held-bytes", std::to_string(held) + " bytes of QoS 2 messages held, MaxHeldBytes is " +
                             std::to_string(FSession.Options().MaxHeldBytes));
}

void TFuzzModel::RunDone() const {
  for (const uint16_t id : FOpen) {
    const TOutbound *record = FSession.InFlight().Get(id);
    if (!record || !IsPublishStage(record->Stage))
      Broken("one-outcome", "publish " + Id(id) + " ended without an outcome");
  }
}

}  // namespace pelko::mqtt::fuzz
