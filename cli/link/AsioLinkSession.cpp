/*
 * Takes one connection attempt from name lookup, through an optional proxy and the stream's own
 * handshake, to bytes both ways and one final report. Each step is an Asio operation whose handler
 * starts the next, holding a shared pointer to the session and checking that it is still live. A
 * failing step notes its cause first and then calls End, which closes the socket and posts the
 * report. Writes collect in FQueue while FSending is on its way, and an orderly close waits for
 * both. Nothing here locks, so calls from outside and the context's handlers must take turns.
 */
#include "AsioLinkSession.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <utility>

#include "AsioLink.h"
#include "MQTTStatus.h"

namespace asio = boost::asio;
using boost::system::error_code;
using pelko::mqtt::StatusText;
using pelko::mqtt::TMQTTStatus;

namespace {

std::string Text(TMQTTStatus aStatus) { return std::string(StatusText(aStatus)); }

// The longest answer head an HTTP proxy may send to CONNECT.
constexpr std::size_t HttpHeadLimit = 16 * 1024;

}  // namespace

// Starts nothing: Start takes shared_from_this, so a shared_ptr must own the session before that
// call.
TAsioLinkSession::TAsioLinkSession(TAsioLink &aLink, const TLinkTarget &aTarget)
    : FLink(&aLink),
      FContext(aLink.FContext),
      FTarget(aTarget),
      FResolver(aLink.FContext),
      FConnectTimer(aLink.FContext),
      FFlushTimer(aLink.FContext) {}

TAsioLinkSession::~TAsioLinkSession() = default;

void TAsioLinkSession::Start() {
  // Failures found in here also go through End, so the owner hears of them from the context, not
  // from inside Start.
  if (FTarget.Port == 0) {
    NoteError(TLinkError::Network, Text(TMQTTStatus::InvalidPort) + " \"0\"");
    End();
    return;
  }
  FProxy = ProxyRouteOf(FTarget);
  // Not cleared: the pages are the system's until bytes arrive in them.
  FReadBuffer.reset(new char[TAsioLink::ReadSliceBytes]);
  // FStreamMade guards Tcp() in End and LocalPort, which can run when no socket was made.
  FStreamMade = MakeStream();
  if (!FStreamMade) {
    End();
    return;
  }
  // One timer spans lookup, TCP, proxy and handshake; no step restarts it. With 0 the attempt has
  // no limit of its own.
  if (FTarget.ConnectTimeoutMs > 0) {
    FConnectTimer.expires_after(std::chrono::milliseconds(FTarget.ConnectTimeoutMs));
    FConnectTimer.async_wait([self = shared_from_this()](const error_code &anError) {
      // The comparison relies on TStage's order, with the stages of an attempt before Up. It is
      // needed because cancelling does not stop an expiry already queued, which still arrives
      // without an error.
      if (!anError && self->Live() && self->FStage < TStage::Up) self->ConnectTimedOut();
    });
  }
  // With a proxy, TCP goes to the proxy's host and port. The target is named later, in CONNECT,
  // and its name is not looked up here.
  const bool proxied = FProxy.Kind != TLinkProxyKind::None;
  const std::string &host = proxied ? FProxy.Host : FTarget.Host;
  const uint16_t port = proxied ? FProxy.Port : FTarget.Port;
  // An address needs no lookup (nor the resolver's thread).
  error_code notAnAddress;
  const asio::ip::address address = asio::ip::make_address(host, notAnAddress);
  if (!notAnAddress) {
    FStage = TStage::Connecting;
    Tcp().async_connect(asio::ip::tcp::endpoint(address, port), [self = shared_from_this()](const error_code &anError) {
      if (self->Live()) self->TcpConnected(anError);
    });
    return;
  }
  FResolver.async_resolve(
      host, std::to_string(port),
      [self = shared_from_this()](const error_code &anError, const asio::ip::tcp::resolver::results_type &aHosts) {
        if (self->Live()) self->Resolved(anError, aHosts);
      });
}

