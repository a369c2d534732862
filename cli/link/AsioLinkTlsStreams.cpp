// The TLS streams of a link (OpenSSL): TLS, and a WebSocket over TLS.

#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "AsioLinkTls.h"
#include "AsioStreamSession.h"

using namespace pelko::link;

namespace {

using TlsStream = asio::ssl::stream<tcp::socket>;

// Puts TLS under a TStreamSession. MakeStream builds context and stream, Handshake runs TLS, and
// TlsDone hands a good session to the base's Upgrade, which starts the WebSocket or reports the
// stream as up. The base depends on TStream, so its members are reached through this->.
template <class TStream>
class TTlsSession final : public TStreamSession<TStream> {
public:
  using TStreamSession<TStream>::TStreamSession;
  // The stream goes before the context it was made with.
  ~TTlsSession() override { this->FStream.reset(); }

private:
  using Base = TStreamSession<TStream>;

  // TLS lies right below a WebSocket and is otherwise the stream itself; the callers need not tell
  // the two apart.
  TlsStream &TlsLayer() {
    if constexpr (Base::WebSocket)
      return this->FStream->next_layer();
    else
      return *this->FStream;
  }

  bool MakeStream() override {
    // The order matters: a session takes its settings from the context when it is made, so the
    // context must be complete before the stream, and the host must be set before the handshake.
    FTlsContext.emplace(asio::ssl::context::tls_client);
    std::string error;
    if (!MakeLinkTlsContext(this->FTarget.Tls, *FTlsContext, error)) {
      this->NoteError(TLinkError::Tls, error);
      return false;
    }
    this->FStream.emplace(this->FContext, *FTlsContext);
    if (!PrepareLinkTlsSession(TlsLayer().native_handle(), this->FTarget.Host, this->FTarget.Tls.Insecure, error)) {
      this->NoteError(TLinkError::Tls, error);
      return false;
    }
    TlsLayer().set_verify_mode(asio::ssl::verify_peer);
    // Captures a plain this, because the session owns the stream that holds this callback; a
    // shared_ptr here would keep both alive for good.
    TlsLayer().set_verify_callback([this](bool aPreverified, asio::ssl::verify_context &aContext) {
      return NoteCertificateCheck(aPreverified, aContext.native_handle(), this->FTarget.Host, FCheck);
    });
    this->ReadyWebSocket();
    return true;
  }

  void Handshake() override {
    this->FStage = TAsioLinkSession::TStage::Tls;
    // The shared_ptr in the handler keeps the session and its stream alive until the handshake has
    // ended.
    TlsLayer().async_handshake(asio::ssl::stream_base::client, [self = Self()](const error_code &anError) {
      if (self->Live()) self->TlsDone(anError);
    });
  }

  void TlsDone(const error_code &anError) {
    if (anError) {
      // Asked first, since OpenSSL's own code says only that verification failed, while FCheck
      // names the certificate and the reason.
      if (FCheck.Failed) {
        this->NoteError(TLinkError::Tls, FCheck.Text);
      } else if (PeerEnded(anError)) {
        this->NoteError(TLinkError::Tls,
                        "the broker closed the connection during the TLS handshake (is it a TLS port?)");
      } else {
        const std::string text = TlsText(anError);
        this->NoteError(TLinkError::Tls, text.empty() ? "TLS error: " + anError.message() : text);
      }
      this->End();
      return;
    }
    // Checked before Upgrade, so that no WebSocket or MQTT bytes go out when ALPN was refused.
    const std::string refusal = AlpnRefusal(this->FTarget.Tls, TlsLayer().native_handle());
    if (!refusal.empty()) {
      this->NoteError(TLinkError::Tls, refusal);
      this->End();
      return;
    }
    this->Upgrade();
  }

  std::string TlsText(const error_code &anError) const override { return TlsErrorText(anError, this->FTarget.Tls); }

  bool PeerEnded(const error_code &anError) const override { return TlsTruncated(anError) || Base::PeerEnded(anError); }

  std::shared_ptr<TTlsSession> Self() { return std::static_pointer_cast<TTlsSession>(this->shared_from_this()); }

  std::optional<asio::ssl::context> FTlsContext;  // before the stream, which uses it
  TTlsCheck FCheck;
};

}  // namespace

std::shared_ptr<TAsioLinkSession> TAsioLinkSession::NewTls(TAsioLink &aLink, const TLinkTarget &aTarget) {
  if (aTarget.WebSocket) return std::make_shared<TTlsSession<websocket::stream<TlsStream>>>(aLink, aTarget);
  return std::make_shared<TTlsSession<TlsStream>>(aLink, aTarget);
}

#ifdef PELKO_TLS_MODULE_PART
// The module's one entry: the tool's link takes the session into a shared_ptr.
extern "C" __attribute__((visibility("default"))) TAsioLinkSession *PelkoNewTlsSession(TAsioLink &aLink,
                                                                                       const TLinkTarget &aTarget) {
  // The caller owns the plain pointer. Self() works only once a shared_ptr holds the session, so
  // nothing may be started before that.
  if (aTarget.WebSocket) return new TTlsSession<websocket::stream<TlsStream>>(aLink, aTarget);
  return new TTlsSession<TlsStream>(aLink, aTarget);
}
#endif
