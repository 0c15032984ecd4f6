// The console's narrow text on Windows: the ANSI code page through
// WideCharToMultiByte with no flags. Such a conversion maps some characters
// that the code page lacks to a similar one (a "best fit": U+0101 becomes
// 'a' in code page 1252), where the POSIX layer, converting through iconv,
// writes '?'.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace platform {
namespace {

TEST(ConsoleWin32, ConvertsToTheAnsiCodePage1252) {
  if (GetACP() != 1252) GTEST_SKIP() << "the system's ANSI code page is " << GetACP() << ", not 1252";
  const struct {
    std::u16string text;
    std::string bytes;
    // clang-format off
  } cases[] = {
      {u"", ""},
      {u"C:\\plans\\a.znf", "C:\\plans\\a.znf"},
      {u"caf\u00e9 \u20ac", "caf\xe9 \x80"},
      {u"\u65e5\u672c.znf", "??.znf"},
      {u"\U0001F600", "??"},  // one '?' per unit of the pair; POSIX writes one per character
      {u"\u0101\u0141", "aL"},  // best fit, not '?'
      {u"\xdc80", "?"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(ToConsoleEncoding(c.text), c.bytes);
}

}  // namespace
}  // namespace platform
