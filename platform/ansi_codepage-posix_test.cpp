// The five bytes that code page 1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D): iconv's table maps them to nothing, so they read as U+FFFD.
// Windows' own table maps each to the C1 control of the same number (see
// ansi_codepage-win32_test.cpp).
#include "platform/ansi_codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AnsiCodePagePosix, UndefinedBytesOf1252ReadAsReplacement) {
  SetAnsiCodePage(1252);
  for (unsigned char byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(AnsiToUnit(&byte, 1), 0xFFFD) << int(byte);
  SetAnsiCodePage(0);
}

}  // namespace
}  // namespace platform
