// Which entry keeps the record of a drawing that several entries in flight
// opened, in every order the threads can take.
#include "run/identity_claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace run {
namespace {

constexpr int32_t kTarget = 32;
const platform::FileIdentity kDrawing{7, 42};

// One entry's open: its place in the file list and the byte it found.
struct Open {
  size_t position;
  unsigned char found;
};

struct ClaimsCase {
  const char* name;
  std::vector<Open> opens;         // in the order the threads made them
  std::vector<int> taken;          // what Found returned to each
  std::vector<size_t> keepRecord;  // the positions whose records stand, in list order
};

const ClaimsCase kCases[] = {
    // The first in list order rewrites it; the later one finds the new byte.
    {"in list order", {{1, 30}, {5, kTarget}}, {-1, -1}, {1}},
    // The later one rewrites it first; the earlier one finds the new byte,
    // takes the record over from the byte the later one found, and the
    // later one's record goes.
    {"a later name first", {{5, 30}, {1, kTarget}}, {-1, 30}, {1}},
    // Three names: the last rewrote it, the middle one and then the first
    // take it over; only the first keeps a record.
    {"three names, last first", {{9, 31}, {5, kTarget}, {1, kTarget}}, {-1, 31, 31}, {1}},
    // An earlier one rewrote it: a later one that finds the new byte makes
    // no record and takes nothing over.
    {"an earlier writer", {{1, 30}, {9, kTarget}, {5, kTarget}}, {-1, -1, -1}, {1}},
    // Already at the selection before the run: nobody writes, nobody records.
    {"nothing to write", {{5, kTarget}, {1, kTarget}}, {-1, -1}, {}},
};

TEST(IdentityClaims, TheFirstNameInListOrderKeepsTheRecord) {
  for (const ClaimsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    IdentityClaims claims;
    std::vector<std::pair<size_t, bool>> changed;  // position, made a record
    for (size_t i = 0; i < c.opens.size(); ++i) {
      const Open& open = c.opens[i];
      const int taken = claims.Found(kDrawing, open.position, open.found, kTarget);
      EXPECT_EQ(taken, c.taken[i]) << "open " << i;
      changed.emplace_back(open.position, open.found != kTarget || taken >= 0);
    }
    // The commits come in list order.
    std::sort(changed.begin(), changed.end());
    std::vector<size_t> kept;
    for (const auto& [position, record] : changed)
      if (claims.Commit(kDrawing, position, record) && record) kept.push_back(position);
    EXPECT_EQ(kept, c.keepRecord);
    EXPECT_EQ(claims.size(), 0u);
  }
}

// A write that did not hold (the entry made no record) leaves the drawing to
// the next name, which then keeps its own.
TEST(IdentityClaims, AWriteThatDidNotHoldLeavesTheRecordToTheNextName) {
  IdentityClaims claims;
  EXPECT_EQ(claims.Found(kDrawing, 1, 30, kTarget), -1);
  EXPECT_EQ(claims.Found(kDrawing, 5, 30, kTarget), -1);
  EXPECT_TRUE(claims.Commit(kDrawing, 1, false));
  EXPECT_TRUE(claims.Commit(kDrawing, 5, true));
  // Another drawing's claims are apart.
  EXPECT_EQ(claims.Found(kDrawing, 9, 30, kTarget), -1);
  EXPECT_EQ(claims.Found(platform::FileIdentity{7, 43}, 3, kTarget, kTarget), -1);
  EXPECT_TRUE(claims.Commit(platform::FileIdentity{7, 43}, 3, false));
  EXPECT_TRUE(claims.Commit(kDrawing, 9, true));
}

}  // namespace
}  // namespace run
