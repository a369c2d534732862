#pragma once

// MQTT 3.1 / 3.1.1 codec: builds every control packet and parses the received byte
// stream back into events. No I/O: packets go out through OnSend, bytes come
// in through Parse. A thin adapter over the packet values: each Send... fills
// in a value and encodes it, and Parse turns the decoder's values into events.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ByteStream.h"
#include "MQTTNames.h"
#include "MQTTPacketDecoder.h"
#include "MQTTPacketEncoder.h"
#include "MQTTPackets.h"
#include "TaggedTextList.h"

// The codec's names for the enumerations of the packet values (namespace
// pelko::mqtt): TMQTTMessageType::Publish, TMQTTQOSType::AtLeastOnce,
// TMQTTProtocol::V311. Each value is the number on the wire: packet type
// (bits 7-4, type 0 is this system's broker connect), QoS level, protocol
// level ("MQIsdp" 3 or "MQTT" 4).
using TMQTTMessageType = pelko::mqtt::TPacketType;
using TMQTTQOSType = pelko::mqtt::TQos;
using TMQTTProtocol = pelko::mqtt::TProtocol;

// Where the receive parser stands: waiting for a fixed-header byte, reading
// the remaining length, or collecting the body.
using TMQTTRxState = pelko::mqtt::TPacketDecoder::TStage;

// Wire limits.
using pelko::mqtt::MaxRemainingLength;
using pelko::mqtt::MaxStringLength;

// SUBACK return code of a refused subscription (MQTT 3.1.1).
constexpr uint8_t SubAckRefused = pelko::mqtt::SubAckFailure;

class TMQTTParser;
class TMQTTClient;

// Events raised by the codec. Sender is the raising codec; an empty function
// is an unassigned event and is skipped. Strings are UTF-8 (or raw bytes for
// messages); lists passed by reference live only for the duration of the event.
using TMQTTStreamEvent = std::function<void(TMQTTParser *Sender, uint16_t anID, int32_t Retry, TByteStream &aStream)>;
using TMQTTMonEvent = std::function<void(TMQTTParser *Sender, const std::string &aStr)>;
using TMQTTIDEvent = std::function<void(TMQTTParser *Sender, uint16_t anID)>;
using TMQTTAckEvent = std::function<void(TMQTTParser *Sender, uint8_t aCode)>;
using TMQTTSubscribeEvent = std::function<void(TMQTTParser *Sender, uint16_t anID, const TTaggedTextList &Topics)>;
using TMQTTUnsubscribeEvent = std::function<void(TMQTTParser *Sender, uint16_t anID, const TTaggedTextList &Topics)>;
using TMQTTSubAckEvent = std::function<void(TMQTTParser *Sender, uint16_t anID, const std::vector<TMQTTQOSType> &Qoss)>;
using TMQTTPublishEvent =
    std::function<void(TMQTTParser *Sender, uint16_t anID, const std::string &aTopic, const std::string &aMessage)>;
using TMQTTConnectEvent =
    std::function<void(TMQTTParser *Sender, const std::string &Protocol, uint8_t Version, const std::string &ClientID,
                       const std::string &UserName, const std::string &Password, uint16_t KeepAlive, bool Clean)>;
using TMQTTWillEvent = std::function<void(TMQTTParser *Sender, const std::string &aTopic, const std::string &aMessage,
                                          TMQTTQOSType aQos, bool aRetain)>;
using TMQTTHeaderEvent =
    std::function<void(TMQTTParser *Sender, TMQTTMessageType MsgType, bool Dup, TMQTTQOSType Qos, bool Retain)>;
// Plain notification (OnPing, OnPingResp, OnDisconnect, OnMalformed).
using TMQTTNotifyEvent = std::function<void(TMQTTParser *Sender)>;

// Event types of the client component (declared here, raised by TMQTTClient).
using TMQTTClientMonEvent = std::function<void(TMQTTClient *Sender, const std::string &aStr)>;
using TMQTTDisconnectEvent = std::function<void(TMQTTClient *Sender, bool Graceful)>;
using TMQTTFailureEvent = std::function<void(TMQTTClient *Sender, int32_t aReason, bool &CloseClient)>;
using TMQTTMsgEvent = std::function<void(TMQTTClient *Sender, const std::string &aTopic, const std::string &aMessage,
                                         TMQTTQOSType aQos, bool aRetained)>;
using TMQTTClientIDEvent = std::function<void(TMQTTClient *Sender, std::string &aClientID)>;

// Unit routines: the encoder's building blocks and their reading counterparts.
void WriteByte(TByteStream &aStream, uint8_t aByte);
void WriteFixedHeader(TByteStream &aStream, TMQTTMessageType aType, bool aDup, TMQTTQOSType aQos, bool aRetain);
// Writes nothing and returns false when aLength > MaxRemainingLength.
bool WriteRemainingLength(TByteStream &aStream, uint32_t aLength);
// Writes nothing and returns false when aStr is longer than MaxStringLength.
bool WriteString(TByteStream &aStream, std::string_view aStr);
// Returns 0 and reads nothing at the end of the stream.
uint8_t ReadByte(TByteStream &aStream);
void ReadFixedHeader(TByteStream &aStream, TMQTTMessageType &aType, bool &aDup, TMQTTQOSType &aQos, bool &aRetain);
// A string whose declared length runs past the end reads as empty; only its
// two length bytes are consumed.
void ReadString(TByteStream &aStream, std::string &aStr);

