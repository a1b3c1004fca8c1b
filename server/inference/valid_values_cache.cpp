/*
 * Builds and keeps the working tables for one group of items: a record per item, a run of values
 * per record, and bit rows that hold, for each value, one bit per attribute of the group.
 * BuildCache loads everything from the knowledge base and must come before the other calls, since
 * it sets the row width they share. "Valid" marks are first gathered per attribute by DeferValid
 * and reach the value rows when FoldPending runs, so whatever copies or compares rows folds first.
 * The remaining methods look up entries, reset path marks between evaluations, and lend out bit
 * sets of the same width.
 */
#include "server/inference/valid_values_cache.h"

#include <algorithm>
#include <cstring>

#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::inference::vv {

namespace {

constexpr int32_t kPropAllowBlank = -206;
// The number that stands for the missing number of a value-level property.
constexpr double kMissingNumber = 1.7E308;

// A property that is absent or not boolean counts as false, so callers need not tell "not set"
// from "set to no".
bool ObjectBool(kb::TUSCObject& obj, int32_t id) {
  kb::TUSCProperty* p = kb::FindUSCProperty(obj, id);
  return p && p->propType == kb::kPropBoolean && kb::GetUSCBool(kb::ObjectBlock(obj), *p);
}

}  // namespace

void Context::BuildCache(const kb::TItemIdList& group) {
  FreeCache();
  const size_t n = group.size();
  // One bit per attribute, rounded up to whole words. With 70 attributes words_ is 2 and lastMask_
  // is 0x3F, the six bits in use in the last word; with 64 it is 1 and the mask is all ones,
  // because shifting a remainder of 0 would give an empty mask.
  words_ = (n + 63) / 64;
  lastMask_ = n % 64 == 0 ? ~Word{0} : (Word{1} << (n % 64)) - 1;
  attributes_.resize(n);
  values_.reserve(n * 8);  // a guess that saves most regrowth
  byItem_.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    CachedAttribute& a = attributes_[i];
    a.item = group[i];
    kb::TItemRef ref;
    // An item that can't be found or opened keeps its slot, so indexes still match the group, but
    // it gets no position and no entry in byItem_. Later code tests position 0 to skip such slots.
    if (!kb::FindItemById(kq, group[i], ref)) continue;
    const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
    kb::ScopedObjectData obj(kq, ref);
    if (!obj) continue;
    // Known before the selection below is recorded again by id, which
    // changes no knownness: asked once.
    const bool known = kb::IsItemKnown(kq, ref);
    a.constrains = known || !ObjectBool(*obj.get(), kPropAllowBlank);
    a.position = static_cast<uint32_t>(i + 1);
    a.ref = ref;
    a.typeFlags = flags;
    a.name = obj->name;
    // An attribute's values lie side by side in values_ and are addressed by index, not by
    // pointer, because values_ may move as it grows.
    a.firstValue = static_cast<uint32_t>(values_.size());
    byItem_.emplace(kb::ItemIdKey(a.item), static_cast<uint32_t>(i));

    if (flags & kb::kTypeObjectWithValues) {
      kb::GetUSCValueIds(*obj.get(), ids_);
      for (size_t j = 0; j < ids_.size(); ++j) {
        CachedValue& v = values_.emplace_back();
        v.position = static_cast<uint32_t>(j + 1);
        v.valueId = ids_[j];
      }
      a.valueCount = static_cast<uint32_t>(ids_.size());
      a.known = known;
      // Names matter to a known value here and to procedure constraints,
      // which ask for them (ReadNames): an unknown object's are left unread.
      if (a.known) ReadNames(a, *obj.get());
      std::string name;
      int32_t id = 0;
      if (a.known && kb::GetSelectedValue(kq, ref, name, id)) {
        // Several values may bear the selected name; the loop then records each in turn and the
        // last one stands.
        if (id == 0) {
          // A selection recorded by name only is recorded again by id, so
          // that the runtime value holds it.
          for (uint32_t j = 0; j < a.valueCount; ++j) {
            const CachedValue& v = value(a, j);
            if (v.name == name) kb::SetUSCValue(kq, ref, v.name, v.valueId, false, nullptr);
          }
        }
        a.selectedName = name;
      }
      for (uint32_t j = 0; j < a.valueCount; ++j)
        value(a, j).nameCurrent = a.known && value(a, j).name == a.selectedName;
      kb::TValueList list;
      // Matches the selected list by id; ids without a cached value are passed over.
      if (a.known && kb::GetSelectedValues(kq, ref, list) && list.count() > 0) {
        for (const kb::TValueListEntry& e : list.entries) {
          const int32_t v = FindValue(a, e.id);
          if (v >= 0) values_[static_cast<size_t>(v)].selected = true;
        }
      }
    } else if (flags & kb::kTypeValueProperty) {
      kb::TItemId baseId;
      kb::GetRefBaseItemId(kq, ref, baseId);
      kb::TItemRef ownerRef;
      kb::TNumberList numbers;
      bool built = false;
      if (kb::FindItemById(kq, baseId, ownerRef)) {
        kb::ScopedObjectData owner(kq, ownerRef);
        if (owner)
          built = kb::CollectPropertyNumbers(*owner.get(), kb::GetRefPropertyId(kq, ref), numbers);
      }
      if (built) {
        // Numbers are compared exactly. For an unknown property the missing-number constant is the
        // one looked for, so an entry holding that constant becomes the current one.
        double number = 0;
        a.known = kb::GetNumericValue(kq, ref, number);
        if (!a.known) number = kMissingNumber;
        for (size_t j = 0; j < numbers.numbers.size(); ++j) {
          CachedValue v;
          v.position = static_cast<uint32_t>(j + 1);
          v.number = numbers.numbers[j];
          v.current = v.number == number;
          values_.push_back(std::move(v));
        }
        a.valueCount = static_cast<uint32_t>(numbers.numbers.size());
      }
    } else {
      double number = 0;
      a.known = kb::GetNumericValue(kq, ref, number);
      CachedValue v;
      v.position = 1;
      v.name = "*";
      v.number = number;
      values_.push_back(std::move(v));
      a.valueCount = 1;
      a.number = a.known ? number : 0;
    }

    // An id table is built only when the ids are small for the number of values, which bounds its
    // size: with 3 values each id must lie in 0 to 28. One negative or larger id leaves the
    // attribute without a table.
    int32_t maxId = 0;
    bool dense = true;
    for (uint32_t j = 0; j < a.valueCount && dense; ++j) {
      const int32_t id = value(a, j).valueId;
      dense = id >= 0 && id <= 4 * static_cast<int32_t>(a.valueCount) + 16;
      maxId = std::max(maxId, id);
    }
    if (dense && a.valueCount) {
      a.byIdAt = static_cast<uint32_t>(byId_.size());
      a.byIdCount = static_cast<uint32_t>(maxId) + 1;
      byId_.resize(byId_.size() + a.byIdCount, -1);
      int32_t* byId = &byId_[a.byIdAt];
      // Filled from the last value to the first, so the earliest value wins when an id occurs
      // twice. Ids 2, 5, 2 with firstValue 10 give -1, -1, 10, -1, -1, 11, where -1 means no value
      // has that id.
      for (uint32_t j = a.valueCount; j-- > 0;)
        byId[value(a, j).valueId] = static_cast<int32_t>(a.firstValue + j);
    }

    // What the tree walk reads of the item, after the selection above.
    std::string name;
    a.selectedOk = kb::GetSelectedValue(kq, ref, name, a.selectedId);
    if (!a.selectedOk) a.selectedId = 0;
    if (flags & kb::kTypeMultiSelect) {
      kb::TValueList list;
      a.selectionOk = kb::GetSelectedValues(kq, ref, list);
      for (const kb::TValueListEntry& e : list.entries) a.selection.push_back(e.id);
    }
    if (flags & kb::kTypeNumericObject) a.numberOk = kb::GetNumericValue(kq, ref, a.liveNumber);
  }

  // Sized only now, when the number of values is final. The first three tables have a row per
  // value, the last two a row per attribute: 70 attributes with 200 values need 400 words for each
  // of the former and 140 for each of the latter.
  const size_t rows = values_.size() * words_;
  decided_.assign(rows, 0);  // a new mark is undetermined
  invalid_.assign(rows, 0);
  touched_.assign(rows, 0);
  pending_.assign(n * words_, 0);
  settled_.assign(n * words_, 0);
  // FreeCache leaves the stamp alone, so the count carries on across rebuilds instead of starting
  // over.
  stamp_ += 1;
}

