#include "OutcomeTexts.h"

#include <string_view>

#include "MQTTStatus.h"
#include "PayloadText.h"
#include "uMQTT.h"

namespace {
QString FromUtf8(std::string_view aText) {
  return QString::fromUtf8(aText.data(), static_cast<qsizetype>(aText.size()));
}
}  // namespace

QString LinkErrorText(TLinkError anError) {
  // A close by the broker ends an attempt before its CONNACK.
  return FromUtf8(pelko::mqtt::StatusText(anError == TLinkError::ClosedByPeer
                                              ? pelko::mqtt::TMQTTStatus::ClosedBeforeConnAck
                                              : pelko::mqtt::StatusOf(anError)));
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

QString SendStatusText(TMQTTSendStatus aStatus) { return FromUtf8(pelko::mqtt::StatusText(aStatus)); }

QString FailureText(int32_t aReason) {
  // The reason table covers one byte; larger codes must not wrap onto it.
  if (aReason >= 0 && aReason <= 255) {
    const std::string text = FailureReasonText(static_cast<uint8_t>(aReason));
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  return QStringLiteral("RESERVED ") + QString::number(aReason);
}

QString ReasonText(const TMQTTReason &aReason) {
  const std::string name = aReason.Name();
  QString text = name.empty()
                     ? QStringLiteral("reason code 0x%1").arg(static_cast<uint>(aReason.Code), 2, 16, QLatin1Char('0'))
                     : FromUtf8(name);
  if (!aReason.String.empty()) text += QStringLiteral(" (\"") + ShownText(aReason.String) + QStringLiteral("\")");
  return text;
}
