// A long inbound QoS 2 stream with packet identifiers wrapping past 65535,
// fed to the client in random chunks by a broker that, like a real one, keeps
// at most a window of messages in flight and never repeats a packet: one lost
// PUBREC or PUBCOMP holds a slot for good.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>

#include "ClientFakes.h"

namespace {

struct StreamCase {
  uint32_t Seed;
  int Messages;
  int Window;
  size_t MaxChunk;        // largest piece the link hands over at once
  bool ReleaseInBatches;  // PUBRELs held back and sent together with new PUBLISHes
};

std::ostream &operator<<(std::ostream &os, const StreamCase &c) {
  return os << "seed " << c.Seed << ", " << c.Messages << " messages, window " << c.Window
            << ", chunks <= " << c.MaxChunk << (c.ReleaseInBatches ? ", batched releases" : "");
}

std::string Id(uint16_t anID) { return std::string{static_cast<char>(anID >> 8), static_cast<char>(anID & 0xFF)}; }

std::string Publish(uint16_t anID, const std::string &aPayload) {
  std::string body = std::string("\x00\x07", 2) + "bench/x" + Id(anID) + aPayload;
  return std::string{'\x34', static_cast<char>(body.size())} + body;
}

std::string PubRel(uint16_t anID) { return "\x62\x02" + Id(anID); }

class Qos2Stream : public ClientTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(Qos2Stream, EveryMessageIsAnsweredAndDeliveredExactlyOnce) {
  const StreamCase c = GetParam();
  GoOnline();
  Lines.clear();
  std::mt19937 random(c.Seed);

  // Broker side: identifiers counted 1..65535, one slot per message until PUBCOMP.
  uint16_t lastID = 0;
  int published = 0;
  std::map<uint16_t, int> awaitingRec, awaitingComp;  // id -> message number
  std::deque<uint16_t> releases;
  std::string wire;  // bytes on their way to the client
  std::vector<std::string> answers;
  std::vector<int> recs(c.Messages, 0), comps(c.Messages, 0);

  auto payload = [](int aNumber) { return "m" + std::to_string(aNumber); };
  auto take = [&](const std::string &aPacket) {
    ASSERT_EQ(aPacket.size(), 4u) << Hex(aPacket);
    const uint16_t id = static_cast<uint16_t>(static_cast<uint8_t>(aPacket[2]) << 8 | static_cast<uint8_t>(aPacket[3]));
    if (aPacket[0] == '\x50') {
      auto it = awaitingRec.find(id);
      ASSERT_NE(it, awaitingRec.end()) << "PUBREC " << id << " for nothing awaiting it";
      ++recs[it->second];
      awaitingComp[id] = it->second;
      awaitingRec.erase(it);
      releases.push_back(id);
    } else if (aPacket[0] == '\x70') {
      auto it = awaitingComp.find(id);
      ASSERT_NE(it, awaitingComp.end()) << "PUBCOMP " << id << " for nothing awaiting it";
      ++comps[it->second];
      awaitingComp.erase(it);
    } else {
      FAIL() << "unexpected packet " << Hex(aPacket);
    }
  };

  for (int step = 0; step < 50 * c.Messages; ++step) {
    const bool batch =
        !c.ReleaseInBatches || releases.size() >= static_cast<size_t>(c.Window) / 2 || published == c.Messages;
    while (batch && !releases.empty()) {
      wire += PubRel(releases.front());
      releases.pop_front();
    }
    while (published < c.Messages && awaitingRec.size() + awaitingComp.size() < static_cast<size_t>(c.Window)) {
      lastID = static_cast<uint16_t>(lastID % 65535 + 1);
      awaitingRec[lastID] = published;
      wire += Publish(lastID, payload(published));
      ++published;
    }
    if (wire.empty()) break;
    const size_t n = std::min(wire.size(), std::uniform_int_distribution<size_t>(1, c.MaxChunk)(random));
    Link->DeliverBytes(wire.substr(0, n));
    wire.erase(0, n);
    answers.swap(Link->Written);
    Link->Written.clear();
    for (const std::string &a : answers) take(a);
    if (HasFatalFailure()) return;
  }

  EXPECT_EQ(published, c.Messages);
  EXPECT_TRUE(awaitingRec.empty()) << awaitingRec.size() << " PUBLISH never answered, first "
                                   << awaitingRec.begin()->first;
  EXPECT_TRUE(awaitingComp.empty()) << awaitingComp.size() << " PUBREL never answered, first "
                                    << awaitingComp.begin()->first;
  for (int i = 0; i < c.Messages; ++i) {
    ASSERT_EQ(recs[i], 1) << "message " << i;
    ASSERT_EQ(comps[i], 1) << "message " << i;
  }
  ASSERT_EQ(Msgs.size(), static_cast<size_t>(c.Messages));
  for (int i = 0; i < c.Messages; ++i) ASSERT_EQ(Msgs[i].Message, payload(i)) << "delivery " << i;
  EXPECT_EQ(Client->HeldCount(), 0u);
  for (const std::string &line : Lines) {
    EXPECT_EQ(line.find("already"), std::string::npos) << line;
  }
}

// 70,000 messages take the identifiers past 65535 and round again.
INSTANTIATE_TEST_SUITE_P(Chunkings, Qos2Stream,
                         ::testing::Values(StreamCase{1, 70000, 20, 7, false}, StreamCase{2, 70000, 20, 300, false},
                                           StreamCase{3, 70000, 20, 4096, true}, StreamCase{4, 70000, 1, 3, false},
                                           StreamCase{5, 70000, 100, 1500, true}));

}  // namespace
