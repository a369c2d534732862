#include "MQTTStatus.h"

namespace pelko::mqtt {

std::string_view StatusText(TMQTTStatus aStatus) {
  switch (aStatus) {
    case TMQTTStatus::Ok: return "done";
    case TMQTTStatus::Unchanged: return "nothing to change";
    case TMQTTStatus::EmptyTopic:
    case TMQTTStatus::NoTopics: return "no topic";
    case TMQTTStatus::NoFreeID: return "every packet identifier is in use";
    case TMQTTStatus::TooLarge: return "the packet would be too large";
    case TMQTTStatus::ReservedQos: return "QoS 3 is reserved";
    case TMQTTStatus::Offline: return "the client is offline";
    case TMQTTStatus::Recorded: return "recorded for when the client is online";
    case TMQTTStatus::Closed: return "closed";
    case TMQTTStatus::HostNotFound: return "host not found";
    case TMQTTStatus::Refused: return "connection refused";
    case TMQTTStatus::TimedOut: return "timed out";
    case TMQTTStatus::ClosedByPeer: return "connection closed by the broker";
    case TMQTTStatus::Tls: return "TLS handshake failed";
    case TMQTTStatus::Network: return "network error";
    case TMQTTStatus::Upgrade: return "the broker refused the WebSocket upgrade";
    case TMQTTStatus::ClosedBeforeConnAck: return "closed by the broker before it accepted the connection";
    case TMQTTStatus::NotConnected: return "the connection could not be made";
    case TMQTTStatus::InvalidPort: return "invalid port";
    case TMQTTStatus::PasswordWithoutUser: return "a password needs a user name: no CONNECT sent";
    case TMQTTStatus::ConnectTooLarge: return "the CONNECT is too large to send";
    case TMQTTStatus::ConnAckTimeout: return "no answer to CONNECT";
    case TMQTTStatus::KeepAliveTimeout: return "keep-alive timeout";
    case TMQTTStatus::Malformed: return "malformed packet from the broker";
    case TMQTTStatus::HeldLimit: return "the broker sent more QoS 2 messages than may be held";
    case TMQTTStatus::ReceiveMaximum: return "the broker's receive maximum is reached: nothing sent";
    case TMQTTStatus::QosNotSupported: return "the broker does not support that QoS: nothing sent";
    case TMQTTStatus::RetainNotSupported: return "the broker does not support retained messages: nothing sent";
    case TMQTTStatus::PacketTooLarge: return "the broker's maximum packet size is exceeded: nothing sent";
    case TMQTTStatus::BadProperty: return "a property or option cannot be sent: nothing sent";
    case TMQTTStatus::RefusedByBroker: return "the broker refused the connection";
    case TMQTTStatus::DisconnectedByBroker: return "the broker disconnected";
    case TMQTTStatus::AuthNotSupported: return "the broker asked for authentication, which is not supported";
    case TMQTTStatus::ProtocolError: return "protocol error by the broker";
    case TMQTTStatus::NoAcknowledgement: return "no acknowledgement after the last retry";
    case TMQTTStatus::SessionNew: return "the session is new";
    case TMQTTStatus::SessionNotKept: return "the broker kept no session";
    case TMQTTStatus::PublishRefused: return "the broker refused the message";
    case TMQTTStatus::InvalidText: return "a text is not well-formed UTF-8 or holds U+0000: nothing sent";
    case TMQTTStatus::InvalidTopic: return "not a valid topic or filter: nothing sent";
  }
  return "unknown status";
}

TMQTTStatus StatusOf(TLinkError aCause) {
  switch (aCause) {
    case TLinkError::None: return TMQTTStatus::Closed;
    case TLinkError::HostNotFound: return TMQTTStatus::HostNotFound;
    case TLinkError::Refused: return TMQTTStatus::Refused;
    case TLinkError::TimedOut: return TMQTTStatus::TimedOut;
    case TLinkError::ClosedByPeer: return TMQTTStatus::ClosedByPeer;
    case TLinkError::Tls: return TMQTTStatus::Tls;
    case TLinkError::Network: return TMQTTStatus::Network;
    case TLinkError::Upgrade: return TMQTTStatus::Upgrade;
  }
  return TMQTTStatus::Network;
}

}  // namespace pelko::mqtt
