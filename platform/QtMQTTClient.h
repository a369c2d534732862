#pragma once

#include <memory>

#include "uMQTTComps.h"

// A ready client on a TQtLink and a TQtTimerHost. It runs on the Qt event
// loop of the calling thread (a QCoreApplication or QApplication must exist).
std::unique_ptr<TMQTTClient> NewQtMQTTClient();
