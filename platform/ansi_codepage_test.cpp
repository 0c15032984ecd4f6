/*
 * Checks the code-page functions against fixed tables: locale names to code pages, units to bytes,
 * bytes to units, lead bytes and whole strings. The code page in force is shared state, so each
 * test that needs a particular one holds a CodePageScope around its calls, and the table-driven
 * ones open a new scope for each row.
 */
#include "platform/ansi_codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// Chooses a code page for one test and restores the locale's afterwards.
class CodePageScope {
 public:
  explicit CodePageScope(uint32_t codePage) { SetAnsiCodePage(codePage); }
  // Scopes must not nest: this sets 0, not the earlier choice, so after an inner scope ends the
  // outer one's code page is no longer in force.
  ~CodePageScope() { SetAnsiCodePage(0); }
};

// Some rows contrast within one language: zh_CN gives 936 but zh_TW 950, sr_RS@latin 1250 but
// sr_RS 1251, while @euro and @iqtelif change nothing. The name is passed in, so no scope is
// needed.
TEST(AnsiCodePageTest, LocaleNamesMapToWindowsCodePages) {
  // clang-format off
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"ja_JP.UTF-8", 932},   {"ja", 932},           {"zh_CN.GB18030", 936}, {"zh_SG", 936},
      {"zh_TW.Big5", 950},    {"zh_HK.UTF-8", 950},  {"zh_MO", 950},         {"ko_KR.EUC-KR", 949},
      {"th_TH.TIS-620", 874}, {"cs_CZ.UTF-8", 1250}, {"pl_PL", 1250},        {"bs_BA", 1250},
      {"sr_RS@latin", 1250},  {"sr_RS.UTF-8", 1251}, {"sr_ME", 1251},        {"ru_RU.KOI8-R", 1251},
      {"uk_UA", 1251},        {"mn_MN", 1251},       {"el_GR.UTF-8", 1253},  {"tr_TR", 1254},
      {"az_AZ", 1254},        {"he_IL", 1255},       {"ar_EG.UTF-8", 1256},  {"fa_IR", 1256},
      {"ur_PK", 1256},        {"lt_LT", 1257},       {"et_EE", 1257},        {"vi_VN", 1258},
      {"de_DE.UTF-8", 1252},  {"de_DE@euro", 1252},  {"en_US", 1252},        {"C", 1252},
      {"POSIX", 1252},        {"C.UTF-8", 1252},     {"", 1252},             {"tt_RU@iqtelif", 1251},
  };
  // clang-format on
  for (const auto& [name, codePage] : cases) EXPECT_EQ(AnsiCodePageForLocale(name), codePage) << name;
}

TEST(AnsiCodePageTest, ChosenCodePageOverridesTheLocale) {
  // Read rather than written out, because it depends on the environment the test runs in; it must
  // be taken before the scope sets 932.
  const uint32_t fromLocale = GetAnsiCodePage();
  {
    CodePageScope scope(932);
    EXPECT_EQ(GetAnsiCodePage(), 932u);
  }
  EXPECT_EQ(GetAnsiCodePage(), fromLocale);
}

struct EncodeCase {
  uint32_t codePage;
  char16_t unit;
  bool allowLookAlikes;
  std::string bytes;
  // Tells a '?' that stands for a missing character from a real U+003F, whose byte is the same.
  bool usedDefault;
};

TEST(AnsiCodePageTest, UnitToAnsiGivesExactMappingsLookAlikesOrTheDefault) {
  const std::vector<EncodeCase> cases = {
      {1252, u'A', false, "A", false},
      {1252, 0x00E9, false, "\xE9", false},
      {1252, 0x20AC, false, "\x80", false},
      {1252, 0x4E2D, false, "?", true},
      {1252, 0x4E2D, true, "?", true},
      {1252, 0xFF3C, true, "\\", false},  // fullwidth backslash: a look-alike
      {1252, 0xFF3C, false, "?", true},
      {1252, 0xFFFF, false, "?", true},
      {1252, 0xD83D, true, "?", true},  // a lone surrogate
      {932, 0x4E2D, false, "\x92\x86", false},
      {932, 0xFF71, false, "\xB1", false},
      {932, 0x00A5, true, "\\", false},  // yen sign: only a look-alike in 932
      {932, 0x00A5, false, "?", true},
      {932, 0x00E9, false, "?", true},
      {932, 0xDE00, false, "?", true},
      {1251, 0x0416, false, "\xC6", false},
      {1253, 0x03A9, false, "\xD9", false},
      {936, 0x4F60, false, "\xC4\xE3", false},
      // Spelled with two characters by the converter ("CR"; G and a
      // combining acute): not one character of the code page.
      {932, 0x240D, true, "?", true},
      {1252, 0x240D, true, "?", true},
      {1258, 0x01F4, false, "?", true},
      {1258, 0x00E9, false, "\xE9", false},
      // UTF-8 as the ANSI code page: every unit exactly, in up to three
      // bytes, with or without look-alikes; a lone surrogate is the default.
      {65001, 0x00E9, false, "\xC3\xA9", false},
      {65001, 0x0141, true, "\xC5\x81", false},
      {65001, 0x4E2D, false, "\xE4\xB8\xAD", false},
      {65001, 0x20AC, true, "\xE2\x82\xAC", false},
      {65001, 0xD83D, false, "?", true},
      {65001, 0xDE00, true, "?", true},
  };
  for (const EncodeCase& c : cases) {
    CodePageScope scope(c.codePage);
    const AnsiBytes result = UnitToAnsi(c.unit, c.allowLookAlikes);
    // Only the first count bytes are compared, so a wrong count fails as well as a wrong byte:
    // U+4E2D in 932 must give count 2 with 92 86.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes), result.count), c.bytes)
        << c.codePage << " U+" << std::hex << static_cast<unsigned>(c.unit);
    EXPECT_EQ(result.usedDefault, c.usedDefault) << c.codePage << " U+" << std::hex << static_cast<unsigned>(c.unit);
  }
}

