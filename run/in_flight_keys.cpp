#include "run/in_flight_keys.h"

#include <algorithm>

namespace run {

namespace {

size_t Hash(uint64_t key) {
  key ^= key >> 33;
  key *= 0xFF51AFD7ED558CCDull;
  key ^= key >> 33;
  return static_cast<size_t>(key);
}

}  // namespace

size_t InFlightKeys::Find(uint64_t key) const {
  const size_t mask = slots_.size() - 1;
  size_t i = Hash(key) & mask;
  while (slots_[i].after != 0 && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

size_t InFlightKeys::Live() const {
  return static_cast<size_t>(
      std::count_if(slots_.begin(), slots_.end(), [&](const Slot& slot) { return slot.after > committed_; }));
}

void InFlightKeys::Rebuild(size_t more) {
  // A quarter used at most after the rebuild, so that the next one comes
  // only after as many adds again; never smaller than before, so that the
  // room of the table left is the room of the next rebuild.
  const size_t wanted = 4 * (Live() + more);
  size_t size = std::max<size_t>(64, slots_.size());
  while (size < wanted) size *= 2;
  std::vector<Slot> fresh;
  if (spare_.size() == size) {
    fresh.swap(spare_);
    std::fill(fresh.begin(), fresh.end(), Slot());
  } else {
    fresh.assign(size, Slot());  // throws with nothing changed
    std::vector<Slot>().swap(spare_);
  }
  fresh.swap(slots_);
  used_ = 0;
  // In the order of the old slots: at the same size each key goes back to
  // its old slot or to one before it in its run, so that both tables are
  // read and written in turn rather than at random.
  for (const Slot& slot : fresh) {
    if (slot.after <= committed_) continue;
    slots_[Find(slot.key)] = slot;
    ++used_;
  }
  if (fresh.size() == size) spare_.swap(fresh);
}

void InFlightKeys::Reserve(size_t more) {
  if (2 * (used_ + more) > slots_.size()) Rebuild(more);
}

void InFlightKeys::Prefetch(uint64_t key) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[Hash(key) & (slots_.size() - 1)]);
}

bool InFlightKeys::Add(uint64_t key, size_t position) {
  if (2 * (used_ + 1) > slots_.size()) Rebuild(1);
  Slot& slot = slots_[Find(key)];
  if (slot.after == 0) {
    slot.key = key;
    ++used_;
  }
  const bool inFlight = slot.after > committed_;
  slot.after = std::max(slot.after, position + 1);
  return inFlight;
}

}  // namespace run