// The object may now hold fewer values than were cached, or report a negative count, so the
// smaller number is used and never less than 0. Names are asked for by position counted from 1,
// while the cache counts from 0.
void Context::ReadNames(CachedAttribute& a, kb::TUSCObject& obj) {
  a.named = true;
  const uint32_t count = std::min(a.valueCount, static_cast<uint32_t>(std::max(obj.valueCount, 0)));
  for (uint32_t j = 0; j < count; ++j)
    value(a, j).name = kb::GetUSCValueName(obj, static_cast<int32_t>(j + 1));
}

void Context::ReadAllNames() {
  if (allNamed_) return;
  // Set before the work is done: an object that fails to open is not tried again until FreeCache
  // clears the flag.
  allNamed_ = true;
  for (CachedAttribute& a : attributes_) {
    if (a.named || !(a.typeFlags & kb::kTypeObjectWithValues) || a.position == 0) continue;
    kb::ScopedObjectData obj(kq, a.ref);
    if (obj) ReadNames(a, *obj.get());
  }
}

void Context::FreeCache() {
  allNamed_ = false;
  attributes_.clear();
  values_.clear();
  byItem_.clear();
  byObject_.clear();
  byObjectBuilt_ = false;
  decided_.clear();
  invalid_.clear();
  touched_.clear();
  pending_.clear();
  settled_.clear();
  byId_.clear();
  pathEntries_.clear();
  // Pooled sets and family rows have the width of the group they were made for. They must go with
  // it, because TakeSet hands a pooled set out without checking its length.
  pool_.clear();
  family_.clear();
  evaluationItems.clear();
  caseTables.clear();
  caseBits.clear();
  caseWords.clear();
  saved.clear();
  savedTaken = false;
  preparedCurrent.clear();
  preparedTaken = false;
  words_ = 0;
}

