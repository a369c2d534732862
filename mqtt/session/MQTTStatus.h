#pragma once

// One outcome family for the MQTT layer: what an operation did, or why an
// attempt failed or a connection ended, with one text for each.

#include <cstdint>
#include <string_view>

#include "MQTTLink.h"

namespace pelko::mqtt {

enum class TMQTTStatus : uint8_t {
  Ok,           // done: sent (written once the link takes it), switched, ...
  Unchanged,    // asked for the state it is already in: nothing done
  EmptyTopic,   // no topic: nothing done
  NoTopics,     // no list or an empty list: nothing done
  NoFreeID,     // every packet identifier is in flight: nothing sent
  TooLarge,     // the packet would break the wire limits: nothing sent
  ReservedQos,  // QoS 3: nothing sent
  Offline,      // not online: nothing sent, kept or changed, no identifier used
  Recorded,     // not online: only the list of filters renewed once online changed
  // Why an attempt failed or a connection ended: the link's causes ...
  Closed,        // closed on request
  HostNotFound,  // the name did not resolve
  Refused,       // nobody listens on that port
  TimedOut,      // no answer in time
  ClosedByPeer,  // the broker closed the connection
  Tls,           // the TLS handshake or a certificate check failed
  Network,       // any other network error
  Upgrade,       // the WebSocket server refused the upgrade or answered without MQTT
  // ... and the client's own.
  ClosedBeforeConnAck,  // the broker closed the connection before its CONNACK
  NotConnected,         // the attempt failed and the link named no cause
  InvalidPort,          // a port outside 1-65535
  PasswordWithoutUser,  // MQTT 3.1 and 3.1.1 carry a password only after a user name
  ConnectTooLarge,      // the CONNECT breaks the wire limits
  ConnAckTimeout,       // no CONNACK in time
  KeepAliveTimeout,     // nothing from the broker for one and a half keep-alive periods
  Malformed,            // the broker's stream lost its framing
  HeldLimit,            // more QoS 2 messages than may be held until their PUBREL
  // MQTT 5: what the broker's CONNACK allows ...
  ReceiveMaximum,      // as many QoS 1 and 2 publishes in flight as the broker takes: nothing sent
  QosNotSupported,     // above the broker's maximum QoS: nothing sent
  RetainNotSupported,  // the broker has no retained messages: nothing sent
  PacketTooLarge,      // over the broker's maximum packet size: nothing sent
  BadProperty,         // a property or subscription option the packet cannot carry: nothing sent
  // ... and why an attempt failed or a connection ended.
  RefusedByBroker,       // a CONNACK with a failure reason code
  DisconnectedByBroker,  // the broker sent DISCONNECT
  AuthNotSupported,      // the broker sent AUTH: no authentication method is offered
  ProtocolError,         // the broker broke the protocol (a topic alias arrived)
  // Why a QoS 1 or 2 publish was given up.
  NoAcknowledgement,  // still unacknowledged after the last retry
  SessionNew,         // a clean session dropped it
  SessionNotKept,     // the broker kept no session, so it forgot the message
  PublishRefused,     // the broker's acknowledgement carried a failure code (MQTT 5)
  // What the client refuses to send.
  InvalidText,  // a text not well-formed UTF-8, or holding U+0000: nothing sent
  InvalidTopic  // a wildcard in a topic, one out of place in a filter, or a malformed shared subscription
};

// The text of a status: "host not found", "the packet would be too large", ...
std::string_view StatusText(TMQTTStatus aStatus);

// The status of a link cause (None: Closed).
TMQTTStatus StatusOf(TLinkError aCause);

}  // namespace pelko::mqtt
