#pragma once

// The MQTT 3.1 / 3.1.1 / 5 client component: session, keep-alive, reconnection, packet
// identifiers, QoS 1 and 2 flows, retransmission and subscriptions. It runs on
// a link and a timer host given to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MQTTLink.h"
#include "MQTTSession.h"
#include "MQTTStatus.h"
#include "MQTTTimerHost.h"
#include "MQTTTopics.h"
#include "TaggedTextList.h"
#include "uMQTT.h"

using TMQTTClientNotifyEvent = std::function<void(TMQTTClient *Sender)>;
// The broker's CONNACK: its return code (0 accepted) and the session-present flag.
using TMQTTConnAckEvent = std::function<void(TMQTTClient *Sender, uint8_t aCode, bool SessionPresent)>;
// An outbound message identified by anID (delivered, or given up after the retries).
using TMQTTMessageIDEvent = std::function<void(TMQTTClient *Sender, uint16_t anID)>;
// One filter of a SUBACK: granted with aQos, or refused by the broker.
using TMQTTSubscriptionEvent =
    std::function<void(TMQTTClient *Sender, const std::string &aFilter, bool Granted, TMQTTQOSType aQos)>;
// A QoS 1 or 2 publish ended undelivered, and why: out of retries, refused by
// the broker (its reason in Reason()), dropped with a clean or lost session, ...
using TMQTTGivenUpEvent = std::function<void(TMQTTClient *Sender, uint16_t anID, pelko::mqtt::TMQTTStatus aStatus)>;
// A connection attempt that failed before the client was online: the link's
// cause, the status the session made of it and its text.
using TMQTTConnectFailedEvent = std::function<void(TMQTTClient *Sender, TLinkError anError,
                                                   pelko::mqtt::TMQTTStatus aStatus, const std::string &aText)>;
// An acknowledgement of aReceived type for the packet anID in flight, which
// awaits one of anAwaited type: the packet stays in flight.
using TMQTTAckMismatchEvent =
    std::function<void(TMQTTClient *Sender, uint16_t anID, TMQTTMessageType aReceived, TMQTTMessageType anAwaited)>;
// A SUBACK granted aFilter a lower QoS than the SUBSCRIBE asked for.
using TMQTTDowngradeEvent = std::function<void(TMQTTClient *Sender, const std::string &aFilter, TMQTTQOSType aRequested,
                                               TMQTTQOSType aGranted)>;

// One filter of an UNSUBACK (every version): Removed false only for an MQTT 5 failure code.
using TMQTTUnsubscriptionEvent = std::function<void(TMQTTClient *Sender, const std::string &aFilter, bool Removed)>;

// Every event of the session: what happened, with all there is to know of it.
using TMQTTEvent = pelko::mqtt::TEvent;
using TMQTTSessionEvent = std::function<void(TMQTTClient *Sender, const TMQTTEvent &anEvent)>;

// The broker's reason for the outcome being reported (MQTT 5): its reason
// code, the packet it came in, and the reason string if any; Name() is the
// code's name ("Not authorized", ...). Code 0 and empty strings below version 5.
using TMQTTReason = pelko::mqtt::TReason;

// What Publish, Subscribe and Unsubscribe did: the status, and the
// identifier used when the packet was sent.
using TMQTTSendStatus = pelko::mqtt::TMQTTStatus;
struct TMQTTSendResult {
  TMQTTSendStatus Status = TMQTTSendStatus::Ok;
  uint16_t ID = 0;
  bool Ok() const { return Status == TMQTTSendStatus::Ok; }
};

// A subscription as the client keeps it: filter, state, QoS (requested, then
// granted) and, while pending, the SUBSCRIBE's identifier and position.
using TMQTTSubscription = pelko::mqtt::TSubscriptionEntry;

// The client component over an I/O-free session (pelko::mqtt::TSession): it
// feeds the session what the link and the timers report, carries out the
// actions each input returns, in order, and raises its events from them once
// the session has returned, so a handler may call back into the client.
class TMQTTClient {
public:
  // The client's timers on its timer host are the session's, numbered by
  // pelko::mqtt::TimerID.

  // Builds the client switched off; it owns the link and the timer host.
  TMQTTClient(std::unique_ptr<TMQTTLink> aLink, std::unique_ptr<TMQTTTimerHost> aTimers);
  // Tears down without sending DISCONNECT and without raising events.
  ~TMQTTClient();
  TMQTTClient(const TMQTTClient &) = delete;
  TMQTTClient &operator=(const TMQTTClient &) = delete;

