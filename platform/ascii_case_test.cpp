#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

static_assert(AsciiLower(u'Q') == u'q' && AsciiLower('Q') == 'q', "usable in constant expressions");

// The ASCII units of `text` as bytes; false when it holds any other unit.
bool AsBytes(std::u16string_view text, std::string& bytes) {
  bytes.clear();
  for (const char16_t unit : text) {
    if (unit >= 0x80) return false;
    bytes += static_cast<char>(unit);
  }
  return true;
}

TEST(AsciiLower, FoldsOnlyTheLettersAToZ) {
  const struct {
    char16_t in, out;
  } cases[] = {
      {u'A', u'a'},           {u'M', u'm'},   {u'Z', u'z'},
      {u'a', u'a'},           {u'z', u'z'},   {u'@', u'@'},            // just before A
      {u'[', u'['},           {u'`', u'`'},   {u'{', u'{'},            // around a-z
      {u'0', u'0'},           {u'\0', u'\0'}, {u'\u00C9', u'\u00C9'},  // É stays
      {u'\u0130', u'\u0130'},                                          // the dotted capital I stays
      {u'\uFF21', u'\uFF21'},                                          // the fullwidth A stays
      {u'\u0141', u'\u0141'},                                          // Ł, whose low byte is that of A
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiLower(c.in), c.out) << "U+" << std::hex << static_cast<int>(c.in);
    if (c.in < 0x80) {
      EXPECT_EQ(AsciiLower(static_cast<char>(c.in)), static_cast<char>(c.out));
    }
  }
  // No byte of a UTF-8 sequence is a letter.
  for (int byte = 0x80; byte <= 0xFF; ++byte) EXPECT_EQ(AsciiLower(static_cast<char>(byte)), static_cast<char>(byte));
}

TEST(EqualsIgnoringAsciiCase, ComparesWholeStringsFoldingAToZ) {
  const struct {
    std::u16string_view a, b;
    bool equal;
  } cases[] = {
      {u"", u"", true},
      {u"Japanese", u"jAPANESE", true},
      {u".ZNF", u".znf", true},
      {u"ja", u"j", false},
      {u"", u"s", false},
      {u"@", u"`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {u"[", u"{", false},
      {u"\u00C9", u"\u00E9", false},  // É and é: beyond ASCII
      {std::u16string_view(u"s\0x", 3), std::u16string_view(u"S\0X", 3), true},
      {std::u16string_view(u"s\0x", 3), u"s", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal);
    std::string a, b;
    if (AsBytes(c.a, a) && AsBytes(c.b, b)) {
      EXPECT_EQ(EqualsIgnoringAsciiCase(a, b), c.equal) << a << " / " << b;
    }
  }
  EXPECT_FALSE(EqualsIgnoringAsciiCase(std::string_view("\xC3\x89"), "\xC3\xA9"));  // É and é in UTF-8
}

}  // namespace
}  // namespace platform
