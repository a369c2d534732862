#pragma once

#include <QString>

// What Start checks of the Server page's inputs.

// The port a text names, 1 to 65535; 0 for any other text.
int PortOfText(const QString &aText);

// A path for the WebSocket's upgrade request: from "/" on, no blanks,
// control characters or fragment.
bool WebSocketPathValid(const QString &aPath);

// The port box's text once TLS is switched (aTls) when it showed the other
// mode's usual port (MQTT's own, or HTTP's for aWebSocket); empty when the
// box keeps its text.
QString UsualPortAfterTlsSwitch(const QString &aPort, bool aTls, bool aWebSocket);
