#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "platform/thread_limits.h"

namespace platform {

unsigned AvailableProcessors() {
#if defined(CPU_COUNT)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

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
