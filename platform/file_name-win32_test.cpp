#include <gtest/gtest.h>

#include <string>

#include "platform/file_name.h"

namespace {

// What Windows forbids in a name, after the prefix and drive that it reads
// itself.
TEST(FileNameWin32, FindsTheCharactersWindowsForbids) {
  const struct {
    std::u16string path;
    size_t at;
  } cases[] = {
      {u"C:\\d\\a.znf", std::u16string_view::npos},
      {u"\\\\?\\C:\\d\\a.znf", std::u16string_view::npos},
      {u"\\\\server\\share\\a.znf", std::u16string_view::npos},
      {u"C:\\d\\a|b.znf", 6},
      {u"C:\\d\\a:b.znf", 6},
      {u"C:\\d\\a\tb.znf", 6},
      {u"C:\\d\\a*.znf", 6},
      {u"C:\\d\\raw-\xDC9B.znf", 9},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FindImpossibleNameUnit(c.path), c.at);
}

}  // namespace
