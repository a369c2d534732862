/*
 * Drives one MQTT client connection as a state machine that opens no socket and runs no timer
 * itself. Each operation, link event or timer event runs inside Collect and comes back as a TStep
 * of ordered actions and the bytes they refer to, which the caller carries out. The state goes
 * from Down over Connecting and AwaitingConnAck to Online, and over Closing back to Down, where
 * HandleDown reports the outcome and plans the next attempt. Packets that await an acknowledgement
 * stay in FInFlight until it comes, and incoming QoS 2 messages stay in FHeld until their PUBREL.
 * The subscription list outlives connections, so that GoOnline can ask for its entries again.
 */
#include "MQTTSession.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "MQTTNames.h"
#include "MQTTPacketEncoder.h"
#include "MQTTTopics.h"

namespace pelko::mqtt {

namespace {

// The same wait follows each lost link or failed attempt while the session is enabled; it does not
// grow with repeated failures.
constexpr uint32_t ReconnectDelayMs = 6000;
constexpr uint32_t RetryTickMs = 100;
// Step buffers larger than these are not kept for later steps.
constexpr size_t KeptActions = 4096;
// A read of many small packets, or a scan with many records due, goes on
// over steps of about this many actions, so a step's buffers stay small and
// are used again.
constexpr size_t StepActions = 256;
// Also caps what a retry scan reserves for its resends beforehand, so a large backlog does not by
// itself make the buffer too big to keep.
constexpr size_t KeptWireBytes = 64 * 1024;

std::string Dec(uint32_t aValue) { return std::to_string(aValue); }

// Seconds as text, with one decimal for half seconds.
std::string HalfSeconds(uint32_t aHalves) { return Dec(aHalves / 2) + (aHalves % 2 ? ".5" : ""); }

std::string Name(TPacketType aType) { return std::string(PacketTypeName(aType)); }

// A packet's properties as its outcomes share them: null when there are none.
std::shared_ptr<const TProperties> Shared(const TProperties *aProperties) {
  // Absent and empty properties both become null, so a receiver of an outcome has one test to make
  // and no empty object is allocated.
  if (!aProperties || aProperties->Empty()) return nullptr;
  return std::make_shared<const TProperties>(*aProperties);
}

// The broker's reason as reported: its code's name, its reason string and
// the other properties of its packet.
TReason ReasonOf(uint8_t aCode, TPacketType aPacket, std::shared_ptr<const TProperties> aProperties) {
  // aProperties is moved into the reason here, so the reason string below has to be read through
  // reason.Properties and no longer through the parameter.
  TReason reason{aCode, aPacket, {}, std::move(aProperties)};
  if (reason.Properties && reason.Properties->ReasonString) reason.String = *reason.Properties->ReasonString;
  return reason;
}
// Copies the packet's properties. Where one packet yields many outcomes, as a SUBACK does, the
// overload above is called with a pointer made once, so that all of them share a single copy.
TReason ReasonOf(uint8_t aCode, TPacketType aPacket, const TProperties *aProperties) {
  return ReasonOf(aCode, aPacket, Shared(aProperties));
}

// "Not authorized" or "Not authorized (reason string)".
std::string Described(const TReason &aReason) {
  // A code without a name for its packet type still gives a usable text: code 200 without a name
  // and with the string "busy" reads "reason code 200 (busy)".
  std::string text = aReason.Name();
  if (text.empty()) text = "reason code " + Dec(aReason.Code);
  if (!aReason.String.empty()) text += " (" + aReason.String + ")";
  return text;
}

// The packet in aBytes, encoded at aFrom, encoded at aTo instead (appended
// to aOut); false when it cannot be.
bool Reencode(std::string_view aBytes, TProtocol aFrom, TProtocol aTo, std::string &aOut) {
  // The decoder knows two dialects only, and MQTT 3.1 bytes are read as 3.1.1. The bytes must hold
  // exactly one whole packet: an incomplete one, a malformed one or any byte left over makes the
  // result false.
  TPacketDecoder decoder(aFrom == TProtocol::V5 ? TProtocol::V5 : TProtocol::V311);
  TDecoded decoded;
  if (!decoder.Next(aBytes, decoded) || !decoded.Ok() || !aBytes.empty()) return false;
  return Encode(*decoded.Packet, aOut, aTo) == TEncodeStatus::Ok;
}

// A shared subscription at MQTT 5: "$share/NAME/FILTER" with a name of one
// level free of wildcards and a filter. Not one: nullopt.
std::optional<bool> SharedWellFormed(const std::string &aFilter) {
  // Three results: nullopt for an ordinary filter, false for a malformed shared one, true for a
  // good one. "$share/g/+/x" is good, since its slash is at 8 and its first wildcard at 9.
  // "$share/g+/x" is not: the wildcard at 8 comes before the slash at 9, so it lies in the name.
  static constexpr std::string_view Prefix = "$share/";
  if (aFilter.compare(0, Prefix.size(), Prefix) != 0) return std::nullopt;
  const size_t slash = aFilter.find('/', Prefix.size());
  if (slash == std::string::npos || slash == Prefix.size() || slash + 1 == aFilter.size()) return false;
  return aFilter.find_first_of("+#", Prefix.size()) > slash;
}

// The reason codes a DISCONNECT may carry (MQTT 5).
bool DisconnectCodeAllowed(uint8_t aCode) { return ReasonCodeDefined(aCode, TPacketType::Disconnect); }

// The two states in which the link carries MQTT packets. Closing is not among them, so once
// CloseConnection has run nothing more is written or parsed.
bool Active(TConnectionState aState) {
  return aState == TConnectionState::AwaitingConnAck || aState == TConnectionState::Online;
}

}  // namespace

// --- Operations

TStep TSession::Activate(bool anEnable) {
  return Collect([&](TStep &aStep) {
    if (anEnable == FEnabled)
      aStep.Status = TMQTTStatus::Unchanged;
    else
      Switch(anEnable);
  });
}

// Turns the session on or off. Activate calls it for the caller, and a refused CONNACK calls it
// with false, which ends the automatic reconnecting. The DISCONNECT has to be issued before
// CloseConnection, because the link no longer counts as writable in the Closing state.
void TSession::Switch(bool anEnable) {
  FEnabled = anEnable;
  ++FEpoch;
  // Identifiers left over from a scan belong to the connection that is about to end; with the list
  // empty, a scan loop that is still running stops as well.
  FScanRest.clear();
  // The down report this asks for ends no attempt of the caller's.
  FOwnClose = true;
  if (FLinkUp && FLinkAlive) {
    if (V5()) {
      uint8_t code = FOptions.DisconnectCode;
      // A code that DISCONNECT may not carry is replaced by 0 and reported, so a wrong option does
      // not keep the connection from being closed in order.
      if (!DisconnectCodeAllowed(code)) {
        Mon("DISCONNECT reason code " + Dec(code) + " is not one of DISCONNECT's: 0 sent.");
        code = 0;
      }
      TDisconnect disconnect{code, FOptions.DisconnectProperties};
      // Left out rather than lose the DISCONNECT: the reason string and user
      // properties where the broker takes no packet that large.
      std::string bytes;
      // This encoding is a trial: the bytes are thrown away and only the status counts. SendPacket
      // below sends the packet, with or without the two properties.
      if (EncodeAt(disconnect, bytes) == TEncodeStatus::OverMaximumPacketSize) {
        disconnect.Properties.ReasonString.reset();
        disconnect.Properties.UserProperties.clear();
      }
      SendPacket(disconnect);
    } else {
      SendPacket(TDisconnect{});
    }
    // Makes the later TWentOffline report this end as an orderly one. LinkUp and GoOnline clear it
    // again for a new connection.
    FGraceful = true;
  }
  // Does nothing when the link is down or closing already. If the session is enabled while an old
  // link is still closing, the Connect timer may fire too early; ConnectAttempt then only notes
  // the attempt and HandleDown makes it.
  CloseConnection();
  if (anEnable) {
    Start(TTimer::Connect, FOptions.FirstAttemptDelay);
  } else {
    Stop(TTimer::Connect);
    StopConnectionTimers();
  }
  Do(TEnableChanged{});
}

// Stops the timers that have a meaning only on a live link. Connect is left out on purpose of its
// role: it runs between connections, and HandleDown starts it after calling this.
void TSession::StopConnectionTimers() {
  Stop(TTimer::Ping);
  Stop(TTimer::Retry);
  Stop(TTimer::Watch);
  Stop(TTimer::Idle);
  Stop(TTimer::ConnAck);
}

TStep TSession::Publish(const std::string &aTopic, const std::string &aPayload, TQos aQos, bool aRetain) {
  static const TProperties none;
  return Publish(aTopic, aPayload, aQos, aRetain, none);
}

TStep TSession::Publish(const std::string &aTopic, const std::string &aPayload, TQos aQos, bool aRetain,
                        const TProperties &aProperties) {
  // The checks run from cheap and local to those that need the broker's limits, and the first
  // failure sets the status. No identifier is taken and no byte is written before they have
  // passed. QoS 0 messages get an identifier too, which the caller receives in aStep.ID.
  return Collect([&](TStep &aStep) {
    if (!CanSend()) {
      aStep.Status = NotOnline("PUBLISH", false);
      return;
    }
    if (aTopic.empty()) {
      aStep.Status = TMQTTStatus::EmptyTopic;
      return;
    }
    aStep.Status = TopicRefusal("PUBLISH", CheckPublishTopic(aTopic), "topic");
    if (aStep.Status != TMQTTStatus::Ok) return;
    if (V5()) {
      // The response topic is a topic that others will publish to, so it is held to the same rules
      // as the topic itself: no wildcards, well-formed text, not empty.
      if (aProperties.ResponseTopic) {
        aStep.Status = TopicRefusal("PUBLISH", CheckPublishTopic(*aProperties.ResponseTopic), "response topic");
        if (aStep.Status != TMQTTStatus::Ok) return;
      }
      aStep.Status = BrokerRefusal(aQos, aRetain, aProperties);
      if (aStep.Status != TMQTTStatus::Ok) return;
    }
    if (FOptions.LocalBounce) {
      // The message is handed to the caller at most once, however many filters match, because the
      // loop ends at the first hit. At MQTT 5 an entry with No Local is passed over, but a later
      // matching entry without it still delivers. The copy carries no retain flag and identifier
      // 0.
      for (const TSubscriptionEntry &entry : FSubscriptions) {
        if ((V5() && entry.NoLocal) || !TopicMatches(entry.Filter, aTopic)) continue;
        Do(TDeliver{aTopic, aPayload, aQos, false, 0,
                    V5() && !aProperties.Empty() ? std::make_shared<const TProperties>(aProperties) : nullptr});
        break;
      }
    }
    // Reserving only moves FMessageID forward. The identifier is held once a record with it is in
    // FInFlight, so a later failure has nothing to give back.
    const uint16_t id = ReserveID("PUBLISH");
    if (id == 0) {
      aStep.Status = TMQTTStatus::NoFreeID;
      return;
    }
    // The packet is built directly at the end of the step's shared buffer to avoid a copy. This
    // offset marks its start, both for the write action and for cutting it off again.
    const size_t from = FOut->Wire.size();
    // Below MQTT 5 straight from the caller's strings; at 5 with the properties.
    const TEncodeStatus encoded =
        V5() ? EncodeAt(TPublish{aTopic, aPayload, aQos, aRetain, false, id, aProperties}, FOut->Wire)
             : EncodePublish(aTopic, aPayload, aQos, aRetain, false, id, FOut->Wire);
    // A failed encoding may leave part of a packet behind. Cutting the buffer back to the start
    // offset keeps those bytes from sitting between the packets of the same step.
    if (!Built(encoded, "PUBLISH", id, aStep)) {
      FOut->Wire.resize(from);
      return;
    }
    // QoS 0 ends with the write. QoS 1 and 2 leave a record that waits for PUBACK or PUBREC and is
    // the source of any resend.
    if (aQos == TQos::AtMostOnce)
      Sent(from);
    else
      SentKept(id, from, aQos == TQos::AtLeastOnce ? TOutboundStage::AwaitingPubAck : TOutboundStage::AwaitingPubRec,
               0);
    aStep.ID = id;
  });
}

// One filter is a list of one; only an empty one is refused apart.
TStep TSession::Subscribe(const std::string &aFilter, TQos aQos) {
  if (aFilter.empty()) return Collect([](TStep &aStep) { aStep.Status = TMQTTStatus::EmptyTopic; });
  TSubscription subscription;
  subscription.Filter = aFilter;
  subscription.Qos = aQos;
  return Subscribe(std::vector<TSubscription>{std::move(subscription)}, {});
}

// Takes the list as a whole: if one filter is refused or the packet cannot be encoded, nothing is
// sent and the subscription list stays as it was. On success the entries are pending until
// RxSubAck matches them by identifier and position.
TStep TSession::Subscribe(const std::vector<TSubscription> &aFilters, const TProperties &aProperties) {
  return Collect([&](TStep &aStep) {
    if (aFilters.empty()) {
      Mon("SUBSCRIBE without topics not sent.");
      aStep.Status = TMQTTStatus::NoTopics;
      return;
    }
    if (!CanSend()) {
      // Offline with AutoSubscribe the filters go into the list only, and GoOnline asks for them
      // after the next CONNACK. The status is then Recorded instead of Offline.
      if (FOptions.AutoSubscribe)
        for (const TSubscription &s : aFilters) Record(s);
      aStep.Status = NotOnline("SUBSCRIBE", FOptions.AutoSubscribe);
      return;
    }
    for (const TSubscription &f : aFilters) {
      aStep.Status = FilterRefusal("SUBSCRIBE", f.Filter, f.NoLocal);
      if (aStep.Status != TMQTTStatus::Ok) return;
    }
    const uint16_t id = ReserveID("SUBSCRIBE");
    if (id == 0) {
      aStep.Status = TMQTTStatus::NoFreeID;
      return;
    }
    TSubscribe packet{id, aFilters, false, aProperties};
    std::string bytes;
    // Encoded into a string of its own, not into the step's buffer, so a failure can return before
    // any entry has changed and without bytes to cut off.
    if (!Built(EncodeAt(packet, bytes), "SUBSCRIBE", id, aStep)) return;
    for (size_t i = 0; i < aFilters.size(); ++i) {
      const TSubscription &f = aFilters[i];
      TSubscriptionEntry entry{f.Filter,  TSubscriptionState::Untracked, f.Qos,           0, 0,
                               f.NoLocal, f.RetainAsPublished,           f.RetainHandling};
      // An entry's position is kept in one byte, so filters beyond LastTrackedPosition stay
      // Untracked with identifier 0. RxSubAck does not update such entries with a granted QoS.
      if (i <= LastTrackedPosition) {
        entry.State = TSubscriptionState::Pending;
        entry.ID = id;
        entry.Position = static_cast<uint8_t>(i);
      }
      // A filter that is listed already is replaced, not doubled. This holds within one call too:
      // for "a" at QoS 0 followed by "a" at QoS 1, one entry remains with the second request's QoS
      // and position 1.
      const int index = IndexOf(aFilters[i].Filter);
      if (index >= 0)
        FSubscriptions[static_cast<size_t>(index)] = std::move(entry);
      else
        FSubscriptions.push_back(std::move(entry));
    }
    // The filters move into the record, because the SUBACK carries only codes in the order of the
    // request and RxSubAck needs the names to report them.
    SendKept(id, bytes, TOutboundStage::AwaitingSubAck, 0, std::move(packet.Subscriptions));
    aStep.ID = id;
  });
}

TStep TSession::Unsubscribe(const std::string &aFilter) {
  if (aFilter.empty()) return Collect([](TStep &aStep) { aStep.Status = TMQTTStatus::EmptyTopic; });
  return Unsubscribe(std::vector<std::string>{aFilter}, {});
}

// Like Subscribe, refuses the whole list before anything changes. Listed entries are taken out as
// soon as the packet is built, not when it is acknowledged, and wait in the in-flight record in
// case the broker refuses.
TStep TSession::Unsubscribe(const std::vector<std::string> &aFilters, const TProperties &aProperties) {
  return Collect([&](TStep &aStep) {
    // MQTT 3.1.1 brokers close the connection on an UNSUBSCRIBE without filters.
    if (aFilters.empty()) {
      Mon("UNSUBSCRIBE without topics not sent.");
      aStep.Status = TMQTTStatus::NoTopics;
      return;
    }
    // Offline with AutoSubscribe it is enough to drop the filters from the list: GoOnline then no
    // longer asks for them.
    if (!CanSend()) {
      if (FOptions.AutoSubscribe)
        for (const std::string &filter : aFilters) Unrecord(filter);
      aStep.Status = NotOnline("UNSUBSCRIBE", FOptions.AutoSubscribe);
      return;
    }
    for (const std::string &filter : aFilters) {
      aStep.Status = FilterRefusal("UNSUBSCRIBE", filter, false);
      if (aStep.Status != TMQTTStatus::Ok) return;
    }
    const uint16_t id = ReserveID("UNSUBSCRIBE");
    if (id == 0) {
      aStep.Status = TMQTTStatus::NoFreeID;
      return;
    }
    std::string bytes;
    if (!Built(EncodeAt(TUnsubscribe{id, aFilters, false, aProperties}, bytes), "UNSUBSCRIBE", id, aStep)) return;
    std::vector<TSubscription> named;
    std::vector<TSubscriptionEntry> removed;
    named.reserve(aFilters.size());
    for (const std::string &filter : aFilters) {
      // The QoS is only a filler. An UNSUBSCRIBE carries none, but the record keeps its filters in
      // the same type as a SUBSCRIBE does.
      named.push_back(TSubscription{filter, TQos::AtMostOnce});
      // A filter that is not in the list is still sent, since the broker may hold a subscription
      // this list does not know of; it merely has no entry to put aside.
      const int index = LastIndexOf(filter);
      if (index < 0) continue;
      removed.push_back(std::move(FSubscriptions[static_cast<size_t>(index)]));
      FSubscriptions.erase(FSubscriptions.begin() + index);
    }
    SendKept(id, bytes, TOutboundStage::AwaitingUnsubAck, 0, std::move(named));
    // SendKept leaves no record when the link is not writable, so the record is looked up again
    // and tested before the removed entries are attached to it.
    if (TOutbound *record = FInFlight.Get(id); record && record->Subscription)
      record->Subscription->Unsubscribed = std::move(removed);
    aStep.ID = id;
  });
}

TStep TSession::Ping() {
  return Collect([&](TStep &) {
    // Before the CONNACK nothing but the CONNECT goes out.
    if (FState != TConnectionState::Online) return;
    SendPacket(TPingReq{});
    // Set only if the ping could go out. Any byte received clears the flag, and while it is set
    // the Idle timer sends no second ping.
    if (LinkWritable()) FPingOutstanding = true;
  });
}

// The search goes on from the last identifier given, so a freed one is not used again at once. 0
// means that none is free; FMessageID then stays, because 0 is not a valid identifier to go on
// from.
uint16_t TSession::NextMessageID() {
  const uint16_t id = static_cast<uint16_t>(FInFlight.NextFreeID(FMessageID));
  if (id != 0) FMessageID = id;
  return id;
}

// aRecorded tells that the list was changed although nothing was sent. It picks both the status
// and the second half of the monitor line, whose wording depends on the exact text "SUBSCRIBE".
TMQTTStatus TSession::NotOnline(const char *aWhat, bool aRecorded) {
  const std::string what = aWhat;
  Mon(what + " not sent: not online" +
      (aRecorded ? (what == "SUBSCRIBE" ? "; renewed once online." : "; no longer renewed.") : "."));
  return aRecorded ? TMQTTStatus::Recorded : TMQTTStatus::Offline;
}

// Checks a PUBLISH against what the broker announced in its MQTT 5 CONNACK. A property the broker
// left out sets no limit here, except the receive maximum, which then counts as 65535.
TMQTTStatus TSession::BrokerRefusal(TQos aQos, bool aRetain, const TProperties &aProperties) {
  const TProperties &broker = FConnAckProperties;
  // The reserved QoS 3 is let through so that the encoder refuses it with its own status.
  // Otherwise the numbers compare directly: with a maximum of 1, QoS 2 is refused and QoS 1
  // passes.
  if (aQos != TQos::Reserved3 && broker.MaximumQos && static_cast<uint8_t>(aQos) > *broker.MaximumQos) {
    Mon("PUBLISH not sent: the broker's maximum QoS is " + Dec(*broker.MaximumQos) + ".");
    return TMQTTStatus::QosNotSupported;
  }
  if (aRetain && broker.RetainAvailable && !*broker.RetainAvailable) {
    Mon("PUBLISH not sent: the broker does not support retained messages.");
    return TMQTTStatus::RetainNotSupported;
  }
  // Aliases are not used; subscription identifiers are the broker's to send.
  if (aProperties.TopicAlias || !aProperties.SubscriptionIdentifiers.empty()) {
    Mon("PUBLISH not sent: a topic alias or subscription identifier is not sent to the broker.");
    return TMQTTStatus::BadProperty;
  }
  // Only QoS 1 and 2 use up the receive maximum. All publish records count, including those still
  // waiting to be sent again after a reconnect. With a maximum of 10, a tenth message passes while
  // 9 are in flight and an eleventh is refused.
  if (aQos == TQos::AtLeastOnce || aQos == TQos::ExactlyOnce) {
    const uint32_t most = broker.ReceiveMaximum.value_or(65535);
    uint32_t inFlight = 0;
    FInFlight.ForEach([&](const TOutbound &aRecord) { inFlight += IsPublishStage(aRecord.Stage) ? 1u : 0u; });
    if (inFlight >= most) {
      Mon("PUBLISH not sent: the broker's receive maximum of " + Dec(most) + " is reached.");
      return TMQTTStatus::ReceiveMaximum;
    }
  }
  return TMQTTStatus::Ok;
}

// Turns a topic fault into a status and a monitor line, with aText naming the part at fault. A
// text that is too long returns Ok here, and Built reports it once the encoder has refused the
// packet.
TMQTTStatus TSession::TopicRefusal(const char *aWhat, TTopicFault aFault, const std::string &aText) {
  std::string why;
  TMQTTStatus status = TMQTTStatus::Ok;
  switch (aFault) {
    case TTopicFault::None: return TMQTTStatus::Ok;
    case TTopicFault::Empty:
      status = TMQTTStatus::EmptyTopic;
      why = "an empty " + aText;
      break;
    case TTopicFault::TooLong: return TMQTTStatus::Ok;  // the encoder refuses it
    case TTopicFault::NotUtf8:
      status = TMQTTStatus::InvalidText;
      why = "a " + aText + " not well-formed UTF-8";
      break;
    case TTopicFault::Wildcard:
      status = TMQTTStatus::InvalidTopic;
      why = "a wildcard in the " + aText;
      break;
    case TTopicFault::BadWildcard:
      status = TMQTTStatus::InvalidTopic;
      why = "a wildcard out of place in the " + aText;
      break;
  }
  Mon(std::string(aWhat) + " not sent: " + why + ".");
  return status;
}

// The general filter rules apply at each protocol level, the shared-subscription rules at MQTT 5
// only. Below that level "$share/..." is treated as an ordinary filter.
TMQTTStatus TSession::FilterRefusal(const char *aWhat, const std::string &aFilter, bool aNoLocal) {
  const TMQTTStatus status = TopicRefusal(aWhat, CheckTopicFilter(aFilter), "filter");
  if (status != TMQTTStatus::Ok || !V5()) return status;
  const std::optional<bool> shared = SharedWellFormed(aFilter);
  // Two tests are needed: the optional says whether the filter is a shared one at all, its value
  // whether it is well formed. An ordinary filter passes both this test and the next.
  if (shared && !*shared) {
    Mon(std::string(aWhat) + " not sent: a shared subscription is \"$share/NAME/FILTER\".");
    return TMQTTStatus::InvalidTopic;
  }
  if (shared && aNoLocal) {
    Mon(std::string(aWhat) + " not sent: a shared subscription cannot be No Local.");
    return TMQTTStatus::BadProperty;
  }
  return TMQTTStatus::Ok;
}

uint16_t TSession::ReserveID(const char *aWhat) {
  const uint16_t id = NextMessageID();
  if (id == 0) Mon(std::string("No free message ID: ") + aWhat + " not sent.");
  return id;
}

// Translates the encoder's status into the step's status and a monitor line. It does not touch the
// bytes: a caller that encoded into the step's buffer has to cut them off itself, as Publish does.
bool TSession::Built(TEncodeStatus aStatus, const char *aWhat, uint16_t anID, TStep &aStep) {
  if (aStatus == TEncodeStatus::Ok) return true;
  const std::string what = std::string(aWhat) + " " + Dec(anID) + " not sent: ";
  switch (aStatus) {
    case TEncodeStatus::EmptyTopic:
      aStep.Status = TMQTTStatus::EmptyTopic;
      Mon(what + "empty topic.");
      return false;
    case TEncodeStatus::EmptyTopicList:
      aStep.Status = TMQTTStatus::NoTopics;
      Mon(what + "no topics.");
      return false;
    case TEncodeStatus::ReservedQos:
      aStep.Status = TMQTTStatus::ReservedQos;
      Mon(what + "QoS 3 is reserved.");
      return false;
    case TEncodeStatus::OverMaximumPacketSize:
      aStep.Status = TMQTTStatus::PacketTooLarge;
      Mon(what + "larger than the broker's maximum packet size of " + Dec(FBrokerMaximumPacketSize) + " bytes.");
      return false;
    case TEncodeStatus::PropertyNotAllowed:
    case TEncodeStatus::PropertyRepeated:
    case TEncodeStatus::PropertyOutOfRange:
    case TEncodeStatus::BadUtf8:
    case TEncodeStatus::ReservedRetainHandling:
      aStep.Status = TMQTTStatus::BadProperty;
      Mon(what + std::string(EncodeStatusText(aStatus)) + ".");
      return false;
    // All remaining encoder failures are reported as a packet that is too large. A status with
    // another meaning needs a case of its own above.
    default:
      aStep.Status = TMQTTStatus::TooLarge;
      Mon(what + "packet too large.");
      return false;
  }
}

// Enters a filter without sending anything, replacing an entry of the same name. The entry is
// Untracked with identifier 0, so no SUBACK is matched to it.
void TSession::Record(const TSubscription &aFilter) {
  TSubscriptionEntry entry{aFilter.Filter,  TSubscriptionState::Untracked, aFilter.Qos,           0, 0,
                           aFilter.NoLocal, aFilter.RetainAsPublished,     aFilter.RetainHandling};
  const int index = IndexOf(aFilter.Filter);
  if (index >= 0)
    FSubscriptions[static_cast<size_t>(index)] = std::move(entry);
  else
    FSubscriptions.push_back(std::move(entry));
}

void TSession::Unrecord(const std::string &aFilter) {
  // aFilter may be one of the entries.
  const std::string filter = aFilter;
  // remove_if moves entries over one another while it still compares. A reference to a filter
  // inside the list could change its value halfway, hence the copy made above.
  FSubscriptions.erase(std::remove_if(FSubscriptions.begin(), FSubscriptions.end(),
                                      [&](const TSubscriptionEntry &e) { return e.Filter == filter; }),
                       FSubscriptions.end());
}

// Returns the oldest entry with this filter and LastIndexOf the newest, or -1. The two differ only
// if the list holds the filter more than once.
int TSession::IndexOf(const std::string &aFilter) const {
  for (size_t i = 0; i < FSubscriptions.size(); ++i)
    if (FSubscriptions[i].Filter == aFilter) return static_cast<int>(i);
  return -1;
}

int TSession::LastIndexOf(const std::string &aFilter) const {
  for (size_t i = FSubscriptions.size(); i-- > 0;)
    if (FSubscriptions[i].Filter == aFilter) return static_cast<int>(i);
  return -1;
}

// --- Sending

bool TSession::LinkWritable() const { return FLinkUp && FLinkAlive && Active(FState); }

// Appends a finished packet to the step's buffer. Without a writable link it is dropped silently,
// so callers that must know test LinkWritable themselves.
void TSession::Send(std::string_view aBytes) {
  if (!LinkWritable()) return;
  const size_t from = FOut->Wire.size();
  FOut->Wire.append(aBytes);
  Sent(from);
}

// Commits the bytes from aFrom to the end of the buffer as one write, or cuts them off if the link
// cannot take them. The action holds an offset and a length instead of a pointer, because the
// buffer may move when later packets are added.
void TSession::Sent(size_t aFrom) {
  if (!LinkWritable()) {
    FOut->Wire.resize(aFrom);
    return;
  }
  // Sending counts as a sign of life, so the ping is put off to three quarters of the keep-alive:
  // 60 s gives 45000 ms. While the flag is set the timer is left alone, so a burst of packets
  // moves it once.
  if (!FPingRestarted) {
    if (KeepAliveNow() > 0)
      Start(TTimer::Ping, static_cast<uint32_t>(KeepAliveNow()) * 750u);
    else
      Stop(TTimer::Ping);
    FPingRestarted = true;
  }
  // Counts the bytes handed out on this stream. It has to be raised before callers read it as the
  // end position of the packet they have just sent.
  FWireTotal += FOut->Wire.size() - aFrom;
  Do(TWrite{aFrom, FOut->Wire.size() - aFrom});
}

void TSession::SendKept(uint16_t anID, std::string_view aBytes, TOutboundStage aStage, int32_t aRetries,
                        std::vector<TSubscription> aFilters) {
  if (!LinkWritable()) return;
  const size_t from = FOut->Wire.size();
  FOut->Wire.append(aBytes);
  SentKept(anID, from, aStage, aRetries, std::move(aFilters));
}

// Keeps a copy of the packet before sending it. The copy runs from aFrom to the end of the buffer,
// so the packet must be the last thing in there. Without a writable link no record is made, and
// the identifier stays free.
void TSession::SentKept(uint16_t anID, size_t aFrom, TOutboundStage aStage, int32_t aRetries,
                        std::vector<TSubscription> aFilters) {
  if (!LinkWritable()) {
    FOut->Wire.resize(aFrom);
    return;
  }
  auto record = std::make_unique<TOutbound>();
  record->ID = anID;
  record->Stage = aStage;
  record->Counter = FOptions.RetryTime;
  record->Retries = aRetries;
  record->Bytes.assign(FOut->Wire, aFrom, std::string::npos);
  record->Protocol = FConnectionProtocol;
  if (!aFilters.empty()) record->Subscription.reset(new TSubscriptionExchange{std::move(aFilters), {}});
  TOutbound *kept = FInFlight.Add(std::move(record));
  Sent(aFrom);
  // The stream position just behind this packet. If 100 bytes went before and the packet has 20,
  // it is 120, and the retry countdown starts only when FWrittenOut has reached 120.
  kept->WrittenEnd = FWireTotal;
  if (Monitoring()) Mon("Message " + Dec(anID) + " created.");
}

// Sends a kept packet again, fitted to the present connection. On false the record has been given
// up and removed, so the caller must not use aRecord any more.
bool TSession::Resend(TOutbound &aRecord) {
  // Kept from a connection at another level: decoded and encoded afresh.
  if ((aRecord.Protocol == TProtocol::V5) != V5()) {
    std::string bytes;
    if (!Reencode(aRecord.Bytes, aRecord.Protocol, FConnectionProtocol, bytes)) {
      Mon("Message " + Dec(aRecord.ID) + " given up: it cannot be sent at this protocol level.");
      GiveUp(aRecord, TMQTTStatus::BadProperty);
      return false;
    }
    aRecord.Bytes = std::move(bytes);
  }
  aRecord.Protocol = FConnectionProtocol;
  // The limit belongs to the connection, not to the packet: a message accepted by an earlier
  // connection may be too large for the one that now stands.
  if (V5() && FBrokerMaximumPacketSize > 0 && aRecord.Bytes.size() > FBrokerMaximumPacketSize) {
    Mon("Message " + Dec(aRecord.ID) + " given up: larger than the broker's maximum packet size of " +
        Dec(FBrokerMaximumPacketSize) + " bytes.");
    GiveUp(aRecord, TMQTTStatus::PacketTooLarge);
    return false;
  }
  // The DUP flag is set in the stored bytes, so it stays set for later resends, and a re-encoding
  // at another level starts from those bytes.
  SetDup(aRecord.Bytes, DupOnResend(HeldPacket(aRecord.Stage), FConnectionProtocol));
  aRecord.Counter = FOptions.RetryTime;
  // Counts resends on this connection only and stops at the top instead of wrapping to 0. Scan
  // compares these counts to keep PUBLISHes in order, and a wrapped count would look like the
  // least sent one.
  if (aRecord.ResentHere < UINT16_MAX) ++aRecord.ResentHere;
  Send(aRecord.Bytes);
  aRecord.WrittenEnd = FWireTotal;
  if (Monitoring()) Mon("Message " + Dec(aRecord.ID) + " created.");
  return true;
}

// The identifier is copied first because aRecord must not be read after Remove. The record is gone
// before the outcome is issued, so the identifier is free by then.
void TSession::GiveUp(const TOutbound &aRecord, TMQTTStatus aStatus, TReason aReason) {
  const uint16_t id = aRecord.ID;
  FInFlight.Remove(&aRecord);
  Do(TGivenUp{id, std::move(aReason), aStatus});
}

// Counts what occupies the broker's receive maximum on this connection: publishes already written
// on it, and those past their PUBREC, which still count before their PUBREL is repeated. With
// three unsent publishes and one awaiting PUBCOMP the result is 1.
uint32_t TSession::PublishesInFlight() const {
  uint32_t count = 0;
  FInFlight.ForEach([&](const TOutbound &aRecord) {
    if (IsPublishStage(aRecord.Stage) && (aRecord.WrittenEnd != 0 || !ResendsItself(aRecord.Stage))) ++count;
  });
  return count;
}

// Sends the records not yet written on this stream, oldest first. GoOnline reaches it through
// ResumeSession, and acknowledgements call it again while FSomeWaiting says that the receive
// maximum held some back.
void TSession::SendWaiting() {
  if (!CanSend()) return;
  const uint32_t most = V5() ? FConnAckProperties.ReceiveMaximum.value_or(65535) : UINT32_MAX;
  uint32_t inFlight = PublishesInFlight();
  std::vector<uint16_t> waiting;
  // Identifiers are collected first, because Resend may give a record up and take it out, which
  // must not happen during the walk. For the same reason each record is looked up again below.
  FInFlight.ForEach([&](const TOutbound &aRecord) {
    if (aRecord.WrittenEnd == 0) waiting.push_back(aRecord.ID);
  });
  FSomeWaiting = false;
  for (const uint16_t id : waiting) {
    TOutbound *record = FInFlight.Get(id);
    if (!record) continue;
    // This record awaits the answer to a PUBREL, so the PUBREL is repeated and not the message. It
    // takes no new place under the receive maximum, as PublishesInFlight has counted it already.
    if (!ResendsItself(record->Stage)) {
      if (Monitoring()) Mon("Re-issuing PUBREL Message " + Dec(id));
      SendPacket(TPubRel{id, DupOnResend(TPacketType::PubRel, FConnectionProtocol)});
      record->Counter = FOptions.RetryTime;
      record->WrittenEnd = FWireTotal;
      continue;
    }
    const bool publish = IsPublishStage(record->Stage);
    // With a maximum of 2 and A, B and C waiting, A and B go out and C stays. The acknowledgement
    // of A calls this again, finds 1 in flight and sends C. Packets other than publishes are not
    // held back.
    if (publish && inFlight >= most) {
      FSomeWaiting = true;  // so do the later ones: the order stays
      continue;
    }
    if (Monitoring()) Mon("Re-issuing Message " + Dec(id));
    // A record given up by Resend takes no place, so the next waiting one may use it.
    if (Resend(*record) && publish) ++inFlight;
  }
}

// Asks for the link to be closed and enters Closing, where nothing is sent or parsed. Down is
// reached only when HandleDown runs. A second call changes nothing, and FWasOnline preserves for
// HandleDown that the connection had been online.
void TSession::CloseConnection() {
  if (FState == TConnectionState::Down || FState == TConnectionState::Closing) return;
  FWasOnline = FState == TConnectionState::Online;
  FState = TConnectionState::Closing;
  ++FEpoch;
  FScanRest.clear();
  Do(TCloseLink{});
}

// At MQTT 5 the broker is told the reason first, while the link is still writable; older levels
// have no reason to send. The cause is stored for the report of a failed attempt before the close
// begins.
void TSession::CloseForBroker(uint8_t aCode, TMQTTStatus aStatus, std::string aText) {
  if (V5()) SendPacket(TDisconnect{aCode, {}});
  FailAttempt(TLinkError::Network, aStatus, std::move(aText));
  CloseConnection();
}

// Only stores the cause. HandleDown reports it if the connection did not get online, and takes an
// empty text as no stored cause, so aText should not be empty.
void TSession::FailAttempt(TLinkError aCause, TMQTTStatus aStatus, std::string aText) {
  FFailCause = aCause;
  FFailStatus = aStatus;
  FFailText = std::move(aText);
}

// --- The connection

void TSession::ConnectAttempt() {
  // The old link has not reported its end yet. The attempt is noted, and HandleDown makes it as
  // soon as the state is Down, without the reconnect delay.
  if (FState == TConnectionState::Closing) {
    FAttemptDue = true;
    return;
  }
  if (FState != TConnectionState::Down) return;
  // What the last attempt left behind is cleared before any check can fail. FOwnClose in
  // particular would otherwise suppress the failure report of this attempt.
  FAttemptDue = false;
  FOwnClose = false;
  FFailText.clear();
  FFailReason = TReason{};
  // MQTT 3.1 and 3.1.1 carry a password only after a user name.
  if (!FOptions.Password.empty() && FOptions.UserName.empty() && FOptions.Protocol != TProtocol::V5) {
    Mon("CONNECT not sent: a password needs a user name.");
    FailAttempt(TLinkError::Network, TMQTTStatus::PasswordWithoutUser,
                std::string(StatusText(TMQTTStatus::PasswordWithoutUser)));
    // No link was asked for, so no LinkDown will follow. HandleDown is called directly to report
    // the failure and start the reconnect timer, which means the options are checked again at the
    // next attempt.
    HandleDown(TLinkError::None, {});
    return;
  }
  // The CONNECT's texts are MQTT strings; the will topic a topic to publish to.
  const char *badText = !ValidMqttText(FOptions.ClientID) ? "the client identifier"
                        : FOptions.Will && CheckPublishTopic(FOptions.Will->Topic) != TTopicFault::None
                            ? "the will topic"
                        : !ValidMqttText(FOptions.UserName) ? "the user name"
                                                            : nullptr;
  if (badText) {
    Mon(std::string("CONNECT not sent: ") + badText + " is not a valid MQTT text.");
    FailAttempt(TLinkError::Network, TMQTTStatus::InvalidText,
                std::string(StatusText(TMQTTStatus::InvalidText)) + " (" + badText + ")");
    HandleDown(TLinkError::None, {});
    return;
  }
  Mon("Connecting to " + FOptions.Host + " on Port " + std::to_string(FOptions.Port));
  // The option can hold values outside the port range, so 0 and 65536 are turned away here with
  // the number in the text.
  if (FOptions.Port < 1 || FOptions.Port > 65535) {
    FailAttempt(TLinkError::Network, TMQTTStatus::InvalidPort,
                std::string(StatusText(TMQTTStatus::InvalidPort)) + " \"" + std::to_string(FOptions.Port) + "\"");
    HandleDown(TLinkError::None, {});
    return;
  }
  // From here on the attempt ends in LinkUp or LinkDown. LinkUp accepts the link only in this
  // state, so a late one for an abandoned attempt is ignored.
  FState = TConnectionState::Connecting;
  Do(TOpenLink{});
}

TStep TSession::LinkUp() {
  return Collect([&](TStep &) {
    if (FState != TConnectionState::Connecting) return;
    FLinkUp = true;
    FLinkAlive = true;
    FState = TConnectionState::AwaitingConnAck;
    FGraceful = false;
    FPingOutstanding = false;
    FPingDue = false;
    FDecoder.Reset();
    // A new stream: nothing kept has been written on it yet.
    FWireTotal = 0;
    FWrittenOut = 0;
    FBacklog = 0;
    // An end position of 0 marks a record as not written on this stream, which is what SendWaiting
    // looks for. The resend counts start again too, since Scan compares them within one
    // connection.
    FInFlight.VisitBackward([](TOutbound *aRecord) {
      aRecord->WrittenEnd = 0;
      aRecord->ResentHere = 0;
    });
    // PUBLISH packets a clean session drops: given up once the CONNECT is out.
    std::vector<uint16_t> dropped;
    // The identifiers of the publishes are noted before the store is emptied, because their owners
    // still have to be told. Other records, such as a kept SUBSCRIBE, go without a report, and
    // held QoS 2 messages go as well.
    if (FOptions.Clean) {
      FInFlight.ForEach([&](const TOutbound &aRecord) {
        if (IsPublishStage(aRecord.Stage)) dropped.push_back(aRecord.ID);
      });
      FInFlight.Clear();
      FHeld.clear();
      FHeldBytes = 0;
    }
    // The level is fixed for the whole connection here. Code that deals with packets uses this
    // copy, so a change of the option takes effect with the next connection.
    FConnectionProtocol = FOptions.Protocol;
    FSessionPresent = false;
    // The broker's keep-alive and packet limit belong to its CONNACK. Until a new one arrives,
    // those of the previous connection must not apply.
    FServerKeepAlive.reset();
    FBrokerMaximumPacketSize = 0;
    FDecoder.SetProtocol(V5() ? TProtocol::V5 : TProtocol::V311);
    FDecoder.SetMaximumPacketSize(V5() ? FOptions.ConnectProperties.MaximumPacketSize.value_or(0) : 0);
    TConnect connect;
    SetProtocol(connect, FConnectionProtocol);
    connect.ClientID = FOptions.ClientID;
    connect.Will = FOptions.Will;
    if (V5()) {
      connect.Properties = FOptions.ConnectProperties;
      // No topic aliases from the broker.
      connect.Properties.TopicAliasMaximum.reset();
      if (connect.Will) connect.Will->Properties = FOptions.WillProperties;
    }
    if (!FOptions.UserName.empty()) connect.UserName = FOptions.UserName;
    if (!FOptions.Password.empty()) connect.Password = FOptions.Password;
    connect.KeepAlive = FOptions.KeepAlive;
    connect.Clean = FOptions.Clean;
    connect.Broker = FOptions.Broker;
    std::string bytes;
    const TEncodeStatus encoded = V5() ? Encode(connect, bytes, TProtocol::V5) : Encode(connect, bytes);
    const bool built = encoded == TEncodeStatus::Ok;
    if (built) Send(std::move(bytes));
    const bool tooLarge = encoded == TEncodeStatus::StringTooLong || encoded == TEncodeStatus::PacketTooLarge;
    // Below MQTT 5 each encoding failure is reported as a CONNECT that is too large. At MQTT 5
    // only the two size failures are, and the rest count as bad properties with the encoder's
    // text.
    if (!built && (tooLarge || !V5())) {
      Mon("CONNECT not sent: packet too large.");
      FailAttempt(TLinkError::Network, TMQTTStatus::ConnectTooLarge,
                  std::string(StatusText(TMQTTStatus::ConnectTooLarge)));
      CloseConnection();
    } else if (!built) {
      const std::string why(EncodeStatusText(encoded));
      Mon("CONNECT not sent: " + why + ".");
      FailAttempt(TLinkError::Network, TMQTTStatus::BadProperty,
                  std::string(StatusText(TMQTTStatus::BadProperty)) + ": " + why);
      CloseConnection();
    } else if (FOptions.ConnAckTimeout > 0) {
      // Multiplied in 64 bits and then capped: 5000000 s would be 5000000000 ms, which does not
      // fit the timer's 32 bits, and becomes 4294967295 ms instead of a short wrapped time.
      Start(TTimer::ConnAck,
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{FOptions.ConnAckTimeout} * 1000u, UINT32_MAX)));
    }
    for (const uint16_t id : dropped) {
      Mon("Message " + Dec(id) + " given up: the session is new.");
      Do(TGivenUp{id, {}, TMQTTStatus::SessionNew});
    }
  });
}

