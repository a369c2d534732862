#include "QtMQTTClient.h"

#include "QtLink.h"
#include "QtTimerHost.h"

std::unique_ptr<TMQTTClient> NewQtMQTTClient(const TLinkTls &aTls) {
  auto client = std::make_unique<TMQTTClient>(std::make_unique<TQtLink>(), std::make_unique<TQtTimerHost>());
  SetQtClientTls(*client, aTls);
  return client;
}

void SetQtClientTls(TMQTTClient &aClient, const TLinkTls &aTls) { static_cast<TQtLink &>(*aClient.Link).SetTls(aTls); }
