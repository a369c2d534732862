#pragma once

#include <memory>

class TMQTTClient;

// The main window's client over Qt's sockets and timers, with the window's
// design settings: keep-alive 10 s, 8 retries 60 s apart, a clean session,
// no broker variant, no local bounce, port 1883; subscriptions renewed after
// a reconnection, since a clean session loses them. Host, port and
// credentials are set at each Start; no event is bound.
std::unique_ptr<TMQTTClient> NewWindowClient();
