// The four streams of a link: TCP, TLS, WebSocket and WebSocket over TLS.

#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <optional>
#include <type_traits>

#include "AsioLink.h"
#include "AsioLinkSession.h"
#include "AsioLinkTls.h"
#include "MQTTStatus.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

namespace {

// The largest WebSocket message taken in: one MQTT packet of the largest size.
constexpr std::uint64_t MaxMessageBytes = 268435455ull + 5;

// The layer under a WebSocket; the stream itself otherwise.
template <class T>
struct Layers {
  static constexpr bool WebSocket = false;
  using TNext = T;
};
template <class T>
struct Layers<websocket::stream<T>> {
  static constexpr bool WebSocket = true;
  using TNext = T;
};

// The path part of a configured path ("/mqtt", "mqtt", "/mqtt?x=1").
std::string PathOf(const std::string &aPath) {
  std::string path = aPath.substr(0, aPath.find('?'));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

// The request target: the path with its query.
std::string TargetOf(const std::string &aPath) {
  const std::string::size_type query = aPath.find('?');
  return PathOf(aPath) + (query == std::string::npos ? std::string() : aPath.substr(query));
}

// Outside text made safe to show: printable ASCII, not too long.
std::string Shown(beast::string_view aText, std::size_t aMost = 200) {
  std::string out;
  for (char c : aText) {
    if (out.size() >= aMost) break;
    out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  }
  return out;
}

template <class TStream>
class TStreamSession final : public TAsioLinkSession {
public:
  static constexpr bool WebSocket = Layers<TStream>::WebSocket;
  static constexpr bool Tls = std::is_same_v<typename Layers<TStream>::TNext, TlsStream>;

  using TAsioLinkSession::TAsioLinkSession;

private:
  TlsStream &TlsLayer() {
    if constexpr (WebSocket)
      return FStream->next_layer();
    else
      return *FStream;
  }

  tcp::socket &Tcp() override { return beast::get_lowest_layer(*FStream); }

  bool MakeStream() override {
    if constexpr (Tls) {
      FTlsContext.emplace(asio::ssl::context::tls_client);
      std::string error;
      if (!MakeLinkTlsContext(FTarget.Tls, *FTlsContext, error)) {
        NoteError(TLinkError::Tls, error);
        return false;
      }
      FStream.emplace(FContext, *FTlsContext);
      if (!PrepareLinkTlsSession(TlsLayer().native_handle(), FTarget.Host, FTarget.Tls.Insecure, error)) {
        NoteError(TLinkError::Tls, error);
        return false;
      }
      TlsLayer().set_verify_mode(asio::ssl::verify_peer);
      TlsLayer().set_verify_callback([this](bool aPreverified, asio::ssl::verify_context &aContext) {
        return NoteCertificateCheck(aPreverified, aContext.native_handle(), FTarget.Host, FCheck);
      });
    } else {
      FStream.emplace(FContext);
    }
    if constexpr (WebSocket) {
      FStream->binary(true);
      FStream->read_message_max(MaxMessageBytes);
      FStream->set_option(websocket::stream_base::decorator(
          [](websocket::request_type &aRequest) { aRequest.set(beast::http::field::sec_websocket_protocol, "mqtt"); }));
    }
    return true;
  }

  void Handshake() override {
    if constexpr (Tls) {
      FStage = TStage::Tls;
      TlsLayer().async_handshake(asio::ssl::stream_base::client, [self = Self()](const error_code &anError) {
        if (self->Live()) self->TlsDone(anError);
      });
    } else {
      Upgrade();
    }
  }

  void TlsDone(const error_code &anError) {
    if (anError) {
      if (FCheck.Failed)
        NoteError(TLinkError::Tls, FCheck.Text);
      else if (PeerClosed(anError))
        NoteError(TLinkError::Tls, "the broker closed the connection during the TLS handshake (is it a TLS port?)");
      else {
        const std::string text = TlsErrorText(anError, FTarget.Tls);
        NoteError(TLinkError::Tls, text.empty() ? "TLS error: " + anError.message() : text);
      }
      End();
      return;
    }
    const std::string refusal = AlpnRefusal(FTarget.Tls, TlsLayer().native_handle());
    if (!refusal.empty()) {
      NoteError(TLinkError::Tls, refusal);
      End();
      return;
    }
    Upgrade();
  }

  void Upgrade() {
    if constexpr (WebSocket) {
      FStage = TStage::Upgrade;
      FStream->async_handshake(FAnswer, HostAndPort(FTarget.Host, FTarget.Port), TargetOf(FTarget.WsPath),
                               [self = Self()](const error_code &anError) {
                                 if (self->Live()) self->Upgraded(anError);
                               });
    } else {
      StreamUp();
    }
  }

  void Upgraded(const error_code &anError) {
    const std::string path = PathOf(FTarget.WsPath);
    if (anError == websocket::error::upgrade_declined) {
      std::string answer = "HTTP " + std::to_string(FAnswer.result_int());
      const std::string reason =
          Shown(FAnswer.reason().empty() ? beast::http::obsolete_reason(FAnswer.result()) : FAnswer.reason());
      if (!reason.empty()) answer += " " + reason;
      NoteError(TLinkError::Upgrade, std::string(pelko::mqtt::StatusText(pelko::mqtt::TMQTTStatus::Upgrade)) +
                                         " to \"" + path + "\": " + answer);
    } else if (anError && (PeerClosed(anError) || anError == beast::http::error::end_of_stream ||
                           anError == beast::http::error::partial_message)) {
      NoteError(TLinkError::Network,
                "the broker closed the connection during the WebSocket upgrade (is it a WebSocket port?)");
    } else if (anError) {
      const std::string tls = Tls ? TlsErrorText(anError, FTarget.Tls) : std::string();
      if (!tls.empty())
        NoteError(TLinkError::Tls, tls);
      else
        NoteError(TLinkError::Upgrade, std::string(pelko::mqtt::StatusText(pelko::mqtt::TMQTTStatus::Upgrade)) +
                                           " to \"" + path + "\": " + anError.message());
    } else if (FAnswer[beast::http::field::sec_websocket_protocol] != "mqtt") {
      NoteError(TLinkError::Upgrade, "the WebSocket server at \"" + path +
                                         "\" does not speak MQTT (its answer lacks the subprotocol \"mqtt\")");
    } else {
      FAnswer = {};
      StreamUp();
      return;
    }
    End();
  }

  void ReadSome() override {
    FStream->async_read_some(
        asio::buffer(FReadBuffer.get(), TAsioLink::ReadSliceBytes),
        [self = Self()](const error_code &anError, std::size_t aCount) { self->ReadDone(anError, aCount); });
  }

  void WriteSending() override {
    auto done = [self = Self()](const error_code &anError, std::size_t) { self->WriteDone(anError); };
    if constexpr (WebSocket)
      FStream->async_write(asio::buffer(FSending), std::move(done));
    else
      asio::async_write(*FStream, asio::buffer(FSending), std::move(done));
  }

  void Shutdown() override {
    if constexpr (WebSocket) {
      const websocket::close_code code =
          FTextFrame ? websocket::close_code::unknown_data : websocket::close_code::normal;
      FStream->async_close(code, [self = Self()](const error_code &) {
        if (self->Live()) self->End();
      });
    } else {
      // The broker answers the end of what we send with its own.
      error_code ignored;
      Tcp().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  bool GotText() const override {
    if constexpr (WebSocket)
      return FStream->got_text();
    else
      return false;
  }

  void NoteReadError(const error_code &anError) override {
    if constexpr (WebSocket) {
      // A close frame came in, whatever the TCP end that followed it did.
      if (anError == websocket::error::closed || FStream->reason().code != websocket::close_code::none) {
        NoteError(TLinkError::ClosedByPeer, PeerCloseText());
        return;
      }
    }
    TAsioLinkSession::NoteReadError(anError);
  }

  std::string PeerCloseText() const override {
    std::string text = TAsioLinkSession::PeerCloseText();
    if constexpr (WebSocket) {
      const websocket::close_reason &why = FStream->reason();
      const auto code = static_cast<std::uint16_t>(why.code);
      // Close codes that say more than "closed".
      if (code != websocket::close_code::normal && code != websocket::close_code::going_away &&
          code != websocket::close_code::none && code != 1005 && code != 1006) {
        text += " (WebSocket close code " + std::to_string(code);
        if (!why.reason.empty()) text += ": " + Shown(why.reason);
        text += ")";
      }
    }
    return text;
  }

  std::shared_ptr<TStreamSession> Self() { return std::static_pointer_cast<TStreamSession>(shared_from_this()); }

  std::optional<asio::ssl::context> FTlsContext;  // before the stream, which uses it
  std::optional<TStream> FStream;
  TTlsCheck FCheck;
  websocket::response_type FAnswer;
};

}  // namespace

std::shared_ptr<TAsioLinkSession> TAsioLinkSession::New(TAsioLink &aLink, const TLinkTarget &aTarget) {
  if (aTarget.WebSocket) {
    if (aTarget.Tls.Enabled) return std::make_shared<TStreamSession<websocket::stream<TlsStream>>>(aLink, aTarget);
    return std::make_shared<TStreamSession<websocket::stream<tcp::socket>>>(aLink, aTarget);
  }
  if (aTarget.Tls.Enabled) return std::make_shared<TStreamSession<TlsStream>>(aLink, aTarget);
  return std::make_shared<TStreamSession<tcp::socket>>(aLink, aTarget);
}
