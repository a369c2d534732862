#include "MQTTStores.h"

TMQTTPacket::TMQTTPacket() : Stamp(std::chrono::system_clock::now()) {}

void TMQTTPacket::Assign(const TMQTTPacket &From) {
  ID = From.ID;
  Stamp = From.Stamp;
  Counter = From.Counter;
  Retries = From.Retries;
  Publishing = From.Publishing;
  Msg.Assign(From.Msg);
}

TMQTTMessage::TMQTTMessage() : Stamp(std::chrono::system_clock::now()), LastUsed(Stamp) {}

void TMQTTMessage::Assign(const TMQTTMessage &From) {
  ID = From.ID;
  Stamp = From.Stamp;
  LastUsed = From.LastUsed;
  Retained = From.Retained;
  Counter = From.Counter;
  Retries = From.Retries;
  Topic = From.Topic;
  Message = From.Message;
  Qos = From.Qos;
}

TMQTTPacketStore::TMQTTPacketStore() : Stamp(std::chrono::system_clock::now()) {}

void TMQTTPacketStore::Assign(const TMQTTPacketStore &From) { AssignFrom(From); }

TMQTTPacket *TMQTTPacketStore::AddPacket(uint16_t anID, const TByteStream &aMsg, uint32_t aRetry, uint32_t aCount) {
  auto packet = std::make_unique<TMQTTPacket>();
  packet->ID = anID;
  packet->Counter = aCount;
  packet->Retries = static_cast<int32_t>(aRetry);
  packet->Msg.Assign(aMsg);
  return Append(std::move(packet));
}

void TMQTTPacketStore::DelPacket(uint16_t anID) { DeleteNewest(anID); }

TMQTTMessageStore::TMQTTMessageStore() : Stamp(std::chrono::system_clock::now()) {}

void TMQTTMessageStore::Assign(const TMQTTMessageStore &From) { AssignFrom(From); }

TMQTTMessage *TMQTTMessageStore::AddMsg(uint16_t anID, const std::string &aTopic, const std::string &aMessage,
                                        TMQTTQOSType aQos, uint32_t aRetry, uint32_t aCount, bool aRetained) {
  auto msg = std::make_unique<TMQTTMessage>();
  msg->ID = anID;
  msg->Topic = aTopic;
  msg->Message = aMessage;
  msg->Qos = aQos;
  msg->Counter = aCount;
  msg->Retries = static_cast<int32_t>(aRetry);
  msg->Retained = aRetained;
  return Append(std::move(msg));
}

void TMQTTMessageStore::DelMsg(uint16_t anID) { DeleteNewest(anID); }