TStep TSession::LinkDown(TLinkError aCause, const std::string &aText) {
  return Collect([&](TStep &) {
    if (FState == TConnectionState::Down) return;  // no attempt is on
    HandleDown(aCause, aText);
  });
}

// The one way back to Down, for a lost link, a finished close and an attempt that failed before
// opening a link. It reports going offline or the failed attempt, and then arranges the next
// attempt if the session is enabled.
void TSession::HandleDown(TLinkError aCause, const std::string &aText) {
  StopConnectionTimers();
  // Both facts are read before the lines below reset the state they come from.
  const bool wasOnline = Online();
  const bool linkWasUp = FLinkUp;
  FState = TConnectionState::Down;
  FLinkUp = false;
  FWasOnline = false;
  FPause = TPause::None;
  if (wasOnline) Do(TWentOffline{FGraceful, FFailReason});
  // A failure is reported only if the connection had not been online, the session is still wanted
  // and the close was not its own doing through Switch.
  const bool failedAttempt = !wasOnline && FEnabled && !FOwnClose;
  // An attempt that fell due during Closing is made at the end of this method, so the reconnect
  // timer is started only if there is none.
  const bool attemptNow = FEnabled && FAttemptDue;
  FAttemptDue = false;
  if (FEnabled && !attemptNow) Start(TTimer::Connect, ReconnectDelayMs);
  if (failedAttempt) {
    TConnectFailed failed{aCause, StatusOf(aCause), aText, {}};
    // The most exact cause wins. First comes the one stored by FailAttempt, then a link that was
    // up but closed before the CONNACK, then the link's own text. Only when that text is empty
    // does the general "not connected" stand in.
    if (!FFailText.empty()) {
      failed = TConnectFailed{FFailCause, FFailStatus, FFailText, FFailReason};
    } else if (linkWasUp && (aCause == TLinkError::None || aCause == TLinkError::ClosedByPeer)) {
      failed = TConnectFailed{TLinkError::ClosedByPeer,
                              TMQTTStatus::ClosedBeforeConnAck,
                              std::string(StatusText(TMQTTStatus::ClosedBeforeConnAck)),
                              {}};
    } else if (aText.empty()) {
      failed.Cause = aCause == TLinkError::None ? TLinkError::Network : aCause;
      failed.Status = TMQTTStatus::NotConnected;
      failed.Text = StatusText(TMQTTStatus::NotConnected);
    }
    Do(std::move(failed));
  }
  // Comes last, so that the reports of the old connection stand before the actions of the new one
  // and the attempt finds the state Down.
  if (attemptNow) ConnectAttempt();
}

