// The tool's Asio link against plain loopback peers and a WebSocket server of
// the test's own: closes that flush within a bound, one report each, bounded
// reads, text frames and close codes; and its timers.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AsioLink.h"
#include "AsioTimerHost.h"
#include "LoopbackListener.h"
#include "MosquittoRunner.h"
#include "Pump.h"
#include "TestCertificates.h"

namespace {

// Everything a link reports.
struct Probe {
  explicit Probe(TMQTTLink &aLink) : Link(aLink) {
    aLink.OnUp = [this] {
      ++Ups;
      UpWhenUp = Link.Up();
    };
    aLink.OnDown = [this](TLinkError aCause, const std::string &aText) {
      ++Downs;
      Cause = aCause;
      Text = aText;
      ReceivedAtDown = Received.size();
    };
    aLink.OnReceived = [this](std::string_view aBytes) {
      Received.append(aBytes);
      Largest = std::max(Largest, aBytes.size());
    };
    aLink.OnBytesWritten = [this] { ++Written; };
  }
  TMQTTLink &Link;
  int Ups = 0;
  int Downs = 0;
  int Written = 0;
  bool UpWhenUp = false;
  TLinkError Cause = TLinkError::None;
  std::string Text;
  std::string Received;
  size_t ReceivedAtDown = 0;
  size_t Largest = 0;
};

// A loopback peer on a thread of its own: takes connections one after
// another, sends Send on each, then reads (unless Deaf) until the link's
// end, and closes it.
class RawPeer {
public:
  explicit RawPeer(std::string aSend = {}, bool aDeaf = false) {
    FThread = std::thread([this, send = std::move(aSend), aDeaf] {
      while (!FStop) {
        const int c = FListener.Accept(10000);
        if (c < 0) return;
        Serve(c, send, aDeaf);
      }
    });
  }
  ~RawPeer() {
    FStop = true;
    FListener.Shutdown();
    FThread.join();
  }
  TLinkTarget Target() const {
    TLinkTarget target;
    target.Host = "127.0.0.1";
    target.Port = FListener.Port();
    return target;
  }
  size_t Got() const { return FGot; }
  bool Ended() const { return FEnded; }

private:
  void Serve(int aSocket, const std::string &aSend, bool aDeaf) {
    for (size_t at = 0; at < aSend.size();) {
      const ssize_t n = ::send(aSocket, aSend.data() + at, aSend.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    if (!aSend.empty()) ::shutdown(aSocket, SHUT_WR);
    FGot = 0;
    char buffer[65536];
    while (!FStop) {
      if (aDeaf) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      const ssize_t n = ::recv(aSocket, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      FGot += static_cast<size_t>(n);
    }
    FEnded = true;
    ::close(aSocket);
  }

  TLoopbackListener FListener;
  std::atomic<size_t> FGot{0};
  std::atomic<bool> FEnded{false};
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

std::string Pattern(size_t aSize) {
  std::string bytes(aSize, '\0');
  for (size_t i = 0; i < aSize; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

}  // namespace

// Bytes written before Close leave before the end, which is reported once,
// without a cause and never from inside Close.
TEST(AsioLink, CloseFlushesAndReportsOnce) {
  RawPeer peer;
  TAsioLink link(Context());
  Probe probe(link);
  link.Connect(peer.Target());
  ASSERT_TRUE(RunUntil([&] { return probe.Ups == 1; })) << probe.Text;
  EXPECT_TRUE(probe.UpWhenUp);
  EXPECT_NE(link.LocalPort(), "0");
  const std::string big = Pattern(4 * 1024 * 1024);
  link.Write(std::string_view("\xe0\x00", 2));
  link.Write(big);
  EXPECT_EQ(link.BytesToWrite(), 2 + big.size());
  link.Close();
  EXPECT_FALSE(link.Up());
  link.Write("late");
  EXPECT_EQ(probe.Downs, 0);
  ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
  RunFor(100);
  EXPECT_EQ(probe.Downs, 1);
  EXPECT_EQ(probe.Cause, TLinkError::None);
  EXPECT_EQ(probe.Text, "");
  EXPECT_TRUE(RunUntil([&] { return peer.Ended(); }));
  EXPECT_EQ(peer.Got(), 2 + big.size());
  EXPECT_EQ(link.BytesCut(), 0u);
  EXPECT_EQ(link.BytesToWrite(), 0u);
}

// A close or a new Connect during an attempt ends it: never up, and only the
// last attempt is reported.
TEST(AsioLink, EachConnectGetsOneReport) {
  RawPeer peer;
  TAsioLink link(Context());
  Probe probe(link);
  link.Connect(peer.Target());
  link.Write("early");
  EXPECT_EQ(link.BytesToWrite(), 0u);
  link.Close();
  EXPECT_EQ(probe.Downs, 0);
  ASSERT_TRUE(RunUntil([&] { return probe.Downs == 1; }));
  RunFor(100);
  EXPECT_EQ(probe.Ups, 0);
  EXPECT_EQ(probe.Cause, TLinkError::None);

  TLinkTarget nobody = peer.Target();
  nobody.Port = 1;  // refused, were it reported
  link.Connect(nobody);
  link.Connect(peer.Target());
  ASSERT_TRUE(RunUntil([&] { return probe.Ups == 1; })) << probe.Text;
  RunFor(100);
  EXPECT_EQ(probe.Downs, 1);
  link.Close();
  ASSERT_TRUE(RunUntil([&] { return probe.Downs == 2; }));
  EXPECT_EQ(probe.Cause, TLinkError::None);
}

// A peer that takes nothing in gets FlushTimeoutMs; what is left is cut and
// counted.
TEST(AsioLink, CloseCutsWhatCannotLeave) {
  RawPeer peer({}, true);
  TAsioLink link(Context());
  Probe probe(link);
  link.Connect(peer.Target());
  ASSERT_TRUE(RunUntil([&] { return probe.Ups == 1; })) << probe.Text;
  link.Write(Pattern(64 * 1024 * 1024));
  RunFor(100);
  EXPECT_GT(link.BytesToWrite(), 0u);
  link.Close();
  ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }, TAsioLink::FlushTimeoutMs + 2000));
  EXPECT_EQ(probe.Cause, TLinkError::None);
  EXPECT_GT(link.BytesCut(), 0u);
  EXPECT_EQ(link.BytesToWrite(), 0u);  // nothing queued on a link that is down
}

// What the peer sends arrives whole and in order, in slices of a bounded
// size, all of it before the report of the peer's close.
TEST(AsioLink, ReceivesInSlicesThenThePeersClose) {
  const std::string sent = Pattern(3 * 1024 * 1024 + 7);
  RawPeer peer(sent);
  TAsioLink link(Context());
  Probe probe(link);
  link.Connect(peer.Target());
  ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; })) << probe.Text;
  EXPECT_EQ(probe.Ups, 1);
  EXPECT_EQ(probe.Received.size(), sent.size());
  EXPECT_TRUE(probe.Received == sent);
  EXPECT_EQ(probe.ReceivedAtDown, sent.size());
  EXPECT_LE(probe.Largest, TAsioLink::ReadSliceBytes);
  EXPECT_EQ(probe.Cause, TLinkError::ClosedByPeer);
  EXPECT_EQ(probe.Text, "connection closed by the broker");
}

