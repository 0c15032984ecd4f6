#include <gtest/gtest.h>

#include <string>

#include "platform/file_name.h"

namespace {

// A lone U+DC80 to U+DCFF stands for a byte of a name that is no UTF-8.
TEST(FileNamePosix, ALoneSurrogateForAByteIsAName) {
  EXPECT_EQ(platform::FindImpossibleNameUnit(u"/u/raw-\xDC9B.znf"), std::u16string_view::npos);
  EXPECT_EQ(platform::FindImpossibleNameUnit(u"/u/a:b*c?.znf"), std::u16string_view::npos);
}

}  // namespace
