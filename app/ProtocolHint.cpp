#include "ProtocolHint.h"

#include "MQTTLink.h"

QString ProtocolChoiceName(TMQTTProtocol aProtocol) {
  switch (aProtocol) {
    case TMQTTProtocol::V311: return QStringLiteral("3.1.1");
    case TMQTTProtocol::V5: return QStringLiteral("5.0");
    default: return QStringLiteral("3.1");
  }
}

TMQTTProtocol ProtocolOfChoice(const QString &aName) {
  for (const TMQTTProtocol p : {TMQTTProtocol::V311, TMQTTProtocol::V5})
    if (aName == ProtocolChoiceName(p)) return p;
  return TMQTTProtocol::V31;
}

QString ProtocolHint(TMQTTProtocol aUsed) {
  const QString common = ProtocolChoiceName(TMQTTProtocol::V311);
  if (aUsed == TMQTTProtocol::V311) return {};
  return QStringLiteral("; try %1 in the protocol choice").arg(common);
}

bool RefusedProtocol(uint8_t aConnAckCode, TMQTTProtocol aUsed) {
  return aConnAckCode == 1 || (aUsed == TMQTTProtocol::V5 && aConnAckCode == 0x84);
}

bool RefusedProtocol(TLinkError anError, TMQTTProtocol aUsed) {
  return anError == TLinkError::ClosedByPeer && aUsed != TMQTTProtocol::V311;
}
