#include "QtMQTTClient.h"

#include "QtLink.h"
#include "QtTimerHost.h"

std::unique_ptr<TMQTTClient> NewQtMQTTClient(const TLinkTarget &aLinkOptions) {
  auto client = std::make_unique<TMQTTClient>(std::make_unique<TQtLink>(), std::make_unique<TQtTimerHost>());
  client->SetLinkOptions(aLinkOptions);
  return client;
}