  // Switches the client on (it connects FirstAttemptDelay later and reconnects by
  // itself) or off (DISCONNECT when connected, link closed, timers stopped).
  // Unchanged when it already is.
  TMQTTSendStatus Activate(bool Enable);
  bool Enabled() const { return FSession.Enabled(); }
  bool Online() const { return FSession.Online(); }

  // The next packet identifier not in flight; 0 when all 65535 are.
  uint16_t NextMessageID() { return FSession.NextMessageID(); }
  void Ping();
  // Raises OnMon.
  void Mon(const std::string &aStr);
  // The will goes out with the next CONNECT; only with both topic and message.
  void SetWill(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetain);

  // Messaging. Topics are UTF-8. Each returns the identifier used, or why
  // nothing was sent (the monitor line says so too). While not online
  // (before the CONNACK, or with the link down) nothing is sent and no
  // identifier used: Publish returns Offline; Subscribe and Unsubscribe
  // return Offline, or with AutoSubscribe on change only the list of filters
  // that the next CONNACK renews (Recorded).
  TMQTTSendResult Publish(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetain);
  // Nothing at all for an empty topic (EmptyTopic).
  TMQTTSendResult Subscribe(const std::string &aTopic, TMQTTQOSType aQos);
  // One SUBSCRIBE for the whole list (tag = requested QoS). Nothing for null
  // or an empty list (NoTopics).
  TMQTTSendResult Subscribe(const TTaggedTextList *Topics);
  // Nothing at all for an empty topic (EmptyTopic).
  TMQTTSendResult Unsubscribe(const std::string &aTopic);
  // One UNSUBSCRIBE for the whole list. Nothing for null or an empty list (NoTopics).
  TMQTTSendResult Unsubscribe(const TTaggedTextList *Topics);
  // With MQTT 5 properties (left off below version 5). At version 5 a
  // publish the broker's CONNACK rules out is not sent: ReceiveMaximum,
  // QosNotSupported, RetainNotSupported or PacketTooLarge.
  TMQTTSendResult Publish(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetain,
                          const pelko::mqtt::TProperties &aProperties);
  // One SUBSCRIBE for a list with per-filter options (no local, retain as
  // published, retain handling: version 5 only) and properties
  // (subscription identifier, user properties).
  TMQTTSendResult Subscribe(const std::vector<pelko::mqtt::TSubscription> &aFilters,
                            const pelko::mqtt::TProperties &aProperties = {});
  // One UNSUBSCRIBE for a list, with properties (user properties, version 5).
  TMQTTSendResult Unsubscribe(const std::vector<std::string> &aFilters,
                              const pelko::mqtt::TProperties &aProperties = {});

  // MQTT 5 properties of the next CONNECT (session expiry interval, receive
  // maximum, maximum packet size, request problem information, user
  // properties ...). Topic Alias Maximum is never sent: no topic aliases.
  // Ignored below version 5.
  const pelko::mqtt::TProperties &ConnectProperties() const { return Options().ConnectProperties; }
  void SetConnectProperties(const pelko::mqtt::TProperties &aValue) { Options().ConnectProperties = aValue; }
  // Properties of the will (will delay interval, message expiry, content type ...); version 5 only.
  void SetWillProperties(const pelko::mqtt::TProperties &aValue) { Options().WillProperties = aValue; }
  // Reason code and properties of the DISCONNECT sent when switched off (version 5 only).
  void SetDisconnectReason(uint8_t aCode, const pelko::mqtt::TProperties &aProperties) {
    Options().DisconnectCode = aCode;
    Options().DisconnectProperties = aProperties;
  }
  // While OnMsg runs: the properties of the message (empty below version 5).
  const pelko::mqtt::TProperties &MsgProperties() const;
  // The last CONNACK's properties (assigned client identifier, server keep
  // alive, receive maximum, maximum QoS, retain available, maximum packet
  // size, reason string, server reference ...); empty below version 5 and
  // before the first CONNACK.
  const pelko::mqtt::TProperties &ConnAckProperties() const { return FSession.ConnAckProperties(); }
  // While OnConnAck, OnConnectFailed, OnGivenUp, OnSubscription,
  // OnUnsubscription and OnBrokerDisconnect run: the broker's reason for it
  // (Code 0, "" when it gave none).
  const TMQTTReason &Reason() const { return FReason; }

