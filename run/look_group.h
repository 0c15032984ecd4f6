// The entries in flight that look alike (the same size and last write where
// no identity is told), told apart by their first bytes once each is read.
// Two names of one file agree in every byte but the code page, which is
// all a run writes: an entry waits only for earlier ones whose bytes, that
// byte left out, equal its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace run {

struct PassedFlags;

// The bytes an entry of a look group reads in its one read (all of a
// smaller file), and the key of what that read gave.
inline constexpr uint32_t kLookBytes = 4096;
uint32_t LookBytesOf(uint64_t size);
uint64_t BytesKey(std::string_view head);

// An earlier entry of a group: the flags of its chunk and its index there.
struct LookAlike {
  std::shared_ptr<PassedFlags> flags;
  size_t index = 0;
};

// A group of look-alike entries, shared by them. Entries join in list order
// (the run's thread), register their bytes in that order too (each once
// every earlier one has: a worker, no I/O under the lock) and are committed
// in it. What an entry registered is kept until it is committed and every
// entry that joined before that commit has registered: an entry that joined
// later was opened after the earlier one's write.
class LookGroup {
 public:
  // The place in the group of the next entry to join. The run's thread.
  size_t Join() { return joined_++; }

  // Whether the entry at `place` may register: every earlier one has.
  bool MayRegister(size_t place) const { return registered_.load(std::memory_order_acquire) >= place; }

  // Registers the entry at `place` (once MayRegister), of `flags`' entry
  // `index`, with the key of its bytes (none: nothing read). Returns the
  // latest earlier entry with the same key that is kept, if any.
  std::optional<LookAlike> Register(size_t place, std::optional<uint64_t> key,
                                    const std::shared_ptr<PassedFlags>& flags, size_t index);

  // The entry at `place` is committed. The run's thread, in list order.
  void Committed(size_t place);

  // Waits, a short while at most, for the entry before `place` to register.
  void WaitAWhile(size_t place);

  // How many registered entries are kept (for tests).
  size_t KeptCount();

 private:
  struct Kept {
    size_t place = 0;
    uint64_t key = 0;
    size_t until = SIZE_MAX;  // once committed: dropped when this many have registered
  };
  struct Latest {
    size_t place = 0;
    LookAlike entry;
  };
  // Drops the kept entries at the front that no later one may need.
  void Drop();

  size_t joined_ = 0;  // the run's thread alone
  std::atomic<size_t> registered_{0};
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Kept> kept_;                        // in list order
  size_t marked_ = 0;                            // how many of kept_, from the front, are committed
  std::unordered_map<uint64_t, Latest> latest_;  // the latest kept entry of each key
};

}  // namespace run
