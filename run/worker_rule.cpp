/*
 * Turns a processor count and a measured time per entry into thread counts and chunk sizes by
 * whole-number arithmetic; only the two defaults at the end ask the platform.
 */
#include "run/worker_rule.h"

#include <algorithm>

#include "platform/thread_limits.h"

namespace run {

unsigned WorkersToStart(unsigned processors) { return std::max(1u, processors) + 1; }

unsigned WorkersWhenSlow(unsigned processors) { return std::max(WorkersToStart(processors), 64u); }

size_t ChunksInFlight(size_t threads, size_t chunkSize, std::chrono::nanoseconds perEntry) {
  const size_t least = std::max<size_t>(1, threads * 3 / 2);
  chunkSize = std::max<size_t>(1, chunkSize);
  if (perEntry.count() <= 0) return least;
  const auto chunkTime = perEntry * static_cast<int64_t>(chunkSize);
  // Whole chunks per thread: 3 threads on chunks of 256 entries at 20 us get 100 / 5.12 = 19 each,
  // so 57, under the bound of 16384 / 256 = 64.
  const size_t byTime = threads * static_cast<size_t>(kWindowTime / chunkTime);
  return std::max(least, std::min(byTime, kWindowEntries / chunkSize));
}

size_t TailChunk(size_t size, size_t left, size_t threads) {
  // Rounds up: 17 left for 16 threads gives 32 / 16 = 2.
  const size_t share = (left + std::max<size_t>(threads, 1) - 1) / std::max<size_t>(threads, 1);
  return std::clamp<size_t>(share, 1, std::max<size_t>(size, 1));
}

unsigned DefaultWorkersToStart() {
  return platform::AffordableThreads(WorkersToStart(platform::AvailableProcessors()));
}

unsigned DefaultWorkersWhenSlow() {
  return platform::AffordableThreads(WorkersWhenSlow(platform::AvailableProcessors()));
}

}  // namespace run