  // Properties.
  const std::string &ClientID() const { return Options().ClientID; }
  void SetClientID(const std::string &aValue) { Options().ClientID = aValue; }
  uint16_t KeepAlive() const { return Options().KeepAlive; }
  void SetKeepAlive(uint16_t aValue) { Options().KeepAlive = aValue; }
  // Stored in 16 bits: a write keeps the low 16 bits.
  int32_t MaxRetries() const { return Options().MaxRetries; }
  void SetMaxRetries(int32_t aValue) { Options().MaxRetries = static_cast<uint16_t>(aValue); }
  // Ticks of 100 ms; stored in 16 bits: a write keeps the low 16 bits.
  uint32_t RetryTime() const { return Options().RetryTime; }
  void SetRetryTime(uint32_t aValue) { Options().RetryTime = static_cast<uint16_t>(aValue); }
  bool Clean() const { return Options().Clean; }
  void SetClean(bool aValue) { Options().Clean = aValue; }
  bool Broker() const { return Options().Broker; }
  void SetBroker(bool aValue) { Options().Broker = aValue; }
  bool AutoSubscribe() const { return Options().AutoSubscribe; }
  void SetAutoSubscribe(bool aValue) { Options().AutoSubscribe = aValue; }
  const std::string &Username() const { return Options().UserName; }
  void SetUsername(const std::string &aValue) { Options().UserName = aValue; }
  const std::string &Password() const { return Options().Password; }
  void SetPassword(const std::string &aValue) { Options().Password = aValue; }
  const std::string &Host() const { return Options().Host; }
  void SetHost(const std::string &aValue) { Options().Host = aValue; }
  int32_t Port() const { return Options().Port; }
  void SetPort(int32_t aValue) { Options().Port = aValue; }
  // How the link connects: TLS and the connect timeout. Host and Port of the
  // value are not used (Host and Port above are); takes effect with the next attempt.
  const TLinkTarget &LinkOptions() const { return FLinkOptions; }
  void SetLinkOptions(const TLinkTarget &aValue) { FLinkOptions = aValue; }
  // MQTT 3.1 unless asked for 3.1.1 or 5; takes effect with the next CONNECT.
  TMQTTProtocol Protocol() const { return Options().Protocol; }
  void SetProtocol(TMQTTProtocol aValue) {
    Options().Protocol = aValue == TMQTTProtocol::V311 || aValue == TMQTTProtocol::V5 ? aValue : TMQTTProtocol::V31;
  }
  // The session-present flag of the last CONNACK (always false on 3.1).
  bool SessionPresent() const { return FSession.SessionPresent(); }
  // Off by default. On (and KeepAlive > 0): nothing from the broker for one
  // and a half keep-alive periods after the CONNECT or its last bytes raises
  // OnFailure with reason 0; with CloseClient left true the link is closed
  // and the client reconnects as after any drop (before the CONNACK, the
  // attempt fails with the cause "keep-alive timeout: ..."). The client pings
  // after KeepAlive x 0.75 s without sending and also without receiving, so
  // a broker that is alive always answers in time.
  bool KeepAliveWatch() const { return Options().KeepAliveWatch; }
  void SetKeepAliveWatch(bool aValue) { Options().KeepAliveWatch = aValue; }
  // Seconds an attempt waits for the CONNACK after its CONNECT (10 by
  // default; 0 waits as long as the link stays up). Then the attempt fails
  // with the cause "no answer to CONNECT within N s" and, while switched on,
  // the client tries again as after any failed attempt.
  uint32_t ConnAckTimeout() const { return Options().ConnAckTimeout; }
  void SetConnAckTimeout(uint32_t aValue) { Options().ConnAckTimeout = aValue; }
  // The CONNECT of the current connection is out and its CONNACK still to come.
  bool AwaitingConnAck() const { return FSession.AwaitingConnAck(); }
  // Most bytes (topics and payloads) of received QoS 2 messages held until
  // their PUBREL; 64 MiB by default. A PUBLISH that would pass it is not
  // acknowledged: OnFailure with reason 2, and with CloseClient left true the
  // connection is closed. What is held stays.
  uint64_t MaxHeldBytes() const { return Options().MaxHeldBytes; }
  void SetMaxHeldBytes(uint64_t aValue) { Options().MaxHeldBytes = aValue; }
  bool LocalBounce() const { return Options().LocalBounce; }
  void SetLocalBounce(bool aValue) { Options().LocalBounce = aValue; }
  // Milliseconds from Activate(true) to the first attempt (default 100); 0
  // attempts on the next turn of the event loop. Reconnections keep their own delay.
  uint32_t FirstAttemptDelay() const { return Options().FirstAttemptDelay; }
  void SetFirstAttemptDelay(uint32_t aValue) { Options().FirstAttemptDelay = aValue; }
  // While OnMsg runs: the packet identifier the message came with (0 at QoS 0
  // and for a local bounce).
  uint16_t MsgID() const { return FMsgID; }

