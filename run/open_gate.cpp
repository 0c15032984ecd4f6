#include "run/open_gate.h"

#include <algorithm>
#include <chrono>

namespace run {

bool OpenGate::Enter(uint64_t& leavesBefore) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto mayBegin = [&] { return Stopped() || inProgress_ < allowed_.load(std::memory_order_relaxed); };
  while (!mayBegin()) {
    ++waiting_;
    if (poll_) {
      cv_.wait_for(lock, std::chrono::milliseconds(100));
    } else {
      cv_.wait(lock);
    }
    --waiting_;
  }
  if (Stopped()) return false;
  ++inProgress_;
  leavesBefore = leaves_;
  return true;
}

bool OpenGate::Leave(uint64_t leavesBefore, bool outOfHandles) {
  bool again = false;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (outOfHandles) {
      if (inProgress_ > 1) {
        // Others hold handles now: the system gives the run fewer than
        // were in progress.
        allowed_.store(std::min(allowed_.load(std::memory_order_relaxed), inProgress_ - 1), std::memory_order_relaxed);
        again = true;
      } else if (leaves_ != leavesBefore) {
        // Others ended during the attempt and may have held the handles
        // when it failed; those that failed themselves while this one was
        // in progress have lowered the number already.
        again = true;
      }
    }
    --inProgress_;
    ++leaves_;
    wake = waiting_ > 0;
  }
  // One attempt ended: room for one more, so one waiter is woken (each
  // end wakes its own).
  if (wake) cv_.notify_one();
  return again;
}

void OpenGate::Wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  cv_.notify_all();
}

void OpenGate::PollForStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    poll_ = true;
  }
  cv_.notify_all();
}

}  // namespace run
