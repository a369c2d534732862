#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Why a link's attempt failed or its connection ended.
enum class TLinkError : uint8_t {
  None,          // closed on request (Close, CloseDelayed)
  HostNotFound,  // the name did not resolve
  Refused,       // nobody listens on that port
  TimedOut,      // no answer in time
  ClosedByPeer,  // the other end closed the connection
  Tls,           // handshake or certificate check failed
  Network        // any other network error
};

// The client's TCP link to a broker. Asynchronous: an operation returns at
// once and its outcome arrives later through the notifications, on the thread
// that calls the operations.
//
// Contract the client relies on:
// - Every attempt that fails (name resolution, refusal, any error, also one
//   that fails inside Connect) and every connection that ends is followed by
//   exactly one OnSessionClosed. Connect itself does not throw.
// - OnSessionConnected with ErrCode 0 means the connection is established;
//   Connected() is true from then until the connection ends.
// - CloseDelayed closes after the current notification has returned; the
//   close is then reported through OnSessionClosed. On a link with no attempt
//   or connection it does nothing.
class TMQTTLink {
public:
  using TLinkEvent = std::function<void(TMQTTLink *Sender, uint16_t ErrCode)>;

  TMQTTLink() = default;
  virtual ~TMQTTLink() = default;
  TMQTTLink(const TMQTTLink &) = delete;
  TMQTTLink &operator=(const TMQTTLink &) = delete;

  // Where the next Connect goes: host name or address, port as decimal text,
  // protocol ("tcp").
  const std::string &Addr() const { return FAddr; }
  void SetAddr(const std::string &aAddr) { FAddr = aAddr; }
  const std::string &Port() const { return FPort; }
  void SetPort(const std::string &aPort) { FPort = aPort; }
  const std::string &Proto() const { return FProto; }
  void SetProto(const std::string &aProto) { FProto = aProto; }

  // Starts an attempt to Addr:Port.
  virtual void Connect() = 0;
  // True exactly while the TCP connection is established.
  virtual bool Connected() const = 0;
  // Queues the bytes for sending, after those already queued.
  virtual void Send(const void *aData, std::size_t aLength) = 0;
  // Every byte received and not yet read.
  virtual std::string ReceiveStrA() = 0;
  // The local port of the established connection as decimal text.
  virtual std::string GetXPort() const = 0;
  // Closes once the current notification has returned.
  virtual void CloseDelayed() = 0;
  // Closes at once.
  virtual void Close() = 0;
  // Bytes queued by Send and not yet handed to the system.
  virtual std::size_t BytesToWrite() const { return 0; }
  // Queued bytes that closes have thrown away unsent, over the link's life.
  virtual std::uint64_t BytesCut() const { return 0; }

  // The cause of the last close report and the words for it ("connection
  // refused", or which certificate failed which check). Read during or after
  // OnSessionClosed; no secret is ever part of the text.
  virtual TLinkError LastError() const { return TLinkError::None; }
  virtual std::string LastErrorText() const { return {}; }

  TLinkEvent OnSessionConnected;
  TLinkEvent OnDataAvailable;
  TLinkEvent OnSessionClosed;
  // Queued bytes were handed to the system (BytesToWrite has dropped).
  TLinkEvent OnBytesWritten;

private:
  std::string FAddr;
  std::string FPort;
  std::string FProto;
};
