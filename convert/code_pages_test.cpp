/*
 * Checks the code-page and release-label lookups against expected values written out by hand, so
 * that a shifted or edited table row shows up as a mismatch. The tests share no state and can run
 * in any order. Names are wrapped in std::u16string to compare their text, since comparing the
 * returned pointers would compare addresses.
 */
#include "convert/code_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace convert {
namespace {

TEST(LookupCodePageSelection, RecognisesEveryNameAndNumber) {
  const struct {
    const char16_t* name;
    const char16_t* number;
    int32_t row;
  } cases[] = {
      {u"CentralEurope", u"1250", 28}, {u"Cyrillic", u"1251", 29},   {u"English", u"1252", 30},
      {u"Greek", u"1253", 32},         {u"Turkish", u"1254", 33},    {u"Hebrew", u"1255", 34},
      {u"Arabic", u"1256", 35},        {u"Baltic", u"1257", 36},     {u"Thai", u"874", 37},
      {u"Japanese", u"932", 38},       {u"SimpChinese", u"936", 39}, {u"Korean", u"949", 40},
      {u"TradChinese", u"950", 41},    {u"Vietnam", u"1258", 44},
  };
  // No case expects row 0, so a lookup that returned 1 without storing a row would fail here too.
  for (const auto& c : cases) {
    int32_t byName = 0, byNumber = 0;
    EXPECT_EQ(LookupCodePageSelection(c.name, byName), 1);
    EXPECT_EQ(LookupCodePageSelection(c.number, byNumber), 1);
    EXPECT_EQ(byName, c.row);
    EXPECT_EQ(byNumber, c.row);
  }
}

TEST(LookupCodePageSelection, FoldsOnlyAsciiLetters) {
  for (const char16_t* text : {u"english", u"ENGLISH", u"eNgLiSh"}) {
    int32_t index = 0;
    EXPECT_EQ(LookupCodePageSelection(text, index), 1);
    EXPECT_EQ(index, 30);
  }
  int32_t index = 0;
  EXPECT_EQ(LookupCodePageSelection(u"CENTRALEUROPE", index), 1);
  EXPECT_EQ(index, 28);
  // U+0130 (I with dot above) and the Kelvin sign fold to i and k elsewhere;
  // here they stay themselves.
  index = 7;
  EXPECT_EQ(LookupCodePageSelection(u"\u0130apanese", index), 0);
  EXPECT_EQ(LookupCodePageSelection(u"Japanese\u212A", index), 0);
  EXPECT_EQ(index, 7);
}

// The texts cover stray spaces, a leading zero, prefixes, a name joined to its number, and code
// pages that the table holds but no selection offers, such as 1200 and 437. None of them stands
// for row 33, so a changed index reveals a stray store.
TEST(LookupCodePageSelection, RejectsNearMissesAndLeavesIndexAlone) {
  for (const char16_t* text : {u" 1252", u"1252 ", u"01252", u"125", u"English1252", u"1200", u"1361", u"437", u"866",
                               u"gb2312_m", u"ANSI_1252", u"", u"Japan", u"Japanese "}) {
    int32_t index = 33;
    // Streams the length because a UTF-16 string has no stream output; it only narrows the search,
    // as " 1252" and "01252" both print 5.
    EXPECT_EQ(LookupCodePageSelection(text, index), 0) << std::u16string(text).size();
    EXPECT_EQ(index, 33);
  }
  int32_t index = 33;
  EXPECT_EQ(LookupCodePageSelection(nullptr, index), 0);
  EXPECT_EQ(index, 33);
}

TEST(GetCodePageName, NamesRowsAndOutOfRangeValues) {
  EXPECT_EQ(std::u16string(GetCodePageName(0)), u"undefined");
  EXPECT_EQ(std::u16string(GetCodePageName(22)), u"dos932_m");
  EXPECT_EQ(std::u16string(GetCodePageName(23)), u"mac-roman");
  EXPECT_EQ(std::u16string(GetCodePageName(31)), u"gb2312_m");
  EXPECT_EQ(std::u16string(GetCodePageName(44)), u"ANSI_1258");
  // 30 is the real ANSI_1252 row and 45 the first value past the table; -1 and -128 are what bytes
  // 255 and 128 become when read as signed.
  for (int32_t value : {30, 45, 127, 200, 255, -1, -128})
    EXPECT_EQ(std::u16string(GetCodePageName(value)), u"ANSI_1252") << value;
}

TEST(CodePageTable, DigitsMarkTheDoubleByteRows) {
  for (int row = 0; row < CODEPAGE_COUNT; ++row) {
    const int32_t expected = row == 0    ? '0'
                             : row == 22 ? '1'
                             : row == 24 ? '2'
                             : row == 25 ? '3'
                             : row == 26 ? '4'
                             : row == 31 ? '5'
                                         : '?';
    EXPECT_EQ(g_CodePageTable[row].nDigit, expected) << row;
  }
  // Code pages 1361 and 1200 are present in the table even though LookupCodePageSelection rejects
  // both numbers.
  EXPECT_EQ(g_CodePageTable[26].nCodePage, 1361);
  EXPECT_EQ(g_CodePageTable[43].nCodePage, 1200);
}

TEST(GetReleaseLabel, KnowsTheFourTagsExactly) {
  EXPECT_EQ(std::u16string(GetReleaseLabel("QV1014")), u"Alder");
  EXPECT_EQ(std::u16string(GetReleaseLabel("QV1015")), u"Birch");
  EXPECT_EQ(std::u16string(GetReleaseLabel("QV1018")), u"Cedar");
  EXPECT_EQ(std::u16string(GetReleaseLabel("QV1021")), u"Larch");
  // The last literal is split because "\014" would be read as a single octal escape. As written,
  // the string ends after "QV10", four characters, and fails the length check.
  for (const char* tag : {"QV1000", "qv1014", "QV1016", "QV102", "",
                          "QV10\0"
                          "14"})
    EXPECT_EQ(std::u16string(GetReleaseLabel(tag)), u"") << tag;
}

}  // namespace
}  // namespace convert
