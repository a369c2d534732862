#pragma once

// The MQTT client session without I/O: each input (switch on or off, publish,
// subscribe, link up, bytes received, timer fired, link down ...) changes the
// session's state and returns the actions to carry out, in order: write
// bytes, start or stop a timer, open or close the link, deliver a message,
// report an outcome, a monitor line. It calls nobody and reads no clock.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MQTTPacketDecoder.h"
#include "MQTTPacketEncoder.h"
#include "MQTTRecordList.h"
#include "MQTTSessionAction.h"
#include "MQTTSessionOptions.h"
#include "MQTTSessionState.h"
#include "MQTTTopics.h"

namespace pelko::mqtt {

struct TSubscriptionEntry {
  std::string Filter;
  TSubscriptionState State = TSubscriptionState::Untracked;
  TQos Qos = TQos::AtMostOnce;  // requested, then granted
  uint16_t ID = 0;              // of the SUBSCRIBE, while Pending
  uint8_t Position = 0;         // in that SUBSCRIBE, while Pending
  // MQTT 5 subscription options, sent again when AutoSubscribe renews it.
  bool NoLocal = false;
  bool RetainAsPublished = false;
  TRetainHandling RetainHandling = TRetainHandling::SendOnSubscribe;
};

// What a SUBSCRIBE or UNSUBSCRIBE in flight carries beside its packet.
struct TSubscriptionExchange {
  std::vector<TSubscription> Filters;            // to name its acknowledgement's outcomes
  std::vector<TSubscriptionEntry> Unsubscribed;  // taken off the list by an UNSUBSCRIBE; back on a refusal
};

// One outbound packet awaiting its acknowledgement (what TMQTTPacket is to
// the component's older stores).
struct TOutbound {
  uint16_t ID = 0;
  TOutboundStage Stage = TOutboundStage::AwaitingPubAck;
  TProtocol Protocol = TProtocol::V31;  // the level Bytes are encoded at
  uint32_t Counter = 0;                 // retransmission ticks left, counted once its bytes have left
  int32_t Retries = 0;                  // times sent again
  uint16_t ResentHere = 0;              // times sent again on this connection
  uint64_t WrittenEnd = 0;              // where its bytes end in this connection's stream; 0: not written on it
  std::string Bytes;                    // the packet as written
  std::unique_ptr<TSubscriptionExchange> Subscription;  // of a SUBSCRIBE or UNSUBSCRIBE
};

// One inbound QoS 2 message held until its PUBREL.
struct TInbound {
  TInboundStage Stage = TInboundStage::AwaitingPubRel;
  std::string Topic;
  std::string Payload;
  bool Retain = false;
  std::shared_ptr<const TProperties> Properties{};  // MQTT 5; null when none came
};

// Outbound records in the order written, indexed by identifier.
class TOutboundStore : public TMQTTRecordList<TOutbound> {
public:
  TOutbound *Add(std::unique_ptr<TOutbound> aRecord) { return Append(std::move(aRecord)); }
  TOutbound *Get(uint16_t anID) const { return FirstWithID(anID); }
  std::unique_ptr<TOutbound> Remove(const TOutbound *aRecord) { return Take(aRecord); }
};

class TSession {
public:
  TSession() = default;
  TSession(const TSession &) = delete;
  TSession &operator=(const TSession &) = delete;

  TSessionOptions &Options() { return FOptions; }
  const TSessionOptions &Options() const { return FOptions; }

  // Switches on (first attempt FirstAttemptDelay later, reconnecting by
  // itself) or off (DISCONNECT when connected, link closed, timers stopped).
  // Unchanged when already so.
  TStep Activate(bool anEnable);
  TStep Publish(const std::string &aTopic, const std::string &aPayload, TQos aQos, bool aRetain);
  // With MQTT 5 properties (left off below version 5).
  TStep Publish(const std::string &aTopic, const std::string &aPayload, TQos aQos, bool aRetain,
                const TProperties &aProperties);
  TStep Subscribe(const std::string &aFilter, TQos aQos);
  TStep Subscribe(const std::vector<TSubscription> &aFilters, const TProperties &aProperties = {});
  TStep Unsubscribe(const std::string &aFilter);
  TStep Unsubscribe(const std::vector<std::string> &aFilters, const TProperties &aProperties = {});
  TStep Ping();