// A handler that closes the link gets nothing more; one that destroys it
// leaves nothing behind.
TEST(AsioLink, HandlersThatCloseOrDestroyTheLink) {
  {
    RawPeer peer(Pattern(2 * 1024 * 1024));
    TAsioLink link(Context());
    Probe probe(link);
    link.OnReceived = [&](std::string_view aBytes) {
      probe.Received.append(aBytes);
      link.Close();
    };
    link.Connect(peer.Target());
    ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
    RunFor(100);
    EXPECT_EQ(probe.Downs, 1);
    EXPECT_EQ(probe.Cause, TLinkError::None);
    EXPECT_LE(probe.Received.size(), TAsioLink::ReadSliceBytes);
  }
  {
    RawPeer peer(Pattern(1024));
    auto link = std::make_unique<TAsioLink>(Context());
    bool up = false;
    link->OnUp = [&] { up = true; };
    link->Connect(peer.Target());
    ASSERT_TRUE(RunUntil([&] { return up; }));
    link->Write("bytes");
    link.reset();  // with a read and a write under way
    RunFor(200);
  }
}

// The connect timeout covers the proxy's step: a proxy that takes the
// connection and never answers ends the attempt, named.
TEST(AsioLink, ProxyThatNeverAnswersTimesOut) {
  TLoopbackListener silent;  // the system takes the connection; nobody answers
  ASSERT_TRUE(silent.Ok());
  for (const TLinkProxyKind kind : {TLinkProxyKind::Socks5, TLinkProxyKind::Http}) {
    TAsioLink link(Context());
    Probe probe(link);
    TLinkTarget target;
    target.Host = "broker.example";
    target.Port = 1883;
    target.ConnectTimeoutMs = 300;
    target.Proxy.Kind = kind;
    target.Proxy.Host = "127.0.0.1";
    target.Proxy.Port = silent.Port();
    target.Proxy.User = "pelko";
    target.Proxy.Password = "s3cret";
    link.Connect(target);
    ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }, 3000));
    const std::string name = kind == TLinkProxyKind::Socks5 ? "SOCKS5" : "HTTP";
    EXPECT_EQ(probe.Ups, 0);
    EXPECT_EQ(probe.Cause, TLinkError::TimedOut);
    EXPECT_EQ(probe.Text, "timed out: no answer from the " + name +
                              " proxy 127.0.0.1:" + std::to_string(silent.Port()) + " within 0.3 s");
  }
}