// Allows one and a half times the keep-alive without a byte from the broker: 60 s gives 90000 ms.
// GoOnline starts the watch and BytesReceived starts it anew with each piece of data.
void TSession::WatchBroker() {
  // Before the CONNACK the connect timeout alone watches the broker.
  if (FState == TConnectionState::Online && FOptions.KeepAliveWatch && KeepAliveNow() > 0)
    Start(TTimer::Watch, static_cast<uint32_t>(KeepAliveNow()) * 1500u);
}

TStep TSession::TimerFired(TTimer aTimer) {
  return Collect([&](TStep &) {
    // The timer is stopped before its case runs, because some cases start the same timer again and
    // that start has to stand last.
    Stop(aTimer);
    switch (aTimer) {
      case TTimer::Connect:
        if (FEnabled) ConnectAttempt();
        break;
      case TTimer::Ping:
        // Before the CONNACK nothing but the CONNECT goes out: the ping waits for it.
        if (FState == TConnectionState::AwaitingConnAck) {
          // GoOnline makes up for this ping after the CONNACK, unless a packet sent meanwhile has
          // restarted the ping timer anyway.
          FPingDue = true;
          break;
        }
        if (FState != TConnectionState::Online) break;
        SendPacket(TPingReq{});
        if (LinkWritable()) FPingOutstanding = true;
        break;
      case TTimer::Idle:
        // Nothing received for a while: ask the broker for a sign of life.
        if (FState == TConnectionState::Online && !FPingOutstanding) {
          SendPacket(TPingReq{});
          if (LinkWritable()) FPingOutstanding = true;
        }
        break;
      case TTimer::Watch:
        if (!FLinkUp || !FLinkAlive || FState != TConnectionState::Online) break;
        // The connection is not closed here. The pause leaves the decision to the caller, and
        // AnswerFailure carries it out.
        FPause = TPause::Silent;
        Fail(0, TMQTTStatus::KeepAliveTimeout);
        break;
      case TTimer::ConnAck: {
        if (!FLinkUp || !FLinkAlive || Online()) break;
        const std::string within = "within " + Dec(FOptions.ConnAckTimeout) + " s";
        Mon("No answer to CONNECT " + within + ": closing the connection.");
        FailAttempt(TLinkError::TimedOut, TMQTTStatus::ConnAckTimeout, "no answer to CONNECT " + within);
        CloseConnection();
        break;
      }
      case TTimer::Retry: {
        if (V5()) break;  // nothing is sent again on a live connection
        // Room for the records that fall due in this scan, made once.
        size_t due = 0;
        size_t dueBytes = 0;
        // Each tick builds the list anew from the records in flight, so whatever an unfinished
        // scan left is covered again and no record stands in it twice.
        FScanRest.clear();
        FInFlight.ForEach([&](const TOutbound &aRecord) {
          FScanRest.push_back(aRecord.ID);
          // A counter of 1 reaches 0 in this scan, so these records are the ones that may be sent
          // again now. The figures only size the buffers, and a record that waits after all does
          // no harm.
          if (aRecord.Counter != 1) return;
          ++due;
          dueBytes += aRecord.Bytes.size();
        });
        // Visited oldest first, so that what is sent again keeps its order.
        std::reverse(FScanRest.begin(), FScanRest.end());
        // The highest value means that no older PUBLISH has been met yet, so the first one due in
        // the scan is not held back by the order rule.
        FScanFewestResends = UINT16_MAX;
        // A resend makes up to four actions with monitor lines on: two lines before it, the write
        // and one line after it. Ten records due reserve 48 places with monitoring and 18 without.
        FOut->Actions.reserve(FOut->Actions.size() + std::min(due * (FOptions.MonitorLines ? 4u : 1u), StepActions) +
                              8u);
        FOut->Wire.reserve(FOut->Wire.size() + std::min(dueBytes, KeptWireBytes));
        Scan();
        // A paused scan is not finished: the next tick is then started by AnswerFailure, once the
        // caller has decided.
        if (FPause == TPause::None) FinishScan();
        MarkScanLeft();
        break;
      }
    }
  });
}

