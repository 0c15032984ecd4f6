// Why a search spec delivered nothing, on every platform: a folder that
// cannot be read is a failure with the system's reason; one in which nothing
// matches is none.
#include <gtest/gtest.h>

#include <string>

#include "platform/find_file.h"
#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace {

using platform::FileFinder;
using testsupport::TempDir;
using testsupport::WriteBytes;

TEST(FileFinder, TellsAFolderThatCannotBeReadFromOneWithoutAMatch) {
  TempDir dir;
  WriteBytes(dir.Join("plans/a.znf"), "x");
  const std::string root = dir.path().string() + "/";
  const struct {
    std::string spec;
    bool found;
    bool failed;
  } cases[] = {
      {root + "plans/*.*", true, false},
      {root + "plans/*.none", false, false},
      {root + "plans/", false, false},  // an empty last component matches nothing
      {root + "missing/*.*", false, true},
      {root + "plans/a.znf/*.*", false, true},  // a file where a folder should be
      {root + std::string(300, 'd') + "/*.*", false, true},
  };
  for (const auto& c : cases) {
    FileFinder finder;
    EXPECT_EQ(finder.FindFirst(platform::Utf8ToUtf16Lossless(c.spec)), c.found) << c.spec;
    std::u16string reason = u"untouched";
    EXPECT_EQ(finder.GetSearchError(reason), c.failed) << c.spec;
    if (c.failed) {
      EXPECT_NE(reason, u"untouched") << c.spec;
      EXPECT_FALSE(reason.empty()) << c.spec;
    } else {
      EXPECT_EQ(reason, u"untouched") << c.spec;
    }
  }
}

TEST(FileFinder, ASuccessfulSearchClearsTheLastFailure) {
  TempDir dir;
  WriteBytes(dir.Join("plans/a.znf"), "x");
  FileFinder finder;
  std::u16string reason;
  EXPECT_FALSE(finder.GetSearchError(reason));
  EXPECT_FALSE(finder.FindFirst(platform::Utf8ToUtf16Lossless(dir.Join("missing/*.*"))));
  EXPECT_TRUE(finder.GetSearchError(reason));
  EXPECT_TRUE(finder.FindFirst(platform::Utf8ToUtf16Lossless(dir.Join("plans/*.*"))));
  EXPECT_FALSE(finder.GetSearchError(reason));
}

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