// The type in the first byte of an encoded packet; TMQTTMessageType::Reserved15 when it is empty.
TMQTTMessageType PacketType(std::string_view aPacket);
// pelko::mqtt::SetDup over a stream: the position stays where it was.
void SetDup(TByteStream &aPacket, bool aFlag);
// Whether a packet of aType that is sent again carries the DUP bit.
using pelko::mqtt::DupOnResend;
// The topic filters of an encoded SUBSCRIBE (tag: the requested QoS) or
// UNSUBSCRIBE (tag 0), in packet order; false for any other packet.
bool ReadTopicList(std::string_view aPacket, TTaggedTextList &aTopics);

// "KEEP ALIVE TIMEOUT", "MAX RETRIES EXCEEDED", "HELD MESSAGES LIMIT EXCEEDED"
// or "RESERVED <reason>".
std::string FailureReasonText(uint8_t aReason);

class TMQTTParser {
public:
  TMQTTParser();
  virtual ~TMQTTParser();
  TMQTTParser(const TMQTTParser &) = delete;
  TMQTTParser &operator=(const TMQTTParser &) = delete;

  // --- Encoder. Each Send... builds one packet in the transmit buffer and
  // hands it to OnSend (Retry 0, stream positioned at its end). The buffer
  // stays the codec's and is emptied by the next Send... or Reset, so a
  // handler copies what it keeps and must not call Send... before it is done
  // with the buffer. Returns true when the packet was built (and handed to
  // OnSend if assigned); false when it would break the wire limits (a string
  // over MaxStringLength bytes, a remaining length over MaxRemainingLength)
  // or be malformed MQTT that a broker rejects (an empty topic, topic filter
  // or SUBSCRIBE list, QoS 3, packet identifier 0 where one goes on the wire):
  // then nothing is built, OnSend is not raised and no state changes.

  // Also writes aKeepAlive to KeepAlive (arming the keep-alive counter) when built.
  // The will comes from SetWill; protocol name and level from Protocol().
  bool SendConnect(const std::string &aClientID, const std::string &aUsername, const std::string &aPassword,
                   uint16_t aKeepAlive, bool aClean);
  // CONNECT with packet type 0 (first byte 0x02).
  bool SendBrokerConnect(const std::string &aClientID, const std::string &aUsername, const std::string &aPassword,
                         uint16_t aKeepAlive, bool aClean);
  bool SendConnAck(uint8_t aCode);
  // anID goes on the wire only at QoS 1 and 2, but reaches OnSend at every QoS.
  // Only the low two bits of aQOS count, in the header and for the identifier.
  bool SendPublish(uint16_t anID, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQOS,
                   bool aDup = false, bool aRetain = false);
  bool SendPubAck(uint16_t anID);
  bool SendPubRec(uint16_t anID);
  bool SendPubRel(uint16_t anID, bool aDup = false);
  bool SendPubComp(uint16_t anID);
  // One topic; aQOS above 2 is refused.
  bool SendSubscribe(uint16_t anID, const std::string &aTopic, TMQTTQOSType aQOS);
  // Every item of Topics in order; the requested QoS is the tag's low two bits.
  // The four SUBSCRIBE and UNSUBSCRIBE forms build the same packet value.
  bool SendSubscribe(uint16_t anID, const TTaggedTextList &Topics);
  bool SendUnsubscribe(uint16_t anID, const std::string &aTopic);
  // An empty Topics gives an UNSUBSCRIBE without topics, as the client expects.
  bool SendUnsubscribe(uint16_t anID, const TTaggedTextList &Topics);
  bool SendSubAck(uint16_t anID, const std::vector<TMQTTQOSType> &Qoss);
  bool SendUnsubAck(uint16_t anID);
  bool SendPing();
  bool SendPingResp();
  bool SendDisconnect();

  // Stores the will for the next SendConnect / SendBrokerConnect. A will is
  // sent only when both topic and message are non-empty; an empty topic clears it.
  void SetWill(const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos, bool aRetain);
  bool WillFlag() const { return FWillFlag; }

  // --- Receive parser.
  // Consumes every byte from the stream's position to its end, raising one
  // event per completed packet; an unfinished packet continues with the next
  // call. Any split of the input gives the same events.
  void Parse(TByteStream &aStream);
  // Parses the bytes in place: they must stay valid and unchanged until the
  // call returns (a handler must not modify the caller's buffer).
  void Parse(std::string_view aStr);
  // Back to waiting for a fixed-header byte; empties both buffers and resets
  // RxMsg/RxDup/RxQos/RxRetain. Call it when a new connection starts.
  void Reset();
  // Keep-alive check, meant to be called ten times a second: returns false
  // once when KeepAlive x 10 calls have passed without a received packet.
  bool CheckKeepAlive();
  TMQTTRxState RxState() const { return FDecoder.Stage(); }
  // Raises OnMon with "P " + aStr.
  void Mon(const std::string &aStr);