  // From the driver: the link connected (the options' ClientID is used as it
  // is); bytes arrived; it went down with a cause; a timer ticked.
  TStep LinkUp();
  // A step takes the bytes only up to a bound on its actions: the driver
  // carries it out and hands in the rest (TStep::Taken says how many it took).
  TStep BytesReceived(std::string_view aBytes);
  TStep LinkDown(TLinkError aCause, const std::string &aText);
  TStep TimerFired(TTimer aTimer);
  // The driver's word on whether the link is still up: it may have dropped
  // before its down report arrives. Nothing is written or counted down then.
  void SetLinkAlive(bool anAlive) { FLinkAlive = anAlive; }
  // The driver's word on how many of the bytes written are still queued, not
  // yet handed to the system: a retransmission countdown runs only once its
  // packet has left.
  void SetLinkBacklog(size_t aBytes) { FBacklog = aBytes; }
  // After a step that AwaitsAnswer: whether the connection is to be closed.
  TStep AnswerFailure(bool aClose);
  // After a step with More: the next part of the work it left.
  TStep Continue();
  // Takes back the buffers of a step carried out, for the steps to come.
  void Recycle(TStep &aStep);

  // The next packet identifier not in flight (and uses it); 0 when all are.
  uint16_t NextMessageID();

  bool Enabled() const { return FEnabled; }
  // CONNACK 0 received and the connection not yet reported down.
  bool Online() const {
    return FState == TConnectionState::Online || (FState == TConnectionState::Closing && FWasOnline);
  }
  bool AwaitingConnAck() const { return FState == TConnectionState::AwaitingConnAck; }
  bool SessionPresent() const { return FSessionPresent; }
  TConnectionState State() const { return FState; }
  // The protocol level of the current (or last) connection.
  TProtocol ConnectionProtocol() const { return FConnectionProtocol; }
  // The last CONNACK's properties (MQTT 5); empty before the first one.
  const TProperties &ConnAckProperties() const { return FConnAckProperties; }
  // The broker assigned the client identifier in use (MQTT 5): it stays for
  // later connections.
  bool ClientIDAssigned() const { return !FAssignedClientID.empty() && FOptions.ClientID == FAssignedClientID; }
  // Counts each close the session asked for and each switch on or off: the
  // rest of a step computed before such a change belongs to a connection
  // that is no longer there.
  uint64_t Epoch() const { return FEpoch; }

  const TOutboundStore &InFlight() const { return FInFlight; }
  size_t InFlightCount() const { return static_cast<size_t>(FInFlight.Count()); }
  size_t HeldCount() const { return FHeld.size(); }
  // Inbound QoS 2 messages held until their PUBREL, by identifier.
  const std::unordered_map<uint16_t, TInbound> &Held() const { return FHeld; }
  const std::vector<TSubscriptionEntry> &Subscriptions() const { return FSubscriptions; }

private:
  enum class TPause : uint8_t { None, Scan, Received, Silent };

  // The step of the input being handled.
  TStep *FOut = nullptr;
  // Runs aWork(TStep &) with its actions collected in the step returned,
  // in buffers that earlier steps gave back.
  template <class F>
  TStep Collect(F &&aWork) {
    TStep step;
    step.Actions.swap(FSpareActions);
    step.Wire.swap(FSpareWire);
    if (step.Actions.capacity() == 0) step.Actions.reserve(8);
    FOut = &step;
    FPingRestarted = false;
    FWrittenOut = FWireTotal - std::min<uint64_t>(FBacklog, FWireTotal);
    aWork(step);
    FOut = nullptr;
    return step;
  }
  template <class T>
  void Do(T &&anAction) {
    using TValue = std::decay_t<T>;
    if constexpr (IsEvent<TValue>)
      FOut->Actions.emplace_back(std::in_place_type<TEvent>, std::in_place_type<TValue>, std::forward<T>(anAction));
    else
      FOut->Actions.emplace_back(std::in_place_type<TValue>, std::forward<T>(anAction));
  }
  // The step ends at a failure: the driver answers it with AnswerFailure.
  void Fail(int32_t aReason, TMQTTStatus aStatus) {
    FOut->Status = aStatus;
    FOut->AwaitsAnswer = true;
    Do(TFailure{aReason, aStatus});
  }
  // Whether monitor lines are made: the hot paths build none otherwise.
  bool Monitoring() const { return FOptions.MonitorLines; }
  void Mon(std::string aLine) {
    if (FOptions.MonitorLines) Do(TMonitor{std::move(aLine)});
  }
  void Start(TTimer aTimer, uint32_t aMs) { Do(TStartTimer{aTimer, aMs}); }
  void Stop(TTimer aTimer) {
    if (aTimer == TTimer::Ping) FPingRestarted = false;
    Do(TStopTimer{aTimer});
  }
  void StopConnectionTimers();

