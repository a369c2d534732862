/*
 * Checks two ordered stores that own their records, one for packets and one for messages. Adding
 * returns a plain pointer that stays good until the record is removed, replaced or cleared away,
 * while Remove and SetItem pass ownership back to the caller. Identifiers may repeat: lookup then
 * takes the oldest record and deletion the newest.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MQTTStores.h"

namespace {

TByteStream Stream(const std::string &aBytes) { return TByteStream(aBytes); }

std::vector<int> Ids(TMQTTPacketStore &aStore) {
  std::vector<int> ids;
  for (int i = 0; i < aStore.Count(); ++i) ids.push_back(aStore.GetItem(i)->ID);
  return ids;
}

}  // namespace

TEST(PacketStore, DuplicateIdsGetFindsOldestDelRemovesNewest) {
  TMQTTPacketStore store;
  TMQTTPacket *older = store.AddPacket(7, Stream("old"), 0, 60);
  store.AddPacket(3, Stream("x"), 0, 60);
  TMQTTPacket *newer = store.AddPacket(7, Stream("new"), 2, 5);
  EXPECT_EQ(newer->Retries, 2);
  EXPECT_EQ(newer->Counter, 5u);
  EXPECT_TRUE(newer->Publishing);
  EXPECT_EQ(store.GetPacket(7), older);

  // Removes the record at index 2, so the older 7 keeps its place and its address.
  store.DelPacket(7);
  EXPECT_EQ((std::vector<int>{7, 3}), Ids(store));
  EXPECT_EQ(store.GetItem(0), older);
  store.DelPacket(7);
  store.DelPacket(7);  // nothing left with 7
  EXPECT_EQ((std::vector<int>{3}), Ids(store));
  EXPECT_EQ(store.GetPacket(7), nullptr);
}

TEST(PacketStore, AddPacketCopiesTheWholeStreamWhateverItsPosition) {
  TMQTTPacketStore store;
  TByteStream caller("\x32\x01z");
  caller.SetPosition(caller.Size());
  TMQTTPacket *record = store.AddPacket(1, caller, 0, 60);
  caller.SetPosition(0);
  caller.Write("XXXXX");
  EXPECT_EQ(record->Msg.Bytes(), std::string("\x32\x01z"));
  EXPECT_EQ(store.AddPacket(2, TByteStream(), 0, 60)->Msg.Size(), 0u);
}

TEST(PacketStore, IndexesFollowOrderAcrossRemovalsAndOutOfRangeIsIgnored) {
  TMQTTPacketStore store;
  for (int id = 1; id <= 100; ++id) store.AddPacket(static_cast<uint16_t>(id), Stream("p"), 0, 60);
  for (int id = 1; id <= 100; ++id)
    if (id % 3 != 0) store.DelPacket(static_cast<uint16_t>(id));
  ASSERT_EQ(store.Count(), 33);
  // The multiples of 3 up to 99 survive in order, so index 0 holds 3 and index 32 holds 99.
  for (int i = 0; i < store.Count(); ++i) EXPECT_EQ(store.GetItem(i)->ID, 3 * (i + 1));
  EXPECT_EQ(store.GetItem(-1), nullptr);
  EXPECT_EQ(store.GetItem(store.Count()), nullptr);

  auto stranger = std::make_unique<TMQTTPacket>();
  TMQTTPacket *raw = stranger.get();
  // An index equal to Count is out of range and does not append; the argument comes back, so the
  // caller still owns it.
  auto back = store.SetItem(store.Count(), std::move(stranger));
  EXPECT_EQ(back.get(), raw);  // not taken
  EXPECT_EQ(store.Count(), 33);

  auto replacement = std::make_unique<TMQTTPacket>();
  replacement->ID = 500;
  // Index 1 holds identifier 6, which is why looking up 6 finds nothing after the replacement.
  TMQTTPacket *second = store.GetItem(1);
  auto old = store.SetItem(1, std::move(replacement));
  EXPECT_EQ(old.get(), second);  // handed back unfreed
  EXPECT_EQ(store.GetItem(1)->ID, 500);
  EXPECT_NE(store.GetPacket(500), nullptr);
  EXPECT_EQ(store.GetPacket(6), nullptr);
}

TEST(PacketStore, RemoveHandsTheRecordOver) {
  TMQTTPacketStore store;
  store.AddPacket(1, Stream("a"), 0, 60);
  TMQTTPacket *two = store.AddPacket(2, Stream("b"), 0, 60);
  std::unique_ptr<TMQTTPacket> taken = store.Remove(two);
  ASSERT_EQ(taken.get(), two);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(taken->Msg.Bytes(), "b");
  store.DelPacket(2);
  EXPECT_EQ(store.Count(), 1);
  // The record is no longer held, so the result is null and taken remains its only owner.
  EXPECT_EQ(store.Remove(taken.get()), nullptr);
}

TEST(PacketStore, AssignMakesAnIndependentDeepCopy) {
  TMQTTPacketStore source;
  source.AddPacket(1, Stream("one"), 0, 60);
  source.AddPacket(2, Stream("two"), 1, 30)->Publishing = false;
  source.AddPacket(3, Stream("three"), 0, 60);
  TMQTTPacketStore copy;
  // Assign replaces what the target held, so 9 must not appear in the result.
  copy.AddPacket(9, Stream("held before"), 0, 60);
  copy.Assign(source);
  ASSERT_EQ(Ids(copy), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(copy.GetItem(1)->Publishing);
  EXPECT_EQ(copy.GetItem(1)->Retries, 1);
  EXPECT_EQ(copy.GetItem(1)->Stamp, source.GetItem(1)->Stamp);
  copy.GetItem(0)->Msg.Write("changed");
  EXPECT_EQ(source.GetItem(0)->Msg.Bytes(), "one");
  EXPECT_NE(copy.GetItem(0), source.GetItem(0));
}

TEST(PacketStore, NextFreeIdSkipsHeldIdsAndWraps) {
  TMQTTPacketStore store;
  for (uint16_t id : {1, 2, 8, 65535}) store.AddPacket(id, Stream("p"), 0, 60);
  // The search starts after the given identifier: from 0 it passes 1 and 2, which are held, and
  // stops at 3.
  EXPECT_EQ(store.NextFreeID(0), 3);
  EXPECT_EQ(store.NextFreeID(7), 9);
  EXPECT_EQ(store.NextFreeID(65534), 3);  // 65535 held, wraps past 0, 1, 2
  store.Clear();
  // The counter is wider than an identifier because a uint16_t would wrap from 65535 to 0 and
  // never end the loop.
  for (uint32_t id = 1; id <= 65535; ++id) store.AddPacket(static_cast<uint16_t>(id), Stream("p"), 0, 60);
  // With all 65535 identifiers held the answer is 0, which is not handed out as an identifier.
  EXPECT_EQ(store.NextFreeID(100), 0);
  store.DelPacket(40);
  EXPECT_EQ(store.NextFreeID(100), 40);
}

TEST(PacketStore, VisitBackwardSeesEachRecordOnceDespiteTakeAndAppend) {
  TMQTTPacketStore store;
  for (uint16_t id = 1; id <= 5; ++id) store.AddPacket(id, Stream("p"), 0, 60);
  std::vector<int> visited;
  store.VisitBackward([&](TMQTTPacket *record) {
    visited.push_back(record->ID);
    if (record->ID % 2 == 1) {
      // old keeps the record alive while its message is copied into a new one at the end. Visiting
      // 5, 3 and 1 in turn appends them in that order after 2 and 4, and the walk does not reach
      // the appended copies.
      auto old = store.Remove(record);
      store.AddPacket(old->ID, old->Msg, 1, 60);
    }
  });
  EXPECT_EQ(visited, (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(Ids(store), (std::vector<int>{2, 4, 5, 3, 1}));
}

TEST(MessageStore, AddMsgFillsEveryFieldAndLooksUpLikeThePacketStore) {
  TMQTTMessageStore store;
  TMQTTMessage fresh;
  EXPECT_EQ(fresh.LastUsed, fresh.Stamp);
  EXPECT_EQ(fresh.Qos, TMQTTQOSType::AtMostOnce);

  TMQTTMessage *first = store.AddMsg(12, "a/b", std::string("p\0q", 3), TMQTTQOSType::ExactlyOnce, 4, 9, true);
  EXPECT_EQ(first->Retries, 4);  // aRetry before aCount
  EXPECT_EQ(first->Counter, 9u);
  EXPECT_EQ(first->Message, std::string("p\0q", 3));
  EXPECT_TRUE(first->Retained);
  TMQTTMessage *second = store.AddMsg(12, "c", "", TMQTTQOSType::AtLeastOnce, 0, 0, false);
  EXPECT_EQ(store.GetMsg(12), first);
  // Frees the record that second points to, so that pointer must not be dereferenced from here on.
  store.DelMsg(12);
  EXPECT_EQ(store.GetMsg(12), first);
  EXPECT_EQ(store.Count(), 1);
  (void)second;

  TMQTTMessageStore copy;
  copy.Assign(store);
  EXPECT_EQ(copy.GetItem(0)->Topic, "a/b");
  EXPECT_NE(copy.GetItem(0), first);
  auto taken = store.Remove(first);
  EXPECT_EQ(taken.get(), first);
  EXPECT_EQ(store.Count(), 0);
  store.Clear();
  EXPECT_EQ(store.Count(), 0);
}