void TAsioLinkSession::Resolved(const error_code &anError, const asio::ip::tcp::resolver::results_type &aHosts) {
  if (anError) {
    if (FProxy.Kind != TLinkProxyKind::None)
      ProxyFailed(TLinkError::HostNotFound, Text(TMQTTStatus::HostNotFound), "looking up the proxy");
    else
      NoteError(TLinkError::HostNotFound, Text(TMQTTStatus::HostNotFound));
    End();
    return;
  }
  FStage = TStage::Connecting;
  // Tries the addresses in turn until one accepts; the error passed on is that of the last one
  // tried.
  asio::async_connect(Tcp(), aHosts,
                      [self = shared_from_this()](const error_code &anError, const asio::ip::tcp::endpoint &) {
                        if (self->Live()) self->TcpConnected(anError);
                      });
}

void TAsioLinkSession::TcpConnected(const error_code &anError) {
  if (anError) {
    if (FProxy.Kind != TLinkProxyKind::None) {
      const TLinkError cause = anError == asio::error::connection_refused ? TLinkError::Refused : TLinkError::Network;
      ProxyFailed(cause, cause == TLinkError::Refused ? Text(TMQTTStatus::Refused) : anError.message(),
                  "connecting to the proxy");
    } else {
      NoteNetworkError(anError);
    }
    End();
    return;
  }
  error_code ignored;
  // Small packets leave at once instead of waiting for earlier ones to be acknowledged. The
  // connection works without the option, so a failure to set it does not matter.
  Tcp().set_option(asio::ip::tcp::no_delay(true), ignored);
  if (FProxy.Kind != TLinkProxyKind::None)
    StartProxy();
  else
    ProxyDone();
}

// Only the last branch adds the system's message; the others have a status text that says enough.
void TAsioLinkSession::NoteNetworkError(const error_code &anError) {
  if (anError == asio::error::connection_refused)
    NoteError(TLinkError::Refused, Text(TMQTTStatus::Refused));
  else if (anError == asio::error::timed_out)
    NoteError(TLinkError::TimedOut, Text(TMQTTStatus::TimedOut));
  else if (anError == asio::error::host_not_found || anError == asio::error::host_not_found_try_again)
    NoteError(TLinkError::HostNotFound, Text(TMQTTStatus::HostNotFound));
  else if (PeerEnded(anError))
    NoteError(TLinkError::ClosedByPeer, Text(TMQTTStatus::ClosedByPeer));
  else
    NoteError(TLinkError::Network, Text(TMQTTStatus::Network) + ": " + anError.message());
}

// --- The proxy's step

void TAsioLinkSession::StartProxy() {
  FStage = TStage::Proxy;
  if (FProxy.Kind == TLinkProxyKind::Socks5) {
    FProxyStep = "greeting";
    // Asio's buffers point into FProxyBytes without copying, so it is a member and must stay
    // untouched until the handler of the write or read has run.
    FProxyBytes = Socks5Greeting(FProxy);
    ProxyWrite(&TAsioLinkSession::SocksGreeted);
    return;
  }
  FProxyStep = "CONNECT to " + HostAndPort(FTarget.Host, FTarget.Port);
  FProxyBytes = HttpConnectRequest(FProxy, FTarget.Host, FTarget.Port);
  // Does not use ProxyWrite and ProxyRead, because the answer's length is unknown: it is read up
  // to its blank line.
  asio::async_write(Tcp(), asio::buffer(FProxyBytes), [self = shared_from_this()](const error_code &anError, size_t) {
    if (!self->Live()) return;
    if (anError) {
      self->ProxyFailed(TLinkError::Network, anError.message(), self->FProxyStep);
      self->End();
      return;
    }
    // The read below searches what the string already holds, so a request left in it would be
    // taken for the answer, as it ends in a blank line too.
    self->FProxyBytes.clear();
    asio::async_read_until(self->Tcp(), asio::dynamic_buffer(self->FProxyBytes, HttpHeadLimit), "\r\n\r\n",
                           [self](const error_code &anError, size_t aHeadBytes) {
                             if (!self->Live()) return;
                             if (anError) {
                               // not_found means that 16384 bytes came without a blank line.
                               const bool tooLong = anError == asio::error::not_found;
                               self->ProxyFailed(TLinkError::Network,
                                                 tooLong                    ? "not an HTTP answer"
                                                 : self->PeerEnded(anError) ? "the proxy closed the connection"
                                                                            : anError.message(),
                                                 self->FProxyStep);
                               self->End();
                               return;
                             }
                             self->HttpReplied(aHeadBytes);
                           });
  });
}

