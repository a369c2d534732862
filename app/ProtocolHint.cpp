#include "ProtocolHint.h"

#include <QComboBox>

#include "MQTTLink.h"

QString ProtocolChoiceName(TMQTTProtocol aProtocol) {
  return aProtocol == TMQTTProtocol::V311 ? QStringLiteral("3.1.1") : QStringLiteral("3.1");
}

QString NextProtocolHint(const QComboBox &aChoice, TMQTTProtocol aUsed) {
  const int used = aChoice.findText(ProtocolChoiceName(aUsed));
  if (used < 0 || used + 1 >= aChoice.count()) return {};
  return QStringLiteral("; try %1 in the protocol choice").arg(aChoice.itemText(used + 1));
}

bool RefusedProtocol(uint8_t aConnAckCode) { return aConnAckCode == 1; }

bool RefusedProtocol(TLinkError anError, TMQTTProtocol aUsed) {
  return anError == TLinkError::ClosedByPeer && aUsed == TMQTTProtocol::V31;
}
