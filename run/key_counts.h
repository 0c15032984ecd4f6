// A count for each key of the entries in flight: open addressing in one
// array, so that adding and removing an entry allocates nothing once the
// table has grown to the run's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace run {

class KeyCounts {
 public:
  // Adds one to `key`'s count; returns the count before. Throws
  // std::bad_alloc (the table unchanged) when it must grow and cannot.
  uint32_t Add(uint64_t key);
  // Takes one from `key`'s count (which must be above 0).
  void Remove(uint64_t key);
  // Grows the table, when it must, so that `more` keys can be added without
  // growing it. Throws std::bad_alloc (the counts unchanged) when it cannot.
  void Reserve(size_t more);
  // Asks the processor to fetch `key`'s slot from memory, so that a batch
  // of Adds or Removes waits for its slots side by side rather than one
  // after another. Changes nothing.
  void Prefetch(uint64_t key) const;
  // The keys whose count is above 0.
  size_t size() const { return used_; }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t count = 0;  // 0: the slot is free
  };
  size_t Find(uint64_t key) const;  // the key's slot, or the free one where it would go
  void Grow();

  std::vector<Slot> slots_;  // a power of two in size, never more than half used
  size_t used_ = 0;
};

}  // namespace run
