#include <sys/resource.h>

#include <algorithm>

#include "platform/thread_limits.h"

namespace platform {

unsigned AffordableThreads(unsigned wanted) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::max(1u, wanted);
  // A thread's stack (8 MiB by default) and its heap's reservation (64 MiB
  // with the C library's per-thread heaps), with as much again left over.
  constexpr rlim_t kPerThread = rlim_t{144} << 20;
  const rlim_t affordable = limit.rlim_cur / kPerThread;
  return static_cast<unsigned>(std::clamp<rlim_t>(affordable, 1, std::max(1u, wanted)));
}

}  // namespace platform
