#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "MQTTStatus.h"
#include "MainControls.h"
#include "SettingsBindings.h"
#include "TaggedTextList.h"
#include "WindowSubscriptions.h"
#include "uMQTT.h"

class TFormAbout;
class TFormTls;
class TLogCommands;
class TMQTTClient;
class TPasswordStore;
enum class TLinkError : uint8_t;

// The main window: connection inputs, subscribe and publish controls, the
// log. Its commands drive the client, and its log shows what the client
// reports, worded by TWindowWording. The controls (TMainControls) are found
// by their design names as object names; the settings travel through a
// TWindowSettings record bound to them by a TSettingsBindings; the log's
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

  // Switches the broker-dependent controls.
  void ServerAktiv(bool Bool);
  // Switches the publish controls.
  void Subscribed(bool Bool);
  // Sets the Publish button's caption from the topic box.
  void ESubscribeChange(QObject *Sender);

  // For measuring the log (bench/): raised for each message the client
  // delivers, before the window words it; false leaves it out of the log.
  std::function<bool()> OnMessageArrived;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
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

  void WireControls();
  void BindSettings();
  void CreateClient();
  // Appends the lines to the log.
  void Log(const QStringList &aLines);
  // Hands the TLS, WebSocket and protocol choice of the Server page to the client.
  void ApplyConnectionChoice();
  // TLS switched by the user: the port box follows when it shows the other
  // mode's usual port.
  void CBTlsClick(bool checked);
  // The path box takes input only for a WebSocket.
  void CBWebSocketToggled(bool checked);
  // The filters held, at the window's QoS.
  TTaggedTextList HeldTopics() const;
  // Tells the client to drop the window's subscriptions (while the link is
  // down nothing is sent), so that no reconnection renews them.
  void ForgetSubscriptions();
  // Ends the session as Stop does and waits, briefly, for the DISCONNECT to leave.
  void EndSession();
  // Writes every setting, as at close.
  void SaveSettings();

  TMainControls FControls;
  // The client; created with the window and destroyed with it.
  std::unique_ptr<TMQTTClient> TTClient;
  // The TLS details behind the Server page's TLS check box.
  TFormTls *FormTls;
  // The About window, created hidden with the window.
  TFormAbout *FormAbout;
  // The log's context menu entries (Save Log, also Ctrl+S; time stamps).
  TLogCommands *LogCommands;
  TSettingsBindings FSettings;

  TWindowSubscriptions FSubscriptions;
  // The lines of the message being logged, kept for the next one.
  QStringList FMessageLines;
  // Where the passwords are kept; made at first show.
  std::unique_ptr<TPasswordStore> FPasswords;
  bool FShown = false;
  bool FClosed = false;
};
