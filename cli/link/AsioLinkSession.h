#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "AsioLinkProxy.h"
#include "MQTTLink.h"

class TAsioLink;

// One attempt of a TAsioLink and the connection it makes, with its one
// report: resolve, TCP, the proxy's step, then what the stream adds (TLS,
// the WebSocket upgrade); then bytes both ways until it ends. The waits it
// starts hold it alive; once detached from its link it reports nothing.
class TAsioLinkSession : public std::enable_shared_from_this<TAsioLinkSession> {
public:
  TAsioLinkSession(TAsioLink &aLink, const TLinkTarget &aTarget);
  virtual ~TAsioLinkSession();
  TAsioLinkSession(const TAsioLinkSession &) = delete;
  TAsioLinkSession &operator=(const TAsioLinkSession &) = delete;

  // The session for aTarget's kind of stream.
  static std::shared_ptr<TAsioLinkSession> New(TAsioLink &aLink, const TLinkTarget &aTarget);
  // The TLS kinds (TLS, WebSocket over TLS), apart: only they need OpenSSL.
  static std::shared_ptr<TAsioLinkSession> NewTls(TAsioLink &aLink, const TLinkTarget &aTarget);

  void Start();
  void Write(std::string_view aBytes);
  void Close();
  // Cuts the connection without a report: the link is gone or has a new session.
  void Detach();
  bool Up() const { return FStage == TStage::Up && !FCloseAsked; }
  std::size_t BytesToWrite() const {
    return FStage == TStage::Ended ? 0 : FQueue.size() + (FWriting ? FSending.size() : 0);
  }
  std::string LocalPort() const;

protected:
  enum class TStage : uint8_t { Resolving, Connecting, Proxy, Tls, Upgrade, Up, Closing, Ended };

  // The stream's lowest layer.
  virtual boost::asio::ip::tcp::socket &Tcp() = 0;
  // Makes the stream (TLS context and all); false with the cause noted.
  virtual bool MakeStream() = 0;
  // TLS and the upgrade, as the stream has them; calls StreamUp when done.
  virtual void Handshake() = 0;
  // One read into FReadBuffer, ending in ReadDone.
  virtual void ReadSome() = 0;
  // Writes FSending, ending in WriteDone.
  virtual void WriteSending() = 0;
  // Begins the orderly end once the queue is empty: a WebSocket's closing
  // handshake, TCP's FIN; the read that sees the end finishes it.
  virtual void Shutdown() = 0;
  // The last read was of a WebSocket text frame.
  virtual bool GotText() const { return false; }
  // The cause of a failed read once up.
  virtual void NoteReadError(const boost::system::error_code &anError);
  // What the broker's close adds to its text (a WebSocket close code).
  virtual std::string PeerCloseText() const;
  // The words for a TLS error; empty for an error of another kind.
  virtual std::string TlsText(const boost::system::error_code &) const { return {}; }
  // anError says the peer closed the connection (TLS: also without close_notify).
  virtual bool PeerEnded(const boost::system::error_code &anError) const;

  void StreamUp();
  void ReadDone(const boost::system::error_code &anError, std::size_t aCount);
  void WriteDone(const boost::system::error_code &anError);
  // Keeps the first cause of the session's end.
  void NoteError(TLinkError anError, const std::string &aText);
  // Notes a failed step before the session is up: the errors of the network
  // as the window's link words them.
  void NoteNetworkError(const boost::system::error_code &anError);
  // Ends the session now: the socket closes, the report is queued.
  void End();
  bool Live() const { return FLink && FStage != TStage::Ended; }

  TAsioLink *FLink;
  boost::asio::io_context &FContext;
  TLinkTarget FTarget;
  TProxyRoute FProxy;
  TStage FStage = TStage::Resolving;
  bool FCloseAsked = false;
  std::unique_ptr<char[]> FReadBuffer;
  std::string FQueue;    // written since the last write began
  std::string FSending;  // the write under way
  bool FWriting = false;
  bool FHandingOn = false;  // OnReceived is running
  bool FShutdown = false;   // the orderly end has begun
  bool FStreamMade = false;
  bool FTextFrame = false;  // the broker sent one: the WebSocket closes with 1003

private:
  void Resolved(const boost::system::error_code &anError, const boost::asio::ip::tcp::resolver::results_type &aHosts);
  void TcpConnected(const boost::system::error_code &anError);
  void StartProxy();
  void ProxyWrite(void (TAsioLinkSession::*aNext)());
  void ProxyRead(std::size_t aCount, void (TAsioLinkSession::*aNext)());
  void SocksGreeted();
  void SocksMethod();
  void SocksLoggedIn();
  void SocksConnect();
  void SocksReplied();
  void SocksAddressRead();
  void HttpReplied(std::size_t aHeadBytes);
  // A failed proxy step: the proxy, its answer, the step.
  void ProxyFailed(TLinkError aCause, const std::string &anAnswer, const std::string &aStep);
  void ProxyDone();
  void StartWrite();
  void ConnectTimedOut();
  std::string Missing() const;
  void QueueReport();
  void Report();

  boost::asio::ip::tcp::resolver FResolver;
  boost::asio::steady_timer FConnectTimer;
  boost::asio::steady_timer FFlushTimer;
  std::string FProxyBytes;  // of the proxy's step, each way
  std::string FProxyStep;
  TLinkError FError = TLinkError::None;
  std::string FErrorText;
  bool FWasUp = false;
  bool FReported = false;
};
