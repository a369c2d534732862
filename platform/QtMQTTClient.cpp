#include "QtMQTTClient.h"

#include "QtLink.h"
#include "QtTimerHost.h"

std::unique_ptr<TMQTTClient> NewQtMQTTClient() {
  return std::make_unique<TMQTTClient>(std::make_unique<TQtLink>(), std::make_unique<TQtTimerHost>());
}
