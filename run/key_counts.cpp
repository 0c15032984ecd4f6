#include "run/key_counts.h"

namespace run {

namespace {

size_t Hash(uint64_t key) {
  key ^= key >> 33;
  key *= 0xFF51AFD7ED558CCDull;
  key ^= key >> 33;
  return static_cast<size_t>(key);
}

}  // namespace

size_t KeyCounts::Find(uint64_t key) const {
  const size_t mask = slots_.size() - 1;
  size_t i = Hash(key) & mask;
  while (slots_[i].count != 0 && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

void KeyCounts::Grow() {
  std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
  old.swap(slots_);
  for (const Slot& slot : old)
    if (slot.count != 0) slots_[Find(slot.key)] = slot;
}

void KeyCounts::Reserve(size_t more) {
  while (2 * (used_ + more) > slots_.size()) Grow();
}

void KeyCounts::Prefetch(uint64_t key) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[Hash(key) & (slots_.size() - 1)]);
}

uint32_t KeyCounts::Add(uint64_t key) {
  if (2 * (used_ + 1) > slots_.size()) Grow();
  Slot& slot = slots_[Find(key)];
  if (slot.count == 0) {
    slot.key = key;
    ++used_;
  }
  return slot.count++;
}

void KeyCounts::Remove(uint64_t key) {
  const size_t mask = slots_.size() - 1;
  size_t hole = Find(key);
  if (--slots_[hole].count != 0) return;
  --used_;
  // Linear probing without tombstones: move later slots of the same run
  // back into the hole where their home allows it.
  for (size_t i = (hole + 1) & mask; slots_[i].count != 0; i = (i + 1) & mask) {
    const size_t home = Hash(slots_[i].key) & mask;
    // The slot may move to the hole when its home is not in (hole, i].
    const bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
    if (movable) {
      slots_[hole] = slots_[i];
      slots_[i].count = 0;
      hole = i;
    }
  }
}

}  // namespace run
