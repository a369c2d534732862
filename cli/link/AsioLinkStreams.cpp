// The streams of a link over TCP alone: bytes, or a WebSocket.

#include "AsioStreamSession.h"

using namespace pelko::link;

std::shared_ptr<TAsioLinkSession> TAsioLinkSession::New(TAsioLink &aLink, const TLinkTarget &aTarget) {
  if (aTarget.Tls.Enabled) return NewTls(aLink, aTarget);
  if (aTarget.WebSocket) return std::make_shared<TStreamSession<websocket::stream<tcp::socket>>>(aLink, aTarget);
  return std::make_shared<TStreamSession<tcp::socket>>(aLink, aTarget);
}
