#include "run/key_counts.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace run {
namespace {

// Against a map, through growth (by Add, and by Reserve ahead of a batch)
// and removals that leave runs of colliding slots to be closed up.
TEST(KeyCounts, CountsAsAMapDoes) {
  KeyCounts counts;
  std::map<uint64_t, uint32_t> expected;
  std::mt19937_64 random(7);
  for (int step = 0; step < 200000; ++step) {
    const uint64_t key = random() % 3000;  // few keys: many repeats
    if (step % 997 == 0) counts.Reserve(random() % 4000);
    if (random() % 2 == 0 || expected[key] == 0) {
      ASSERT_EQ(counts.Add(key), expected[key]++) << step;
    } else {
      counts.Remove(key);
      --expected[key];
    }
    if (expected[key] == 0) expected.erase(key);
    ASSERT_EQ(counts.size(), expected.size()) << step;
  }
  for (const auto& [key, count] : expected) EXPECT_EQ(counts.Add(key), count);
}

}  // namespace
}  // namespace run
