#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "MQTTLinkTarget.h"

// Why a link's attempt failed or its connection ended.
enum class TLinkError : uint8_t {
  None,          // closed on request
  HostNotFound,  // the name did not resolve
  Refused,       // nobody listens on that port
  TimedOut,      // no answer in time
  ClosedByPeer,  // the other end closed the connection
  Tls,           // handshake or certificate check failed
  Network,       // any other network error
  Upgrade        // the WebSocket server refused the upgrade or answered without MQTT
};

// A byte pipe to a broker. Asynchronous: an operation returns at once and its
// outcome arrives later through the notifications, from the event loop of the
// thread that calls the operations, never from inside an operation.
//
// - Each Connect starts one attempt; it ends in exactly one of OnUp or OnDown.
//   A connection that was up ends in exactly one OnDown, with its first cause.
// - Close ends the attempt or connection: queued bytes get a bounded time to
//   leave, then OnDown(None). Up is false and nothing more is written or
//   received from the Close on. On a link that is down it does nothing.
// - Destroying the link cuts the connection without any notification.
class TMQTTLink {
public:
  TMQTTLink() = default;
  virtual ~TMQTTLink() = default;
  TMQTTLink(const TMQTTLink &) = delete;
  TMQTTLink &operator=(const TMQTTLink &) = delete;

  // Starts an attempt to aTarget. Never throws.
  virtual void Connect(const TLinkTarget &aTarget) = 0;
  // Queues the bytes after those queued before; ignored unless Up.
  virtual void Write(std::string_view aBytes) = 0;
  virtual void Close() = 0;
  // Connected (and encrypted), and not being closed.
  virtual bool Up() const = 0;
  // Bytes queued by Write and not yet handed to the system.
  virtual std::size_t BytesToWrite() const { return 0; }
  // Queued bytes that closes have thrown away unsent, over the link's life.
  virtual std::uint64_t BytesCut() const { return 0; }
  // The local port of the established connection as decimal text.
  virtual std::string LocalPort() const { return {}; }

  std::function<void()> OnUp;
  // Received bytes; the view is valid only during the call.
  std::function<void(std::string_view aBytes)> OnReceived;
  // The attempt failed or the connection ended, with its cause and the words
  // for it ("connection refused", or which certificate failed which check);
  // no secret is ever part of the text.
  std::function<void(TLinkError aCause, const std::string &aText)> OnDown;
  // Queued bytes were handed to the system (BytesToWrite has dropped).
  std::function<void()> OnBytesWritten;
};
