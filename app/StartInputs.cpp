#include "StartInputs.h"

#include <algorithm>

int PortOfText(const QString &aText) {
  bool ok = false;
  const int port = aText.toInt(&ok, 10);
  return ok && port >= 1 && port <= 65535 ? port : 0;
}

bool WebSocketPathValid(const QString &aPath) {
  if (!aPath.startsWith(QLatin1Char('/'))) return false;
  return std::none_of(aPath.begin(), aPath.end(), [](QChar ch) {
    return ch.isSpace() || ch.category() == QChar::Other_Control || ch == QLatin1Char('#');
  });
}

QString UsualPortAfterTlsSwitch(const QString &aPort, bool aTls, bool aWebSocket) {
  const QString plain = aWebSocket ? QStringLiteral("80") : QStringLiteral("1883");
  const QString secure = aWebSocket ? QStringLiteral("443") : QStringLiteral("8883");
  if (aPort != (aTls ? plain : secure)) return {};
  return aTls ? secure : plain;
}
