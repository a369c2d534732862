/*
 * Checks a byte buffer with a movable position and an ordered list of texts with a numeric tag
 * each, neither of which needs a parser. The cases cover overwriting, growing, short reads, copies
 * and out-of-range indexes.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "ByteStream.h"
#include "TaggedTextList.h"

namespace {

TEST(CodecByteStream, WritesAtPositionAndGrows) {
  TByteStream s;
  s.Write("abcdef");
  EXPECT_EQ(s.Position(), 6u);
  s.SetPosition(2);
  s.Write("XY");  // overwrite in the middle
  EXPECT_EQ(s.Bytes(), "abXYef");
  s.SetPosition(5);
  s.Write("123");  // overwrite and grow
  EXPECT_EQ(s.Bytes(), "abXYe123");
  s.SetPosition(10);
  s.WriteUInt8('z');  // a gap is zero-filled
  // The length 11 is given because the literal contains zero bytes: eight bytes written earlier,
  // two of gap and the z.
  EXPECT_EQ(s.Bytes(), std::string("abXYe123\0\0z", 11));
}

TEST(CodecByteStream, ReadStopsAtEnd) {
  TByteStream s(std::string("\x01\x02\x03", 3));
  EXPECT_EQ(s.Position(), 0u);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 2), 2u);
  EXPECT_EQ(s.Remaining(), 1u);
  EXPECT_EQ(s.Read(buf, 8), 1u);
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(s.Read(buf, 8), 0u);
  s.SetPosition(99);
  // A position beyond the end is accepted, and what remains is 0 instead of a wrapped unsigned
  // difference.
  EXPECT_EQ(s.Remaining(), 0u);
  EXPECT_EQ(s.Read(buf, 1), 0u);
}

TEST(CodecByteStream, AssignCopiesEverythingWhateverThePosition) {
  TByteStream a("packet");
  a.SetPosition(a.Size());
  TByteStream b("old content");
  b.Assign(a);
  EXPECT_EQ(b.Bytes(), "packet");
  EXPECT_EQ(b.Position(), 0u);
  a.SetPosition(0);
  a.Write("X");
  EXPECT_EQ(b.Bytes(), "packet");  // an independent copy
  b.SetSize(2);
  EXPECT_EQ(b.Bytes(), "pa");
  b.Clear();
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(b.Position(), 0u);
}

TEST(CodecTaggedTextList, InsertFindDeleteAndTags) {
  TTaggedTextList l;
  EXPECT_EQ(l.IndexOf("a"), -1);
  EXPECT_EQ(l.Add("a", 1), 0);
  EXPECT_EQ(l.Add("c", 3), 1);
  l.Insert(1, "b", 2);
  l.Insert(3, "a", 4);  // duplicates allowed; IndexOf finds the first
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Text(1), "b");
  EXPECT_EQ(l.IndexOf("a"), 0);
  EXPECT_EQ(l.IndexOf("A"), -1);  // case-sensitive
  l.SetTag(2, 0xFFFFFFFFu);
  EXPECT_EQ(l.Tag(2), 0xFFFFFFFFu);
  l.Delete(0);
  // b, c and the second a are left, so its index falls from 3 to 2 and its tag 4 moves with it.
  EXPECT_EQ(l.IndexOf("a"), 2);
  EXPECT_EQ(l.Tag(2), 4u);
  EXPECT_THROW(l.Tag(3), std::out_of_range);
  EXPECT_THROW(l.Tag(-1), std::out_of_range);
  // With three entries, 3 would still be a valid insertion point, as the insertion at index 3
  // above shows.
  EXPECT_THROW(l.Insert(5, "x"), std::out_of_range);
  EXPECT_THROW(l.Delete(3), std::out_of_range);
  l.Clear();
  EXPECT_TRUE(l.Empty());
}

}  // namespace
