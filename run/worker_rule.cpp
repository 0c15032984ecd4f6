#include "run/worker_rule.h"

#include <algorithm>

#include "platform/thread_limits.h"

namespace run {

unsigned WorkersToStart(unsigned processors) { return std::max(1u, processors) + 1; }

unsigned WorkersWhenSlow(unsigned processors) {
  return std::max(WorkersToStart(processors), std::clamp(2 * processors, 32u, 64u));
}

unsigned DefaultWorkersToStart() {
  return platform::AffordableThreads(WorkersToStart(platform::AvailableProcessors()));
}

unsigned DefaultWorkersWhenSlow() {
  return platform::AffordableThreads(WorkersWhenSlow(platform::AvailableProcessors()));
}

}  // namespace run