TEST(AnsiCodePageTest, AnsiToUnitDecodesOneOrTwoBytes) {
  // clang-format off
  const std::vector<std::tuple<uint32_t, std::string, char16_t>> cases = {
      {1252, "\xE9", 0x00E9}, {1252, "\x80", 0x20AC},     {932, "\x92\x86", 0x4E2D},
      {932, "\xB1", 0xFF71},  {932, "\x81\x20", 0xFFFD},  {932, "\x92", 0xFFFD},      {936, "\xC4\xE3", 0x4F60},
      {949, "\xB0\xA1", 0xAC00}, {950, "\xA4\xA4", 0x4E2D}, {1251, "\xC6", 0x0416},
  };
  // clang-format on
  for (const auto& [codePage, bytes, unit] : cases) {
    CodePageScope scope(codePage);
    // The string's length is the count passed: 92 86 goes in as two bytes and gives U+4E2D, while
    // 92 alone, a lead byte without its trail, must give U+FFFD.
    EXPECT_EQ(AnsiToUnit(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size())),
              unit)
        << codePage;
  }
}

TEST(AnsiCodePageTest, LeadBytesFollowTheCodePage) {
  struct Case {
    uint32_t codePage;
    std::vector<unsigned char> lead;
    // Includes the bytes next to the range edges: in 932, 0xA0 and 0xDF lie just outside 0x81-0x9F
    // and 0xE0-0xFC, and 0xB1 between them is a whole character by itself (U+FF71).
    std::vector<unsigned char> notLead;
  };
  const std::vector<Case> cases = {
      {932, {0x81, 0x9F, 0xE0, 0xFC}, {0x41, 0x80, 0xA0, 0xB1, 0xDF, 0xFD, 0xFF}},
      {936, {0x81, 0xA0, 0xFE}, {0x41, 0x80, 0xFF}},
      {949, {0x81, 0xFE}, {0x80, 0xFF}},
      {950, {0x81, 0xFE}, {0x80, 0xFF}},
      {1252, {}, {0x41, 0x81, 0xE0, 0xFE}},
      {65001, {}, {0x41, 0xC3, 0xE4, 0xF0}},
      {1251, {}, {0x81, 0xE0}},
  };
  for (const Case& c : cases) {
    CodePageScope scope(c.codePage);
    for (unsigned char b : c.lead) EXPECT_TRUE(IsDBCSLeadByte(b)) << c.codePage << " " << int(b);
    for (unsigned char b : c.notLead) EXPECT_FALSE(IsDBCSLeadByte(b)) << c.codePage << " " << int(b);
  }
}

TEST(AnsiCodePageTest, StringConversionUsesTheDefaultForWhatIsMissing) {
  CodePageScope scope(1252);
  // The é fits 1252 as the byte E9; U+4E2D does not and becomes one '?'. In the expected literal
  // the escape \xE9 ends at '?', which is no hex digit.
  EXPECT_EQ(Utf16ToAnsi(u"C:\\d\\caf\u00E9\u4E2D.znf"), "C:\\d\\caf\xE9?.znf");
}

// Code page 1252 leaves five bytes undefined; Windows maps each to the C1
// control of the same number, and both builds do.
TEST(AnsiCodePageTest, UndefinedBytesOf1252AreTheC1ControlsBothWays) {
  CodePageScope scope(1252);
  for (unsigned char byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(AnsiToUnit(&byte, 1), static_cast<char16_t>(byte)) << int(byte);
    // With look-alikes refused, the byte can come back only through an exact mapping: 0x81 gives
    // U+0081, which must give 0x81 again.
    const AnsiBytes back = UnitToAnsi(static_cast<char16_t>(byte), false);
    EXPECT_EQ(back.count, 1u) << int(byte);
    EXPECT_EQ(back.bytes[0], byte) << int(byte);
    EXPECT_FALSE(back.usedDefault) << int(byte);
  }
}

}  // namespace
}  // namespace platform
