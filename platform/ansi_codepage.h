// The ANSI code page: the 8-bit character set of the user's locale, as the
// Windows code page that serves it (1252, 932, ...), and the conversion of
// single UTF-16 units to and from its bytes.
//
// On Windows the code page is the system's own, which may be 65001 (UTF-8).
// On POSIX it is derived from the locale (see AnsiCodePageForLocale) and its
// tables are the system's character converter's, under the code page's name
// (CP1252, CP932, ...; UTF-8 for 65001, which only SetAnsiCodePage chooses
// there).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The ANSI code page that Windows gives the locale `localeName`, a POSIX
// locale name of the form language[_territory][.codeset][@modifier]. By
// language: ja 932; ko 949; th 874; zh 936, but 950 for the territories TW,
// HK and MO; cs, hu, pl, ro, sk, sl, hr, sq, bs, and sr with @latin 1250;
// ru, uk, be, bg, mk, sr, kk, ky, tt, mn 1251; el 1253; tr, az 1254; he 1255;
// ar, fa, ur 1256; et, lv, lt 1257; vi 1258; every other language, an empty
// name, C and POSIX 1252. The codeset plays no part: a UTF-8 locale gets
// its language's code page, as a Windows system of that language has it by
// default, never 65001.
uint32_t AnsiCodePageForLocale(std::string_view localeName);

// The code page in force: the one set by SetAnsiCodePage, otherwise that of
// the first of the settings LC_ALL, LC_CTYPE and LANG that is set and not
// empty (read once; 1252 when none is).
uint32_t GetAnsiCodePage();

// Makes `codePage` the code page in force for the conversions below (tests
// use it to choose one); 0 returns to the locale's.
void SetAnsiCodePage(uint32_t codePage);

// The result of converting one unit.
struct AnsiBytes {
  unsigned char bytes[4] = {0, 0, 0, 0};
  uint32_t count = 0;        // 1 or 2; up to 3 in code page 65001
  bool usedDefault = false;  // the default character '?' stands for the unit
};

// Converts one UTF-16 unit to the code page in force. With look-alikes
// refused, only a mapping that converts back to the same unit counts; with
// them allowed, a character the code page lacks may become a similar one
// (é for a code page without it may become e) when the converter knows one
// that fits in two bytes. Otherwise the result is the default character '?'
// with usedDefault set. A lone surrogate unit always gives the default. In
// code page 65001 every other unit is held exactly, as its UTF-8 bytes.
AnsiBytes UnitToAnsi(char16_t unit, bool allowLookAlikes);

// Converts one or two bytes of the code page in force (a single byte, or a
// lead byte and its trail byte) to one unit. Bytes that map to nothing, or to
// more than one unit, give U+FFFD.
char16_t AnsiToUnit(const unsigned char* bytes, uint32_t count);

// True when `byte` begins a two-byte character of the code page in force:
// 0x81-0x9F and 0xE0-0xFC for 932; 0x81-0xFE for 936, 949 and 950; never
// for the single-byte code pages, nor for 65001.
bool IsDBCSLeadByte(unsigned char byte);

// `text` converted unit by unit to the code page in force, look-alikes
// allowed, '?' for what it cannot hold.
std::string Utf16ToAnsi(std::u16string_view text);

}  // namespace platform
