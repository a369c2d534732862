#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// Owned records in insertion order with an index by packet identifier, the
// engine of both stores. Taking a record out leaves a hole that a later
// compaction closes, so any removal is cheap and the order of the rest is
// kept. Records are indexed by the identifier they had when they were added.
template <class TRecord>
class TMQTTRecordList {
public:
  TMQTTRecordList() : FHeads(65536 / PageSize), FPresent(65536 / 64, 0) {}
  ~TMQTTRecordList() { Clear(); }
  TMQTTRecordList(const TMQTTRecordList &) = delete;
  TMQTTRecordList &operator=(const TMQTTRecordList &) = delete;

  int32_t Count() const { return static_cast<int32_t>(FLive); }

  // The record at Index, or null when Index is out of range.
  TRecord *GetItem(int32_t Index) {
    if (Index < 0 || static_cast<size_t>(Index) >= FLive) return nullptr;
    return FSlots[Physical(Index)].get();
  }

  // Puts Value at Index and hands back the record that was there. With Index
  // out of range nothing is stored and Value itself comes back.
  std::unique_ptr<TRecord> SetItem(int32_t Index, std::unique_ptr<TRecord> Value) {
    if (Index < 0 || static_cast<size_t>(Index) >= FLive || !Value) return Value;
    size_t p = Physical(Index);
    std::unique_ptr<TRecord> old = std::move(FSlots[p]);
    Unindex(p);
    FSlots[p] = std::move(Value);
    FSlotIDs[p] = FSlots[p]->ID;
    AddToIndex(p);
    return old;
  }

  // Empties the list, then frees every record in order.
  void Clear() {
    std::vector<std::unique_ptr<TRecord>> records;
    records.swap(FSlots);
    FSlotIDs.clear();
    ClearIndex();
    FLive = 0;
    ++FGeneration;
    for (std::unique_ptr<TRecord> &r : records) r.reset();
  }

  // Clear, then a deep copy of From in From's order (TRecord::Assign each).
  void AssignFrom(const TMQTTRecordList &From) {
    if (&From == this) return;
    Clear();
    From.ForEach([this](const TRecord &aFrom) {
      auto copy = std::make_unique<TRecord>();
      copy->Assign(aFrom);
      Append(std::move(copy));
    });
  }

  // Frees the newest record with anID, if any.
  void DeleteNewest(uint16_t anID) { Take(LastWithID(anID)); }

  // Calls aVisit(const TRecord &) for every record from the first to the last.
  template <class F>
  void ForEach(F &&aVisit) const {
    for (const std::unique_ptr<TRecord> &r : FSlots)
      if (r) aVisit(*r);
  }

  // Visits the records present now from the last to the first, each once.
  // aVisit(TRecord *) may take out the visited record or others and may
  // append; appended records are not visited. A Clear ends the walk.
  template <class F>
  void VisitBackward(F &&aVisit) {
    struct Guard {
      TMQTTRecordList &L;
      ~Guard() {
        if (--L.FVisiting == 0) L.MaybeCompact();
      }
    } guard{*this};
    ++FVisiting;
    const uint64_t generation = FGeneration;
    for (size_t p = FSlots.size(); p-- > 0;) {
      if (generation != FGeneration) break;
      if (p < FSlots.size() && FSlots[p]) aVisit(FSlots[p].get());
    }
  }

  bool Contains(uint16_t anID) const { return (FPresent[anID >> 6] >> (anID & 63)) & 1u; }

  // The first identifier after anID, counting 1..65535 and wrapping to 1,
  // that no record holds; 0 when all of them are held.
  uint16_t NextFreeID(uint16_t anID) const {
    uint32_t from = anID == 65535 ? 1u : anID + 1u;
    uint32_t found = FirstFree(from, 65535);
    if (found == 0 && from > 1) found = FirstFree(1, from - 1);
    return static_cast<uint16_t>(found);
  }

protected:
  TRecord *Append(std::unique_ptr<TRecord> aRecord) {
    TRecord *r = aRecord.get();
    FSlots.push_back(std::move(aRecord));
    FSlotIDs.push_back(r->ID);
    AddToIndex(FSlots.size() - 1);
    ++FLive;
    return r;
  }

  // The first (oldest) record with anID, or null.
  TRecord *FirstWithID(uint16_t anID) const {
    const size_t head = Head(anID);
    return head == 0 ? nullptr : FSlots[head - 1].get();
  }

  // The last (newest) record with anID, or null.
  TRecord *LastWithID(uint16_t anID) const {
    const size_t head = Head(anID);
    if (head == 0) return nullptr;
    if (const std::vector<size_t> *shared = Shared(anID)) return FSlots[shared->back()].get();
    return FSlots[head - 1].get();
  }

  // Takes aRecord out without freeing it; null when it is not in the list.
  std::unique_ptr<TRecord> Take(const TRecord *aRecord) {
    if (!aRecord) return nullptr;
    size_t p = Find(aRecord);
    if (p == npos) return nullptr;
    std::unique_ptr<TRecord> r = std::move(FSlots[p]);
    Unindex(p);
    --FLive;
    MaybeCompact();
    return r;
  }

private:
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t Find(const TRecord *aRecord) const {
    const size_t head = Head(aRecord->ID);
    if (const std::vector<size_t> *shared = Shared(aRecord->ID)) {
      for (size_t p : *shared)
        if (FSlots[p].get() == aRecord) return p;
    } else if (head != 0 && FSlots[head - 1].get() == aRecord) {
      return head - 1;
    }
    // The record's ID was changed after it was added.
    for (size_t p = 0; p < FSlots.size(); ++p)
      if (FSlots[p].get() == aRecord) return p;
    return npos;
  }

