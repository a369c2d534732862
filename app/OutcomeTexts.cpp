#include "OutcomeTexts.h"

#include "uMQTT.h"

QString LinkErrorText(TLinkError anError) {
  switch (anError) {
    case TLinkError::None: return QStringLiteral("closed");
    case TLinkError::HostNotFound: return QStringLiteral("host not found");
    case TLinkError::Refused: return QStringLiteral("connection refused");
    case TLinkError::TimedOut: return QStringLiteral("timed out");
    case TLinkError::ClosedByPeer: return QStringLiteral("closed by the broker before it accepted");
    case TLinkError::Tls: return QStringLiteral("TLS handshake failed");
    case TLinkError::Network: return QStringLiteral("network error");
  }
  return QStringLiteral("network error");
}

QString TopicFaultText(TTopicFault aFault, bool aPublish) {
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

QString SendStatusText(TMQTTSendStatus aStatus) {
  switch (aStatus) {
    case TMQTTSendStatus::EmptyTopic:
    case TMQTTSendStatus::NoTopics: return QStringLiteral("no topic");
    case TMQTTSendStatus::NoFreeID: return QStringLiteral("every packet identifier is in use");
    case TMQTTSendStatus::TooLarge: return QStringLiteral("the packet would be too large");
    case TMQTTSendStatus::Offline: return QStringLiteral("the client is offline");
    default: break;
  }
  return QStringLiteral("the client did not send it");
}

QString FailureText(int32_t aReason) {
  // The reason table covers one byte; larger codes must not wrap onto it.
  if (aReason >= 0 && aReason <= 255) {
    const std::string text = FailureReasonText(static_cast<uint8_t>(aReason));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  return QStringLiteral("RESERVED ") + QString::number(aReason);
}
