#include "WindowWording.h"

#include <string_view>

#include "MQTTReasonCodes.h"
#include "MQTTStatus.h"
#include "PayloadText.h"
#include "ProtocolHint.h"
#include "uMQTT.h"

namespace {

QString FromUtf8(std::string_view aText) {
  return QString::fromUtf8(aText.data(), static_cast<qsizetype>(aText.size()));
}

QString StatusWords(TMQTTSendStatus aStatus) { return FromUtf8(pelko::mqtt::StatusText(aStatus)); }

// Cause of a failed connection attempt, when the link gives no words of its own.
QString LinkErrorText(TLinkError anError) {
  // A close by the broker ends an attempt before its CONNACK.
  return StatusWords(anError == TLinkError::ClosedByPeer ? pelko::mqtt::TMQTTStatus::ClosedBeforeConnAck
                                                         : pelko::mqtt::StatusOf(anError));
}

QString SubscriptionTo(const std::string &aFilter) {
  return QStringLiteral("---- Subscription to \"") + ShownText(aFilter) + QLatin1Char('"');
}

}  // namespace

QStringList TWindowWording::Online() { return {QStringLiteral("Client is online")}; }

QStringList TWindowWording::Deactivated() { return {QStringLiteral("Client is deactivated")}; }

QStringList TWindowWording::Failure(int32_t aReason) {
  return {QStringLiteral("---- Failure Reported ") + FailureReason(aReason)};
}

QStringList TWindowWording::Offline(bool aGraceful) {
  if (aGraceful) return {};
  return {QStringLiteral("---- Connection lost")};
}

QStringList TWindowWording::ConnectFailed(TLinkError anError, const std::string &aText, TMQTTProtocol aUsed,
                                          bool aByDisconnect) {
  const QString failed = QStringLiteral("---- Connection failed: ");
  if (aByDisconnect) return {failed + StatusWords(TMQTTSendStatus::DisconnectedByBroker)};
  const QString hint = RefusedProtocol(anError, aUsed) ? ProtocolHint(aUsed) : QString();
  return {failed + (aText.empty() ? LinkErrorText(anError) : FromUtf8(aText)) + hint};
}

QStringList TWindowWording::ConnAck(uint8_t aCode, TMQTTProtocol aUsed, const TMQTTReason &aReason) {
  // The client switches itself off after a refusal; the line says why.
  if (aCode == 0) return {};
  const QString hint = RefusedProtocol(aCode, aUsed) ? ProtocolHint(aUsed) : QString();
  // Codes below 0x80 are no 5.0 reason codes: a 3.1.1 broker's answer to a 5.0 CONNECT.
  const bool reasonCode = aUsed == TMQTTProtocol::V5 && aCode >= 0x80;
  return {QStringLiteral("---- Connection refused: ") +
          (reasonCode ? Reason(aReason) : FromUtf8(ConnAckCodeText(aCode))) + hint};
}

QStringList TWindowWording::Subscription(const std::string &aFilter, bool aGranted, bool aRenewal, TMQTTProtocol aUsed,
                                         const TMQTTReason &aReason) {
  if (aGranted) {
    if (!aRenewal) return {};
    return {SubscriptionTo(aFilter) + QStringLiteral(" renewed")};
  }
  if (aUsed == TMQTTProtocol::V5) return {SubscriptionTo(aFilter) + QStringLiteral(" refused: ") + Reason(aReason)};
  if (aRenewal) return {SubscriptionTo(aFilter) + QStringLiteral(" not renewed: refused by the broker")};
  return {};
}

QStringList TWindowWording::Unsubscription(const std::string &aFilter, bool aRemoved, const TMQTTReason &aReason) {
  // Refused (version 5 only): the broker may go on sending its messages.
  if (aRemoved) return {};
  return {QStringLiteral("---- Unsubscribe from \"") + ShownText(aFilter) + QStringLiteral("\" refused: ") +
          Reason(aReason)};
}

QStringList TWindowWording::GivenUp(uint16_t anID, TMQTTProtocol aUsed, const TMQTTReason &aReason) {
  // Running out of retries, or a clean session dropping it, the monitor
  // reports; a refusal by the broker (version 5) only this line.
  if (aUsed != TMQTTProtocol::V5 || !pelko::mqtt::ReasonCodeFailed(aReason.Code)) return {};
  return {QStringLiteral("---- Message %1 refused: ").arg(anID) + Reason(aReason)};
}

QStringList TWindowWording::BrokerDisconnect(const TMQTTReason &aReason) {
  return {QStringLiteral("---- Disconnected by the broker: ") + Reason(aReason)};
}