  // Outcomes, for callers that must not read monitor text.
  size_t InFlightCount() const { return FSession.InFlightCount(); }
  // Received QoS 2 messages held until their PUBREL.
  size_t HeldCount() const { return FSession.HeldCount(); }
  // The subscribed filters in the order first subscribed. A filter the
  // broker refuses (MQTT 3.1.1) leaves the list.
  const std::vector<TMQTTSubscription> &Subscriptions() const { return FSession.Subscriptions(); }
  size_t BytesToWrite() const { return Link->BytesToWrite(); }
  uint64_t BytesCut() const { return Link->BytesCut(); }

  // Events (an empty function is skipped).
  // Every event of the session as it is, before the event of its own below
  // (OnMon, OnMsg, OnConnAck ...): each carries all there is to know of it
  // (status, the broker's reason with its properties, the message's
  // identifier and properties), so a handler needs nothing read back.
  TMQTTSessionEvent OnEvent;
  TMQTTClientIDEvent OnClientID;
  TMQTTClientMonEvent OnMon;
  TMQTTClientNotifyEvent OnOnline;
  TMQTTDisconnectEvent OnOffline;
  TMQTTClientNotifyEvent OnEnableChange;
  TMQTTMsgEvent OnMsg;
  TMQTTFailureEvent OnFailure;
  // Outcome events, raised beside the events above, after the monitor line
  // of the same step.
  // Every CONNACK, before the client goes online (code 0) or switches itself
  // off (any other code; that attempt raises no OnConnectFailed).
  TMQTTConnAckEvent OnConnAck;
  // A PUBLISH of ours is complete: PUBACK (QoS 1) or PUBCOMP (QoS 2) with
  // its identifier, which is free again.
  TMQTTMessageIDEvent OnDelivered;
  // A packet of ours ran out of retries (before the OnFailure it causes); it
  // stays in flight, its identifier taken. Also, after the CONNECT of a clean
  // session, for each PUBLISH of ours that the new session drops.
  TMQTTGivenUpEvent OnGivenUp;
  // One per filter of a SUBACK, named from the SUBSCRIBE that carried it.
  TMQTTSubscriptionEvent OnSubscription;
  // An attempt ended before the client was online, with the cause: the
  // link's (host not found, refused, timed out, TLS ...), ClosedByPeer when
  // the broker closed the connection before its CONNACK, or the client's own
  // (malformed data, a CONNECT too large). Not raised when the client itself
  // was switched off.
  TMQTTConnectFailedEvent OnConnectFailed;
  // The link handed queued bytes on (BytesToWrite has dropped).
  TMQTTClientNotifyEvent OnBytesWritten;
  // An acknowledgement that does not fit the stage of the packet in flight
  // with its identifier (a SUBACK for a PUBLISH, a PUBACK for a PUBLISH whose
  // PUBREC came, ...); the packet stays in flight. A PUBACK for a QoS 2
  // PUBLISH awaiting its PUBREC is no mismatch: the broker acknowledged it
  // as QoS 1, and it is delivered.
  TMQTTAckMismatchEvent OnAckMismatch;
  // Before the OnSubscription of a filter granted a lower QoS than asked for.
  TMQTTDowngradeEvent OnSubscriptionDowngraded;
  // One per filter of an UNSUBACK, named from the UNSUBSCRIBE that carried it.
  TMQTTUnsubscriptionEvent OnUnsubscription;
  // The broker sent DISCONNECT (MQTT 5), before the OnOffline or
  // OnConnectFailed it causes; Reason() holds its code and reason string.
  TMQTTClientNotifyEvent OnBrokerDisconnect;

private:
  pelko::mqtt::TSessionOptions &Options() { return FSession.Options(); }
  const pelko::mqtt::TSessionOptions &Options() const { return FSession.Options(); }
  // Carries out the actions of a step in order. A handler that closes the
  // connection or switches the client (a new epoch of the session) ends the
  // step: the rest of it belonged to the connection that is gone.
  void Carry(pelko::mqtt::TStep aStep);
  // Tells the session what it needs to know of the link and the handlers before an input.
  void Prepare();
  void Carry(const pelko::mqtt::TStep &aStep, pelko::mqtt::TAction &anAction);
  // Raises the component's own event of anEvent.
  void Raise(pelko::mqtt::TEvent &anEvent);
  TMQTTSendResult Result(pelko::mqtt::TStep aStep);
  void LinkUp();
  void OpenLink();

  std::unique_ptr<TMQTTLink> Link;
  std::unique_ptr<TMQTTTimerHost> Timers;
  pelko::mqtt::TSession FSession;
  TLinkTarget FLinkOptions;
  uint16_t FMsgID = 0;
  const pelko::mqtt::TProperties *FMsgProperties = nullptr;  // while OnMsg runs
  TMQTTReason FReason;
};