// Takes back the buffers of a step that has been carried out. clear keeps their memory, so the
// next step can work without allocating. Buffers over the limits are left with aStep and not kept.
void TSession::Recycle(TStep &aStep) {
  aStep.Actions.clear();
  aStep.Wire.clear();
  // A nested input may have given its buffers back already: the larger stay.
  if (aStep.Actions.capacity() <= KeptActions && aStep.Actions.capacity() > FSpareActions.capacity())
    FSpareActions.swap(aStep.Actions);
  if (aStep.Wire.capacity() <= KeptWireBytes && aStep.Wire.capacity() > FSpareWire.capacity())
    FSpareWire.swap(aStep.Wire);
}

TStep TSession::AnswerFailure(bool aClose) {
  return Collect([&](TStep &) {
    // The pause is taken off first, because parsing or scanning on may run into the next failure
    // and set a new one, which must not be overwritten afterwards.
    const TPause pause = std::exchange(FPause, TPause::None);
    switch (pause) {
      case TPause::None: break;
      case TPause::Silent:
        // If the caller goes on, nothing is changed and the watch is not started here. It starts
        // again with the next bytes from the broker.
        if (!aClose) break;
        FailAttempt(TLinkError::TimedOut, TMQTTStatus::KeepAliveTimeout,
                    std::string(StatusText(TMQTTStatus::KeepAliveTimeout)) + ": nothing from the broker for " +
                        HalfSeconds(static_cast<uint32_t>(KeepAliveNow()) * 3u) + " s");
        CloseConnection();
        break;
      case TPause::Received: {
        // The rest is moved into a local string because ParseFrom reads from it through a view
        // and, on another pause, stores its new rest in FReceivedRest.
        std::string rest = std::exchange(FReceivedRest, {});
        if (aClose) {
          FailAttempt(TLinkError::Network, TMQTTStatus::HeldLimit, std::string(StatusText(TMQTTStatus::HeldLimit)));
          CloseConnection();
        } else if (Active(FState)) {
          // These bytes were already counted as taken, so none of them can be handed back to the
          // caller. The limit on actions is therefore lifted and all of them are parsed now.
          ParseFrom(rest, SIZE_MAX);
        }
        break;
      }
      case TPause::Scan:
        if (aClose)
          CloseConnection();
        else
          Scan();
        if (FPause == TPause::None) FinishScan();
        MarkScanLeft();
        break;
    }
  });
}

