#pragma once

// The MQTT 3.1 / 3.1.1 client component: session, keep-alive, reconnection, packet
// identifiers, QoS 1 and 2 flows, retransmission and subscriptions. It runs on
// a link and a timer host given to it and raises its events synchronously.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ByteStream.h"
#include "MQTTLink.h"
#include "MQTTStores.h"
#include "MQTTSubscriptionTag.h"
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
// A connection attempt that failed before the client was online, with its cause.
using TMQTTConnectFailedEvent = std::function<void(TMQTTClient *Sender, TLinkError anError, const std::string &aText)>;
// An acknowledgement of aReceived type for the packet anID in flight, which
// awaits one of anAwaited type: the packet stays in flight.
using TMQTTAckMismatchEvent =
    std::function<void(TMQTTClient *Sender, uint16_t anID, TMQTTMessageType aReceived, TMQTTMessageType anAwaited)>;
// A SUBACK granted aFilter a lower QoS than the SUBSCRIBE asked for.
using TMQTTDowngradeEvent = std::function<void(TMQTTClient *Sender, const std::string &aFilter, TMQTTQOSType aRequested,
                                               TMQTTQOSType aGranted)>;

// What Publish, Subscribe and Unsubscribe did.
enum class TMQTTSendStatus : uint8_t {
  Sent,        // built and handed to the link (written when it is connected)
  EmptyTopic,  // nothing done
  NoTopics,    // an empty list: nothing done
  NoFreeID,    // every identifier is in flight: nothing sent
  TooLarge,    // the packet would exceed the wire limits: nothing sent
  Offline,     // not online: nothing sent, kept or changed, no identifier used
  Recorded     // not online, AutoSubscribe on: only the subscription list
               // changed, and the next accepted CONNACK renews it
};
struct TMQTTSendResult {
  TMQTTSendStatus Status = TMQTTSendStatus::Sent;
  uint16_t ID = 0;  // the identifier used, when Sent
  bool Ok() const { return Status == TMQTTSendStatus::Sent; }
};

class TMQTTClient {
public:
  // Timers of the client on its timer host.
  // WatchTimer runs only with KeepAliveWatch on.
  // IdleTimer pings when nothing has been received for 0.75 x KeepAlive;
  // ConnAckTimer ends an attempt whose CONNECT is not answered in time.
  enum : uint32_t { ConnectTimer = 1, PingTimer = 2, RetryTimer = 3, WatchTimer = 4, IdleTimer = 5, ConnAckTimer = 6 };

  // Builds the client switched off; it owns the link and the timer host.
  TMQTTClient(std::unique_ptr<TMQTTLink> aLink, std::unique_ptr<TMQTTTimerHost> aTimers);
  // Tears down without sending DISCONNECT and without raising events.
  ~TMQTTClient();
  TMQTTClient(const TMQTTClient &) = delete;
  TMQTTClient &operator=(const TMQTTClient &) = delete;

  // Switches the client on (it connects FirstAttemptDelay later and reconnects by
  // itself) or off (DISCONNECT when connected, link closed, timers stopped).
  void Activate(bool Enable);
  bool Enabled() const { return FEnable; }
  bool Online() const { return FOnline; }

  // The next packet identifier not held in InFlight; 0 when all 65535 are.
  uint16_t NextMessageID();
  void Ping();
  // Raises OnMon.
  void Mon(const std::string &aStr);
  // The will goes out with the next CONNECT.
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
  // One UNSUBSCRIBE for the whole list, also an empty one. Nothing for null (NoTopics).
  TMQTTSendResult Unsubscribe(const TTaggedTextList *Topics);

