#pragma once

#include <QString>
#include <string>

#include "MQTTProperties.h"

// How topics and payloads read in the log.

// Most bytes of a topic or text payload shown: laying out a line of megabytes
// would stall the window for seconds.
constexpr size_t MaxShownBytes = 4096;
// Most characters shown of a topic or text payload once control characters
// are marked (VisibleText): a mark may take eight characters for one.
constexpr qsizetype MaxShownChars = 4096;
// Most bytes of a binary payload shown, each as three characters.
constexpr size_t MaxShownHexBytes = MaxShownBytes / 4;

// The start of aBytes decoded from UTF-8 and marked (VisibleText), with a
// note of what was left out.
QString ShownText(const std::string &aBytes);

// A payload as the log shows it: valid UTF-8 as text (ShownText); anything
// else as hex behind a mark with its length, "[binary, 3 bytes] 00 ff 10",
// cut after MaxShownHexBytes.
QString PayloadText(const std::string &aBytes);

// The content type and user properties of a received message (MQTT 5) as
// one line, 'Content Type: "text/plain"; User Properties: "unit" = "°C"',
// each text marked (VisibleText), the line cut after MaxShownBytes with a
// note of what was left out. Empty when the message has neither.
QString PropertiesText(const pelko::mqtt::TProperties &aProperties);