// --- Retransmission

TStep TSession::Continue() {
  return Collect([&](TStep &) {
    // The tick is pending already; a scan it left is cut short by the next.
    if (FPause != TPause::None) return;
    Scan();
    MarkScanLeft();
  });
}

// Tells the caller that identifiers are left for Continue. During a pause it stays false, since
// the scan then goes on through AnswerFailure.
void TSession::MarkScanLeft() { FOut->More = FPause == TPause::None && !FScanRest.empty(); }

// Works through the identifiers of the tick, oldest first, until the list is empty, the step is
// full or a record runs out of retries. The list keeps what is left, so the scan can go on in a
// later step. Each record is looked up anew, as it may have been acknowledged in between.
void TSession::Scan() {
  while (!FScanRest.empty() && FOut->Actions.size() < StepActions) {
    const uint16_t id = FScanRest.back();
    FScanRest.pop_back();
    // Countdowns stand still while the link is down, so nothing is re-sent
    // into the void; nothing at all once the connection is closing.
    if (!LinkWritable()) {
      FScanRest.clear();
      return;
    }
    TOutbound *record = FInFlight.Get(id);
    if (!record || record->Counter == 0) continue;  // 0: RetryTime 0, never sent again
    // The countdown runs once the packet has left: never a second copy
    // behind one still queued.
    const bool written = record->WrittenEnd != 0 && record->WrittenEnd <= FWrittenOut;
    // The test for written stands first, so the counter of a packet still in the queue is not
    // lowered at all. A publish still counting down also sets the bar that younger ones must stay
    // under.
    if (!written || --record->Counter > 0) {
      if (ResendsPublish(record->Stage)) FScanFewestResends = std::min(FScanFewestResends, record->ResentHere);
      continue;
    }
    // PUBLISHes go again in the order first sent: one due waits, due at the
    // next tick, until every older one has been sent again as often.
    if (ResendsPublish(record->Stage) && record->ResentHere >= FScanFewestResends) {
      record->Counter = 1;
      continue;
    }
    const int32_t retries = ++record->Retries;
    // With MaxRetries 3 the packet is repeated three times, and the fourth time it falls due it is
    // given up. The comparison uses the raised count, so 0 gives up at the first due time without
    // any resend.
    if (retries > FOptions.MaxRetries) {
      // Out of retries, the exchange ends: its identifier is free again.
      GiveUp(*record, TMQTTStatus::NoAcknowledgement);
      // The record is gone already, and only the connection's fate is open. FScanRest keeps the
      // remaining identifiers, so the scan can go on after this one if the caller decides against
      // closing.
      FPause = TPause::Scan;
      Fail(1, TMQTTStatus::NoAcknowledgement);
      return;
    }
    if (ResendsItself(record->Stage)) {
      if (Monitoring()) {
        Mon("Message " + Dec(id) + " disposed of..");
        Mon("Re-issuing Message " + Dec(id) + " Retry " + std::to_string(retries));
      }
      // The result has to be tested first: if Resend gave the record up, reading its count would
      // touch a removed record.
      if (Resend(*record) && ResendsPublish(record->Stage))
        FScanFewestResends = std::min(FScanFewestResends, record->ResentHere);
    } else {
      record->Counter = FOptions.RetryTime;
      if (Monitoring()) Mon("Re-issuing PUBREL Message " + Dec(id) + " Retry " + std::to_string(retries));
      SendPacket(TPubRel{id, DupOnResend(TPacketType::PubRel, FConnectionProtocol)});
      record->WrittenEnd = FWireTotal;
    }
  }
}