// Sends all of FProxyBytes, then calls aNext; on an error the session ends and aNext is not
// called.
void TAsioLinkSession::ProxyWrite(void (TAsioLinkSession::*aNext)()) {
  asio::async_write(Tcp(), asio::buffer(FProxyBytes),
                    [self = shared_from_this(), aNext](const error_code &anError, size_t) {
                      if (!self->Live()) return;
                      if (anError) {
                        self->ProxyFailed(TLinkError::Network, anError.message(), self->FProxyStep);
                        self->End();
                        return;
                      }
                      ((*self).*aNext)();
                    });
}

void TAsioLinkSession::ProxyRead(std::size_t aCount, void (TAsioLinkSession::*aNext)()) {
  // The string's size sets how much is read: the handler succeeds only with all aCount bytes, so
  // aNext may index up to aCount - 1, and no byte beyond the answer is taken from the socket.
  FProxyBytes.assign(aCount, '\0');
  asio::async_read(
      Tcp(), asio::buffer(FProxyBytes), [self = shared_from_this(), aNext](const error_code &anError, size_t) {
        if (!self->Live()) return;
        if (anError) {
          self->ProxyFailed(TLinkError::Network,
                            self->PeerEnded(anError) ? "the proxy closed the connection" : anError.message(),
                            self->FProxyStep);
          self->End();
          return;
        }
        ((*self).*aNext)();
      });
}

void TAsioLinkSession::SocksGreeted() { ProxyRead(2, &TAsioLinkSession::SocksMethod); }

// The answer is the version and the chosen method: 05 00 goes straight to CONNECT, 05 02 to the
// login if there is a user, and 05 FF, none acceptable, ends the session.
void TAsioLinkSession::SocksMethod() {
  const auto method = static_cast<uint8_t>(FProxyBytes[1]);
  if (FProxyBytes[0] != '\x05') {
    ProxyFailed(TLinkError::Network, "not a SOCKS5 answer", FProxyStep);
  } else if (method == 0x00) {
    SocksConnect();
    return;
  } else if (method == 0x02 && !FProxy.User.empty()) {
    FProxyStep = "login";
    if (!Socks5Login(FProxy, FProxyBytes)) {
      ProxyFailed(TLinkError::Network, "the user name or password is longer than 255 bytes", FProxyStep);
      End();
      return;
    }
    ProxyWrite(&TAsioLinkSession::SocksLoggedIn);
    return;
  } else {
    ProxyFailed(
        TLinkError::Network,
        FProxy.User.empty() ? "the proxy requires a login" : "the proxy takes none of the login methods offered",
        FProxyStep);
  }
  End();
}

void TAsioLinkSession::SocksLoggedIn() { ProxyRead(2, &TAsioLinkSession::SocksConnect); }

// Reached from SocksMethod when no login is needed, and from SocksLoggedIn with the login's
// two-byte answer in FProxyBytes.
void TAsioLinkSession::SocksConnect() {
  // The step's text decides whether FProxyBytes is a login answer, so this word must match the one
  // SocksMethod sets. A second byte of 0 means accepted.
  if (FProxyStep == "login" && FProxyBytes[1] != '\0') {
    ProxyFailed(TLinkError::Network, "proxy authentication failed", FProxyStep);
    End();
    return;
  }
  FProxyStep = "CONNECT to " + HostAndPort(FTarget.Host, FTarget.Port);
  FProxyBytes = Socks5Connect(FTarget.Host, FTarget.Port);
  ProxyWrite(&TAsioLinkSession::SocksReplied);
}

void TAsioLinkSession::SocksReplied() {
  // Version, reply, reserved, address type, and then the address.
  ProxyRead(5, &TAsioLinkSession::SocksAddressRead);
}

