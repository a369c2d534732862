#pragma once

// MQTT 5 reason codes and their names as the MQTT 5 standard gives them. A
// code below 0x80 is a success and may mean different things in different
// packets (0x00 is "Success", "Normal disconnection" or "Granted QoS 0");
// from 0x80 on it is a failure with one name wherever it stands.

#include <cstdint>
#include <string_view>

#include "MQTTPackets.h"

namespace pelko::mqtt {

enum class TReasonCode : uint8_t {
  Success = 0x00,
  NormalDisconnection = 0x00,
  GrantedQos0 = 0x00,
  GrantedQos1 = 0x01,
  GrantedQos2 = 0x02,
  DisconnectWithWillMessage = 0x04,
  NoMatchingSubscribers = 0x10,
  NoSubscriptionExisted = 0x11,
  ContinueAuthentication = 0x18,
  ReAuthenticate = 0x19,
  UnspecifiedError = 0x80,
  MalformedPacket = 0x81,
  ProtocolError = 0x82,
  ImplementationSpecificError = 0x83,
  UnsupportedProtocolVersion = 0x84,
  ClientIdentifierNotValid = 0x85,
  BadUserNameOrPassword = 0x86,
  NotAuthorized = 0x87,
  ServerUnavailable = 0x88,
  ServerBusy = 0x89,
  Banned = 0x8A,
  ServerShuttingDown = 0x8B,
  BadAuthenticationMethod = 0x8C,
  KeepAliveTimeout = 0x8D,
  SessionTakenOver = 0x8E,
  TopicFilterInvalid = 0x8F,
  TopicNameInvalid = 0x90,
  PacketIdentifierInUse = 0x91,
  PacketIdentifierNotFound = 0x92,
  ReceiveMaximumExceeded = 0x93,
  TopicAliasInvalid = 0x94,
  PacketTooLarge = 0x95,
  MessageRateTooHigh = 0x96,
  QuotaExceeded = 0x97,
  AdministrativeAction = 0x98,
  PayloadFormatInvalid = 0x99,
  RetainNotSupported = 0x9A,
  QosNotSupported = 0x9B,
  UseAnotherServer = 0x9C,
  ServerMoved = 0x9D,
  SharedSubscriptionsNotSupported = 0x9E,
  ConnectionRateExceeded = 0x9F,
  MaximumConnectTime = 0xA0,
  SubscriptionIdentifiersNotSupported = 0xA1,
  WildcardSubscriptionsNotSupported = 0xA2
};

// Whether aCode is a failure (0x80 and above).
constexpr bool ReasonCodeFailed(uint8_t aCode) { return aCode >= 0x80; }

// Whether the standard defines aCode for aPacket (CONNACK, PUBACK, PUBREC,
// PUBREL, PUBCOMP, SUBACK, UNSUBACK, DISCONNECT or AUTH).
bool ReasonCodeDefined(uint8_t aCode, TPacketType aPacket);

// The name of aCode in aPacket: "Success", "Normal disconnection", "Granted
// QoS 1", "Not authorized", "Session taken over" ... A failure code keeps its
// name in a packet the standard does not define it for; a success code that
// the packet does not define has no name: "".
std::string_view ReasonCodeName(uint8_t aCode, TPacketType aPacket);

}  // namespace pelko::mqtt