void TSession::FinishScan() {
  // The tick runs only while online; not after a switch-off. MQTT 5 sends
  // again only on a resumed session, never on a live connection.
  if (FEnabled && Online() && !V5()) Start(TTimer::Retry, RetryTickMs);
}

// --- Receiving

TStep TSession::BytesReceived(std::string_view aBytes) {
  // Any data counts as a sign of life: it restarts the watch and the idle timer and settles an
  // outstanding ping, whatever the packets are. Idle fires after three quarters of the keep-alive,
  // so the broker is pinged before the watch runs out.
  return Collect([&](TStep &aStep) {
    aStep.Taken = aBytes.size();
    if (!Active(FState)) return;  // closing: the rest of the stream is noise
    if (!aBytes.empty()) {
      WatchBroker();
      FPingOutstanding = false;
      if (KeepAliveNow() > 0) Start(TTimer::Idle, static_cast<uint32_t>(KeepAliveNow()) * 750u);
    }
    // ParseFrom returns what it did not get to. Of 1000 bytes with 200 unread, Taken is 800, and
    // the caller has to pass the other 200 again. Bytes put aside by a pause or dropped by a close
    // count as taken.
    aStep.Taken -= ParseFrom(aBytes, StepActions).size();
  });
}

// Handles packets until the bytes are used up or the step holds aMaxActions. The limit is tested
// between packets, so a single packet may take the step beyond it.
std::string_view TSession::ParseFrom(std::string_view aBytes, size_t aMaxActions) {
  while (FOut->Actions.size() < aMaxActions && FDecoder.Next(aBytes, FDecoded)) {
    Handle(FDecoded);
    // The packet just handled closed the connection. An empty rest makes the caller drop what
    // followed it in the stream.
    if (!Active(FState)) return {};
    if (FPause != TPause::None) {
      // The view points into the caller's buffer, which need not outlast this step, so the unread
      // bytes are copied for AnswerFailure.
      FReceivedRest.assign(aBytes.data(), aBytes.size());
      return {};
    }
  }
  return aBytes;
}

// Checks a decoded packet against the protocol level and the connection state before passing it to
// its handler. The handlers rely on this: the CONNACK comes first and only once per connection.
void TSession::Handle(TDecoded &aDecoded) {
  // The decoder reads 3.1 and 3.1.1 alike; 3.1.1 fixes the header flags.
  if (aDecoded.Ok() && FConnectionProtocol == TProtocol::V311 && !FixedHeaderFlagsValid(aDecoded.Header)) {
    RxMalformed(TMalformed::ReservedBits);
    return;
  }
  if (!aDecoded.Ok()) {
    // MQTT 3.1.1 and 5 close on any malformed packet; 3.1 drops it whole
    // unless the framing is lost, and the stream goes on.
    if (FramingLost(aDecoded.Malformed) || FConnectionProtocol != TProtocol::V31) RxMalformed(aDecoded.Malformed);
    return;
  }
  TPacket &packet = *aDecoded.Packet;
  const bool connAck = std::holds_alternative<TConnAck>(packet);
  // Before the CONNACK an MQTT 5 broker may still send DISCONNECT or AUTH, which have handlers of
  // their own. Anything else at that point ends the connection.
  if (FState == TConnectionState::AwaitingConnAck && !connAck &&
      !(V5() && (std::holds_alternative<TDisconnect>(packet) || std::holds_alternative<TAuth>(packet)))) {
    ProtocolViolation(Name(TypeOf(packet)) + " before the CONNACK");
    return;
  }
  if (FState == TConnectionState::Online && connAck) {
    ProtocolViolation("a second CONNACK");
    return;
  }
  // A packet without a branch here, such as a PINGRESP, needs no more work: BytesReceived has
  // already cleared the outstanding ping and restarted the timers.
  if (auto *publish = std::get_if<TPublish>(&packet))
    RxPublish(*publish);
  else if (auto *ack = std::get_if<TPubAck>(&packet))
    RxPubAck(ack->PacketID, ack->ReasonCode, &ack->Properties);
  else if (auto *rec = std::get_if<TPubRec>(&packet))
    RxPubRec(rec->PacketID, rec->ReasonCode, &rec->Properties);
  else if (auto *rel = std::get_if<TPubRel>(&packet))
    RxPubRel(rel->PacketID);
  else if (auto *comp = std::get_if<TPubComp>(&packet))
    RxPubComp(comp->PacketID, comp->ReasonCode, &comp->Properties);
  else if (auto *connAck = std::get_if<TConnAck>(&packet))
    RxConnAck(*connAck);
  else if (auto *subAck = std::get_if<TSubAck>(&packet))
    RxSubAck(*subAck);
  else if (auto *unsubAck = std::get_if<TUnsubAck>(&packet))
    RxUnsubAck(*unsubAck);
  else if (auto *disconnect = std::get_if<TDisconnect>(&packet); disconnect && V5())
    RxDisconnect(*disconnect);
  else if (std::holds_alternative<TAuth>(packet) && V5())
    RxAuth();
}

// An oversized packet gets its own reason code and text; all other faults share the general one.
// Both close the connection, so Handle calls this only where the protocol level does not let the
// stream go on.
void TSession::RxMalformed(TMalformed aReason) {
  const std::string text(StatusText(TMQTTStatus::Malformed));
  if (aReason == TMalformed::PacketTooLarge) {
    Mon("Packet over our maximum packet size received: closing the connection.");
    CloseForBroker(static_cast<uint8_t>(TReasonCode::PacketTooLarge), TMQTTStatus::Malformed,
                   text + ": larger than our maximum packet size");
    return;
  }
  Mon("Malformed packet received: closing the connection.");
  CloseForBroker(static_cast<uint8_t>(TReasonCode::MalformedPacket), TMQTTStatus::Malformed, text);
}

// Reached at MQTT 5 only. The broker's reason is kept in FFailReason, which HandleDown passes on
// whether the connection had been online or not. The report goes out before the close.
void TSession::RxDisconnect(const TDisconnect &aPacket) {
  FFailReason = ReasonOf(aPacket.ReasonCode, TPacketType::Disconnect, &aPacket.Properties);
  const std::string what = Described(FFailReason);
  Mon("The broker disconnected: " + what + ".");
  if (aPacket.Properties.ServerReference) Mon("Server reference: " + *aPacket.Properties.ServerReference);
  FailAttempt(TLinkError::ClosedByPeer, TMQTTStatus::DisconnectedByBroker, "the broker disconnected: " + what);
  Do(TBrokerDisconnect{FFailReason});
  CloseConnection();
}

void TSession::RxAuth() {
  // No authentication method is offered, so the broker may not ask for one.
  Mon("AUTH received: authentication is not supported; closing the connection.");
  CloseForBroker(static_cast<uint8_t>(TReasonCode::ProtocolError), TMQTTStatus::AuthNotSupported,
                 std::string(StatusText(TMQTTStatus::AuthNotSupported)));
}

void TSession::RxConnAck(const TConnAck &aPacket) {
  Stop(TTimer::ConnAck);
  if (V5()) {
    RxConnAckV5(aPacket);
    return;
  }
  // Limits from an earlier MQTT 5 connection must not outlive it, and older levels announce none.
  FConnAckProperties.Clear();
  Mon("Connection " + ConnAckCodeText(aPacket.ReturnCode));
  // MQTT 3.1 has no session-present flag: the bit is reserved there.
  FSessionPresent = FConnectionProtocol == TProtocol::V311 && aPacket.SessionPresent;
  Do(TConnAckReceived{aPacket.ReturnCode, FSessionPresent, {}});
  if (aPacket.ReturnCode != 0) {
    // A refusal switches the session off, so it does not try again every few seconds. The return
    // code has been reported by then, and Switch marks the close as the session's own, so no
    // failed attempt is reported on top.
    if (FEnabled) Switch(false);
    return;
  }
  GoOnline();
}

void TSession::RxConnAckV5(const TConnAck &aPacket) {
  const TProperties &p = aPacket.Properties;
  const TReason reason = ReasonOf(aPacket.ReturnCode, TPacketType::ConnAck, &p);
  // Kept for the whole connection: BrokerRefusal and SendWaiting read the broker's limits from
  // here.
  FConnAckProperties = p;
  FSessionPresent = aPacket.SessionPresent;
  // 0 is the one success of a CONNACK; a broker of 3.1.1 only answers 1.
  const bool refused = aPacket.ReturnCode != 0;
  if (refused)
    Mon("Connection refused: " + Described(reason));
  else
    Mon("Connection ACCEPTED" + (reason.String.empty() ? std::string() : " (" + reason.String + ")"));
  if (p.ServerReference) Mon("Server reference: " + *p.ServerReference);
  if (refused) {
    Do(TConnAckReceived{aPacket.ReturnCode, FSessionPresent, reason});
    if (FEnabled) Switch(false);
    return;
  }
  if (p.AssignedClientIdentifier) {
    FAssignedClientID = *p.AssignedClientIdentifier;
    // The option itself is overwritten, so later attempts connect under the assigned name, which a
    // session kept at the broker depends on.
    FOptions.ClientID = FAssignedClientID;
    Mon("Client identifier assigned by the broker: " + FAssignedClientID);
  }
  FBrokerMaximumPacketSize = p.MaximumPacketSize.value_or(0);
  if (p.ServerKeepAlive) {
    FServerKeepAlive = *p.ServerKeepAlive;
    Mon("Keep alive set by the broker: " + Dec(*p.ServerKeepAlive) + " s");
    // The timers started with ours run on the broker's.
    if (KeepAliveNow() > 0) {
      // CONNECT and the first bytes received started these two on the client's own value. If that
      // was 60 s and the broker asks for 20 s, both change from 45000 to 15000 ms. The watch
      // follows in GoOnline.
      Start(TTimer::Ping, static_cast<uint32_t>(KeepAliveNow()) * 750u);
      Start(TTimer::Idle, static_cast<uint32_t>(KeepAliveNow()) * 750u);
    } else {
      Stop(TTimer::Ping);
      Stop(TTimer::Idle);
      Stop(TTimer::Watch);
    }
  }
  Do(TConnAckReceived{aPacket.ReturnCode, FSessionPresent, reason});
  GoOnline();
}