void TAsioLinkSession::SocksAddressRead() {
  if (FProxyBytes[0] != '\x05') {
    ProxyFailed(TLinkError::Network, "not a SOCKS5 answer", FProxyStep);
    End();
    return;
  }
  const auto reply = static_cast<uint8_t>(FProxyBytes[1]);
  if (reply != 0) {
    // Reply 5 is SOCKS5's "connection refused", so it gets the same cause as a refusal without a
    // proxy.
    ProxyFailed(reply == 5 ? TLinkError::Refused : TLinkError::Network, Socks5ReplyText(reply), FProxyStep);
    End();
    return;
  }
  // The bound address and port are of no use: read past them.
  std::size_t rest = 0;
  // The fifth byte read is already the address's first, or a name's length; two port bytes follow.
  // IPv4 leaves 4 - 1 + 2 = 5 bytes, IPv6 17, and a name of 9 bytes 9 + 2 = 11.
  switch (FProxyBytes[3]) {
    case '\x01': rest = 4 - 1 + 2; break;
    case '\x04': rest = 16 - 1 + 2; break;
    case '\x03': rest = static_cast<uint8_t>(FProxyBytes[4]) + 2; break;
    default:
      ProxyFailed(TLinkError::Network, "not a SOCKS5 answer", FProxyStep);
      End();
      return;
  }
  FProxyStep = "the end of CONNECT";
  // Reading exactly the rest leaves the tunnel's first byte for Handshake.
  ProxyRead(rest, &TAsioLinkSession::ProxyDone);
}

void TAsioLinkSession::HttpReplied(std::size_t aHeadBytes) {
  std::string statusLine;
  // Only the head is parsed, as the read may have fetched more. Any 2xx opens the tunnel: 200 /
  // 100 is 2, while 407 / 100 is 4 and shows the status line.
  const int status = HttpStatus(std::string_view(FProxyBytes).substr(0, aHeadBytes), statusLine);
  if (status == 0) {
    ProxyFailed(TLinkError::Network, "not an HTTP answer", FProxyStep);
  } else if (status / 100 != 2) {
    ProxyFailed(TLinkError::Network, statusLine, FProxyStep);
  } else if (FProxyBytes.size() > aHeadBytes) {
    // Nobody speaks before the client in the tunnel.
    ProxyFailed(TLinkError::Network, "bytes after the answer", FProxyStep);
  } else {
    ProxyDone();
    return;
  }
  End();
}

// Only notes the error, as in "through the SOCKS5 proxy host:port: not a SOCKS5 answer
// (greeting)"; the caller must still call End.
void TAsioLinkSession::ProxyFailed(TLinkError aCause, const std::string &anAnswer, const std::string &aStep) {
  // A proxy that repeats the password back does not get it shown.
  std::string answer = anAnswer;
  const std::string &secret = FProxy.Password;
  for (size_t at; !secret.empty() && (at = answer.find(secret)) != std::string::npos;)
    answer.replace(at, secret.size(), "***");
  NoteError(aCause, "through " + ProxyName(FProxy) + ": " + answer + " (" + aStep + ")");
}

// Attempts without a proxy come through here too. The buffer's room is given back because the
// session may last long after this step.
void TAsioLinkSession::ProxyDone() {
  FProxyBytes.clear();
  FProxyBytes.shrink_to_fit();
  Handshake();
}

// --- Up, and the bytes

void TAsioLinkSession::StreamUp() {
  FConnectTimer.cancel();
  // A close asked for meanwhile ends the attempt unreported as up.
  if (FCloseAsked) return;
  FStage = TStage::Up;
  FWasUp = true;
  // The first read starts before OnUp, since the handler may close or detach the session; self
  // keeps the object alive through that.
  ReadSome();
  const std::shared_ptr<TAsioLinkSession> self = shared_from_this();
  if (FLink->OnUp) FLink->OnUp();
}

void TAsioLinkSession::Write(std::string_view aBytes) {
  // The bytes are copied, so the caller's view need only last for the call. Writes of 10 and 20
  // bytes during a write under way later leave as one of 30.
  FQueue.append(aBytes.data(), aBytes.size());
  // What the handing on of a read writes (acknowledgements) goes in one write after it.
  if (!FWriting && !FHandingOn) StartWrite();
}

