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

// Whether an entry's examination stands, or it is examined again at its
// commit (its drawing was held, or may be another name's).
enum class Examined : unsigned char { now, atCommit };

// What an entry's registration gave: whether it is registered yet, the
// latest earlier entry with the same key that is kept, if any, and whether
// it or an earlier entry of the group is examined again at its commit (then
// this one is too: what that one finds there is not known before).
struct Registration {
  bool done = false;
  std::optional<LookAlike> earlier;
  bool atCommit = false;
};

// A group of look-alike entries, shared by them. Entries join in list order
// (the run's thread) and are registered in that order too, each with the
// key of the bytes it read, in its turn or before it (a worker; no I/O under
// the lock): an entry whose key is offered before its turn is registered
// by whichever thread registers the one before it. They are committed in
// list order. What an entry registered is kept until it is committed and
// every entry that joined before that commit has registered: an entry that
// joined later was opened after the earlier one's write.
class LookGroup {
 public:
  // The place in the group of the next entry to join. The run's thread.
  size_t Join() { return joined_++; }

  // Whether every entry before `place` is registered (its turn has come).
  bool MayRegister(size_t place) const { return registered_.load(std::memory_order_acquire) >= place; }
  // Whether the entry at `place` is registered.
  bool Registered(size_t place) const { return registered_.load(std::memory_order_acquire) > place; }

  // Offers the key of the bytes that the entry at `place` (`flags`' entry
  // `index`) read (none: nothing read), once, and how it was examined: it
  // is registered now if its turn has come, else once the entry before it
  // is. Its registration, if it was registered now.
  Registration Offer(size_t place, std::optional<uint64_t> key, const std::shared_ptr<PassedFlags>& flags, size_t index,
                     Examined examined = Examined::now);

  // The registration of the entry at `place`, offered before: done once it
  // is registered (then taken, once).
  Registration Take(size_t place);

  // The entry at `place` is committed. The run's thread, in list order.
  void Committed(size_t place);

  // Waits, a short while at most, for the entry at `place` to register.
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
  // An entry offered and not yet taken: its key, itself, and once it is
  // registered, its registration.
  struct Offered {
    std::optional<uint64_t> key;
    LookAlike self;
    Examined examined = Examined::now;
    Registration registration;
  };
  // Registers the offered entries whose turn has come, in list order.
  void RegisterInTurn();
  // Takes the registration of the entry at `place`, if it is registered.
  Registration TakeLocked(size_t place);
  // Drops the kept entries at the front that no later one may need.
  void Drop();

  size_t joined_ = 0;  // the run's thread alone
  std::atomic<size_t> registered_{0};
  bool atCommit_ = false;  // an entry registered was examined again at its commit
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Kept> kept_;                        // in list order
  size_t marked_ = 0;                            // how many of kept_, from the front, are committed
  std::unordered_map<uint64_t, Latest> latest_;  // the latest kept entry of each key
  std::unordered_map<size_t, Offered> offered_;  // by place
};

}  // namespace run
