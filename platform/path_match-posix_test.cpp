// Cases where our own matcher and the Windows shell's PathMatchSpecW part
// ways (see path_match-win32_test.cpp for the Windows side).
#include "platform/path_match.h"

#include <gtest/gtest.h>

namespace {

TEST(MatchSpecPosix, QuestionMarkTakesASurrogatePairAndEmptyMatchesEmpty) {
  const struct {
    const char16_t* name;
    const char16_t* pattern;
    bool matches;
  } cases[] = {
      // '?' takes a whole character, a surrogate pair included.
      {u"\U0001F600.znf", u"?.znf", true},
      {u"\U0001F600.znf", u"??.znf", false},
      {u"", u"", true},
      // A '*' takes whole characters too: a tail never begins inside a pair.
      {u"a\xD83D\xDE00", u"*\xDE00", false},
      {u"a\xDE00", u"*\xDE00", true},
      {u"a\xD83D\xDE00", u"*\xD83D\xDE00", true},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MatchSpec(c.name, c.pattern), c.matches) << (&c - cases);
}

}  // namespace
