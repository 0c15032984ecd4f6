/*
 * Look-alike entries hand in a hash of their first bytes through Offer, in whatever order their
 * reads finish, and RegisterInTurn takes them strictly by place, linking each to the latest kept
 * entry with the same key. The caller gets that result from Offer, or from Take once the places
 * before it are registered. Committed and Drop then forget entries that no later one can need.
 */
#include "run/look_group.h"

#include <algorithm>
#include <functional>

#include "convert/code_pages.h"

namespace run {

uint32_t LookBytesOf(uint64_t size) {
  return static_cast<uint32_t>(std::clamp<uint64_t>(size, convert::CODEPAGE_BYTE_OFFSET + 1u, kLookBytes));
}

uint64_t BytesKey(std::string_view head) {
  // The code-page byte is the one a run changes: two names of one file
  // agree in every other byte, before and after a write by either.
  const std::hash<std::string_view> hash;
  const size_t at = static_cast<size_t>(convert::CODEPAGE_BYTE_OFFSET);
  if (head.size() <= at) return hash(head);
  const uint64_t before = hash(head.substr(0, at));
  // The multiplication keeps equal hashes of the two parts from cancelling out in the XOR.
  return (before * 0x9E3779B97F4A7C15ull) ^ hash(head.substr(at + 1)) ^ head.size();
}

Registration LookGroup::Offer(size_t place, std::optional<uint64_t> key, const std::shared_ptr<PassedFlags>& flags,
                              size_t index, Examined examined) {
  Registration registration;
  {
    std::lock_guard<std::mutex> lock(lock_);
    offered_[place] = {key, {flags, index}, examined, {}};
    const size_t before = registered_.load(std::memory_order_relaxed);
    RegisterInTurn();
    registration = TakeLocked(place);
    // Place 5 offered while 3 are registered only waits in offered_: no one to wake, nothing new
    // to drop.
    if (registered_.load(std::memory_order_relaxed) == before) return registration;
    Drop();
  }
  wake_.notify_all();
  return registration;
}

Registration LookGroup::Take(size_t place) {
  std::lock_guard<std::mutex> lock(lock_);
  return TakeLocked(place);
}

void LookGroup::RegisterInTurn() {
  for (;;) {
    const size_t place = registered_.load(std::memory_order_relaxed);
    const auto it = offered_.find(place);
    if (it == offered_.end()) return;
    Offered& entry = it->second;
    atCommit_ = atCommit_ || entry.examined == Examined::atCommit;
    entry.registration.atCommit = atCommit_;
    if (entry.key) {
      const auto latest = latest_.find(*entry.key);
      // Looked up before latest_ is overwritten below, or the entry would find itself.
      if (latest != latest_.end()) entry.registration.earlier = latest->second.entry;
      kept_.push_back({place, *entry.key});
      latest_[*entry.key] = {place, entry.self};
    }
    entry.registration.done = true;
    registered_.store(place + 1, std::memory_order_release);
  }
}

Registration LookGroup::TakeLocked(size_t place) {
  const auto it = offered_.find(place);
  if (it == offered_.end() || !it->second.registration.done) return {};
  Registration registration;
  registration.done = true;
  registration.earlier.swap(it->second.registration.earlier);
  registration.atCommit = it->second.registration.atCommit;
  offered_.erase(it);
  return registration;
}

// If 5 have joined when place 2 commits, its entry stays until places 0 to 4 have registered.
void LookGroup::Committed(size_t place) {
  std::lock_guard<std::mutex> lock(lock_);
  while (marked_ < kept_.size() && kept_[marked_].place <= place) kept_[marked_++].until = joined_;
  Drop();
}

void LookGroup::Drop() {
  const size_t registered = registered_.load(std::memory_order_relaxed);
  // joined_ only grows, so `until` never falls along the deque and the first entry still needed
  // ends the loop.
  while (marked_ > 0 && kept_.front().until <= registered) {
    const auto latest = latest_.find(kept_.front().key);
    // A later entry with the same key may have taken over the slot, which must then stay.
    if (latest != latest_.end() && latest->second.place == kept_.front().place) latest_.erase(latest);
    kept_.pop_front();
    --marked_;
  }
}

void LookGroup::WaitAWhile(size_t place) {
  std::unique_lock<std::mutex> lock(lock_);
  // May return with the entry still unregistered, so the caller has to check again.
  if (!Registered(place)) wake_.wait_for(lock, std::chrono::milliseconds(1));
}

size_t LookGroup::KeptCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return kept_.size();
}

}  // namespace run
