// Whether a run was asked to stop, as every part of the run asks it.
#pragma once

#include <atomic>

namespace run {

// A flag that another thread (an interrupt, a test) may raise, or none,
// which is never raised. Copied freely; the flag outlives every copy.
class StopFlag {
 public:
  StopFlag() = default;
  StopFlag(const std::atomic<bool>* flag) : flag_(flag) {}  // NOLINT: a flag's address is a stop flag
  // The flag was raised.
  bool Raised() const { return flag_ && flag_->load(std::memory_order_relaxed); }
  // A flag was given (one that may be raised).
  explicit operator bool() const { return flag_ != nullptr; }

 private:
  const std::atomic<bool>* flag_ = nullptr;
};

}  // namespace run
