#include "run/worker_rule.h"

#include <gtest/gtest.h>

namespace run {
namespace {

TEST(WorkerRule, ThreadsNearTheProcessorsAndMoreOnlyWhereDrawingsAreSlow) {
  const struct {
    unsigned processors, start, slow;
  } cases[] = {{1, 2, 64},   {2, 3, 64},   {4, 5, 64},   {15, 16, 64}, {16, 17, 64},
               {24, 25, 64}, {32, 33, 64}, {63, 64, 64}, {64, 65, 65}, {96, 97, 97}};
  for (const auto& c : cases) {
    EXPECT_EQ(WorkersToStart(c.processors), c.start) << c.processors;
    EXPECT_EQ(WorkersWhenSlow(c.processors), c.slow) << c.processors;
  }
  using std::chrono::microseconds;
  EXPECT_FALSE(WantsMoreWorkers(microseconds(0)));
  EXPECT_FALSE(WantsMoreWorkers(microseconds(30)));  // a local disk
  EXPECT_FALSE(WantsMoreWorkers(microseconds(399)));
  EXPECT_TRUE(WantsMoreWorkers(microseconds(400)));
  EXPECT_TRUE(WantsMoreWorkers(microseconds(1400)));  // a share: seven calls of 200 us
}

// The window: kWindowTime (100 ms) of work for each thread, within one and
// a half chunks a thread and kWindowEntries entries.
TEST(WorkerRule, TheWindowHoldsATimeOfWorkForEachThread) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  const struct {
    size_t threads, chunkSize;
    std::chrono::nanoseconds perEntry;
    size_t chunks;
  } cases[] = {
      {16, 8, microseconds(0), 24},       // the time not known yet: one and a half a thread
      {3, 8, microseconds(0), 4},         //
      {16, 256, microseconds(20), 64},    // a local disk: 5 ms a chunk, held to 16,384 entries
      {3, 256, microseconds(20), 57},     // two processors: 19 chunks each
      {3, 256, microseconds(100), 9},     // a busy machine: 25.6 ms a chunk
      {33, 13, microseconds(1500), 165},  // a share: 19.5 ms a chunk, 5 a thread
      {65, 1, milliseconds(35), 130},     // a share at 5 ms a call: 2 a thread
      {65, 1, milliseconds(300), 97},     // a chunk longer than the window: one and a half
      {1, 1, microseconds(1), 16384},     // the entries' bound
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChunksInFlight(c.threads, c.chunkSize, c.perEntry), c.chunks) << c.threads << " " << c.chunkSize;
}

// Once every entry is known, a chunk takes no more than an even share of
// those left for each thread.
TEST(WorkerRule, TheLastChunksShareWhatIsLeft) {
  const struct {
    size_t size, left, threads, chunk;
  } cases[] = {
      {1000, 100000, 16, 1000},  // far from the end: full chunks
      {1000, 16000, 16, 1000},   // one full chunk a thread left
      {1000, 8000, 16, 500},     // half of one
      {1000, 17, 16, 2},         // rounded up: no thread left with more than two
      {1000, 3, 16, 1},          // fewer than the threads
      {1000, 0, 16, 1},          // nothing left: at least one, as for any chunk
      {8, 5000, 3, 8},           // a small chunk stays small
      {0, 10, 0, 1},             // degenerate figures give a chunk of one
  };
  for (const auto& c : cases)
    EXPECT_EQ(TailChunk(c.size, c.left, c.threads), c.chunk) << c.size << " " << c.left << " " << c.threads;
}

TEST(WorkerRule, ThisProcessStartsWithItsProcessorsAndGrowsNoFurtherThanTheSlowRule) {
  EXPECT_GE(DefaultWorkersToStart(), 1u);
  EXPECT_LE(DefaultWorkersToStart(), DefaultWorkersWhenSlow());
}

}  // namespace
}  // namespace run
