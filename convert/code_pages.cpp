/*
 * Turns the version tag and code-page value of a drawing into printable names, and a selection
 * text into a table row. The lookups read only constant tables and return pointers to static
 * strings, so callers free nothing. A code-page value indexes g_CodePageTable directly, which
 * makes its row order part of the data format, and kSelections stores row numbers into that same
 * table, so the two must change together.
 */
#include "convert/code_pages.h"

#include <cstring>
#include <string>

#include "platform/ascii_case.h"

namespace convert {

// clang-format off
const CODEPAGEENTRY g_CodePageTable[CODEPAGE_COUNT] = {
    {'0', u"undefined", 0},     {'?', u"ascii", 0},         {'?', u"iso8859-1", 1252},
    {'?', u"iso8859-2", 1250},  {'?', u"iso8859-3", 0},     {'?', u"iso8859-4", 0},
    {'?', u"iso8859-5", 0},     {'?', u"iso8859-6", 0},     {'?', u"iso8859-7", 1253},
    {'?', u"iso8859-8", 0},     {'?', u"iso8859-9", 1254},  {'?', u"dos437", 437},
    {'?', u"dos850", 850},      {'?', u"dos852", 852},      {'?', u"dos855", 855},
    {'?', u"dos857", 857},      {'?', u"dos860", 860},      {'?', u"dos861", 861},
    {'?', u"dos863", 863},      {'?', u"dos864", 864},      {'?', u"dos865", 865},
    {'?', u"dos869", 869},      {'1', u"dos932_m", 932},    {'?', u"mac-roman", 0},
    {'2', u"big5_m", 950},      {'3', u"ksc5601_m", 949},   {'4', u"johab_m", 1361},
    {'?', u"dos866", 866},      {'?', u"ANSI_1250", 1250},  {'?', u"ANSI_1251", 1251},
    {'?', u"ANSI_1252", 1252},  {'5', u"gb2312_m", 936},    {'?', u"ANSI_1253", 1253},
    {'?', u"ANSI_1254", 1254},  {'?', u"ANSI_1255", 1255},  {'?', u"ANSI_1256", 1256},
    {'?', u"ANSI_1257", 1257},  {'?', u"ANSI_874", 874},    {'?', u"ANSI_932", 932},
    {'?', u"ANSI_936", 936},    {'?', u"ANSI_949", 949},    {'?', u"ANSI_950", 950},
    {'?', u"ANSI_1361", 1361},  {'?', u"ANSI_1200", 1200},  {'?', u"ANSI_1258", 1258},
};
// clang-format on

namespace {

struct VersionTag {
  const char* tag;
  const char16_t* label;
};

constexpr VersionTag kVersionTags[] = {
    {"QV1014", u"Alder"},
    {"QV1015", u"Birch"},
    {"QV1018", u"Cedar"},
    {"QV1021", u"Larch"},
};
// GetReleaseLabelOfBytes compares VERSION_TAG_LENGTH bytes of each known tag. A shorter literal
// could be read past its end, and a longer one would match on its first six bytes alone, so either
// stops the build.
static_assert([] {
  for (const VersionTag& known : kVersionTags)
    if (std::char_traits<char>::length(known.tag) != VERSION_TAG_LENGTH) return false;
  return true;
}());

// `row` indexes g_CodePageTable and is not a code page number: "932" gives row 38 (ANSI_932), not
// row 22 (dos932_m), though both rows carry code page 932.
struct Selection {
  const char16_t* name;
  const char16_t* number;
  int32_t row;
};

// clang-format off
constexpr Selection kSelections[] = {
    {u"CentralEurope", u"1250", 28}, {u"Cyrillic", u"1251", 29}, {u"English", u"1252", 30},
    {u"Greek", u"1253", 32},         {u"Turkish", u"1254", 33},  {u"Hebrew", u"1255", 34},
    {u"Arabic", u"1256", 35},        {u"Baltic", u"1257", 36},   {u"Thai", u"874", 37},
    {u"Japanese", u"932", 38},       {u"SimpChinese", u"936", 39}, {u"Korean", u"949", 40},
    {u"TradChinese", u"950", 41},    {u"Vietnam", u"1258", 44},
};
// clang-format on

}  // namespace

// Both strings must be non-null and terminated. Testing for a difference first stops strings of
// unequal length at the shorter one's terminator: "Thai" against "Thais" fails on 0 against 's'.
bool EqualsFoldingAsciiLetters(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (platform::AsciiLower(*a) != platform::AsciiLower(*b)) return false;
    if (*a == 0) return true;
  }
}

const char16_t* GetReleaseLabel(const char* tag) {
  // Every known tag is VERSION_TAG_LENGTH bytes long, so a tag of another
  // length names none, and one of that length is compared in fixed-size
  // steps rather than byte by byte (once for every drawing).
  if (std::strlen(tag) != VERSION_TAG_LENGTH) return u"";
  return GetReleaseLabelOfBytes(reinterpret_cast<const unsigned char*>(tag));
}

const char16_t* GetReleaseLabelOfBytes(const unsigned char* tag) {
  // No known tag holds a zero byte (each is VERSION_TAG_LENGTH long up to its
  // terminator), so a tag that holds one matches none here either.
  for (const VersionTag& known : kVersionTags)
    if (std::memcmp(tag, known.tag, VERSION_TAG_LENGTH) == 0) return known.label;
  return u"";
}

const char16_t* GetCodePageName(int32_t value) {
  // Replaces the value before indexing, so -1 and 45 both read row 30 and never leave the table.
  if (value < 0 || value >= CODEPAGE_COUNT) value = DEFAULT_CODEPAGE_INDEX;
  return g_CodePageTable[value].lpszName;
}

// Check for -1 before passing the result on: GetCodePageName(-1) answers "ANSI_1252", which would
// hide the failed search.
int32_t FindCodePageByName(std::u16string_view name) {
  for (int32_t row = 0; row < CODEPAGE_COUNT; ++row)
    if (name == g_CodePageTable[row].lpszName) return row;
  return -1;
}

// Returns the table's own string, which is terminated and outlives the view passed in.
const char16_t* FindReleaseLabel(std::u16string_view label) {
  for (const VersionTag& known : kVersionTags)
    if (label == known.label) return known.label;
  return nullptr;
}

int LookupCodePageSelection(const char16_t* selection, int32_t& index) {
  if (selection == nullptr) return 0;
  for (const Selection& row : kSelections) {
    // Either spelling selects the row: "japanese" and "932" both store 38.
    if (EqualsFoldingAsciiLetters(selection, row.name) || EqualsFoldingAsciiLetters(selection, row.number)) {
      index = row.row;
      return 1;
    }
  }
  return 0;
}

}  // namespace convert
