#include "run/worker_rule.h"

#include <gtest/gtest.h>

namespace run {
namespace {

TEST(WorkerRule, ThreadsNearTheProcessorsAndMoreOnlyWhereDrawingsAreSlow) {
  const struct {
    unsigned processors, start, slow;
  } cases[] = {{1, 2, 32},   {2, 3, 32},   {4, 5, 32},   {15, 16, 32}, {16, 17, 32},
               {24, 25, 48}, {32, 33, 64}, {64, 65, 65}, {96, 97, 97}};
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