  // Physical slot of the Index-th record.
  size_t Physical(int32_t Index) {
    if (FSlots.size() != FLive) {
      if (FVisiting == 0) {
        Compact();
      } else {
        size_t seen = 0;
        for (size_t p = 0; p < FSlots.size(); ++p)
          if (FSlots[p] && seen++ == static_cast<size_t>(Index)) return p;
      }
    }
    return static_cast<size_t>(Index);
  }

  // The index: for each identifier the slot + 1 of its first record (0:
  // none), in pages of PageSize made on first use; and for an identifier that
  // two or more records share, all their slots in ascending order.
  static constexpr size_t PageSize = 256;

  size_t Head(uint16_t anID) const {
    const std::unique_ptr<size_t[]> &page = FHeads[anID / PageSize];
    return page ? page[anID % PageSize] : 0;
  }

  size_t &HeadToSet(uint16_t anID) {
    std::unique_ptr<size_t[]> &page = FHeads[anID / PageSize];
    if (!page) page.reset(new size_t[PageSize]());
    return page[anID % PageSize];
  }

  const std::vector<size_t> *Shared(uint16_t anID) const {
    if (FShared.empty()) return nullptr;
    auto it = FShared.find(anID);
    return it == FShared.end() ? nullptr : &it->second;
  }

  void AddToIndex(size_t p) {
    const uint16_t id = FSlotIDs[p];
    size_t &head = HeadToSet(id);
    SetPresent(id, true);
    if (head == 0) {
      head = p + 1;
      return;
    }
    auto it = FShared.find(id);
    if (it == FShared.end()) it = FShared.emplace(id, std::vector<size_t>{head - 1}).first;
    std::vector<size_t> &positions = it->second;
    positions.insert(std::lower_bound(positions.begin(), positions.end(), p), p);
    head = positions.front() + 1;
  }

  void Unindex(size_t p) {
    const uint16_t id = FSlotIDs[p];
    if (Head(id) == 0) return;
    size_t &head = HeadToSet(id);
    auto it = FShared.find(id);
    if (it == FShared.end()) {
      if (head != p + 1) return;
      head = 0;
      SetPresent(id, false);
      return;
    }
    std::vector<size_t> &positions = it->second;
    auto at = std::find(positions.begin(), positions.end(), p);
    if (at == positions.end()) return;
    positions.erase(at);
    head = positions.front() + 1;
    if (positions.size() == 1) FShared.erase(it);
  }

  void ClearIndex() {
    for (std::unique_ptr<size_t[]> &page : FHeads) page.reset();
    FShared.clear();
    std::fill(FPresent.begin(), FPresent.end(), 0);
  }

  void MaybeCompact() {
    if (FVisiting == 0 && FSlots.size() - FLive > FLive + 32) Compact();
  }

  void Compact() {
    // The records move: their identifiers are indexed afresh.
    for (size_t p = 0; p < FSlots.size(); ++p)
      if (FSlots[p]) HeadToSet(FSlotIDs[p]) = 0;
    FShared.clear();
    size_t out = 0;
    for (size_t p = 0; p < FSlots.size(); ++p) {
      if (!FSlots[p]) continue;
      if (out != p) {
        FSlots[out] = std::move(FSlots[p]);
        FSlotIDs[out] = FSlotIDs[p];
      }
      ++out;
    }
    FSlots.resize(out);
    FSlotIDs.resize(out);
    for (size_t p = 0; p < out; ++p) AddToIndex(p);
  }

  void SetPresent(uint16_t anID, bool aOn) {
    uint64_t bit = uint64_t{1} << (anID & 63);
    if (aOn)
      FPresent[anID >> 6] |= bit;
    else
      FPresent[anID >> 6] &= ~bit;
  }

  // First identifier in [aFrom, aTo] with no record, or 0.
  uint32_t FirstFree(uint32_t aFrom, uint32_t aTo) const {
    for (uint32_t id = aFrom; id <= aTo;) {
      uint64_t freeBits = ~FPresent[id >> 6] >> (id & 63);
      if (freeBits) {
        uint32_t found = id + static_cast<uint32_t>(__builtin_ctzll(freeBits));
        return found <= aTo ? found : 0;
      }
      id = (id | 63) + 1;
    }
    return 0;
  }

  std::vector<std::unique_ptr<TRecord>> FSlots;               // null = hole
  std::vector<uint16_t> FSlotIDs;                             // identifier each slot is indexed under
  std::vector<std::unique_ptr<size_t[]>> FHeads;              // see AddToIndex
  std::unordered_map<uint16_t, std::vector<size_t>> FShared;  // see AddToIndex
  std::vector<uint64_t> FPresent;                             // one bit per identifier held
  size_t FLive = 0;
  uint64_t FGeneration = 0;
  int FVisiting = 0;
};
