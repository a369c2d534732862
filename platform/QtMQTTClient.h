#pragma once

#include <memory>

#include "MQTTLinkTarget.h"
#include "uMQTTComps.h"

// A ready client on a TQtSwitchLink (TCP or WebSocket, as the link options
// say) and a TQtTimerHost, with aLinkOptions as its SetLinkOptions (TLS,
// connect timeout, WebSocket and its path). It runs on the Qt event loop of the
// calling thread (a QCoreApplication or QApplication must exist).
std::unique_ptr<TMQTTClient> NewQtMQTTClient(const TLinkTarget &aLinkOptions = {});
