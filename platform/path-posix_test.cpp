#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UnquoteSpaces, RemovesAPairOfQuotesOnly) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"\"/plans\"", u"/plans"},
      {u"\"my plans\"", u"my plans"},
      {u"\"\"", u""},
      {u"\"", u""},
      {u"\"/plans", u"\"/plans"},
      {u"/plans\"", u"/plans\""},
      {u" \"/plans\"", u" \"/plans\""},
      {u"\"\"x\"\"", u"\"x\""},
      {u"", u""},
  };
  for (const auto& c : cases) {
    std::u16string path = c.in;
    platform::UnquoteSpaces(path);
    EXPECT_TRUE(path == c.out) << (&c - cases);
  }
}

TEST(AppendPath, ExactlyOneSlashBetween) {
  const struct {
    const char16_t* path;
    const char16_t* more;
    const char16_t* out;
  } cases[] = {
      {u"/plans", u"*.*", u"/plans/*.*"},
      {u"/plans/", u"*.*", u"/plans/*.*"},
      {u"/plans///", u"*.*", u"/plans/*.*"},
      {u"/plans", u"/*.*", u"/plans/*.*"},
      {u"/plans/", u"//a.znf", u"/plans/a.znf"},
      {u"plans", u"sub", u"plans/sub"},
      {u"/", u"*.*", u"/*.*"},
      {u"//", u"*.*", u"/*.*"},
      {u"", u"*.*", u"*.*"},
      {u"a\\", u"b", u"a\\/b"},  // a backslash is an ordinary character here
  };
  for (const auto& c : cases) {
    std::u16string path = c.path;
    platform::AppendPath(path, c.more);
    EXPECT_TRUE(path == c.out) << (&c - cases);
  }
}

}  // namespace

namespace {

// An absolute path begins with '/' as a switch does: such an argument is a
// switch only when it holds no further '/' and names nothing that exists.
TEST(IsSwitchArgument, TheSlashRuleOnPosix) {
  const struct {
    std::u16string arg;
    bool isSwitch;
    // clang-format off
  } cases[] = {
      {u"/", false},            // the root folder
      {u"/tmp", false},         // an existing folder
      {u"/s", true},            // nothing of that name: an (invalid) switch
      {u"/?", true},
      {u"/srv/plans", false},   // a further '/': a path, whether or not it exists
      {u"/srv/plans/*.znf", false},
      {u"-s", true},
      {u"plans/-s", false},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(platform::IsSwitchArgument(c.arg), c.isSwitch) << std::string(c.arg.begin(), c.arg.end());
}

}  // namespace