  bool LinkWritable() const;
  bool CanSend() const { return FState == TConnectionState::Online && LinkWritable(); }
  // Writes an encoded packet while the link takes it.
  void Send(std::string_view aBytes);
  // Writes the packet encoded into the step's wire from aFrom on while the
  // link takes it; otherwise takes it off the wire.
  void Sent(size_t aFrom);
  // Writes an encoded packet while the link takes it and keeps it in flight
  // at aStage, with the line "Message N created.".
  void SendKept(uint16_t anID, std::string_view aBytes, TOutboundStage aStage, int32_t aRetries,
                std::vector<TSubscription> aFilters = {});
  // The same for the packet encoded into the step's wire from aFrom on.
  void SentKept(uint16_t anID, size_t aFrom, TOutboundStage aStage, int32_t aRetries,
                std::vector<TSubscription> aFilters = {});
  // Writes aRecord's packet again, at this connection's level, with DUP where
  // the level wants it; false when it no longer fits the connection (it has
  // then been given up).
  bool Resend(TOutbound &aRecord);
  // Ends aRecord unanswered with aStatus: the record goes, a publish is given up.
  void GiveUp(const TOutbound &aRecord, TMQTTStatus aStatus, TReason aReason = {});
  // QoS 1 and 2 publishes written on this connection and not yet complete
  // (a PUBREL exchange counts until its PUBCOMP).
  uint32_t PublishesInFlight() const;
  // Writes the publishes that wait for room under the broker's receive maximum.
  void SendWaiting();
  bool V5() const { return FConnectionProtocol == TProtocol::V5; }
  // Encodes at the connection's level, appending to aOut; at MQTT 5 within
  // the broker's maximum packet size.
  template <class TPacketValue>
  TEncodeStatus EncodeAt(const TPacketValue &aPacket, std::string &aOut) const {
    return V5() ? Encode(aPacket, aOut, TProtocol::V5, FBrokerMaximumPacketSize) : Encode(aPacket, aOut);
  }
  template <class TPacketValue>
  void SendPacket(const TPacketValue &aPacket) {
    const size_t from = FOut->Wire.size();
    if (EncodeAt(aPacket, FOut->Wire) == TEncodeStatus::Ok)
      Sent(from);
    else
      FOut->Wire.resize(from);
  }
  // The keep-alive of this connection: the broker's Server Keep Alive, else ours.
  uint16_t KeepAliveNow() const { return FServerKeepAlive ? *FServerKeepAlive : FOptions.KeepAlive; }
  // At MQTT 5: DISCONNECT with aCode first. The attempt ends with aStatus and aText.
  void CloseForBroker(uint8_t aCode, TMQTTStatus aStatus, std::string aText);
  void CloseConnection();
  void FailAttempt(TLinkError aCause, TMQTTStatus aStatus, std::string aText);
  void ConnectAttempt();
  void WatchBroker();
  void HandleDown(TLinkError aCause, const std::string &aText);
  void Switch(bool anEnable);

  void Handle(TDecoded &aDecoded);
  void RxConnAck(const TConnAck &aPacket);
  void RxConnAckV5(const TConnAck &aPacket);
  void GoOnline();
  // After the CONNACK: the kept session goes on, or the one the broker did not keep is dropped.
  void ResumeSession();
  void DropSession();
  // The broker broke the protocol: DISCONNECT at MQTT 5, and the connection closes.
  void ProtocolViolation(const std::string &aWhat, TReasonCode aCode = TReasonCode::ProtocolError);
  void RxPublish(TPublish &aPacket);
  void RxPubAck(uint16_t anID, uint8_t aCode = 0, const TProperties *aProperties = nullptr);
  void RxPubRec(uint16_t anID, uint8_t aCode = 0, const TProperties *aProperties = nullptr);
  void RxPubRel(uint16_t anID);
  void RxPubComp(uint16_t anID, uint8_t aCode = 0, const TProperties *aProperties = nullptr);
  // An MQTT 5 acknowledgement with a failure code: the exchange ends there.
  void RxAckRefusal(const char *aPrefix, uint16_t anID, TPacketType anAck, uint8_t aCode,
                    const TProperties *aProperties);
  void RxSubAck(const TSubAck &aPacket);
  void RxUnsubAck(const TUnsubAck &aPacket);
  void RxDisconnect(const TDisconnect &aPacket);
  void RxAuth();
  void RxMalformed(TMalformed aReason);
  // The record with anID and what anAck does to it; null when none is in
  // flight. A mismatch has been reported.
  TOutbound *Acknowledge(uint16_t anID, TPacketType anAck, TAckEffect &anEffect);
  // Decodes and handles packets until the step holds aMaxActions actions;
  // returns the bytes not taken.
  std::string_view ParseFrom(std::string_view aBytes, size_t aMaxActions);
  // The step says whether the scan has records left for Continue.
  void MarkScanLeft();
  void Scan();
  void FinishScan();

