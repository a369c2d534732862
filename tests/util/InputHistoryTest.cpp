/*
 * Checks AddToHistory on an editable combo box, one table row per case: a new text goes on top, a
 * text already listed leaves the order alone, and the edit text survives either way.
 */
#include "InputHistory.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

QStringList Items(const QComboBox &box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

TEST(InputHistory, AddsOnTopKeepsMatchesAndDropsOnlyTheEntryAtTheLimit) {
  // The limit removes at most one entry, the one standing at that position. With seven entries and
  // limit 5, "5" goes while "6" and "7" stay, so an overlong list is not cut down to the limit.
  const struct {
    const char *what;
    QStringList before;
    QString text;
    int limit;
    QStringList after;
  } cases[] = {
      {"into an empty list", {}, "host", 5, {"host"}},
      {"full list drops the oldest", {"a", "b", "c", "d", "e"}, "new", 5, {"new", "a", "b", "c", "d"}},
      {"same text stays put", {"a", "b", "c"}, "b", 5, {"a", "b", "c"}},
      {"other letter case stays put", {"Alpha", "Beta"}, "bETA", 5, {"Alpha", "Beta"}},
      {"part of an entry is new", {"broker.local"}, "broker", 5, {"broker", "broker.local"}},
      {"empty text enters once", {"a"}, "", 5, {"", "a"}},
      {"second empty text changes nothing", {"", "a"}, "", 5, {"", "a"}},
      {"overlong list loses one entry",
       {"1", "2", "3", "4", "5", "6", "7"},
       "x",
       5,
       {"x", "1", "2", "3", "4", "6", "7"}},
      {"limit 0 keeps the old list", {"a", "b"}, "x", 0, {"a", "b"}},
      {"limit 0 on an empty list", {}, "x", 0, {}},
      {"limit 10",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       "x",
       10,
       {"x", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
  };
  for (const auto &c : cases) {
    QComboBox box;
    box.setEditable(true);
    box.addItems(c.before);
    // The last entry is made current, and in full lists that is the one dropped, so the edit text
    // is checked against losing the current item.
    box.setCurrentIndex(c.before.isEmpty() ? -1 : static_cast<int>(c.before.size()) - 1);
    box.setEditText(c.text);
    AddToHistory(&box, c.limit);
    EXPECT_EQ(Items(box), c.after) << c.what;
    EXPECT_EQ(box.currentText(), c.text) << c.what << ": the edit text is left alone";
  }
  // A null box must be accepted without a crash.
  AddToHistory(nullptr, 5);
}

}  // namespace
