// The keys of the entries in flight, for telling whether an entry names
// what an earlier one still in flight names. Each key keeps the place in
// the file list of the latest entry added with it; the commit moves one
// mark forward instead of removing keys, and a key whose place the mark has
// passed is gone. Open addressing in one array, rebuilt without the gone
// keys when it fills, so that adding allocates nothing once the table has
// the run's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace run {

class InFlightKeys {
 public:
  // Adds `key` for the entry at `position`, which is at or after every
  // position added before; returns whether an entry added with it before
  // is still in flight. Throws std::bad_alloc (the keys unchanged) when the
  // table must grow and cannot.
  bool Add(uint64_t key, size_t position);
  // Every entry before `position` is committed: it is no longer in flight.
  void CommittedBefore(size_t position) { committed_ = position; }
  // Rebuilds the table, when it must, so that `more` keys can be added
  // without rebuilding it. Throws std::bad_alloc (the keys unchanged) when
  // it cannot.
  void Reserve(size_t more);
  // Asks the processor to fetch `key`'s slot from memory, so that a batch
  // of Adds waits for its slots side by side rather than one after another.
  // Changes nothing.
  void Prefetch(uint64_t key) const;
  // The keys of entries still in flight (a count over the whole table).
  size_t Live() const;
  // The slots of the table: four times the most keys in flight at once at
  // most, however many were added.
  size_t Slots() const { return slots_.size(); }

 private:
  struct Slot {
    uint64_t key = 0;
    size_t after = 0;  // the latest entry's position + 1; 0: the slot is free
  };
  size_t Find(uint64_t key) const;  // the key's slot, or the free one where it would go
  // Moves the keys in flight into a table with room for `more` of them.
  void Rebuild(size_t more);

  std::vector<Slot> slots_;  // a power of two in size, never more than half used
  std::vector<Slot> spare_;  // the room the next rebuild of this size fills
  size_t used_ = 0;          // slots not free, gone keys among them
  size_t committed_ = 0;
};

}  // namespace run
