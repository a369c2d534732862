#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include "TlsDetails.h"

// What the main window keeps from one run to the next.
struct TWindowSettings {
  // Place and size of the window's inside: known before the window manager
  // frames the window, so that a window closed at a place reopens exactly
  // there and never grows.
  QRect Inside;
  bool StayOnTop = true;
  // Edit texts of the host, port, topic and message boxes.
  QString Addr;
  QString Port;
  QString Topic;
  QString Msg;
  bool RetainMsg = true;
  QString User;
  QString Password;  // also when it lives in the keyring
  // The passwords go to the desktop's keyring (the Credentials page's
  // choice); where each of them is now: the keyring, or the file.
  bool UseKeyring = true;
  bool PswdInKeyring = false;
  bool ProxyPswdInKeyring = false;
  // The drop-down lists of those four boxes, most recent first.
  QStringList AddrHistory;
  QStringList PortHistory;
  QStringList TopicHistory;
  QStringList MsgHistory;
  bool Tls = false;
  // MQTT over a WebSocket (wss with Tls) at WebSocketPath.
  bool WebSocket = false;
  QString WebSocketPath = QStringLiteral("/mqtt");
  // The protocol choice's text; empty when none was stored.
  QString Protocol;
  TTlsDetails TlsDetails;
  TProxyDetails Proxy;
  bool TimeStamps = false;
};

// The settings under the key "Software\" + aRegName, each missing value
// read as its default; the place and size default to anInside.
// aPasswordUnreadable is set when a stored password could not be read back:
// the password is then empty. A password in the keyring is not read here
// (see TPasswordStore).
TWindowSettings LoadWindowSettings(const QString &aRegName, const QRect &anInside, bool &aPasswordUnreadable);

// Writes every setting under that key in one replacement of it, so that a
// crash part-way cannot leave a mix of old and new values. A password that
// lives in the keyring is written as empty. False when the
// key could not be written; it then stays as it was.
bool SaveWindowSettings(const QString &aRegName, const TWindowSettings &aSettings);
