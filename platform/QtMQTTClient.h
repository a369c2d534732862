#pragma once

#include <memory>

#include "MQTTLinkTarget.h"
#include "uMQTTComps.h"

// A ready client on a TQtLink and a TQtTimerHost, with aLinkOptions as its
// SetLinkOptions (TLS, connect timeout). It runs on the Qt event loop of the
// calling thread (a QCoreApplication or QApplication must exist).
std::unique_ptr<TMQTTClient> NewQtMQTTClient(const TLinkTarget &aLinkOptions = {});
