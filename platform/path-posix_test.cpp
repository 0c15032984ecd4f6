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
