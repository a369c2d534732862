#pragma once

#include <memory>

#include "LinkTls.h"
#include "uMQTTComps.h"

// A ready client on a TQtLink and a TQtTimerHost. It runs on the Qt event
// loop of the calling thread (a QCoreApplication or QApplication must exist).
std::unique_ptr<TMQTTClient> NewQtMQTTClient(const TLinkTls &aTls = {});
// Sets the TLS mode of a client made by NewQtMQTTClient; it takes effect with
// the next connection attempt.
void SetQtClientTls(TMQTTClient &aClient, const TLinkTls &aTls);
