#include "run/worker_rule.h"

#include <gtest/gtest.h>

namespace run {
namespace {

TEST(WorkerRule, ThreadsNearTheProcessorsAndMoreOnlyWhereDrawingsAreSlow) {
  const struct {
    unsigned processors, start, slow;
  } cases[] = {{1, 2, 32},   {2, 2, 32},   {4, 4, 32},   {15, 15, 32}, {16, 16, 32},
               {24, 24, 48}, {32, 32, 64}, {64, 64, 64}, {96, 96, 96}};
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

TEST(WorkerRule, ThisProcessStartsWithItsProcessorsAndGrowsNoFurtherThanTheSlowRule) {
  EXPECT_GE(DefaultWorkersToStart(), 1u);
  EXPECT_LE(DefaultWorkersToStart(), DefaultWorkersWhenSlow());
}

}  // namespace
}  // namespace run
