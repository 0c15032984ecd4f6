#include "run/in_flight_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace run {
namespace {

// Against a map of each key's latest position, through growth (by Add, and
// by Reserve ahead of a batch), rebuilds that leave committed keys behind,
// a key added twice at one position (an entry's key and look key) and a
// window of entries in flight that widens and narrows.
TEST(InFlightKeys, TellsWhatAMapOfLatestPositionsTells) {
  InFlightKeys keys;
  std::map<uint64_t, size_t> latest;
  size_t committed = 0;
  size_t position = 0;
  std::mt19937_64 random(7);
  for (int step = 0; step < 300000; ++step) {
    // Windows of up to 64 entries for a while, then of up to 5,000.
    const size_t window = (step / 50000) % 2 == 0 ? 64 : 5000;
    if (step % 997 == 0) keys.Reserve(random() % 4000);
    if (position - committed >= window || random() % 3 == 0) {
      committed += random() % (position - committed + 1);
      keys.CommittedBefore(committed);
    }
    const uint64_t key = random() % 3000;  // few keys: many repeats
    const auto it = latest.find(key);
    const bool expected = it != latest.end() && it->second >= committed;
    ASSERT_EQ(keys.Add(key, position), expected) << step;
    latest[key] = position;
    if (random() % 8 == 0) {
      const uint64_t look = random() % 3000;
      const auto same = latest.find(look);
      ASSERT_EQ(keys.Add(look, position), same != latest.end() && same->second >= committed) << step;
      latest[look] = position;
    }
    ++position;
    if (step % 1009 == 0) {
      size_t live = 0;
      for (const auto& [k, at] : latest) live += at >= committed;
      ASSERT_EQ(keys.Live(), live) << step;
    }
  }
}

// A long run of distinct keys through a narrow window: the committed ones
// leave the table, which stays the size that the window needs.
TEST(InFlightKeys, StaysTheSizeOfTheWindow) {
  InFlightKeys keys;
  constexpr size_t kWindow = 1000;
  for (size_t position = 0; position < 1000000; ++position) {
    if (position >= kWindow) keys.CommittedBefore(position - kWindow + 1);
    ASSERT_FALSE(keys.Add(position * 0x9E3779B97F4A7C15ull, position));
  }
  EXPECT_EQ(keys.Live(), kWindow);
  EXPECT_LE(keys.Slots(), 8 * kWindow);
}

}  // namespace
}  // namespace run