  // Protocol name and level that SendConnect and SendBrokerConnect write:
  // "MQIsdp" 3 (the default) or "MQTT" 4.
  TMQTTProtocol Protocol() const { return FProtocol; }
  void SetProtocol(TMQTTProtocol aValue) { FProtocol = aValue; }

  // Writing KeepAlive (seconds) also arms the keep-alive counter.
  uint16_t KeepAlive() const { return FKeepAlive; }
  void SetKeepAlive(uint16_t aValue);
  // Stored for the owner only.
  uint16_t RetryTime() const { return FRetryTime; }
  void SetRetryTime(uint16_t aValue) { FRetryTime = aValue; }
  uint16_t MaxRetries() const { return FMaxRetries; }
  void SetMaxRetries(uint16_t aValue) { FMaxRetries = aValue; }

  // Events.
  TMQTTStreamEvent OnSend;
  TMQTTAckEvent OnConnAck;
  TMQTTSubAckEvent OnSubAck;
  TMQTTIDEvent OnPubAck;
  TMQTTIDEvent OnPubRel;
  TMQTTIDEvent OnPubRec;
  TMQTTIDEvent OnPubComp;
  TMQTTIDEvent OnUnsubAck;
  TMQTTNotifyEvent OnPingResp;
  TMQTTConnectEvent OnBrokerConnect;
  TMQTTConnectEvent OnConnect;
  // QoS, DUP and RETAIN of the packet are in RxQos, RxDup, RxRetain.
  TMQTTPublishEvent OnPublish;
  TMQTTNotifyEvent OnPing;
  TMQTTNotifyEvent OnDisconnect;
  TMQTTSubscribeEvent OnSubscribe;
  TMQTTUnsubscribeEvent OnUnsubscribe;
  TMQTTWillEvent OnSetWill;
  TMQTTHeaderEvent OnHeader;
  TMQTTMonEvent OnMon;
  // The remaining length of the packet being received is malformed (a fifth
  // length byte or a value over MaxRemainingLength). The parser has already
  // dropped the packet and gone back to waiting for a fixed-header byte; the
  // framing of the stream is lost, so the owner should drop the connection.
  TMQTTNotifyEvent OnMalformed;

  // Public fields.
  int32_t NosRetries = 0;  // not used by the codec
  // Fixed header of the packet being received; kept after dispatch until the
  // next fixed-header byte or Reset.
  TMQTTMessageType RxMsg = TMQTTMessageType::Reserved15;
  TMQTTQOSType RxQos = TMQTTQOSType::AtMostOnce;
  bool RxDup = false;
  bool RxRetain = false;
  // Bit 0 of the last CONNACK's first body byte (session present on 3.1.1);
  // set before OnConnAck.
  bool RxSessionPresent = false;
  // The return codes of the SUBACK being handled, unmasked (OnSubAck's Qoss
  // holds their low two bits); valid during OnSubAck.
  const std::vector<uint8_t> &RxReturnCodes() const { return FRxCodes; }
  // Kept for the owner (UTF-8).
  std::string UserName;
  std::string Password;
  // The will, written by SetWill, read by SendConnect / SendBrokerConnect.
  std::string WillTopic;
  std::string WillMessage;
  bool WillRetain = false;
  TMQTTQOSType WillQos = TMQTTQOSType::AtLeastOnce;
  // Kept for the owner.
  std::string ClientID;
  bool Clean = false;

private:
  struct TEvents;

  template <class TValue>
  bool Send(const TValue &aPacket, uint16_t anID);
  bool Emit(pelko::mqtt::TEncodeStatus aStatus, uint16_t anID);
  bool SendConnectPacket(bool aBroker, const std::string &aClientID, const std::string &aUsername,
                         const std::string &aPassword, uint16_t aKeepAlive, bool aClean);
  void ParseBytes(std::string_view aInput);
  void HeaderReceived(uint8_t aByte);
  void Dispatch(pelko::mqtt::TDecoded &aDecoded);

  pelko::mqtt::TPacketDecoder FDecoder;
  pelko::mqtt::TPublish FTxPublish;  // its topic's buffer serves every SendPublish
  TByteStream FTxStream;
  std::string FTxSpare;  // the packet being encoded; swapped with FTxStream once built
  std::vector<uint8_t> FRxCodes;
  uint32_t FKeepAliveCount = 0;
  uint16_t FKeepAlive = 0;
  bool FWillFlag = false;
  uint16_t FMaxRetries = 0;
  uint16_t FRetryTime = 0;
  TMQTTProtocol FProtocol = TMQTTProtocol::V31;
};
