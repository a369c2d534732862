#pragma once

#include <QString>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TLogMemo;

// The main window's controls, by their design names (also their object
// names), laid out and anchored as designed, in their initial state. They
// belong to the window they were built on; nothing here is wired to a
// command.
struct TMainControls {
  // Builds them on aWindow, which takes their ownership, and gives the
  // window its designed caption, icon, font, colours and size.
  explicit TMainControls(QWidget *aWindow);

  QToolButton *StayOnTopBtn;
  QLabel *ClientIDTxt;
  QTabWidget *PageControl1;
  QWidget *TabSheet1;
  QLabel *Label12;
  QComboBox *CBAddr;
  QLabel *Label13;
  QComboBox *CBPort;
  QCheckBox *CBTls;
  QToolButton *TlsBtn;
  // MQTT over a WebSocket at the path beside it (wss with TLS).
  QCheckBox *CBWebSocket;
  QLineEdit *EWebSocketPath;
  QComboBox *CBProtocol;
  QWidget *Credentials;
  QLabel *Label5;
  QLabel *Label6;
  QLineEdit *EUser;
  QLineEdit *EPswd;
  // Passwords (the broker's and the proxy's) in the desktop's keyring.
  QCheckBox *CBKeyring;
  QPushButton *StartBtn;
  QPushButton *StopBtn;
  QLabel *Label2;
  QComboBox *CBTopic;
  QPushButton *SubscribeBtn;
  QPushButton *UnSubscribeBtn;
  TLogMemo *Memo1;
  QPushButton *ClearBtn;
  QLabel *Label1;
  QComboBox *CBMsg;
  QPushButton *PublishBtn;
  QCheckBox *CBRetain;
  QLabel *Label3;
  QPushButton *AboutBtn;
  QPushButton *CloseBtn;

  // The status label's text and colour: maroon while not connected, silver
  // online, green subscribed.
  enum class TStatusColor { Maroon, Silver, Green };
  void SetStatus(const QString &aText);
  void SetStatusColor(TStatusColor aColor);
  // Focus moves through them as laid out: top to bottom, left to right.
  void SetTabOrder();
};

// A button's caption shown as it is ('&' marks no shortcut), and read back.
void SetButtonCaption(QAbstractButton *button, const QString &caption);
QString ButtonCaption(const QAbstractButton *button);
