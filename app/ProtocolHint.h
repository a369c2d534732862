#pragma once

#include <QString>
#include <cstdint>

#include "uMQTT.h"

class QComboBox;
enum class TLinkError : uint8_t;

// The protocol version's name as the protocol choice lists it.
QString ProtocolChoiceName(TMQTTProtocol aProtocol);

// "; try 3.1.1 in the protocol choice": the item after aUsed in aChoice,
// for a failure that says the broker may not speak aUsed. Empty when aUsed
// is the last item.
QString NextProtocolHint(const QComboBox &aChoice, TMQTTProtocol aUsed);

// The broker refused the protocol version (CONNACK 1) or, at 3.1, closed the
// connection before any CONNACK: brokers that speak only 3.1.1 or newer do
// either.
bool RefusedProtocol(uint8_t aConnAckCode);
bool RefusedProtocol(TLinkError anError, TMQTTProtocol aUsed);
