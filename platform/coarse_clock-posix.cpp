#include "platform/coarse_clock.h"

#include <time.h>

namespace platform {

std::chrono::steady_clock::time_point CoarseSteadyNow() {
#if defined(__linux__) && defined(CLOCK_MONOTONIC_COARSE)
  // The standard library's steady clock is CLOCK_MONOTONIC here, of which
  // the coarse clock is the reading at the last tick.
  timespec now;
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0)
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
#endif
  return std::chrono::steady_clock::now();
}

}  // namespace platform