// Must not be called while FWriting is set: FSending is then the buffer the stream is sending
// from.
void TAsioLinkSession::StartWrite() {
  // What was queued goes in one write; the queue keeps its room for the next.
  std::swap(FQueue, FSending);
  FQueue.clear();
  FWriting = true;
  WriteSending();
}

void TAsioLinkSession::WriteDone(const error_code &anError) {
  FWriting = false;
  FSending.clear();
  if (!Live()) return;
  if (anError) {
    // When closing, a failed write is just the end and gets no cause.
    if (FStage == TStage::Closing) {
      End();
      return;
    }
    NoteReadError(anError);
    End();
    return;
  }
  // The queue goes before the shutdown, so a DISCONNECT written last still leaves ahead of the
  // stream's end.
  if (!FQueue.empty()) {
    StartWrite();
  } else if (FStage == TStage::Closing && !FShutdown) {
    FShutdown = true;
    Shutdown();
  }
  if (FStage != TStage::Up && FStage != TStage::Closing) return;
  const std::shared_ptr<TAsioLinkSession> self = shared_from_this();
  if (FLink->OnBytesWritten && !FCloseAsked) FLink->OnBytesWritten();
}

void TAsioLinkSession::ReadDone(const error_code &anError, std::size_t aCount) {
  if (!Live()) return;
  if (anError) {
    // The end of the stream is what a closing session waits for, so it is no error then.
    if (FStage != TStage::Closing) NoteReadError(anError);
    End();
    return;
  }
  // After a close nothing is handed on; the reads wait for the broker's end.
  if (FCloseAsked) {
    // Without another read the broker's end would go unseen and the session would last until
    // FFlushTimer fires.
    ReadSome();
    return;
  }
  if (GotText()) {
    NoteError(TLinkError::Network, "the broker sent a text frame; MQTT travels in binary frames");
    FTextFrame = true;
    FStage = TStage::Closing;
    FShutdown = true;
    Shutdown();
    ReadSome();
    // A broker that does not answer the close is cut off after this time.
    FFlushTimer.expires_after(std::chrono::milliseconds(TAsioLink::FlushTimeoutMs));
    FFlushTimer.async_wait([self = shared_from_this()](const error_code &anError) {
      if (!anError && self->Live()) self->End();
    });
    return;
  }
  const std::shared_ptr<TAsioLinkSession> self = shared_from_this();
  if (aCount > 0 && FLink->OnReceived) {
    FHandingOn = true;
    // The view points into FReadBuffer, which the next read overwrites; it is valid only during
    // the call, and ReadSome must come after it.
    FLink->OnReceived(std::string_view(FReadBuffer.get(), aCount));
    FHandingOn = false;
  }
  // A handler may have closed the link or started another session.
  if (!Live()) return;
  if (!FWriting && !FQueue.empty()) StartWrite();
  // A Close called inside OnReceived leaves the shutdown to this place. If a write has just
  // started, WriteDone does it instead.
  if (FStage == TStage::Closing && !FWriting && !FShutdown) {
    FShutdown = true;
    Shutdown();
  }
  ReadSome();
}

void TAsioLinkSession::NoteReadError(const error_code &anError) {
  // TLS is asked first, so an error the stream has TLS words for is not reported as a plain
  // network error or close.
  const std::string tls = TlsText(anError);
  if (!tls.empty())
    NoteError(TLinkError::Tls, tls);
  else if (PeerEnded(anError))
    NoteError(TLinkError::ClosedByPeer, PeerCloseText());
  else
    NoteNetworkError(anError);
}

std::string TAsioLinkSession::PeerCloseText() const { return Text(TMQTTStatus::ClosedByPeer); }

bool TAsioLinkSession::PeerEnded(const error_code &anError) const {
  return anError == asio::error::eof || anError == asio::error::connection_reset;
}

// --- The end

