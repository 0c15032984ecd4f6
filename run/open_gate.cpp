#include "run/open_gate.h"

#include <algorithm>
#include <chrono>

namespace run {

bool OpenGate::TryEnter(uint64_t& leavesBefore) {
  uint64_t state = state_.load(std::memory_order_relaxed);
  while (true) {
    const size_t allowed = allowed_.load(std::memory_order_relaxed);
    // Held handles take room only once the run has run short, and never
    // all of it: those held are given back only as the attempts go on.
    const size_t room =
        allowed == SIZE_MAX ? allowed : allowed - std::min(held_.load(std::memory_order_seq_cst), allowed - 1);
    if (InProgress(state) >= room) break;
    if (state_.compare_exchange_weak(state, state + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
      leavesBefore = Leaves(state);
      return true;
    }
  }
  return false;
}

bool OpenGate::Enter(uint64_t& leavesBefore) {
  if (Stopped()) return false;
  if (TryEnter(leavesBefore)) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (Stopped()) return false;
    // Counted as waiting before the count in progress is looked at again:
    // an attempt that ends after that look sees the waiter and wakes it.
    waiting_.fetch_add(1, std::memory_order_seq_cst);
    if (TryEnter(leavesBefore)) {
      waiting_.fetch_sub(1, std::memory_order_relaxed);
      return true;
    }
    if (poll_) {
      cv_.wait_for(lock, std::chrono::milliseconds(100));
    } else {
      cv_.wait(lock);
    }
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
}

void OpenGate::Ended() {
  state_.fetch_add(kOneLeave - 1, std::memory_order_seq_cst);
  // One attempt ended: room for one more, so one waiter is woken (each end
  // wakes its own).
  WakeOne();
}

void OpenGate::WakeOne() {
  // The lock makes sure a waiter that saw no room is waiting by now.
  if (waiting_.load(std::memory_order_seq_cst) > 0) {
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_one();
  }
}

bool OpenGate::TryHold() {
  size_t held = held_.load(std::memory_order_relaxed);
  while (true) {
    const size_t allowed = allowed_.load(std::memory_order_relaxed);
    if (held >= holdable_ || (allowed != SIZE_MAX && held >= allowed / 2)) return false;
    if (held_.compare_exchange_weak(held, held + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) return true;
  }
}

void OpenGate::Release() {
  held_.fetch_sub(1, std::memory_order_seq_cst);
  // Room for an attempt where the held ones took it.
  WakeOne();
}

bool OpenGate::Leave(uint64_t leavesBefore, bool outOfHandles) {
  if (!outOfHandles) {
    Ended();
    return false;
  }
  bool again = false;
  bool wake = false;
  {
    // Under the lock, so that two failures at once each see the other in
    // progress, or ended.
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t state = state_.fetch_add(kOneLeave - 1, std::memory_order_seq_cst);
    const size_t others = InProgress(state) - 1 + held_.load(std::memory_order_seq_cst);
    if (others > 0) {
      // Others hold handles now (in progress, or held): the system gives
      // the run fewer than those.
      allowed_.store(std::min(allowed_.load(std::memory_order_relaxed), others), std::memory_order_relaxed);
      again = true;
    } else if (Leaves(state) != leavesBefore) {
      // Others ended during the attempt and may have held the handles when
      // it failed; those that failed themselves while this one was in
      // progress have lowered the number already.
      again = true;
    }
    wake = waiting_.load(std::memory_order_seq_cst) > 0;
  }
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
