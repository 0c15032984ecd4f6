// PathMatchSpecW, which the Windows program matches with, reads a pattern
// unit by unit: a character outside the Basic Multilingual Plane (a
// surrogate pair) takes two '?', where our POSIX matcher takes one. And an
// empty pattern matches nothing, not even an empty name (the folder search
// never hands it an empty pattern).
#include "platform/path_match.h"

#include <gtest/gtest.h>

namespace {

TEST(MatchSpecWin32, QuestionMarkTakesOneUnit) {
  const struct {
    const char16_t* name;
    const char16_t* pattern;
    bool matches;
  } cases[] = {
      {u"\U0001F600.znf", u"?.znf", false},
      {u"\U0001F600.znf", u"??.znf", true},
      {u"\U0001F600.znf", u"*.znf", true},
      {u"", u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MatchSpec(c.name, c.pattern), c.matches) << (&c - cases);
}

}  // namespace
