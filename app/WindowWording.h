#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

#include "MQTTLink.h"
#include "MQTTProperties.h"
#include "MQTTTopics.h"
#include "uMQTTComps.h"

// How the main window words what the client reports and what its own
// commands could not do: every line the window writes into its log (the
// keyring's excepted: TPasswordStore words those), the information boxes of
// its input checks and the captions that change. Knows no widget: each call takes what the
// event carried and returns the lines, none when the event is not shown.
// Outside text (topics, payloads, filters, reason strings) is marked and cut
// as ShownText does.
class TWindowWording {
public:
  // A refusal that may be about the version points to 3.1.1 in the
  // protocol choice, which lists every version.
  static QStringList Online();
  // The window went back to "Not connected".
  static QStringList Deactivated();
  static QStringList Failure(int32_t aReason);
  // Not aGraceful: the link was lost, not closed on request.
  static QStringList Offline(bool aGraceful);
  // One attempt failed with anError, aText the link's own words when it has
  // any. aByDisconnect: a DISCONNECT of the broker's (version 5) ended it; its
  // own line said why.
  static QStringList ConnectFailed(TLinkError anError, const std::string &aText, TMQTTProtocol aUsed,
                                   bool aByDisconnect);
  // The CONNACK's code (0 accepted) and, at version 5, the broker's reason.
  static QStringList ConnAck(uint8_t aCode, TMQTTProtocol aUsed, const TMQTTReason &aReason);
  // The broker's answer for one filter; aRenewal: the window renews it after
  // a reconnection.
  static QStringList Subscription(const std::string &aFilter, bool aGranted, bool aRenewal, TMQTTProtocol aUsed,
                                  const TMQTTReason &aReason);
  static QStringList Unsubscription(const std::string &aFilter, bool aRemoved, const TMQTTReason &aReason);
  // A message of ours (anID) ended without delivery.
  static QStringList GivenUp(uint16_t anID, TMQTTProtocol aUsed, const TMQTTReason &aReason);
  static QStringList BrokerDisconnect(const TMQTTReason &aReason);
  // A delivered message; aProperties, at version 5, its properties (null below).
  static QStringList Message(const std::string &aTopic, const std::string &aPayload,
                             const pelko::mqtt::TProperties *aProperties);
  // The same into aLines, emptied first: a list kept from one message to the
  // next saves a flood an allocation per message.
  static void Message(const std::string &aTopic, const std::string &aPayload,
                      const pelko::mqtt::TProperties *aProperties, QStringList &aLines);
  // One of the client's monitor lines.
  static QStringList Monitor(const std::string &aLine);

  // A command sent nothing: aWhat names it ("Not published to"), aTopic what
  // it was for, aWhy the cause.
  static QStringList NotSent(const QString &aWhat, const QString &aTopic, const QString &aWhy);
  static QStringList NotSent(const QString &aWhat, const QString &aTopic, TMQTTSendStatus aStatus);
  // Publish while the client is offline: nothing is kept for later.
  static QStringList NotPublishedOffline(const QString &aTopic);

  // First show: the version record could not be read, or the stored password.
  static QStringList VersionUnknown(const QString &anError);
  static QStringList PasswordUnreadable();

  // The information boxes of the input checks.
  static QString HostMissing();
  static QString PortInvalid();
  static QString WebSocketPathInvalid();
  static QString MessageMissing();
  // Why a topic (aPublish) or a filter cannot be used.
  static QString TopicFault(TTopicFault aFault, bool aPublish);

  // The status label while not connected.
  static QString NotConnected();
  // "Publish to Topic " with the topic in double quotes.
  static QString PublishCaption(const QString &aTopic);
  // The pin's tooltip: what a click does and whether the window is pinned.
  static QString PinToolTip(bool aPinned);

  // Pieces of the lines above, for the lines of others.
  // The broker's reason (MQTT 5): the code's name, "reason code 0x01" for a
  // code without one, and the reason string in brackets and double quotes:
  // 'Not authorized ("no access")'.
  static QString Reason(const TMQTTReason &aReason);
  // A failure's reason: its name, or "RESERVED" and the code.
  static QString FailureReason(int32_t aReason);
};