// Without a CA file or folder the system's store is trusted: the folder of
// hashed names that SSL_CERT_DIR names (the system's own by default).
TEST(AsioLink, SystemStoreFolder) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok()) << certs.error();
  MosquittoRunner broker(TlsBrokerOptions(certs, "server"));
  ASSERT_TRUE(broker.start()) << broker.error();
  const std::string store = certs.dir() + "/store";
  const std::string command = "mkdir -p " + store + " && cp " + certs.path("ca.crt") + " " + store +
                              "/$(openssl x509 -hash -noout -in " + certs.path("ca.crt") + ").0";
  ASSERT_EQ(std::system(command.c_str()), 0);
  TLinkTarget target;
  target.Host = "localhost";
  target.Port = broker.port();
  target.Tls.Enabled = true;
  for (const bool trusted : {false, true}) {
    if (trusted) ::setenv("SSL_CERT_DIR", store.c_str(), 1);
    TAsioLink link(Context());
    Probe probe(link);
    link.Connect(target);
    ASSERT_TRUE(RunUntil([&] { return probe.Ups > 0 || probe.Downs > 0; }));
    EXPECT_EQ(probe.Ups, trusted ? 1 : 0) << probe.Text;
    if (!trusted) {
      EXPECT_EQ(probe.Text, "certificate \"localhost\" (issued by \"Pelko Test CA\"): not signed by a trusted CA");
    }
  }
  ::unsetenv("SSL_CERT_DIR");
}

namespace {

// A WebSocket server of the test's own, agreeing to "mqtt".
struct OwnServer {
  OwnServer() : Server(QStringLiteral("test"), QWebSocketServer::NonSecureMode) {
    Server.setSupportedSubprotocols({QStringLiteral("mqtt")});
    Server.listen(QHostAddress::LocalHost);
    QObject::connect(&Server, &QWebSocketServer::newConnection, [this] {
      while (QWebSocket *s = Server.nextPendingConnection()) {
        Peer.reset(s);
        QObject::connect(s, &QWebSocket::binaryMessageReceived, [this](const QByteArray &aBytes) { Got += aBytes; });
        QObject::connect(s, &QWebSocket::disconnected, [this] { Closed = true; });
      }
    });
  }
  TLinkTarget Target() const {
    TLinkTarget target;
    target.Host = "127.0.0.1";
    target.Port = Server.serverPort();
    target.WebSocket = true;
    return target;
  }
  QWebSocketServer Server;
  std::unique_ptr<QWebSocket> Peer;
  QByteArray Got;
  bool Closed = false;
};

}  // namespace

