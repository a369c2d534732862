#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ByteStream.h"
#include "MQTTRecordList.h"
#include "uMQTT.h"

using TMQTTDateTime = std::chrono::system_clock::time_point;

// One outbound packet awaiting its acknowledgement, in the component's
// stores (the session keeps its own as pelko::mqtt::TOutbound).
class TMQTTPacket {
public:
  TMQTTPacket();
  virtual ~TMQTTPacket() = default;
  TMQTTPacket(const TMQTTPacket &) = delete;
  TMQTTPacket &operator=(const TMQTTPacket &) = delete;

  // Copies every field; Msg gets all bytes of From.Msg whatever its position.
  void Assign(const TMQTTPacket &From);

  // Retries exhausted (Counter 0): never repeated again.
  bool Idle() const { return Counter == 0; }

  uint16_t ID = 0;
  TMQTTDateTime Stamp;
  uint32_t Counter = 0;    // retransmission ticks left; 0 = idle
  int32_t Retries = 0;     // times already sent again
  bool Publishing = true;  // false once the PUBREC has come: the PUBREL is repeated
  TByteStream Msg;         // the encoded packet as written
};

// One received QoS 2 message awaiting its PUBREL.
class TMQTTMessage {
public:
  TMQTTMessage();
  virtual ~TMQTTMessage() = default;
  TMQTTMessage(const TMQTTMessage &) = delete;
  TMQTTMessage &operator=(const TMQTTMessage &) = delete;

  void Assign(const TMQTTMessage &From);

  uint16_t ID = 0;
  TMQTTDateTime Stamp;
  TMQTTDateTime LastUsed;
  TMQTTQOSType Qos = TMQTTQOSType::AtMostOnce;
  bool Retained = false;
  uint32_t Counter = 0;
  int32_t Retries = 0;
  std::string Topic;    // UTF-8
  std::string Message;  // bytes
};

// Outbound packets awaiting acknowledgement, in insertion order. Identifiers
// need not be unique: lookups take the oldest, deletion the newest.
class TMQTTPacketStore : public TMQTTRecordList<TMQTTPacket> {
public:
  TMQTTPacketStore();

  // Clear, then a deep copy of From in From's order.
  void Assign(const TMQTTPacketStore &From);
  // Appends a record holding a copy of all of aMsg, with Retries = aRetry
  // and Counter = aCount. The store keeps ownership.
  TMQTTPacket *AddPacket(uint16_t anID, const TByteStream &aMsg, uint32_t aRetry, uint32_t aCount);
  // Frees the newest record with anID, if any.
  void DelPacket(uint16_t anID);
  // The oldest record with anID, or null.
  TMQTTPacket *GetPacket(uint16_t anID) const { return FirstWithID(anID); }
  // Takes aPacket out unfreed and hands it over; null when it is not here.
  std::unique_ptr<TMQTTPacket> Remove(const TMQTTPacket *aPacket) { return Take(aPacket); }

  TMQTTDateTime Stamp;
};

// Received QoS 2 messages awaiting release; same behaviour as TMQTTPacketStore.
class TMQTTMessageStore : public TMQTTRecordList<TMQTTMessage> {
public:
  TMQTTMessageStore();

  void Assign(const TMQTTMessageStore &From);
  TMQTTMessage *AddMsg(uint16_t anID, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                       uint32_t aRetry, uint32_t aCount, bool aRetained);
  void DelMsg(uint16_t anID);
  TMQTTMessage *GetMsg(uint16_t anID) const { return FirstWithID(anID); }
  std::unique_ptr<TMQTTMessage> Remove(const TMQTTMessage *aMsg) { return Take(aMsg); }

  TMQTTDateTime Stamp;
};
