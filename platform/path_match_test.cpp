#include "platform/path_match.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
  const char16_t* name;
  const char16_t* pattern;
  bool matches;
};

TEST(MatchSpec, Table) {
  // clang-format off
  const MatchCase cases[] = {
      {u"plan.znf", u"*.znf", true},
      {u"PLAN.ZNF", u"*.znf", true},
      {u"plan.znf", u"*.ZNF", true},
      {u"plan.znf.bak", u"*.znf", false},
      {u"plan.zn", u"*.znf", false},
      {u".znf", u"*.znf", true},
      {u"znf", u"*.znf", false},
      {u"plan.znf", u"p*n.znf", true},
      {u"pn.znf", u"p*n.znf", true},
      {u"plan.znf", u"*a*", true},
      {u"aaab", u"*a*b", true},
      {u"abab.znf", u"*ab.znf", true},
      {u"a1.znf", u"a?.znf", true},
      {u"a.znf", u"a?.znf", false},
      {u"a12.znf", u"a?.znf", false},
      {u"abc", u"???", true},
      {u"abc", u"??", false},
      {u"abc", u"*", true},
      {u"", u"*", true},
      {u"abc", u"**c", true},
      {u"abc", u"abc", true},
      {u"abd", u"abc", false},
      {u"ab", u"abc", false},
      // "*.*" matches every name, with a dot or without.
      {u"README", u"*.*", true},
      {u"plan.znf", u"*.*", true},
      {u"README", u"*.?*", false},
      // Spaces in front of the pattern are ignored; elsewhere they count.
      {u"plan.znf", u"  *.znf", true},
      {u"plan.znf", u" plan.znf", true},
      {u" plan.znf", u"plan.znf", false},
      {u"plan.znf", u"*.znf ", false},
      {u"plan.znf ", u"*.znf ", true},
      {u"plan.znf", u"   ", false},
      {u"plan.znf", u"", false},
      // Case beyond ASCII: one-to-one pairs.
      {u"\u00C9TAGE.znf", u"\u00E9tage.ZNF", true},             // É / é
      {u"\u03A3\u03A7\u0395\u0394\u0399\u039F.znf", u"\u03C3\u03C7\u03B5\u03B4\u03B9\u03BF*", true},  // ΣΧΕΔΙΟ / σχεδιο
      {u"\u041F\u041B\u0410\u041D.znf", u"\u043F\u043B\u0430\u043D.znf", true},  // ПЛАН / план
      {u"\uFF21.znf", u"\uFF41.znf", true},                     // fullwidth A / a
      {u"\u00C9.znf", u"E.znf", false},                         // no folding of accents
      // A unit that stands for a stray byte of a file name is one character.
      {u"\xDCFF.znf", u"?.znf", true},
      {u"\xDCFF.znf", u"*.znf", true},
  };
  // clang-format on
  for (const MatchCase& c : cases) {
    EXPECT_EQ(platform::MatchSpec(c.name, c.pattern), c.matches)
        << "name " << std::u16string(c.name).size() << " units, pattern index " << (&c - cases);
  }
}

}  // namespace