// Takes an accepted connection into service. The order matters: the state must be Online before
// anything is sent, TWentOnline precedes the traffic it announces, and kept packets go out before
// the subscriptions are renewed.
void TSession::GoOnline() {
  // A clean session cannot be present (MQTT 3.1.1 and 5 alike).
  if (FOptions.Clean && FSessionPresent) {
    ProtocolViolation("session present on a clean session");
    return;
  }
  FState = TConnectionState::Online;
  FGraceful = false;
  if (!V5()) Start(TTimer::Retry, RetryTickMs);
  WatchBroker();
  Do(TWentOnline{});
  ResumeSession();
  // The flag is cleared in any case. The delayed ping is sent only if nothing has restarted the
  // ping timer meanwhile, since any packet already serves as the sign of life.
  if (std::exchange(FPingDue, false) && !FPingRestarted && CanSend()) {
    SendPacket(TPingReq{});
    FPingOutstanding = true;
  }
  if (!FOptions.AutoSubscribe) return;
  const std::vector<TSubscriptionEntry> entries = FSubscriptions;
  // Each entry gets a SUBSCRIBE of its own, so one that cannot be built is left out without
  // holding up the others. Its status goes into a throwaway step, as no caller is waiting for it,
  // and only the monitor line tells of it.
  for (const TSubscriptionEntry &entry : entries) {
    if (!CanSend()) break;
    const uint16_t id = ReserveID("SUBSCRIBE");
    if (id == 0) continue;
    TSubscribe packet{
        id,
        {TSubscription{entry.Filter, entry.Qos, entry.NoLocal, entry.RetainAsPublished, entry.RetainHandling}},
        false};
    std::string bytes;
    TStep ignored;
    if (!Built(EncodeAt(packet, bytes), "SUBSCRIBE", id, ignored)) continue;
    // The entries keep their state: these SUBACKs only report.
    SendKept(id, std::move(bytes), TOutboundStage::AwaitingSubAck, 0, std::move(packet.Subscriptions));
  }
}

void TSession::ResumeSession() {
  // MQTT 3.1 has no session-present flag: a session asked for is taken as kept.
  const bool kept = FConnectionProtocol == TProtocol::V31 ? !FOptions.Clean : FSessionPresent;
  // If the broker has lost the session, its publishes are given up before SendWaiting runs, which
  // would otherwise send them again. Other records, such as a SUBSCRIBE, stay and are sent.
  if (!kept) DropSession();
  SendWaiting();
}

// Ends the exchanges that only a kept session could complete. A held QoS 2 message waits for a
// PUBREL that a broker without the session will not send, so it is dropped undelivered.
void TSession::DropSession() {
  if (!FHeld.empty()) {
    Mon(Dec(static_cast<uint32_t>(FHeld.size())) + " held QoS 2 message(s) dropped: the broker kept no session.");
    FHeld.clear();
    FHeldBytes = 0;
  }
  // GiveUp takes records out, so the identifiers are gathered first and the store is not changed
  // while it is being walked.
  std::vector<uint16_t> publishes;
  FInFlight.ForEach([&](const TOutbound &aRecord) {
    if (IsPublishStage(aRecord.Stage)) publishes.push_back(aRecord.ID);
  });
  for (const uint16_t id : publishes) {
    Mon("Message " + Dec(id) + " given up: the broker kept no session.");
    GiveUp(*FInFlight.Get(id), TMQTTStatus::SessionNotKept);
  }
}

void TSession::ProtocolViolation(const std::string &aWhat, TReasonCode aCode) {
  Mon("Protocol error by the broker: " + aWhat + "; closing the connection.");
  CloseForBroker(static_cast<uint8_t>(aCode), TMQTTStatus::ProtocolError,
                 std::string(StatusText(TMQTTStatus::ProtocolError)) + ": " + aWhat);
}

// Looks up what an acknowledgement answers. Null means no such record, and anEffect then keeps the
// caller's value. On Mismatch the record comes back untouched after the report, and callers leave
// it alone, so it goes on waiting for the right packet.
TOutbound *TSession::Acknowledge(uint16_t anID, TPacketType anAck, TAckEffect &anEffect) {
  TOutbound *record = FInFlight.Get(anID);
  if (!record) return nullptr;
  anEffect = AckEffect(record->Stage, anAck);
  if (anEffect == TAckEffect::Mismatch) {
    const TPacketType awaited = AwaitedAck(record->Stage);
    Mon(Name(anAck) + " for Message " + Dec(anID) + " ignored: it awaits " + Name(awaited) + ".");
    Do(TAckMismatch{anID, anAck, awaited});
  }
  return record;
}

// Ends an exchange the broker refused with a failing MQTT 5 code. An identifier without a record
// yields only a monitor line. The stage is read before the record is removed, because only
// publishes are reported as given up.
void TSession::RxAckRefusal(const char *aPrefix, uint16_t anID, TPacketType anAck, uint8_t aCode,
                            const TProperties *aProperties) {
  TAckEffect effect = TAckEffect::Complete;
  TOutbound *record = Acknowledge(anID, anAck, effect);
  if (record && effect == TAckEffect::Mismatch) return;
  TReason reason = ReasonOf(aCode, anAck, aProperties);
  const bool publish = record && IsPublishStage(record->Stage);
  if (record) FInFlight.Remove(record);
  Mon(std::string(aPrefix) + " Message " + Dec(anID) + " refused: " + Described(reason) + ".");
  if (publish) {
    Do(TGivenUp{anID, std::move(reason), TMQTTStatus::PublishRefused});
    // A finished publish, refused or not, frees a place under the receive maximum, so one that was
    // held back may go now.
    if (FSomeWaiting) SendWaiting();
  }
}

void TSession::RxPubAck(uint16_t anID, uint8_t aCode, const TProperties *aProperties) {
  if (ReasonCodeFailed(aCode) && V5()) {
    RxAckRefusal("ACK", anID, TPacketType::PubAck, aCode, aProperties);
    return;
  }
  TAckEffect effect = TAckEffect::Complete;
  TOutbound *record = Acknowledge(anID, TPacketType::PubAck, effect);
  if (record && effect == TAckEffect::Mismatch) return;
  // Read before Remove, as the record must not be used after it. A PUBACK without a record
  // therefore reports no delivery.
  const bool delivered = record && IsPublishStage(record->Stage);
  if (record) FInFlight.Remove(record);
  if (Monitoring()) {
    Mon("ACK Message " + Dec(anID) + " disposed of.");
    if (record && effect == TAckEffect::CompleteAsQos1)
      Mon("Message " + Dec(anID) + " acknowledged by the broker as QoS 1.");
  }
  if (delivered) {
    Do(TDelivered{anID});
    if (FSomeWaiting) SendWaiting();
  }
}

void TSession::RxPubComp(uint16_t anID, uint8_t aCode, const TProperties *aProperties) {
  if (ReasonCodeFailed(aCode) && V5()) {
    RxAckRefusal("COMP", anID, TPacketType::PubComp, aCode, aProperties);
    return;
  }
  TAckEffect effect = TAckEffect::Complete;
  // The PUBCOMP completes a QoS 2 message. Only now is it reported as delivered and its place
  // under the receive maximum free, not already at the PUBREC.
  TOutbound *record = Acknowledge(anID, TPacketType::PubComp, effect);
  if (record && effect == TAckEffect::Mismatch) return;
  const bool delivered = record && IsPublishStage(record->Stage);
  if (record) FInFlight.Remove(record);
  if (Monitoring()) Mon("COMP Message " + Dec(anID) + " disposed of.");
  if (delivered) {
    Do(TDelivered{anID});
    if (FSomeWaiting) SendWaiting();
  }
}

// Moves a QoS 2 message from its first half to the second: from here on the PUBREL is repeated
// instead of the message. The record stays, with a fresh countdown.
void TSession::RxPubRec(uint16_t anID, uint8_t aCode, const TProperties *aProperties) {
  // The exchange ends without a PUBREL.
  if (ReasonCodeFailed(aCode) && V5()) {
    RxAckRefusal("REC", anID, TPacketType::PubRec, aCode, aProperties);
    return;
  }
  TAckEffect effect = TAckEffect::Complete;
  TOutbound *record = Acknowledge(anID, TPacketType::PubRec, effect);
  if (record && effect == TAckEffect::Mismatch) return;
  if (record) {
    record->Counter = FOptions.RetryTime;
    record->Stage = StageAfter(record->Stage, effect);
    if (Monitoring())
      Mon("REC Message " + Dec(anID) + (effect == TAckEffect::Recorded ? " recorded." : " already recorded."));
  } else if (Monitoring()) {
    Mon("REC Message " + Dec(anID) + " not found.");
  }
  // A PUBREL goes out even if no record is known, so the broker can finish its side of the
  // exchange. Repeated PUBRECs are answered in the same way.
  SendPacket(TPubRel{anID, false});
  // The countdown now has to wait for the PUBREL to leave, so the end position is moved from the
  // message to it.
  if (record) record->WrittenEnd = FWireTotal;
}

void TSession::RxUnsubAck(const TUnsubAck &aPacket) {
  const uint16_t id = aPacket.PacketID;
  TAckEffect effect = TAckEffect::Complete;
  TOutbound *record = Acknowledge(id, TPacketType::UnsubAck, effect);
  if (record && effect == TAckEffect::Mismatch) return;
  std::vector<TSubscription> sent;
  std::vector<TSubscriptionEntry> removed;
  if (record) {
    // The filters and the entries put aside are moved out first, since they belong to the record
    // and go with it.
    if (record->Subscription) {
      sent = std::move(record->Subscription->Filters);
      removed = std::move(record->Subscription->Unsubscribed);
    }
    FInFlight.Remove(record);
  }
  Mon("Message " + Dec(id) + " disposed of.");
  const std::shared_ptr<const TProperties> properties = V5() ? Shared(&aPacket.Properties) : nullptr;
  for (size_t i = 0; i < sent.size(); ++i) {
    // Below MQTT 5 an UNSUBACK has no codes, so each filter counts as unsubscribed. At 5 a filter
    // beyond the end of the list of codes is treated in the same way.
    const uint8_t code = V5() && i < aPacket.ReasonCodes.size() ? aPacket.ReasonCodes[i] : 0;
    TReason reason = V5() ? ReasonOf(code, TPacketType::UnsubAck, properties) : TReason{};
    const bool refused = ReasonCodeFailed(code);
    if (refused) {
      Mon("Unsubscription from " + sent[i].Filter + " refused: " + Described(reason) + ".");
      // The broker keeps the subscription: so does the list, unless subscribed afresh meanwhile.
      for (TSubscriptionEntry &entry : removed)
        if (entry.Filter == sent[i].Filter && IndexOf(entry.Filter) < 0) FSubscriptions.push_back(std::move(entry));
    }
    Do(TUnsubscriptionOutcome{sent[i].Filter, !refused, std::move(reason)});
  }
}

