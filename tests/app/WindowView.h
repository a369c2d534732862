#pragma once

#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TFormAbout;
class TFormTls;
class TLogMemo;

// The main window as the user meets it: its controls, found by their design
// names (the object names), the dialogs it opens and the log's commands.
struct TWindowView {
  explicit TWindowView(QWidget &aWindow);

  // What the log shows, every line.
  QStringList Log() const;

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
  QCheckBox *CBWebSocket;
  QLineEdit *EWebSocketPath;
  QComboBox *CBProtocol;
  QWidget *Credentials;
  QLabel *Label5;
  QLabel *Label6;
  QLineEdit *EUser;
  QLineEdit *EPswd;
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
  QAction *SaveLogAction;
  QAction *TimeStampsAction;
  TFormTls *FormTls;
  TFormAbout *FormAbout;
};