// Returns an index into attributes_, one less than the entry's position, or -1 for an item that is
// not in the group or could not be loaded.
int32_t Context::Find(const kb::TItemId& item) const {
  auto it = byItem_.find(kb::ItemIdKey(item));
  return it == byItem_.end() ? -1 : static_cast<int32_t>(it->second);
}

const std::vector<uint32_t>& Context::EntriesOfObject(int32_t b) const {
  static const std::vector<uint32_t> kNone;
  // Only procedure constraints ask: built on their first question.
  if (!byObjectBuilt_) {
    // Slots whose item failed to load are listed as well, since their item id was stored before
    // loading, so a caller may meet entries with position 0.
    for (size_t i = 0; i < attributes_.size(); ++i)
      byObject_[attributes_[i].item.b].push_back(static_cast<uint32_t>(i));
    byObjectBuilt_ = true;
  }
  auto it = byObject_.find(b);
  return it == byObject_.end() ? kNone : it->second;
}


// Returns an index into values_, not a position within the attribute; the first exact match wins
// and -1 means none.
int32_t Context::FindValueByNumber(const CachedAttribute& a, double number) const {
  for (uint32_t j = 0; j < a.valueCount; ++j)
    if (values_[a.firstValue + j].number == number) return static_cast<int32_t>(a.firstValue + j);
  return -1;
}

void Context::StartEvaluation() {
  stamp_ += 1;
  // Only entries recorded through NotePathEntry are reset, which keeps the cost in line with the
  // last path instead of the whole group. Code that sets onPath must therefore note the entry, or
  // the mark lives on into the next evaluation.
  for (uint32_t i : pathEntries_) {
    CachedAttribute& a = attributes_[i];
    a.onPath = false;
    a.pathNoted = false;
    for (uint32_t j = 0; j < a.valueCount; ++j) value(a, j).onPath = false;
  }
  pathEntries_.clear();
}

