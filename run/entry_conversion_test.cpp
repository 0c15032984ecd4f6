#include "run/entry_conversion.h"

#include <gtest/gtest.h>

namespace run {
namespace {

// Few entries a chunk while little is listed or the time of one is not yet
// known; as many as take about 20 ms on one thread; never more than asked.
TEST(ChunkSize, FollowsTheListAndTheTimeOfOneEntry) {
  using std::chrono::microseconds;
  using std::chrono::nanoseconds;
  const struct {
    size_t listed, threads;
    nanoseconds perEntry;
    size_t maxChunk, size;
  } cases[] = {
      {0, 8, nanoseconds(0), 256, 1},             // nothing listed yet
      {100000, 8, nanoseconds(0), 256, 8},        // not yet measured
      {100000, 8, microseconds(20), 256, 256},    // a local disk: 1000 would take 20 ms
      {100000, 8, microseconds(100), 256, 200},   //
      {100000, 8, microseconds(1400), 256, 14},   // a share, 200 us a call
      {100000, 64, microseconds(35000), 256, 1},  // a slow share, 5 ms a call
      {320, 15, microseconds(20), 256, 5},        // a short list spread over the threads
      {100000, 8, microseconds(20), 1, 1},        // tests ask for tiny chunks
      {100000, 8, microseconds(20), 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChunkSize(c.listed, c.threads, c.perEntry, c.maxChunk), c.size)
        << c.listed << " " << c.threads << " " << c.perEntry.count();
  }
}

}  // namespace
}  // namespace run
