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
  void Open(uint16_t aPort) {
    Link.OnSessionConnected = [this](TMQTTLink *, uint16_t) { ++Connected; };
    Link.OnSessionClosed = [this](TMQTTLink *Sender, uint16_t) {
      ++Closed;
      Cause = Sender->LastError();
      Text = Sender->LastErrorText();
    };
    Link.SetAddr("127.0.0.1");
    Link.SetPort(std::to_string(aPort));
    Link.SetProto("tcp");
    Link.Connect();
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
  Link.CloseDelayed();
  ExpectOneReport(TLinkError::None, "");
}

// A close asked for right after a new Connect is not swallowed by the close
// still queued for the session before.
TEST_F(CloseCauseTest, CloseAskedForInANewSessionIsKept) {
  Listener peer(5000);
  Open(peer.Port());
  ASSERT_TRUE(RunUntil([this] { return Connected > 0; }));
  Link.CloseDelayed();
  Link.Connect();
  Link.CloseDelayed();
  ExpectOneReport(TLinkError::None, "");
  EXPECT_FALSE(Link.Connected());
}

// A TLS attempt to a peer that never answers the handshake ends at the
// connect timeout, reported once; the session never counts as connected.
TEST_F(CloseCauseTest, HandshakeThatHangsTimesOut) {
  Listener peer(5000);
  TLinkTls tls;
  tls.Enabled = true;
  Link.SetTls(tls);
  Link.SetConnectTimeout(300);
  Open(peer.Port());
  ExpectOneReport(TLinkError::TimedOut, "timed out: no TLS handshake within 0.3 s");
  EXPECT_EQ(Connected, 0);
  EXPECT_FALSE(Link.Connected());
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
