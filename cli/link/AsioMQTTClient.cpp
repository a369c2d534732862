/*
 * Makes a link and a timer host on the same io_context, joins them in a client, and sets the link
 * options before the caller gets it.
 */
#include "AsioMQTTClient.h"

#include "AsioLink.h"
#include "AsioTimerHost.h"

std::unique_ptr<TMQTTLink> NewAsioLink(boost::asio::io_context &aContext) {
  return std::make_unique<TAsioLink>(aContext);
}

std::unique_ptr<TMQTTTimerHost> NewAsioTimerHost(boost::asio::io_context &aContext) {
  return std::make_unique<TAsioTimerHost>(aContext);
}

std::unique_ptr<TMQTTClient> NewAsioMQTTClient(boost::asio::io_context &aContext, const TLinkTarget &aLinkOptions) {
  auto client = std::make_unique<TMQTTClient>(NewAsioLink(aContext), NewAsioTimerHost(aContext));
  client->SetLinkOptions(aLinkOptions);
  return client;
}