void Context::NotePathEntry(uint32_t index) {
  CachedAttribute& a = attributes_[index];
  if (a.pathNoted) return;
  a.pathNoted = true;
  pathEntries_.push_back(index);
}

void Context::FoldPending(CachedAttribute& a) {
  if (!a.pending) return;
  const size_t w = words_;
  // The row index comes from the address, so the argument must be an element of attributes_
  // itself, not a copy.
  const size_t index = static_cast<size_t>(&a - attributes_.data());
  const Word* p = &pending_[index * w];
  Word* settled = &settled_[index * w];
  // Starts from all ones and is narrowed by each value's row, leaving the bits decided for every
  // value. Rows 0011 and 0101 with pending 1000 become 1011 and 1101, and settled becomes 1001.
  // The invalid rows are not touched, so a mark that was already invalid stays so.
  std::fill_n(settled, w, ~Word{0});
  for (uint32_t j = 0; j < a.valueCount; ++j) {
    Word* d = decided(a.firstValue + j);
    for (size_t k = 0; k < w; ++k) {
      d[k] |= p[k];
      settled[k] &= d[k];
    }
  }
  std::fill_n(&pending_[index * w], w, Word{0});
  a.pending = false;
  a.pendingFull = false;
}

void Context::CopyRows(const std::vector<uint32_t>& entries, std::vector<Word>& rows) {
  // The size is worked out first so that the output pointer stays good during the copy. Each entry
  // writes all its decided rows, then all its invalid rows: 3 values of 2 words take 12 words.
  // RowsEqual reads the same layout and needs the entries in the same order.
  size_t total = 0;
  for (uint32_t i : entries) total += 2 * size_t{attributes_[i].valueCount} * words_;
  rows.resize(total);
  Word* out = rows.data();
  for (uint32_t i : entries) {
    CachedAttribute& a = attributes_[i];
    FoldPending(a);
    const size_t n = size_t{a.valueCount} * words_;
    if (!n) continue;
    out = std::copy_n(decided(a.firstValue), n, out);
    out = std::copy_n(invalid(a.firstValue), n, out);
  }
}

bool Context::RowsEqual(const std::vector<uint32_t>& entries, const std::vector<Word>& rows) {
  size_t at = 0;
  for (uint32_t i : entries) {
    CachedAttribute& a = attributes_[i];
    FoldPending(a);
    const size_t n = size_t{a.valueCount} * words_;
    if (!n) continue;
    // Rows saved for a smaller set of entries end the comparison here before it reads past their
    // end; rows left over are caught by the final size check.
    if (at + 2 * n > rows.size() ||
        !std::equal(decided(a.firstValue), decided(a.firstValue) + n,
                    rows.begin() + static_cast<ptrdiff_t>(at)) ||
        !std::equal(invalid(a.firstValue), invalid(a.firstValue) + n,
                    rows.begin() + static_cast<ptrdiff_t>(at + n)))
      return false;
    at += 2 * n;
  }
  return at == rows.size();
}

bool SameMultiSelectState(const MultiSelectState& a, const MultiSelectState& b) {
  return a.multiSelectMode == b.multiSelectMode &&
         kb::SameItemId(a.multiSelectItem, b.multiSelectItem) && a.setMatch == b.setMatch &&
         a.noFailedSetMatch == b.noFailedSetMatch && a.supersetSeen == b.supersetSeen &&
         a.supersetCount == b.supersetCount && a.firstSelectedBranch == b.firstSelectedBranch;
}

void Context::UseAll() {
  for (CachedAttribute& a : attributes_) Use(a);
}

void Context::DeferValid(CachedAttribute& a, const Word* m) {
  if (!a.valueCount || a.pendingFull) return;
  const size_t index = static_cast<size_t>(&a - attributes_.data());
  Word* p = &pending_[index * words_];
  // Where every value's mark is decided already, "valid" changes nothing.
  const Word* settled = &settled_[index * words_];
  Word any = 0, full = ~Word{0};
  for (size_t k = 0; k < words_; ++k) {
    const Word add = m[k] & ~settled[k];
    p[k] |= add;
    any |= add;
    const Word covered = p[k] | settled[k];
    // The unused high bits of the last word count as covered, otherwise a group whose size is not
    // a multiple of 64 could never be full. Once full, later calls for the attribute return at
    // once.
    full &= k + 1 == words_ ? (covered | ~lastMask_) : covered;
  }
  if (any) a.pending = true;
  if (full == ~Word{0}) a.pendingFull = true;
}

