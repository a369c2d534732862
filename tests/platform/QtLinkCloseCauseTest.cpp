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

#include "QtLink.h"
#include "RunUntil.h"

namespace {

// A loopback listener that accepts one connection, holds it for aHoldMs and
// then closes it.
class Listener {
public:
  explicit Listener(int aHoldMs) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(FFd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(FFd, 4) != 0 ||
        ::getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this, aHoldMs] {
      const int c = ::accept(FFd, nullptr, nullptr);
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
    ::shutdown(FFd, SHUT_RDWR);
    if (FThread.joinable()) FThread.join();
    ::close(FFd);
  }
  uint16_t Port() const { return FPort; }

private:
  int FFd = -1;
  uint16_t FPort = 0;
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
