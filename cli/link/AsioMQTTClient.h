#pragma once

// The tool's driver without Qt: the client's link (TCP, TLS, WebSocket, each
// also through a SOCKS5 or HTTP CONNECT proxy, with ALPN) and its timers over
// Boost.Asio, and a ready client on them. The context outlives what is made
// on it.

#include <boost/asio/io_context.hpp>

#include <memory>

#include "MQTTLink.h"
#include "MQTTLinkTarget.h"
#include "MQTTTimerHost.h"
#include "uMQTTComps.h"

// A link whose attempts go over TCP or a WebSocket, as each target asks, on
// aContext's thread.
std::unique_ptr<TMQTTLink> NewAsioLink(boost::asio::io_context &aContext);

// Numbered one-shot timers on aContext's thread.
std::unique_ptr<TMQTTTimerHost> NewAsioTimerHost(boost::asio::io_context &aContext);

// A ready client on an Asio link and timer host, with aLinkOptions as its
// SetLinkOptions; it runs while aContext runs.
std::unique_ptr<TMQTTClient> NewAsioMQTTClient(boost::asio::io_context &aContext, const TLinkTarget &aLinkOptions = {});
