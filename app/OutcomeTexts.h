#pragma once

#include <QString>
#include <cstdint>

#include "MQTTLink.h"
#include "MQTTTopics.h"
#include "uMQTTComps.h"

// How the window words what the client and the link report.

// Cause of a failed connection attempt, when the link gives no words of its own.
QString LinkErrorText(TLinkError anError);

// Why a topic (aPublish) or a filter cannot be used, for the information box.
QString TopicFaultText(TTopicFault aFault, bool aPublish);

// Why the client sent nothing.
QString SendStatusText(TMQTTSendStatus aStatus);

// A failure the client reports: its reason's name, or "RESERVED" and the code.
QString FailureText(int32_t aReason);

// The broker's reason (MQTT 5): the code's name, "reason code 0x01" for a
// code without one, and the reason string in brackets and double quotes,
// marked and cut as broker text is (ShownText): 'Not authorized ("no access")'.
QString ReasonText(const TMQTTReason &aReason);
