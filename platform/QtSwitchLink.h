#pragma once

#include <cstdint>
#include <memory>

#include "MQTTLink.h"

class TQtLink;
class TQtWebSocketLink;

// The client's link: each attempt goes over TCP (TQtLink) or a WebSocket
// (TQtWebSocketLink), as its target asks, so that the session above never
// knows which. A Connect of the other kind than the live attempt's closes
// that one unreported, as a Connect of the same kind folds it in.
class TQtSwitchLink : public TMQTTLink {
public:
  TQtSwitchLink();
  ~TQtSwitchLink() override;

  void Connect(const TLinkTarget &aTarget) override;
  void Write(std::string_view aBytes) override;
  void Close() override;
  bool Up() const override;
  std::size_t BytesToWrite() const override;
  std::uint64_t BytesCut() const override;
  std::string LocalPort() const override;

private:
  // Routes aLink's notifications here while it is the current one.
  void Route(TMQTTLink &aLink);

  std::unique_ptr<TQtLink> FTcp;
  std::unique_ptr<TQtWebSocketLink> FWebSocket;
  TMQTTLink *FCurrent = nullptr;
};
