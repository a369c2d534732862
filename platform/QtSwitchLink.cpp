#include "QtSwitchLink.h"

#include "QtLink.h"
#include "QtWebSocketLink.h"

// The WebSocket link is made at its first attempt: a QWebSocket loads the TLS
// libraries, which a client over plain TCP never needs.
TQtSwitchLink::TQtSwitchLink() : FTcp(std::make_unique<TQtLink>()) {
  Route(*FTcp);
  FCurrent = FTcp.get();
}

TQtSwitchLink::~TQtSwitchLink() = default;

void TQtSwitchLink::Route(TMQTTLink &aLink) {
  TMQTTLink *link = &aLink;
  aLink.OnUp = [this, link] {
    if (link == FCurrent && OnUp) OnUp();
  };
  aLink.OnReceived = [this, link](std::string_view aBytes) {
    if (link == FCurrent && OnReceived) OnReceived(aBytes);
  };
  aLink.OnDown = [this, link](TLinkError aCause, const std::string &aText) {
    if (link == FCurrent && OnDown) OnDown(aCause, aText);
  };
  aLink.OnBytesWritten = [this, link] {
    if (link == FCurrent && OnBytesWritten) OnBytesWritten();
  };
}

void TQtSwitchLink::Connect(const TLinkTarget &aTarget) {
  if (aTarget.WebSocket && !FWebSocket) {
    FWebSocket = std::make_unique<TQtWebSocketLink>();
    Route(*FWebSocket);
  }
  TMQTTLink *next = aTarget.WebSocket ? static_cast<TMQTTLink *>(FWebSocket.get()) : FTcp.get();
  // The other link's attempt ends; its report no longer reaches anyone.
  if (next != FCurrent) FCurrent->Close();
  FCurrent = next;
  FCurrent->Connect(aTarget);
}

void TQtSwitchLink::Write(std::string_view aBytes) { FCurrent->Write(aBytes); }

void TQtSwitchLink::Close() { FCurrent->Close(); }

bool TQtSwitchLink::Up() const { return FCurrent->Up(); }

std::size_t TQtSwitchLink::BytesToWrite() const { return FCurrent->BytesToWrite(); }

std::uint64_t TQtSwitchLink::BytesCut() const { return FTcp->BytesCut() + (FWebSocket ? FWebSocket->BytesCut() : 0); }

std::string TQtSwitchLink::LocalPort() const { return FCurrent->LocalPort(); }
