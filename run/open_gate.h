// The opens of a run that hold a handle of the system (a drawing, a folder
// being listed), counted while they are in progress, so that a run that
// runs out of handles (file descriptors on POSIX) waits for its own to be
// closed and tries again, with fewer at once from then on, instead of
// failing drawings and folders that could be opened.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/find_file.h"
#include "run/stop_flag.h"

namespace run {

class OpenGate {
 public:
  // Once `stop` (when given) is raised, no attempt begins. At most
  // `holdable` handles are held at once (TryHold).
  explicit OpenGate(StopFlag stop = {}, size_t holdable = 0) : stop_(stop), holdable_(holdable) {}

  // Runs `attempt` (an open and whatever is done with what it opened, up to
  // its close) counted among the opens in progress, after waiting until
  // fewer are in progress than are allowed. `attempt` returns true when its
  // open failed because the system had no handle left for the process.
  // When other opens of the run were in progress during the attempt, that
  // is the run's own shortage: fewer are allowed from then on (fewer than
  // were in progress when it failed), and `attempt` runs again once fewer
  // are in progress. When none was, the failure is the attempt's own and
  // stands. Returns false when the stop came before an attempt could begin
  // (the first or a further one): what the last attempt left is then not to
  // be used. Any thread; `attempt` may throw, which ends the pass. While
  // fewer are in progress than are allowed, an attempt begins and ends
  // without a lock (one atomic step each); the lock is taken only to wait,
  // to wake a waiter, and when an open found no handle.
  template <typename Attempt>
  bool Pass(Attempt&& attempt) {
    while (true) {
      uint64_t leavesBefore = 0;
      if (!Enter(leavesBefore)) return false;
      bool outOfHandles = false;
      try {
        outOfHandles = attempt();
      } catch (...) {
        Leave(leavesBefore, false);
        throw;
      }
      if (!Leave(leavesBefore, outOfHandles)) return true;
    }
  }

  // Counts a handle that the run keeps open beyond an attempt (a folder
  // held for its entries), when it may: fewer are held than `holdable`,
  // and, once the run has run short, fewer than half of those allowed.
  // False: the handle is not to be kept. Held handles count among those in
  // use when the run runs short, and while it has, in what an attempt
  // waits for, though never so that none may begin. Any thread; no lock.
  bool TryHold();
  // Ends a hold that TryHold counted (its handle is closed). Any thread.
  void Release();
  // The handles held now. Any thread.
  size_t Held() const { return held_.load(std::memory_order_relaxed); }

  // Wakes the threads that wait to begin an attempt, to look at the stop.
  // Any thread.
  void Wake();

  // From now on, waiting threads also look at the stop every 100 ms by
  // themselves (for a stop that no one wakes them for).
  void PollForStop();

  // The most opens allowed at once: unlimited (SIZE_MAX) until the system
  // first ran out of handles for the run. Any thread.
  size_t Allowed() const { return allowed_.load(std::memory_order_relaxed); }

 private:
  // The attempts in progress and those ended, ever, in one word, so that
  // one atomic step begins or ends an attempt and tells what it must know.
  static constexpr int kLeaveShift = 24;
  static constexpr uint64_t kOneLeave = uint64_t{1} << kLeaveShift;
  static size_t InProgress(uint64_t state) { return static_cast<size_t>(state & (kOneLeave - 1)); }
  static uint64_t Leaves(uint64_t state) { return state >> kLeaveShift; }

  bool Stopped() const { return stop_.Raised(); }
  // Wakes one waiter, when one waits.
  void WakeOne();
  // Counts an attempt when fewer are in progress than are allowed; false
  // when as many are. `leavesBefore` gets the number of attempts ended.
  bool TryEnter(uint64_t& leavesBefore);
  // Waits until an attempt may begin and counts it; false on a stop.
  bool Enter(uint64_t& leavesBefore);
  // Ends the attempt that began when `leavesBefore` had ended; whether it
  // is to run again.
  bool Leave(uint64_t leavesBefore, bool outOfHandles);
  // Ends an attempt in the count, and wakes a waiter when one waits.
  void Ended();

  const StopFlag stop_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<uint64_t> state_{0};         // InProgress and Leaves
  std::atomic<size_t> allowed_{SIZE_MAX};  // lowered under the lock
  std::atomic<size_t> waiting_{0};         // threads waiting in Enter; changed under the lock
  const size_t holdable_;
  std::atomic<size_t> held_{0};
  bool poll_ = false;
};

// A folder's handle that the run keeps open for its entries and
// subfolders (counted by `gate` from TryHold on): closed, and its hold
// ended, when the last of them lets it go. The gate outlives it.
class HeldFolder {
 public:
  HeldFolder(intptr_t handle, OpenGate& gate) : handle_(handle), gate_(gate) {}
  ~HeldFolder() {
    platform::CloseFolder(handle_);
    gate_.Release();
  }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  intptr_t Handle() const { return handle_; }

 private:
  const intptr_t handle_;
  OpenGate& gate_;
};

}  // namespace run
