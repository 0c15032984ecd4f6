// The coarse reading of the steady clock: the same clock, a few
// milliseconds behind at most.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/coarse_clock.h"

namespace platform {
namespace {

TEST(CoarseSteadyNow, ReadsTheSteadyClockAFewMillisecondsBehindAtMost) {
  using std::chrono::milliseconds;
  for (int i = 0; i < 100; ++i) {
    const auto before = std::chrono::steady_clock::now();
    const auto coarse = CoarseSteadyNow();
    const auto after = std::chrono::steady_clock::now();
    // Behind by the time since the system's last tick (a few ms), never
    // ahead of a precise reading taken after it.
    EXPECT_LE(coarse, after);
    EXPECT_GE(coarse, before - milliseconds(50));
  }
}

}  // namespace
}  // namespace platform
