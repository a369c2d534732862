// Why the Qt link reports a session closed, against plain loopback peers.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "LoopbackListener.h"
#include "QtLink.h"
#include "RunUntil.h"

namespace {

// A loopback listener that accepts one connection, holds it for aHoldMs and
// then closes it.
class Listener {
public:
  explicit Listener(int aHoldMs) {
    if (!FListener.Ok()) return;
    FThread = std::thread([this, aHoldMs] {
      const int c = FListener.Accept();
      if (c < 0) return;
      std::unique_lock<std::mutex> lock(FMutex);
      FDone.wait_for(lock, std::chrono::milliseconds(aHoldMs), [this] { return FStopping; });
      ::close(c);
    });
  }
  ~Listener() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStopping = true;
    }
    FDone.notify_all();
    FListener.Shutdown();
    if (FThread.joinable()) FThread.join();
  }
  uint16_t Port() const { return FListener.Port(); }

private:
  TLoopbackListener FListener;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FStopping = false;
};

struct CloseCauseTest : ::testing::Test {
  void Open(uint16_t aPort, const TLinkTls &aTls = {}, uint32_t aTimeoutMs = 10000) {
    Link.OnUp = [this] { ++Connected; };
    Link.OnDown = [this](TLinkError aCause, const std::string &aText) {
      ++Closed;
      Cause = aCause;
      Text = aText;
    };
    TLinkTarget target;
    target.Host = "127.0.0.1";
    target.Port = aPort;
    target.Tls = aTls;
    target.ConnectTimeoutMs = aTimeoutMs;
    Link.Connect(target);
  }
  // Waits for the report, then makes sure no second one follows.
  void ExpectOneReport(TLinkError aCause, const std::string &aText) {
    ASSERT_TRUE(RunUntil([this] { return Closed > 0; }));
    RunUntil([] { return false; }, 200);
    EXPECT_EQ(Closed, 1);
    EXPECT_EQ(Cause, aCause);
    EXPECT_EQ(Text, aText);
  }

  TQtLink Link;
  int Connected = 0;
  int Closed = 0;
  TLinkError Cause = TLinkError::None;
  std::string Text;
};

}  // namespace

TEST_F(CloseCauseTest, PeerThatClosesIsClosedByPeer) {
  Listener peer(100);
  Open(peer.Port());
  ExpectOneReport(TLinkError::ClosedByPeer, "connection closed by the broker");
  EXPECT_EQ(Connected, 1);
}

TEST_F(CloseCauseTest, CloseAskedForHasNoCause) {
  Listener peer(5000);
  Open(peer.Port());
  ASSERT_TRUE(RunUntil([this] { return Connected > 0; }));
  Link.Close();
  EXPECT_FALSE(Link.Up());
  EXPECT_EQ(Closed, 0);  // never from inside Close
  ExpectOneReport(TLinkError::None, "");
}

// A close asked for right after a new Connect is not swallowed by the close
// still queued for the session before.
TEST_F(CloseCauseTest, CloseAskedForInANewSessionIsKept) {
  Listener peer(5000);
  Open(peer.Port());
  ASSERT_TRUE(RunUntil([this] { return Connected > 0; }));
  Link.Close();
  Open(peer.Port());
  Link.Close();
  ExpectOneReport(TLinkError::None, "");
  EXPECT_FALSE(Link.Up());
}

// A TLS attempt to a peer that never answers the handshake ends at the
// connect timeout, reported once; the session never counts as connected.
TEST_F(CloseCauseTest, HandshakeThatHangsTimesOut) {
  Listener peer(5000);
  TLinkTls tls;
  tls.Enabled = true;
  Open(peer.Port(), tls, 300);
  ExpectOneReport(TLinkError::TimedOut, "timed out: no TLS handshake within 0.3 s");
  EXPECT_EQ(Connected, 0);
  EXPECT_FALSE(Link.Up());
}

// A close asked for while the attempt is under way (TCP connecting, or TLS
// handshake pending) ends it: never up, one report without a cause. Nothing
// is written before the link is up.
TEST_F(CloseCauseTest, CloseDuringTheAttemptEndsItUnconnected) {
  for (const bool tlsOn : {false, true}) {
    SCOPED_TRACE(tlsOn ? "handshake pending" : "connecting");
    Listener peer(5000);
    Connected = Closed = 0;
    TLinkTls tls;
    tls.Enabled = tlsOn;  // the peer never answers a handshake
    Open(peer.Port(), tls);
    Link.Write("early");
    EXPECT_EQ(Link.BytesToWrite(), 0u);
    if (tlsOn) RunUntil([] { return false; }, 200);
    Link.Close();
    ExpectOneReport(TLinkError::None, "");
    EXPECT_EQ(Connected, 0);
  }
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
