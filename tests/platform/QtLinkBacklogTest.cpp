// The Qt link's backlogs: what is still queued to write, what leaves, and
// what a close has to cut; and a flood received faster than it is handled.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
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
    Link.OnUp = [this] { ++Connected; };
    Link.OnDown = [this](TLinkError aCause, const std::string &) {
      ++Closed;
      Cause = aCause;
      if (OnClosed) OnClosed();
    };
    Link.OnBytesWritten = [this] { ++Written; };
    TLinkTarget target;
    target.Host = "127.0.0.1";
    target.Port = aPort;
    Link.Connect(target);
    ASSERT_TRUE(RunUntil([this] { return Connected > 0; }));
  }

  TQtLink Link;
  int Connected = 0;
  int Closed = 0;
  int Written = 0;
  TLinkError Cause = TLinkError::None;
  std::function<void()> OnClosed;
};

// A peer that sends aData as soon as it is connected, then closes.
class Sender {
public:
  explicit Sender(std::string aData) : FData(std::move(aData)) {
    FThread = std::thread([this] {
      const int c = FListener.Accept(10000);
      if (c < 0) return;
      for (size_t done = 0; done < FData.size();) {
        const ssize_t n = ::send(c, FData.data() + done, FData.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += size_t(n);
        Sent += uint64_t(n);
      }
      ::close(c);
    });
  }
  ~Sender() { FThread.join(); }
  uint16_t Port() const { return FListener.Port(); }
  // Bytes the kernel has taken from the peer so far.
  std::atomic<uint64_t> Sent{0};

private:
  TLoopbackListener FListener;
  std::string FData;
  std::thread FThread;
};

// What the link handed on, call by call, and in which turn of the event loop.
struct Receiver {
  explicit Receiver(TQtLink &aLink) : Link(aLink) {
    Turns.setInterval(0);
    QObject::connect(&Turns, &QTimer::timeout, [this] { ++Turn; });
    Turns.start();
    Link.OnReceived = [this](std::string_view chunk) {
      ++Depth;
      MaxDepth = std::max(MaxDepth, Depth);
      Received += chunk;
      MaxChunk = std::max(MaxChunk, chunk.size());
      TurnBytes = Turn == LastTurn ? TurnBytes + chunk.size() : chunk.size();
      MaxTurnBytes = std::max(MaxTurnBytes, TurnBytes);
      LastTurn = Turn;
      if (OnChunk) OnChunk();
      --Depth;
    };
  }

  TQtLink &Link;
  QTimer Turns;
  long Turn = 0;
  long LastTurn = -1;
  size_t TurnBytes = 0;  // handed on in the last turn
  size_t MaxTurnBytes = 0;
  int Depth = 0;
  int MaxDepth = 0;
  size_t MaxChunk = 0;
  std::string Received;
  std::function<void()> OnChunk;
};

std::string Pattern(size_t aSize) {
  std::string data(aSize, '\0');
  for (size_t i = 0; i < aSize; ++i) data[i] = char('a' + (i * 7 + i / 4093) % 26);
  return data;
}

constexpr size_t Big = 64u << 20;  // more than the kernel buffers of a loopback connection

TEST_F(LinkFixture, BacklogDrainsToAPeerThatReads) {
  Listener peer;
  ASSERT_NE(peer.Port(), 0);
  peer.Drain();
  Open(peer.Port());
  const std::string data(Big, 'x');
  Link.Write(data);
  EXPECT_EQ(Link.BytesToWrite(), Big);  // queued, not yet handed on
  ASSERT_TRUE(RunUntil([this] { return Link.BytesToWrite() == 0; }, 60000));
  EXPECT_GT(Written, 0);
  Link.Close();
  ASSERT_TRUE(RunUntil([this] { return Closed > 0; }));
  EXPECT_EQ(Link.BytesCut(), 0u);
  ASSERT_TRUE(RunUntil([&] { return peer.Received == Big; }));
}

TEST_F(LinkFixture, CloseCountsTheBytesItCuts) {
  Listener peer;  // never reads
  ASSERT_NE(peer.Port(), 0);
  Open(peer.Port());
  const std::string data(Big, 'x');
  Link.Write(data);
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
  Link.Close();  // gives the bytes TQtLink::FlushTimeoutMs, then cuts
  ASSERT_TRUE(RunUntil([this] { return Closed > 0; }));
  EXPECT_GT(Link.BytesCut(), 0u);
  EXPECT_LE(Link.BytesCut(), stuck);
  EXPECT_EQ(Link.BytesToWrite(), 0u);
  EXPECT_EQ(Cause, TLinkError::None);
}

// A flood is handed on a slice at a time, one slice a turn of the event loop,
// and all of it before the close, even when it is all in before the link
// reads any of it.
TEST_F(LinkFixture, FloodIsHandedOnInSlicesAndInFull) {
  for (const bool readLate : {false, true}) {
    SCOPED_TRACE(readLate ? "all in before the first read" : "read as it comes");
    const std::string data = Pattern(readLate ? (1u << 20) : (8u << 20));
    Sender peer(data);
    ASSERT_NE(peer.Port(), 0);
    Receiver r(Link);
    bool closedWithAll = false;
    OnClosed = [&] { closedWithAll = r.Received.size() == data.size(); };
    Closed = 0;
    Open(peer.Port());
    if (readLate) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(RunUntil([this] { return Closed > 0; }, 30000));
    EXPECT_TRUE(closedWithAll);
    EXPECT_TRUE(r.Received == data);
    EXPECT_LE(r.MaxChunk, size_t(TQtLink::ReadSliceBytes));
    // A pass queued in the turn before and one for bytes just in.
    EXPECT_LE(r.MaxTurnBytes, 2 * size_t(TQtLink::ReadSliceBytes));
    EXPECT_EQ(Cause, TLinkError::ClosedByPeer);
  }
}

// A handler that runs a nested event loop is not entered again from it.
TEST_F(LinkFixture, HandlerIsNotReentered) {
  const std::string data = Pattern(2u << 20);
  Sender peer(data);
  ASSERT_NE(peer.Port(), 0);
  Receiver r(Link);
  r.OnChunk = [&] {
    if (r.Received.size() <= size_t(TQtLink::ReadSliceBytes)) RunUntil([] { return false; }, 100);
  };
  Open(peer.Port());
  ASSERT_TRUE(RunUntil([this] { return Closed > 0; }, 30000));
  EXPECT_EQ(r.MaxDepth, 1);
  EXPECT_TRUE(r.Received == data);
}

TEST_F(LinkFixture, SlowReaderHoldsBackTheFloodInsteadOfBufferingIt) {
  // The handler takes 2 ms a slice: the peer could send far faster. What the
  // link has taken in and not handed on stays bounded; the peer waits.
  const std::string data = Pattern(Big);
  Sender peer(data);
  ASSERT_NE(peer.Port(), 0);
  Receiver r(Link);
  int64_t most = 0;
  r.OnChunk = [&] {
    // Sent may lag behind what has already arrived.
    most = std::max(most, static_cast<int64_t>(peer.Sent) - static_cast<int64_t>(r.Received.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  Closed = 0;
  Open(peer.Port());
  ASSERT_TRUE(RunUntil([this] { return Closed > 0; }, 120000));
  EXPECT_TRUE(r.Received == data);
  // The read buffer plus what the kernel buffers of both ends hold.
  EXPECT_LT(most, int64_t{24} << 20);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