  // Properties.
  const std::string &ClientID() const { return Parser->ClientID; }
  void SetClientID(const std::string &aValue) { Parser->ClientID = aValue; }
  uint16_t KeepAlive() const { return Parser->KeepAlive(); }
  void SetKeepAlive(uint16_t aValue) { Parser->SetKeepAlive(aValue); }
  // Stored in 16 bits: a write keeps the low 16 bits.
  int32_t MaxRetries() const { return Parser->MaxRetries(); }
  void SetMaxRetries(int32_t aValue) { Parser->SetMaxRetries(static_cast<uint16_t>(aValue)); }
  // Ticks of 100 ms; stored in 16 bits: a write keeps the low 16 bits.
  uint32_t RetryTime() const { return Parser->RetryTime(); }
  void SetRetryTime(uint32_t aValue) { Parser->SetRetryTime(static_cast<uint16_t>(aValue)); }
  bool Clean() const { return Parser->Clean; }
  void SetClean(bool aValue) { Parser->Clean = aValue; }
  bool Broker() const { return FBroker; }
  void SetBroker(bool aValue) { FBroker = aValue; }
  bool AutoSubscribe() const { return FAutoSubscribe; }
  void SetAutoSubscribe(bool aValue) { FAutoSubscribe = aValue; }
  const std::string &Username() const { return Parser->UserName; }
  void SetUsername(const std::string &aValue) { Parser->UserName = aValue; }
  const std::string &Password() const { return Parser->Password; }
  void SetPassword(const std::string &aValue) { Parser->Password = aValue; }
  const std::string &Host() const { return FHost; }
  void SetHost(const std::string &aValue) { FHost = aValue; }
  int32_t Port() const { return FPort; }
  void SetPort(int32_t aValue) { FPort = aValue; }
  // How the link connects: TLS and the connect timeout. Host and Port of the
  // value are not used (Host and Port above are); takes effect with the next attempt.
  const TLinkTarget &LinkOptions() const { return FLinkOptions; }
  void SetLinkOptions(const TLinkTarget &aValue) { FLinkOptions = aValue; }
  // MQTT 3.1 unless asked for 3.1.1; takes effect with the next CONNECT.
  TMQTTProtocol Protocol() const { return FProtocol; }
  void SetProtocol(TMQTTProtocol aValue) { FProtocol = aValue; }
  // The session-present flag of the last CONNACK (always false on 3.1).
  bool SessionPresent() const { return FSessionPresent; }
  // Off by default. On (and KeepAlive > 0): nothing from the broker for one
  // and a half keep-alive periods after the CONNECT or its last bytes raises
  // OnFailure with reason 0; with CloseClient left true the link is closed
  // and the client reconnects as after any drop (before the CONNACK, the
  // attempt fails with the cause "keep-alive timeout: ..."). The client pings
  // after KeepAlive x 0.75 s without sending and also without receiving, so
  // a broker that is alive always answers in time.
  bool KeepAliveWatch() const { return FKeepAliveWatch; }
  void SetKeepAliveWatch(bool aValue) { FKeepAliveWatch = aValue; }
  // Seconds an attempt waits for the CONNACK after its CONNECT (10 by
  // default; 0 waits as long as the link stays up). Then the attempt fails
  // with the cause "no answer to CONNECT within N s" and, while switched on,
  // the client tries again as after any failed attempt.
  uint32_t ConnAckTimeout() const { return FConnAckTimeout; }
  void SetConnAckTimeout(uint32_t aValue) { FConnAckTimeout = aValue; }
  // The CONNECT of the current connection is out and its CONNACK still to come.
  bool AwaitingConnAck() const { return FAwaitingConnAck; }
  // Most bytes (topics and payloads) of received QoS 2 messages held until
  // their PUBREL; 64 MiB by default. A PUBLISH that would pass it is not
  // acknowledged: OnFailure with reason 2, and with CloseClient left true the
  // connection is closed. What is held stays.
  uint64_t MaxHeldBytes() const { return FMaxHeldBytes; }
  void SetMaxHeldBytes(uint64_t aValue) { FMaxHeldBytes = aValue; }
  bool LocalBounce() const { return FLocalBounce; }
  void SetLocalBounce(bool aValue) { FLocalBounce = aValue; }
  // Milliseconds from Activate(true) to the first attempt (default 100); 0
  // attempts on the next turn of the event loop. Reconnections keep their own delay.
  uint32_t FirstAttemptDelay() const { return FFirstAttemptDelay; }
  void SetFirstAttemptDelay(uint32_t aValue) { FFirstAttemptDelay = aValue; }
  // While OnMsg runs: the packet identifier the message came with (0 at QoS 0
  // and for a local bounce).
  uint16_t MsgID() const { return FMsgID; }

  // Outcomes, for callers that must not read monitor text.
  size_t InFlightCount() const { return static_cast<size_t>(InFlight->Count()); }
  size_t BytesToWrite() const { return Link->BytesToWrite(); }
  uint64_t BytesCut() const { return Link->BytesCut(); }

  // Events (an empty function is skipped).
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
  TMQTTMessageIDEvent OnGivenUp;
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

