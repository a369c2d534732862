// One publish on the Asio link and away, as a one-shot tool run does: the
// floor under pelko-mqtt pub, to set beside mosquitto_pub in the same run.
//
//   bench_link_one_shot HOST PORT QOS [CAFILE]   (with CAFILE: over TLS)

#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "AsioMQTTClient.h"

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: bench_link_one_shot HOST PORT QOS [CAFILE]\n");
    return 2;
  }
  boost::asio::io_context context;
  TLinkTarget options;
  if (argc == 5) {
    options.Tls.Enabled = true;
    options.Tls.CaFile = argv[4];
  }
  std::unique_ptr<TMQTTClient> client = NewAsioMQTTClient(context, options);
  client->SetHost(argv[1]);
  client->SetPort(std::atoi(argv[2]));
  client->SetProtocol(TMQTTProtocol::V311);
  client->SetClean(true);
  client->SetFirstAttemptDelay(0);
  const auto qos = static_cast<TMQTTQOSType>(std::atoi(argv[3]));
  int status = 1;
  client->OnOnline = [&](TMQTTClient *aClient) {
    aClient->Publish("bench/one", "one shot", qos, false);
    if (qos == TMQTTQOSType::AtMostOnce) aClient->Activate(false);
  };
  client->OnDelivered = [&](TMQTTClient *aClient, uint16_t) {
    status = 0;
    aClient->Activate(false);
  };
  client->OnOffline = [&](TMQTTClient *, bool) {
    if (qos == TMQTTQOSType::AtMostOnce) status = 0;
    context.stop();
  };
  client->OnConnectFailed = [&](TMQTTClient *, TLinkError, pelko::mqtt::TMQTTStatus, const std::string &aText) {
    std::fprintf(stderr, "bench_link_one_shot: %s\n", aText.c_str());
    context.stop();
  };
  client->Activate(true);
  context.run();
  return status;
}