// Matches the codes of a SUBACK by position to the filters sent, brings the subscription list up
// to date and then reports one outcome per named filter.
void TSession::RxSubAck(const TSubAck &aPacket) {
  const uint16_t id = aPacket.PacketID;
  TAckEffect effect = TAckEffect::Complete;
  TOutbound *record = Acknowledge(id, TPacketType::SubAck, effect);
  if (record && effect == TAckEffect::Mismatch) return;
  // The filters as they were sent, named from the stored SUBSCRIBE.
  std::vector<TSubscription> sent;
  if (record) {
    if (record->Subscription) sent = std::move(record->Subscription->Filters);
    FInFlight.Remove(record);
  }
  Mon("Message " + Dec(id) + " disposed of.");
  // MQTT 3.1 has no code for a refusal, so there only the two low bits count, as the granted QoS.
  const bool refusals = FConnectionProtocol == TProtocol::V311 || V5();
  const std::shared_ptr<const TProperties> properties = V5() ? Shared(&aPacket.Properties) : nullptr;
  std::vector<TSubscriptionOutcome> outcomes;
  std::vector<TQos> requested;
  for (size_t i = 0; i < aPacket.ReturnCodes.size(); ++i) {
    const uint8_t code = aPacket.ReturnCodes[i];
    // At 3.1.1 exactly one value means refused; at 5 each failing reason code does. Otherwise the
    // low bits are the QoS: code 1 grants QoS 1.
    const bool refused = refusals && (V5() ? ReasonCodeFailed(code) : code == SubAckFailure);
    const TQos granted = static_cast<TQos>(code & 3u);
    std::string filter = i < sent.size() ? sent[i].Filter : std::string();
    const TQos asked = i < sent.size() ? sent[i].Qos : granted;
    // Only pending entries are granted.
    for (size_t k = FSubscriptions.size(); k-- > 0 && i <= LastTrackedPosition;) {
      TSubscriptionEntry &entry = FSubscriptions[k];
      // Identifier and position must both match. If a later SUBSCRIBE has replaced the entry, it
      // carries another identifier, and this older answer does not change it.
      if (entry.State != TSubscriptionState::Pending || entry.ID != id || entry.Position != i) continue;
      // Without a stored SUBSCRIBE the name is taken from the pending entry. If neither gives one,
      // the code is passed over below, since there is no filter to report on.
      if (filter.empty()) filter = entry.Filter;
      if (refused) {
        FSubscriptions.erase(FSubscriptions.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        entry.State = TSubscriptionState::Granted;
        entry.Qos = granted;
        entry.ID = 0;
        entry.Position = 0;
      }
    }
    if (filter.empty()) continue;
    // A refused filter leaves the list, so that AutoSubscribe does not ask
    // for it again; unless another SUBSCRIBE of it still awaits its SUBACK.
    if (refused) {
      // Walked from the back so that an erase does not shift entries still to be visited. An entry
      // counts as awaiting only while its SUBSCRIBE is really in flight; a pending one without a
      // record is removed.
      for (size_t k = FSubscriptions.size(); k-- > 0;) {
        const TSubscriptionEntry &entry = FSubscriptions[k];
        const bool awaiting = entry.State == TSubscriptionState::Pending && FInFlight.Get(entry.ID);
        if (entry.Filter == filter && !awaiting)
          FSubscriptions.erase(FSubscriptions.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    outcomes.push_back({std::move(filter), !refused, refused ? TQos::AtMostOnce : granted,
                        V5() ? ReasonOf(code, TPacketType::SubAck, properties) : TReason{}});
    requested.push_back(asked);
  }
  // Reports start only when the list is fully up to date. requested grows together with outcomes,
  // so the same index fits both even where codes were passed over.
  for (size_t i = 0; i < outcomes.size(); ++i) {
    TSubscriptionOutcome &o = outcomes[i];
    if (!o.Granted) Mon("Subscription to " + o.Filter + " refused" + (V5() ? ": " + Described(o.Reason) : "") + ".");
    // Asked for QoS 2 and granted 1, the caller gets the downgrade first and then the outcome. The
    // outcome is moved away in the last step, so it must not be read after that.
    if (o.Granted && o.Qos < requested[i]) {
      Mon("Subscription to " + o.Filter + " granted at QoS " + Dec(static_cast<uint32_t>(o.Qos)) + ", not " +
          Dec(static_cast<uint32_t>(requested[i])) + ".");
      Do(TSubscriptionDowngrade{o.Filter, requested[i], o.Qos});
    }
    Do(std::move(o));
  }
}

// Checks an incoming message and then acts by its QoS: 0 is delivered, 1 is acknowledged and
// delivered, 2 is stored until its PUBREL. Topic and payload are moved out of aPacket, which is
// used up afterwards.
void TSession::RxPublish(TPublish &aPacket) {
  const uint16_t id = aPacket.PacketID;
  std::shared_ptr<const TProperties> properties;
  if (V5() && !aPacket.Properties.Empty()) {
    // No Topic Alias Maximum was sent: the broker may use none.
    if (aPacket.Properties.TopicAlias) {
      Mon("Topic alias received: the client allows none; closing the connection.");
      CloseForBroker(static_cast<uint8_t>(TReasonCode::TopicAliasInvalid), TMQTTStatus::ProtocolError,
                     std::string(StatusText(TMQTTStatus::ProtocolError)) + ": " +
                         std::string(ReasonCodeName(0x94, TPacketType::Disconnect)));
      return;
    }
    properties = std::make_shared<const TProperties>(std::move(aPacket.Properties));
  }
  // Checked before anything is acknowledged or stored. A wildcard and malformed text get reason
  // codes of their own, and the other faults are reported as a missing topic.
  switch (CheckPublishTopic(aPacket.Topic)) {
    case TTopicFault::None: break;
    case TTopicFault::NotUtf8:
      Mon("PUBLISH with a topic that is not well-formed UTF-8 received: closing the connection.");
      CloseForBroker(static_cast<uint8_t>(TReasonCode::MalformedPacket), TMQTTStatus::Malformed,
                     std::string(StatusText(TMQTTStatus::Malformed)) + ": a topic not well-formed UTF-8");
      return;
    case TTopicFault::Wildcard:
      ProtocolViolation("a PUBLISH to a topic with a wildcard", TReasonCode::TopicNameInvalid);
      return;
    default: ProtocolViolation("a PUBLISH without a topic"); return;
  }
  switch (aPacket.Qos) {
    case TQos::AtMostOnce:
      Do(TDeliver{std::move(aPacket.Topic), std::move(aPacket.Payload), TQos::AtMostOnce, aPacket.Retain, 0,
                  std::move(properties)});
      break;
    case TQos::AtLeastOnce:
      // The PUBACK is put in front of the delivery in the step. A message the broker sends again
      // is delivered again, as QoS 1 allows.
      SendPacket(TPubAck{id});
      Do(TDeliver{std::move(aPacket.Topic), std::move(aPacket.Payload), TQos::AtLeastOnce, aPacket.Retain, id,
                  std::move(properties)});
      break;
    case TQos::ExactlyOnce: {
      // Only topic and payload count towards the limit, not the properties. With MaxHeldBytes 1000
      // and 900 held, a message of 100 bytes still fits and one of 101 does not.
      const uint64_t size = aPacket.Topic.size() + aPacket.Payload.size();
      // The broker has repeated a message that is already stored. It gets another PUBREC, but the
      // stored copy stays as it is and is not counted twice, so one PUBREL leads to one delivery.
      if (FHeld.count(id)) {
        SendPacket(TPubRec{id});
        Mon("Message " + Dec(id) + " already stored.");
      } else if (FHeldBytes + size <= FOptions.MaxHeldBytes) {
        SendPacket(TPubRec{id});
        FHeld.emplace(id, TInbound{TInboundStage::AwaitingPubRel, std::move(aPacket.Topic), std::move(aPacket.Payload),
                                   aPacket.Retain, std::move(properties)});
        FHeldBytes += size;
        if (Monitoring()) Mon("Message " + Dec(id) + " stored and idle.");
      } else {
        // Not acknowledged: the broker keeps it and may send it again.
        Mon("Message " + Dec(id) + " not stored: held QoS 2 messages would pass " +
            std::to_string(FOptions.MaxHeldBytes) + " bytes; closing the connection.");
        // ParseFrom sees the pause after this packet and puts the rest of the stream aside.
        // AnswerFailure then closes the connection, or parses on with this message left
        // unacknowledged.
        FPause = TPause::Received;
        Fail(2, TMQTTStatus::HeldLimit);
      }
      break;
    }
    case TQos::Reserved3: break;
  }
}

// Releases a held QoS 2 message. It is taken out of the store before it is delivered, so a
// repeated PUBREL finds nothing and delivers nothing, but is still answered with a PUBCOMP to let
// the broker finish.
void TSession::RxPubRel(uint16_t anID) {
  auto it = FHeld.find(anID);
  if (it != FHeld.end()) {
    TInbound message = std::move(it->second);
    FHeld.erase(it);
    // Uses the sizes before the strings are moved into the delivery below. The smaller value is
    // subtracted, so the unsigned total cannot wrap below 0.
    FHeldBytes -= std::min<uint64_t>(FHeldBytes, message.Topic.size() + message.Payload.size());
    if (Monitoring()) Mon("REL Message " + Dec(anID) + " publishing @ " + QOSNames[2]);
    Do(TDeliver{std::move(message.Topic), std::move(message.Payload), TQos::ExactlyOnce, message.Retain, anID,
                std::move(message.Properties)});
    if (Monitoring()) Mon("REL Message " + Dec(anID) + " removed from storage.");
  } else {
    if (Monitoring()) Mon("REL Message " + Dec(anID) + " has been already removed from storage.");
    // MQTT 5 says so in the PUBCOMP.
    if (V5()) {
      SendPacket(TPubComp{anID, static_cast<uint8_t>(TReasonCode::PacketIdentifierNotFound), {}});
      return;
    }
  }
  // Sent after the delivery action, and below MQTT 5 for an unknown identifier too, since those
  // levels have no code to say that it was not found.
  SendPacket(TPubComp{anID});
}

}  // namespace pelko::mqtt