  // Owned parts.
  std::unique_ptr<TMQTTParser> Parser;
  std::unique_ptr<TMQTTPacketStore> InFlight;
  std::unique_ptr<TMQTTMessageStore> Releasables;
  // Subscribed filters; each tag packs QoS (bits 0-7), position in its
  // SUBSCRIBE or 255 once granted (bits 8-15) and the SUBSCRIBE's identifier
  // or 0 once granted (bits 16-31). A filter the broker refuses (MQTT 3.1.1)
  // leaves the list.
  std::unique_ptr<TTaggedTextList> Subscriptions;

private:
  // A codec handler that calls aHandler unless the stream is being
  // discarded: after a malformed length the rest of it is noise.
  template <class... TArgs>
  std::function<void(TMQTTParser *, TArgs...)> Guarded(void (TMQTTClient::*aHandler)(TArgs...)) {
    return [this, aHandler](TMQTTParser *, TArgs... args) {
      if (!FDiscarding && !FClosing) (this->*aHandler)(args...);
    };
  }
  void TimerProc(uint32_t anID);
  void ConnectAttempt();
  // Restarts the wait for the broker's next bytes (with KeepAliveWatch on).
  void WatchBroker();
  void BrokerSilent();
  void ConnAckMissing();
  // Whether Releasables may take aSize more bytes.
  bool RoomToHold(uint64_t aSize);
  // Asks the link to close the current connection; nothing more goes out on it.
  void CloseConnection();
  // False, after the line and OnAckMismatch, when the record in flight with
  // anID awaits another type of acknowledgement than aReceived.
  bool Fits(uint16_t anID, TMQTTMessageType aReceived);
  void RetransmitScan();
  // Writes the packet when the link is connected and, when aKeep (and anID
  // is not 0), keeps a copy in InFlight with the line "Message N created.".
  void DoSend(uint16_t anID, int32_t Retry, TByteStream &aStream, bool aKeep);
  // Runs aBuild (a codec Send...) with DoSend told whether to keep its packet.
  template <class F>
  bool Kept(bool aKeep, F &&aBuild) {
    FKeepNext = aKeep;
    const bool built = aBuild();
    FKeepNext = false;  // also when nothing was built
    return built;
  }
  void LinkUp();
  void LinkData(std::string_view aBytes);
  // The attempt or connection ended, with the link's cause.
  void LinkDown(TLinkError aCause, const std::string &aText);
  void RxConnAck(uint8_t aCode);
  void RxPublish(uint16_t anID, const std::string &aTopic, const std::string &aMessage);
  void RxPubAck(uint16_t anID);
  void RxPubRec(uint16_t anID);
  void RxPubRel(uint16_t anID);
  void RxPubComp(uint16_t anID);
  void RxSubAck(uint16_t anID, const std::vector<TMQTTQOSType> &Qoss);
  void RxUnsubAck(uint16_t anID);
  void RxMalformed();
  // The attempt is given up for a reason of the client's own.
  void FailAttempt(TLinkError anError, const std::string &aText);
  // OnConnectFailed for the attempt that has just ended.
  void ReportConnectFailed();
  // Whether packets can go out now: online, the link still connected and not
  // being closed.
  bool CanSend() const { return FOnline && Link->Up() && !FClosing; }
  // The line and the result of an operation refused (or only recorded) offline.
  TMQTTSendResult NotOnline(const char *aWhat, bool aRecorded);
  // Subscriptions entries kept for AutoSubscribe while offline.
  void Record(const std::string &aTopic, TMQTTQOSType aQos);
  void Unrecord(const std::string &aTopic);
  // Publish after the local bounce.
  TMQTTSendResult PublishPacket(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                                bool aRetain);
  // The next free identifier, or 0 after the line saying that aWhat was not sent.
  uint16_t ReserveID(const char *aWhat);
  // Raises OnMsg with MsgID anID for its duration.
  void Deliver(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetained,
               uint16_t anID);
  // Writes a monitor line when the codec refused to build a packet.
  TMQTTSendResult Sent(bool aBuilt, const char *aWhat, uint16_t anID);

  std::unique_ptr<TMQTTLink> Link;
  std::unique_ptr<TMQTTTimerHost> Timers;
  uint16_t FMessageID = 0;
  std::string FHost;
  int32_t FPort = 1883;
  TLinkTarget FLinkOptions;
  bool FEnable = false;
  bool FOnline = false;
  bool FGraceful = false;
  bool FLocalBounce = false;
  bool FAutoSubscribe = false;
  bool FBroker = false;
  TMQTTProtocol FProtocol = TMQTTProtocol::V31;
  TMQTTProtocol FConnectionProtocol = TMQTTProtocol::V31;  // of the last CONNECT
  bool FSessionPresent = false;
  bool FKeepAliveWatch = false;
  uint32_t FConnAckTimeout = 10;
  uint64_t FMaxHeldBytes = uint64_t{64} << 20;
  uint64_t FHeldBytes = 0;  // of Releasables, as far as the client changed it
  bool FAwaitingConnAck = false;
  // A PINGREQ is out and nothing has been received since.
  bool FPingOutstanding = false;
  uint32_t FFirstAttemptDelay = 100;
  uint16_t FMsgID = 0;
  // The stream of the current connection lost its framing: ignore it until
  // the link closes.
  bool FDiscarding = false;
  // The client asked the link to close the current connection (after its
  // DISCONNECT, or for a cause of its own): nothing more is written or read.
  bool FClosing = false;
  // What DoSend does with the packet the codec is building (see Kept).
  bool FKeepNext = false;
  // Of the current attempt: the TCP connection was made; the client itself
  // asked for the close (Activate); the client's own reason for ending it.
  bool FTcpUp = false;
  bool FOwnClose = false;
  TLinkError FFailError = TLinkError::None;
  std::string FFailText;
  // The link's cause of the last end.
  TLinkError FDownError = TLinkError::None;
  std::string FDownText;
};
