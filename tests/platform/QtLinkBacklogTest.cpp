// The Qt link's write backlog: what is still queued, what leaves, and what a
// close has to cut.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "LoopbackListener.h"
#include "QtLink.h"
#include "RunUntil.h"

namespace {

// A loopback listener. Unless Drain is called, nothing is ever accepted or
// read: the kernel's buffers fill and then take no more.
class Listener {
public:
  ~Listener() {
    if (FReader.joinable()) FReader.join();
  }
  uint16_t Port() const { return FListener.Port(); }
  // Accepts one connection and reads it to its end on a thread of its own.
  void Drain() {
    FReader = std::thread([this] {
      const int c = FListener.Accept();
      if (c < 0) return;
      char buffer[65536];
      ssize_t n;
      while ((n = ::read(c, buffer, sizeof buffer)) > 0) Received += static_cast<uint64_t>(n);
      ::close(c);
    });
  }
  std::atomic<uint64_t> Received{0};

private:
  TLoopbackListener FListener;
  std::thread FReader;
};

struct LinkFixture : ::testing::Test {
  void Open(uint16_t aPort) {
    Link.OnSessionConnected = [this](TMQTTLink *, uint16_t) { ++Connected; };
    Link.OnSessionClosed = [this](TMQTTLink *, uint16_t) { ++Closed; };
    Link.OnBytesWritten = [this](TMQTTLink *, uint16_t) { ++Written; };
    Link.SetAddr("127.0.0.1");
    Link.SetPort(std::to_string(aPort));
    Link.SetProto("tcp");
    Link.Connect();
    ASSERT_TRUE(RunUntil([this] { return Connected > 0; }));
  }

  TQtLink Link;
  int Connected = 0;
  int Closed = 0;
  int Written = 0;
};

constexpr size_t Big = 64u << 20;  // more than the kernel buffers of a loopback connection

TEST_F(LinkFixture, BacklogDrainsToAPeerThatReads) {
  Listener peer;
  ASSERT_NE(peer.Port(), 0);
  peer.Drain();
  Open(peer.Port());
  const std::string data(Big, 'x');
  Link.Send(data.data(), data.size());
  EXPECT_EQ(Link.BytesToWrite(), Big);  // queued, not yet handed on
  ASSERT_TRUE(RunUntil([this] { return Link.BytesToWrite() == 0; }, 60000));
  EXPECT_GT(Written, 0);
  Link.CloseDelayed();
  ASSERT_TRUE(RunUntil([this] { return Closed > 0; }));
  EXPECT_EQ(Link.BytesCut(), 0u);
  ASSERT_TRUE(RunUntil([&] { return peer.Received == Big; }));
}

TEST_F(LinkFixture, CloseCountsTheBytesItCuts) {
  Listener peer;  // never reads
  ASSERT_NE(peer.Port(), 0);
  Open(peer.Port());
  const std::string data(Big, 'x');
  Link.Send(data.data(), data.size());
  // Wait until the kernel takes no more.
  size_t last = 0;
  ASSERT_TRUE(RunUntil([&] {
    const size_t now = Link.BytesToWrite();
    const bool still = now == last;
    last = now;
    return still && now < Big;
  }));
  const size_t stuck = Link.BytesToWrite();
  ASSERT_GT(stuck, 0u);
  Link.CloseDelayed();  // gives the bytes TQtLink::FlushTimeoutMs, then cuts
  ASSERT_TRUE(RunUntil([this] { return Closed > 0; }));
  EXPECT_GT(Link.BytesCut(), 0u);
  EXPECT_LE(Link.BytesCut(), stuck);
  EXPECT_EQ(Link.BytesToWrite(), 0u);
  const uint64_t cut = Link.BytesCut();

  // Close cuts at once, and counts too.
  Closed = 0;
  Open(peer.Port());
  Link.Send(data.data(), 1000);
  Link.Close();
  EXPECT_EQ(Link.BytesCut(), cut + 1000);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