  // Why a topic to publish to, or a filter (with its options), cannot be
  // sent; Ok when it can. A line says so.
  TMQTTStatus TopicRefusal(const char *aWhat, TTopicFault aFault, const std::string &aText);
  TMQTTStatus FilterRefusal(const char *aWhat, const std::string &aFilter, bool aNoLocal);
  // Offline handling and packet building shared by the operations.
  TMQTTStatus NotOnline(const char *aWhat, bool aRecorded);
  // At MQTT 5: why the broker's CONNACK rules out a publish (Ok when it does not).
  TMQTTStatus BrokerRefusal(TQos aQos, bool aRetain, const TProperties &aProperties);
  uint16_t ReserveID(const char *aWhat);
  bool Built(TEncodeStatus aStatus, const char *aWhat, uint16_t anID, TStep &aStep);
  void Record(const TSubscription &aFilter);
  void Unrecord(const std::string &aFilter);
  int IndexOf(const std::string &aFilter) const;
  int LastIndexOf(const std::string &aFilter) const;

  TSessionOptions FOptions;
  TConnectionState FState = TConnectionState::Down;
  bool FEnabled = false;
  bool FWasOnline = false;  // Closing: the connection had gone online
  bool FLinkUp = false;     // between LinkUp and LinkDown
  bool FLinkAlive = true;   // the driver's word for the input being handled
  bool FGraceful = false;   // the session itself sent DISCONNECT
  bool FPingOutstanding = false;
  bool FPingDue = false;      // the ping timer ticked before the CONNACK
  bool FSomeWaiting = false;  // publishes wait for room under the broker's receive maximum
  bool FOwnClose = false;     // this attempt was ended by a switch
  bool FAttemptDue = false;   // the connect timer ticked while the last connection was closing
  TProtocol FConnectionProtocol = TProtocol::V31;
  bool FSessionPresent = false;
  TLinkError FFailCause = TLinkError::None;  // the session's own cause for ending this attempt
  TMQTTStatus FFailStatus = TMQTTStatus::Closed;
  std::string FFailText;
  uint64_t FEpoch = 0;
  // The ping timer was restarted in the step being collected: all of a
  // step happens at one instant, so once is enough.
  bool FPingRestarted = false;
  uint16_t FMessageID = 0;
  // Bytes written on this connection; of those, the ones that had left when
  // the input being handled came; the link's queue as the driver last said.
  uint64_t FWireTotal = 0;
  uint64_t FWrittenOut = 0;
  size_t FBacklog = 0;

  TPause FPause = TPause::None;
  std::vector<uint16_t> FScanRest;  // identifiers the paused scan still visits, next last
  // The fewest times an older PUBLISH visited by this scan has been sent again
  // on this connection: a newer one due waits until they have caught up.
  uint16_t FScanFewestResends = UINT16_MAX;
  std::string FReceivedRest;  // bytes after the packet that paused

  // Buffers of steps carried out.
  TActions FSpareActions;
  std::string FSpareWire;

  TPacketDecoder FDecoder;
  TDecoded FDecoded;
  TOutboundStore FInFlight;
  std::unordered_map<uint16_t, TInbound> FHeld;
  uint64_t FHeldBytes = 0;
  std::vector<TSubscriptionEntry> FSubscriptions;

  // MQTT 5: what the CONNACK of this connection allows.
  TProperties FConnAckProperties;
  std::optional<uint16_t> FServerKeepAlive;  // of this connection
  uint32_t FBrokerMaximumPacketSize = 0;     // of this connection; 0: none given
  std::string FAssignedClientID;
  TReason FFailReason;  // the broker's DISCONNECT that ended this attempt or connection
};

}  // namespace pelko::mqtt
