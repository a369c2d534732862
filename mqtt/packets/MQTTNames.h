#pragma once

// The protocol's text tables: names of the packet types and QoS levels, of
// the flags, and of the CONNACK return codes of MQTT 3.1 and 3.1.1 (those of
// MQTT 5 are in MQTTReasonCodes.h). The component's names, at global scope.

#include <cstdint>
#include <string>

#include "MQTTPackets.h"

// Name tables, indexed by the enumerations' values (BoolNames by false/true).
extern const char *const MsgNames[16];
extern const char *const QOSNames[4];
extern const char *const BoolNames[2];
// The entry of MsgNames for aType, of QOSNames for aQos (by its low two bits).
const char *MsgName(pelko::mqtt::TPacketType aType);
const char *QOSName(pelko::mqtt::TQos aQos);

// "ACCEPTED", "PROTOCOL UNACCEPTABLE", ... or "RESERVED <code>".
std::string ConnAckCodeText(uint8_t aCode);
