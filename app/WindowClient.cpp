#include "WindowClient.h"

#include "QtMQTTClient.h"
#include "uMQTTComps.h"

std::unique_ptr<TMQTTClient> NewWindowClient() {
  std::unique_ptr<TMQTTClient> client = NewQtMQTTClient();
  client->SetKeepAlive(10);
  client->SetMaxRetries(8);
  client->SetRetryTime(60);
  client->SetClean(true);
  client->SetBroker(false);
  client->SetAutoSubscribe(true);
  client->SetLocalBounce(false);
  client->SetPort(1883);
  client->SetHost("localhost");
  return client;
}