QStringList TWindowWording::Message(const std::string &aTopic, const std::string &aPayload,
                                    const pelko::mqtt::TProperties *aProperties) {
  QStringList lines;
  Message(aTopic, aPayload, aProperties, lines);
  return lines;
}

void TWindowWording::Message(const std::string &aTopic, const std::string &aPayload,
                             const pelko::mqtt::TProperties *aProperties, QStringList &aLines) {
  aLines.clear();
  aLines.reserve(3);
  aLines.append(QStringLiteral("Msg on Topic: \"") + ShownText(aTopic) + QLatin1Char('"'));
  aLines.append(PayloadText(aPayload));
  if (!aProperties) return;
  QString properties = PropertiesText(*aProperties);
  if (!properties.isEmpty()) aLines.append(std::move(properties));
}

QStringList TWindowWording::Monitor(const std::string &aLine) { return {FromUtf8(aLine)}; }

QStringList TWindowWording::NotSent(const QString &aWhat, const QString &aTopic, const QString &aWhy) {
  return {QStringLiteral("---- ") + aWhat + QStringLiteral(" \"") + ShownText(aTopic.toUtf8().toStdString()) +
          QStringLiteral("\": ") + aWhy};
}

QStringList TWindowWording::NotSent(const QString &aWhat, const QString &aTopic, TMQTTSendStatus aStatus) {
  return NotSent(aWhat, aTopic, StatusWords(aStatus));
}

QStringList TWindowWording::NotPublishedOffline(const QString &aTopic) {
  return NotSent(QStringLiteral("Not published to"), aTopic, QStringLiteral("the client is offline"));
}

QStringList TWindowWording::VersionUnknown(const QString &anError) {
  return {QStringLiteral("Version unknown: ") + anError};
}

QStringList TWindowWording::PasswordUnreadable() {
  return {QStringLiteral("Stored password unreadable: the password box is left empty")};
}

QString TWindowWording::HostMissing() { return QStringLiteral("Please enter Server-URL or IP-Address."); }

QString TWindowWording::PortInvalid() { return QStringLiteral("Please enter a Port number from 1 to 65535."); }

QString TWindowWording::WebSocketPathInvalid() {
  return QStringLiteral(
      "Please enter a WebSocket path that begins with \"/\", such as /mqtt, without blanks or \"#\".");
}

QString TWindowWording::MessageMissing() { return QStringLiteral("Please enter something to send."); }

QString TWindowWording::TopicFault(TTopicFault aFault, bool aPublish) {
  switch (aFault) {
    case TTopicFault::None: break;
    case TTopicFault::Empty: return QStringLiteral("Please enter a Topic.");
    case TTopicFault::TooLong: return QStringLiteral("Topics are limited to 65535 bytes.");
    case TTopicFault::NotUtf8: return QStringLiteral("The Topic is not valid text.");
    case TTopicFault::Wildcard: return QStringLiteral("Topics with \"+\" or \"#\" cannot be published to.");
    case TTopicFault::BadWildcard:
      return QStringLiteral("In a Topic to subscribe to, \"+\" must be a whole level and \"#\" the whole last level.");
  }
  return aPublish ? QStringLiteral("The Topic cannot be published to.")
                  : QStringLiteral("The Topic cannot be subscribed to.");
}

QString TWindowWording::NotConnected() { return QStringLiteral("Not connected"); }

QString TWindowWording::PublishCaption(const QString &aTopic) {
  return QStringLiteral("Publish to Topic \"") + aTopic + QLatin1Char('"');
}

QString TWindowWording::PinToolTip(bool aPinned) {
  return aPinned ? QStringLiteral("Stay on top: on. Click to let other windows cover this one.")
                 : QStringLiteral("Stay on top: off. Click to keep this window above other windows.");
}

QString TWindowWording::Reason(const TMQTTReason &aReason) {
  const std::string name = aReason.Name();
  QString text = name.empty()
                     ? QStringLiteral("reason code 0x%1").arg(static_cast<uint>(aReason.Code), 2, 16, QLatin1Char('0'))
                     : FromUtf8(name);
  if (!aReason.String.empty()) text += QStringLiteral(" (\"") + ShownText(aReason.String) + QStringLiteral("\")");
  return text;
}

QString TWindowWording::FailureReason(int32_t aReason) {
  // The reason table covers one byte; larger codes must not wrap onto it.
  if (aReason >= 0 && aReason <= 255) return FromUtf8(FailureReasonText(static_cast<uint8_t>(aReason)));
  return QStringLiteral("RESERVED ") + QString::number(aReason);
}
