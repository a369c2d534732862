#pragma once

#include <QString>

// The product's name: application title, caption, message box titles.
inline QString ProductNameText() { return QStringLiteral("Pelko MQTT Client"); }
