// The five bytes that code page 1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D): MultiByteToWideChar maps each to the C1 control of the same
// number, where the POSIX layer's iconv table maps them to nothing (U+FFFD;
// see ansi_codepage-posix_test.cpp). Going back, those controls become the
// same bytes.
#include "platform/ansi_codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AnsiCodePageWin32, UndefinedBytesOf1252ReadAsC1Controls) {
  SetAnsiCodePage(1252);
  for (unsigned char byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(AnsiToUnit(&byte, 1), static_cast<char16_t>(byte)) << int(byte);
    const AnsiBytes back = UnitToAnsi(static_cast<char16_t>(byte), false);
    EXPECT_EQ(back.count, 1u) << int(byte);
    EXPECT_EQ(back.bytes[0], byte) << int(byte);
    EXPECT_FALSE(back.usedDefault) << int(byte);
  }
  SetAnsiCodePage(0);
}

}  // namespace
}  // namespace platform