void Context::FoldAll() {
  for (CachedAttribute& a : attributes_) FoldPending(a);
}

// States are the decided and invalid rows; touched flags play no part, so
// the deferred "valid" is all that needs bringing up to date.
void Context::SnapshotStates(std::vector<Word>& decided, std::vector<Word>& invalid) {
  FoldAll();
  decided = decided_;
  invalid = invalid_;
}

// Returns false and leaves the hash untouched when nothing differs from the caller's copy.
// Otherwise it brings that copy up to date and hashes it; equal hashes alone don't prove equal
// states.
bool Context::Settle(std::vector<Word>& decided, std::vector<Word>& invalid, uint64_t& hash) {
  FoldAll();
  // Most passes that end a group change nothing: compare before hashing.
  if (decided_ == decided && invalid_ == invalid) return false;
  decided = decided_;
  invalid = invalid_;
  // Four independent chains, so the multiplications overlap.
  uint64_t h[4] = {1469598103934665603ull, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                   0x165667B19E3779F9ull};
  auto mix = [](uint64_t& x, Word w) { x = (x ^ w) * 0x100000001b3ull + (x >> 29); };
  const size_t n = decided_.size();
  size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    mix(h[0], decided_[k]);
    mix(h[1], invalid_[k]);
    mix(h[2], decided_[k + 1]);
    mix(h[3], invalid_[k + 1]);
  }
  // With an odd number of words the last pair goes to the first two chains: for 5 words, the loop
  // above takes 0 to 3 and this one takes 4.
  for (; k < n; ++k) {
    mix(h[0], decided_[k]);
    mix(h[1], invalid_[k]);
  }
  uint64_t all = h[0];
  for (int lane = 1; lane < 4; ++lane) mix(all, h[lane]);
  hash = all;
  return true;
}

void Context::RestoreStates(const std::vector<Word>& decided, const std::vector<Word>& invalid) {
  // Marks still pending belong to the state being replaced. Folding them now empties the pending
  // rows, so they can't leak into the restored ones at a later fold.
  FoldAll();
  decided_ = decided;
  invalid_ = invalid;
}

const Word* Context::Family(uint32_t index) {
  if (family_.size() != attributes_.size()) family_.assign(attributes_.size(), {});
  std::vector<Word>& f = family_[index];
  // Each row is worked out on first request and kept until the cache is freed. It marks the
  // attribute itself and the loaded ones that share its item's b; index 65 is bit 1 of word 1. An
  // attribute that was not loaded gets an all-zero row.
  if (f.empty()) {
    f.assign(words_, 0);
    const CachedAttribute& t = attributes_[index];
    for (size_t k = 0; k < attributes_.size(); ++k)
      if (t.position != 0 && (k + 1 == t.position ||
                              (attributes_[k].position != 0 && attributes_[k].item.b == t.item.b)))
        f[k / 64] |= Word{1} << (k % 64);
  }
  return f.data();
}

// A new set is all zero, but a pooled one still holds its last user's bits, so fill it before
// relying on its content.
std::vector<Word> Context::TakeSet() {
  if (pool_.empty()) return std::vector<Word>(words_);
  std::vector<Word> set = std::move(pool_.back());
  pool_.pop_back();
  return set;
}

void Context::ReturnSet(std::vector<Word>&& set) {
  // The cap limits how much memory the pool holds on to. Hand back only sets taken since the last
  // BuildCache, as their length must match the present width.
  if (pool_.size() < 100) pool_.push_back(std::move(set));
}

void Context::FillSet(std::vector<Word>& set, bool on) const {
  if (set.empty()) return;
  std::fill(set.begin(), set.end(), on ? ~Word{0} : Word{0});
  // Trims the bits beyond the last attribute, so a full set equals one built bit by bit: for 70
  // attributes the second word is 0x3F.
  if (on) set.back() = lastMask_;
}

}  // namespace kq::inference::vv
