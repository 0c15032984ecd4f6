// The folder identity that the link-cycle rule compares, on every platform.
#include <gtest/gtest.h>

#include "platform/find_file.h"

namespace {

// An identity of 0 is unknown: it equals no identity, not even its own.
TEST(DirectoryId, AnIdentityOfZeroMatchesNothing) {
  const platform::DirectoryId zero{5, 0, 0};
  EXPECT_FALSE(zero == zero);
  EXPECT_FALSE((platform::DirectoryId{5, 7, 0} == platform::DirectoryId{5, 7, 1}));
  EXPECT_FALSE((platform::DirectoryId{5, 7, 0} == platform::DirectoryId{6, 7, 0}));
  EXPECT_TRUE((platform::DirectoryId{5, 0, 1} == platform::DirectoryId{5, 0, 1}));
  EXPECT_TRUE((platform::DirectoryId{5, 7, 0, true} == platform::DirectoryId{5, 7, 0, false}));
}

}  // namespace
