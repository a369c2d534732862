#pragma once

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>

#include "MQTTLink.h"

class TAsioLinkSession;

// The link over Boost.Asio: TCP, TLS (OpenSSL), or a WebSocket (Beast) with
// or without TLS, each straight or through a SOCKS5 or HTTP CONNECT proxy, as
// each target asks. Notifications arrive from the context's event loop, never
// from inside an operation. A Connect while an attempt or connection is
// still live ends that one without a report of its own.
class TAsioLink : public TMQTTLink {
public:
  explicit TAsioLink(boost::asio::io_context &aContext);
  ~TAsioLink() override;

  void Connect(const TLinkTarget &aTarget) override;
  void Write(std::string_view aBytes) override;
  void Close() override;
  bool Up() const override;
  std::size_t BytesToWrite() const override;
  std::uint64_t BytesCut() const override;
  std::string LocalPort() const override;

  // How long a close waits for queued bytes (e.g. a DISCONNECT) to leave
  // before the connection is cut.
  static constexpr int FlushTimeoutMs = 2000;
  // Most bytes handed on in one OnReceived: the size of the one read buffer
  // (as fast as 256 KiB in a flood, and lighter).
  static constexpr std::size_t ReadSliceBytes = 64 * 1024;

private:
  friend class TAsioLinkSession;
  boost::asio::io_context &FContext;
  std::shared_ptr<TAsioLinkSession> FSession;  // the current attempt or connection
  std::uint64_t FBytesCut = 0;
};
