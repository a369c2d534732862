#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "MQTTStatus.h"
#include "uMQTT.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TAnchors;
class TFormAbout;
class TFormTls;
class TLogCommands;
class TLogMemo;
class TMQTTClient;
class TPasswordStore;
enum class TLinkError : uint8_t;

// The main window: connection inputs, subscribe and publish controls, the
// log. Its commands drive the client, and its log shows what the client
// reports. The settings travel through a TWindowSettings record; the log's
// own commands are a TLogCommands.
class TForm1 : public QWidget {
  Q_OBJECT

public:
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  // QoS of Subscribe and Publish; the window never changes it.
  TMQTTQOSType aQos = TMQTTQOSType::AtMostOnce;
  // Name of the settings key, set at first show.
  QString RegName;
  // Pinned on top of other windows; follows the pin button.
  bool StayOnTop = false;

  // The client; created with the window and destroyed with it.
  std::unique_ptr<TMQTTClient> TTClient;
  // The TLS details behind the Server page's TLS check box.
  TFormTls *FormTls;
  // The About window, created hidden with the window.
  TFormAbout *FormAbout;

  // Controls, by their design names (also their object names).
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
  // The log's context menu entries: Save Log (also Ctrl+S) and the
  // time-stamps switch (owned by LogCommands).
  TLogCommands *LogCommands;
  QAction *SaveLogAction;
  QAction *TimeStampsAction;

  // Switches the broker-dependent controls.
  void ServerAktiv(bool Bool);
  // Switches the publish controls.
  void Subscribed(bool Bool);
  // Sets the Publish button's caption from the topic box.
  void ESubscribeChange(QObject *Sender);

  // Settings: labels and restores the window at first show, saves at close.
  void FormShow(QObject *Sender);
  void FormClose(QObject *Sender);

  void StayOnTopBtnClick();
  // Opens the TLS details.
  void TlsBtnClick();
  void Label6Click();
  void ClearBtnClick();
  void CloseBtnClick();
  void AboutBtnClick();

  void StartBtnClick();
  void StopBtnClick();
  void SubscribeBtnClick();
  void UnSubscribeBtnClick();
  void PublishBtnClick();
  // Enter publishes; Key is set to 0 when handled.
  void CBMsgKeyPress(QObject *Sender, char16_t &Key);

  void TTClientOnline(TMQTTClient *Sender);
  void TTClientFailure(TMQTTClient *Sender, int32_t aReason, bool &CloseClient);
  void TTClientMsg(TMQTTClient *Sender, const std::string &aTopic, const std::string &aMessage, TMQTTQOSType aQos,
                   bool aRetained);
  void TTClientMon(TMQTTClient *Sender, const std::string &aStr);
  // The link went down; not Graceful: lost, not closed on request.
  void TTClientOffline(TMQTTClient *Sender, bool Graceful);
  // One connection attempt failed, with its cause.
  void TTClientConnectFailed(TMQTTClient *Sender, TLinkError anError, pelko::mqtt::TMQTTStatus aStatus,
                             const std::string &aText);
  // The broker answered the CONNECT with aCode (0 accepted).
  void TTClientConnAck(TMQTTClient *Sender, uint8_t aCode);
  // The broker's answer for one filter of a SUBSCRIBE.
  void TTClientSubscription(TMQTTClient *Sender, const std::string &aFilter, bool Granted, TMQTTQOSType aQos);
  // The broker's answer for one filter of an UNSUBSCRIBE.
  void TTClientUnsubscription(TMQTTClient *Sender, const std::string &aFilter, bool Removed);
  // A message of ours ended without delivery; at version 5 the broker may say why.
  void TTClientGivenUp(TMQTTClient *Sender, uint16_t anID);
  // The broker ended the connection with a DISCONNECT (version 5).
  void TTClientBrokerDisconnect(TMQTTClient *Sender);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void CreateControls();
  void SetTabOrder();
  void CreateClient();
  void SetClientIDText(const QString &text);
  void SetClientIDColor(const QColor &color);
  // Hands the TLS, WebSocket and protocol choice of the Server page to the client.
  void ApplyConnectionChoice();
  // TLS switched by the user: the port box follows when it shows the other
  // mode's usual port.
  void CBTlsClick(bool checked);
  // The path box takes input only for a WebSocket.
  void CBWebSocketToggled(bool checked);
  // Tells the client to drop the window's subscriptions (while the link is
  // down nothing is sent), so that no reconnection renews them.
  void ForgetSubscriptions();
  // Logs why a command sent nothing: aWhat names the command and the topic.
  void LogNotSent(const QString &aWhat, const QString &aTopic, const QString &aWhy);
  // Ends the session as Stop does and waits, briefly, for the DISCONNECT to leave.
  void EndSession();

  // Writes every setting, as at close.
  void SaveSettings();

  // Filters subscribed with the Subscribe button and not unsubscribed since.
  QStringList FSubscribedTopics;
  // Those of them the current connection renews and the broker has not answered for yet.
  QStringList FRenewing;
  // Where the passwords are kept; made at first show.
  std::unique_ptr<TPasswordStore> FPasswords;
  bool FShown = false;
  bool FClosed = false;
};

// The pin's tooltip: what a click does and whether the window is pinned.
QString PinToolTip(bool pinned);

// "Publish to Topic " with the topic in double quotes.
QString PublishCaption(const QString &topic);

// A button's caption shown as it is ('&' marks no shortcut), and read back.
void SetButtonCaption(QAbstractButton *button, const QString &caption);
QString ButtonCaption(const QAbstractButton *button);
