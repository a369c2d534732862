#pragma once

// A link's session over one kind of stream: TCP, or a WebSocket (Beast) on
// it; the TLS kinds build on it apart (AsioLinkTlsStreams.cpp), so that only
// they need OpenSSL.

#include <boost/asio/write.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "AsioLink.h"
#include "AsioLinkSession.h"
#include "MQTTStatus.h"

namespace pelko::link {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// The largest WebSocket message taken in: one MQTT packet of the largest size.
constexpr std::uint64_t MaxMessageBytes = 268435455ull + 5;

// A WebSocket stream, or a stream of bytes.
template <class T>
struct IsWebSocket : std::false_type {};
template <class T>
struct IsWebSocket<websocket::stream<T>> : std::true_type {};

// The path part of a configured path ("/mqtt", "mqtt", "/mqtt?x=1").
inline std::string PathOf(const std::string &aPath) {
  std::string path = aPath.substr(0, aPath.find('?'));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

// The request target: the path with its query.
inline std::string TargetOf(const std::string &aPath) {
  const std::string::size_type query = aPath.find('?');
  return PathOf(aPath) + (query == std::string::npos ? std::string() : aPath.substr(query));
}

// Outside text made safe to show: printable ASCII, not too long.
inline std::string Shown(beast::string_view aText, std::size_t aMost = 200) {
  std::string out;
  for (char c : aText) {
    if (out.size() >= aMost) break;
    out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  }
  return out;
}

template <class TStream>
class TStreamSession : public TAsioLinkSession {
public:
  static constexpr bool WebSocket = IsWebSocket<TStream>::value;

  using TAsioLinkSession::TAsioLinkSession;

protected:
  tcp::socket &Tcp() override { return beast::get_lowest_layer(*FStream); }

  // A stream over TCP alone; a TLS kind makes its own.
  bool MakeStream() override {
    if constexpr (std::is_same_v<TStream, tcp::socket> || std::is_same_v<TStream, websocket::stream<tcp::socket>>) {
      FStream.emplace(FContext);
      ReadyWebSocket();
      return true;
    } else {
      return false;
    }
  }

  // Binary frames, the largest message, and "mqtt" asked for.
  void ReadyWebSocket() {
    if constexpr (WebSocket) {
      FStream->binary(true);
      FStream->read_message_max(MaxMessageBytes);
      FStream->set_option(websocket::stream_base::decorator(
          [](websocket::request_type &aRequest) { aRequest.set(beast::http::field::sec_websocket_protocol, "mqtt"); }));
    }
  }

  void Handshake() override { Upgrade(); }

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
    const std::string refused(pelko::mqtt::StatusText(pelko::mqtt::TMQTTStatus::Upgrade));
    if (anError == websocket::error::upgrade_declined) {
      std::string answer = "HTTP " + std::to_string(FAnswer.result_int());
      const std::string reason =
          Shown(FAnswer.reason().empty() ? beast::http::obsolete_reason(FAnswer.result()) : FAnswer.reason());
      if (!reason.empty()) answer += " " + reason;
      NoteError(TLinkError::Upgrade, refused + " to \"" + path + "\": " + answer);
    } else if (anError && (PeerEnded(anError) || anError == beast::http::error::end_of_stream ||
                           anError == beast::http::error::partial_message)) {
      NoteError(TLinkError::Network,
                "the broker closed the connection during the WebSocket upgrade (is it a WebSocket port?)");
    } else if (anError) {
      const std::string tls = TlsText(anError);
      if (!tls.empty())
        NoteError(TLinkError::Tls, tls);
      else
        NoteError(TLinkError::Upgrade, refused + " to \"" + path + "\": " + anError.message());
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

  std::optional<TStream> FStream;
  websocket::response_type FAnswer;
};

}  // namespace pelko::link