// Over a WebSocket: a close flushes before the closing handshake; what the
// broker sends arrives in bounded slices; its close code and reason are
// told; a text frame ends the link with that cause.
TEST(AsioLink, WebSocketFramesAndCloses) {
  OwnServer server;
  {
    TAsioLink link(Context());
    Probe probe(link);
    link.Connect(server.Target());
    ASSERT_TRUE(RunUntil([&] { return probe.Ups == 1 && server.Peer; })) << probe.Text;
    const std::string big = Pattern(300 * 1024);
    link.Write(std::string_view("\xe0\x00", 2));
    link.Write(big);
    link.Close();
    ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
    EXPECT_EQ(probe.Cause, TLinkError::None);
    EXPECT_EQ(server.Got.size(), static_cast<qsizetype>(2 + big.size()));
    EXPECT_TRUE(RunUntil([&] { return server.Closed; }));
  }
  server.Peer.reset();
  server.Closed = false;
  {
    TAsioLink link(Context());
    Probe probe(link);
    link.Connect(server.Target());
    ASSERT_TRUE(RunUntil([&] { return probe.Ups == 1 && server.Peer; })) << probe.Text;
    const std::string big = Pattern(600 * 1024);
    server.Peer->sendBinaryMessage("ab");
    server.Peer->sendBinaryMessage(QByteArray::fromStdString(big));
    ASSERT_TRUE(RunUntil([&] { return probe.Received.size() == 2 + big.size(); }));
    EXPECT_TRUE(probe.Received == "ab" + big);
    EXPECT_LE(probe.Largest, TAsioLink::ReadSliceBytes);
    server.Peer->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("bad packet"));
    ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
    EXPECT_EQ(probe.Cause, TLinkError::ClosedByPeer);
    EXPECT_EQ(probe.Text, "connection closed by the broker (WebSocket close code 1002: bad packet)");
  }
  server.Peer.reset();
  server.Closed = false;
  {
    TAsioLink link(Context());
    Probe probe(link);
    link.Connect(server.Target());
    ASSERT_TRUE(RunUntil([&] { return probe.Ups == 1 && server.Peer; })) << probe.Text;
    server.Peer->sendBinaryMessage("ab");
    server.Peer->sendTextMessage(QStringLiteral("cd"));
    ASSERT_TRUE(RunUntil([&] { return probe.Downs > 0; }));
    RunFor(200);
    EXPECT_EQ(probe.Downs, 1);
    EXPECT_EQ(probe.Cause, TLinkError::Network);
    EXPECT_EQ(probe.Text, "the broker sent a text frame; MQTT travels in binary frames");
    EXPECT_EQ(probe.Received, "ab");
    EXPECT_TRUE(RunUntil([&] { return server.Closed; }));
  }
}

// A start restarts a pending timer; each start ticks at most once; a stop
// ends it; timers of other numbers run on.
TEST(AsioTimerHost, OneTickPerStart) {
  TAsioTimerHost timers(Context());
  std::vector<uint32_t> ticks;
  timers.OnTimer = [&](TMQTTTimerHost *, uint32_t anID) { ticks.push_back(anID); };
  timers.StartTimer(1, 100);
  timers.StartTimer(2, 30);
  timers.StartTimer(3, 30);
  timers.StopTimer(3);
  timers.StopTimer(9);  // never started: nothing
  RunFor(60);
  EXPECT_EQ(ticks, std::vector<uint32_t>{2});
  timers.StartTimer(1, 200);  // restarted: not at 100 ms
  RunFor(100);
  EXPECT_EQ(ticks, std::vector<uint32_t>{2});
  EXPECT_TRUE(timers.IsPending(1));
  ASSERT_TRUE(RunUntil([&] { return ticks.size() == 2; }, 1000));
  EXPECT_EQ(ticks, (std::vector<uint32_t>{2, 1}));
  EXPECT_FALSE(timers.IsPending(1));
  RunFor(250);
  EXPECT_EQ(ticks.size(), 2u);

  // A restart from inside the tick ticks once more.
  int again = 0;
  timers.OnTimer = [&](TMQTTTimerHost *, uint32_t anID) {
    if (++again < 3) timers.StartTimer(anID, 0);
  };
  timers.StartTimer(4, 0);
  RunFor(100);
  EXPECT_EQ(again, 3);
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