void TAsioLinkSession::Close() {
  if (FCloseAsked || FStage == TStage::Ended) return;
  FCloseAsked = true;
  FConnectTimer.cancel();
  // Before Up there is no connection to end in order, and after a text frame the orderly end has
  // already begun: both are cut at once.
  if (FStage != TStage::Up) {
    End();
    return;
  }
  // Let what is queued (a DISCONNECT) leave first, but not for ever.
  FStage = TStage::Closing;
  FFlushTimer.expires_after(std::chrono::milliseconds(TAsioLink::FlushTimeoutMs));
  FFlushTimer.async_wait([self = shared_from_this()](const error_code &anError) {
    if (!anError && self->Live()) self->End();
  });
  // Bytes a handler of the read under way wrote leave first.
  if (!FWriting && !FHandingOn) {
    if (!FQueue.empty()) {
      StartWrite();
      return;
    }
    FShutdown = true;
    Shutdown();
  }
}

void TAsioLinkSession::ConnectTimedOut() {
  std::ostringstream seconds;
  // Dividing by 1000.0 keeps fractions, and the stream drops trailing zeros: 2500 gives "2.5" and
  // 30000 gives "30".
  seconds << FTarget.ConnectTimeoutMs / 1000.0;
  NoteError(TLinkError::TimedOut, Text(TMQTTStatus::TimedOut) + ": " + Missing() + " within " + seconds.str() + " s");
  End();
}

std::string TAsioLinkSession::Missing() const {
  // Asked before the stage, so a WebSocket attempt gets these words even when it is the proxy that
  // does not answer.
  if (FTarget.WebSocket) return "no WebSocket connection";
  switch (FStage) {
    case TStage::Proxy: return "no answer from " + ProxyName(FProxy);
    case TStage::Tls: return "no TLS handshake";
    default: return "no answer";
  }
}

// Later errors are often results of the first, so they are dropped. After Close nothing is noted,
// which makes Report give no error.
void TAsioLinkSession::NoteError(TLinkError anError, const std::string &aText) {
  if (FCloseAsked || FError != TLinkError::None) return;
  FError = anError;
  FErrorText = aText;
}

std::string TAsioLinkSession::LocalPort() const {
  if (!FStreamMade) return "0";
  error_code ec;
  // The cast is needed because Tcp() is not const; asking for the endpoint changes nothing.
  const auto endpoint = const_cast<TAsioLinkSession *>(this)->Tcp().local_endpoint(ec);
  return std::to_string(ec ? 0 : endpoint.port());
}

void TAsioLinkSession::End() {
  if (FStage == TStage::Ended) return;
  // Must come before the stage changes and the queue is cleared, since BytesToWrite is 0 once
  // Ended. With 30 bytes queued and 100 being sent, 130 are added.
  if (FLink) FLink->FBytesCut += BytesToWrite();
  FStage = TStage::Ended;
  FQueue.clear();
  FConnectTimer.cancel();
  FFlushTimer.cancel();
  // Cancelled waits still run their handlers, which find Live() false and do nothing.
  FResolver.cancel();
  error_code ignored;
  if (FStreamMade) Tcp().close(ignored);
  QueueReport();
}

void TAsioLinkSession::Detach() {
  // End runs while FLink is still set, so the cut bytes are counted; clearing FLink then silences
  // the report it queued.
  if (FStage != TStage::Ended) End();
  FLink = nullptr;
}

void TAsioLinkSession::QueueReport() {
  // Posting means OnDown does not run inside the Close, Start or handler that ended the session.
  asio::post(FContext, [self = shared_from_this()] { self->Report(); });
}

void TAsioLinkSession::Report() {
  if (!FLink || FReported) return;
  FReported = true;
  TLinkError cause = FError;
  std::string text = FErrorText;
  if (cause != TLinkError::None) {
    // The first cause stands, also when a close was asked for after it.
  } else if (FCloseAsked) {
    // An end that was asked for is reported with cause None and no text.
    text.clear();
  } else if (FWasUp) {
    cause = TLinkError::ClosedByPeer;
    text = PeerCloseText();
  } else {
    cause = TLinkError::Network;
    text = Text(TMQTTStatus::NotConnected);
  }
  // OnDown may drop the last outside reference to the session, so self holds it until the call
  // returns.
  const std::shared_ptr<TAsioLinkSession> self = shared_from_this();
  if (FLink->OnDown) FLink->OnDown(cause, text);
}
