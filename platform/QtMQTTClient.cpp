#include "QtMQTTClient.h"

#include "QtSwitchLink.h"
#include "QtTimerHost.h"

std::unique_ptr<TMQTTClient> NewQtMQTTClient(const TLinkTarget &aLinkOptions) {
  auto client = std::make_unique<TMQTTClient>(std::make_unique<TQtSwitchLink>(), std::make_unique<TQtTimerHost>());
  client->SetLinkOptions(aLinkOptions);
  return client;
}
