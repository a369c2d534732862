#include "TaggedTextList.h"

#include <stdexcept>

int TTaggedTextList::Add(std::string aText, uint32_t aTag) {
  FItems.push_back({std::move(aText), aTag});
  return Count() - 1;
}

void TTaggedTextList::Insert(int anIndex, std::string aText, uint32_t aTag) {
  if (anIndex < 0 || anIndex > Count()) throw std::out_of_range("TTaggedTextList::Insert: index out of range");
  FItems.insert(FItems.begin() + anIndex, {std::move(aText), aTag});
}

void TTaggedTextList::Delete(int anIndex) {
  if (anIndex < 0 || anIndex >= Count()) throw std::out_of_range("TTaggedTextList::Delete: index out of range");
  FItems.erase(FItems.begin() + anIndex);
}

int TTaggedTextList::IndexOf(std::string_view aText) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Text == aText) return static_cast<int>(i);
  return -1;
}
