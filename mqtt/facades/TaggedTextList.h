#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One text with its 32-bit tag.
struct TTaggedText {
  std::string Text;  // UTF-8
  uint32_t Tag = 0;
};

// An ordered list of texts, each carrying a 32-bit tag. Used for topic lists
// (the tag is the requested QoS) and for a client's subscriptions. Keeps
// insertion order; duplicates are allowed. Indexes run from 0 to Count() - 1;
// an index out of range throws std::out_of_range.
class TTaggedTextList {
public:
  TTaggedTextList() = default;
  TTaggedTextList(std::initializer_list<TTaggedText> aItems) : FItems(aItems) {}

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }

  // Appends and returns the new item's index.
  int Add(std::string aText, uint32_t aTag = 0);
  // Inserts before anIndex (anIndex == Count() appends).
  void Insert(int anIndex, std::string aText, uint32_t aTag = 0);
  void Delete(int anIndex);
  void Clear() { FItems.clear(); }

  // Index of the first item whose text equals aText exactly (case-sensitive), or -1.
  int IndexOf(std::string_view aText) const;

  const std::string &Text(int anIndex) const { return FItems.at(Index(anIndex)).Text; }
  void SetText(int anIndex, std::string aText) { FItems.at(Index(anIndex)).Text = std::move(aText); }
  uint32_t Tag(int anIndex) const { return FItems.at(Index(anIndex)).Tag; }
  void SetTag(int anIndex, uint32_t aTag) { FItems.at(Index(anIndex)).Tag = aTag; }

  const TTaggedText &operator[](int anIndex) const { return FItems.at(Index(anIndex)); }
  std::vector<TTaggedText>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TTaggedText>::const_iterator end() const { return FItems.end(); }

private:
  // Negative indexes map to a value that at() rejects.
  static size_t Index(int anIndex) { return anIndex < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(anIndex); }

  std::vector<TTaggedText> FItems;
};
