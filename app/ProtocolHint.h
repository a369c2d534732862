#pragma once

#include <QString>
#include <cstdint>

#include "uMQTT.h"

enum class TLinkError : uint8_t;

// The protocol version's name as the protocol choice lists it: "3.1",
// "3.1.1", "5.0".
QString ProtocolChoiceName(TMQTTProtocol aProtocol);
// The version aName names in the protocol choice; 3.1 for any other text.
TMQTTProtocol ProtocolOfChoice(const QString &aName);

// "; try 3.1.1 in the protocol choice", for a failure that says the broker
// may not speak aUsed: 3.1.1 is the version nearly every broker speaks.
// Empty when aUsed is 3.1.1.
QString ProtocolHint(TMQTTProtocol aUsed);

// The broker refused the protocol version: CONNACK 1 (3.1, 3.1.1), or at 5.0
// reason code 0x84 or the 1 of a broker that answers in 3.1.1.
bool RefusedProtocol(uint8_t aConnAckCode, TMQTTProtocol aUsed);
// The broker closed the connection before any CONNACK at 3.1 or 5.0:
// brokers that speak only 3.1.1 (and newer, or older) do that.
bool RefusedProtocol(TLinkError anError, TMQTTProtocol aUsed);
