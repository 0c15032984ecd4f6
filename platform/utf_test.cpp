#include "platform/utf.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Utf8ToUtf16Lossless, DecodesValidTextAndEscapesStrayBytes) {
  EXPECT_EQ(Utf8ToUtf16Lossless("plan\xC3\xA9.znf"), u"plan\u00E9.znf");
  EXPECT_EQ(Utf8ToUtf16Lossless("\xE4\xB8\xAD"), u"\u4E2D");
  EXPECT_EQ(Utf8ToUtf16Lossless("\xF0\x9F\x98\x80"), u"\U0001F600");
  // Latin-1 bytes, an overlong '/', an encoded surrogate, a cut sequence.
  EXPECT_EQ(Utf8ToUtf16Lossless("a\xE9"
                                "b"),
            u"a\xDCE9"
            u"b");
  EXPECT_EQ(Utf8ToUtf16Lossless("\xC0\xAF"), u"\xDCC0\xDCAF");
  EXPECT_EQ(Utf8ToUtf16Lossless("\xED\xA0\x80"), u"\xDCED\xDCA0\xDC80");
  EXPECT_EQ(Utf8ToUtf16Lossless("\xE4\xB8"), u"\xDCE4\xDCB8");
  EXPECT_EQ(Utf8ToUtf16Lossless("\xF4\x90\x80\x80"), u"\xDCF4\xDC90\xDC80\xDC80");
}

TEST(Utf16ToUtf8Lossless, RoundTripsEveryByteString) {
  // clang-format off
  const std::string samples[] = {
      "", "plain", "caf\xC3\xA9", "\xFF\xFE", "\xF0\x9F\x92\x80", "\xED\xB2\x80", "a\x80" "b\xC3",
      std::string("\0x\0", 3),
  };
  // clang-format on
  for (const std::string& bytes : samples) EXPECT_EQ(Utf16ToUtf8Lossless(Utf8ToUtf16Lossless(bytes)), bytes);
  // Every two-byte string.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(Utf16ToUtf8Lossless(Utf8ToUtf16Lossless(bytes)), bytes) << a << " " << b;
    }
  }
}

// Long ASCII runs are scanned in blocks: a character that is not ASCII is
// found wherever it stands, in either direction.
TEST(Utf16ToUtf8Lossless, FindsTheFirstOtherCharacterAtAnyPlaceOfALongPath) {
  for (size_t at = 0; at <= 40; ++at) {
    const std::string bytes = std::string(at, 'p') + "\xC3\xA9" + std::string(40 - at, 'p');
    const std::u16string units = std::u16string(at, u'p') + u"\u00E9" + std::u16string(40 - at, u'p');
    EXPECT_EQ(Utf8ToUtf16Lossless(bytes), units) << at;
    EXPECT_EQ(Utf16ToUtf8Lossless(units), bytes) << at;
  }
}

TEST(Utf16ToUtf8Lossless, WritesLoneSurrogatesAsReplacement) {
  EXPECT_EQ(Utf16ToUtf8Lossless(u"\xD800"), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8Lossless(u"\xDC10x"), "\xEF\xBF\xBDx");
  // A pair whose low half lies in the escape range is still one character.
  EXPECT_EQ(Utf16ToUtf8Lossless(u"\xD83D\xDC80"), "\xF0\x9F\x92\x80");
}

TEST(EscapeControlCharacters, EscapesControlsAndKeepsEverythingElse) {
  const struct {
    std::u16string_view text;
    std::u16string_view escaped;
  } cases[] = {
      {u"", u""},
      {u"/srv/plans/a.znf", u"/srv/plans/a.znf"},
      {u"a\nb", u"a\\U+000Ab"},
      {u"\r\n,Larch,ANSI_1252,ANSI_932\r\n", u"\\U+000D\\U+000A,Larch,ANSI_1252,ANSI_932\\U+000D\\U+000A"},
      {u"\x1B[31mred", u"\\U+001B[31mred"},
      {std::u16string_view(u"\0x", 2), u"\\U+0000x"},
      {u"\x1F\x20\x7E\x7F", u"\\U+001F ~\\U+007F"},
      // C1 controls (CSI), the bidirectional controls, lone surrogates (a
      // byte of a name that is no UTF-8); the characters around them stay.
      {u"\x80\x9B"
       u"2J\x9F\xA0",
       u"\\U+0080\\U+009B2J\\U+009F\u00A0"},
      {u"a\u202Eb\u202Ac\u2066d\u2069e\u200Ef\u200Fg\u061Ch\u200Di",
       u"a\\U+202Eb\\U+202Ac\\U+2066d\\U+2069e\\U+200Ef\\U+200Fg\\U+061Ch\u200Di"},
      {std::u16string_view(u"x\xDCE9y\xD83D", 4), u"x\\U+DCE9y\\U+D83D"},
      {u"\U0001F600\U0001F3E0", u"\U0001F600\U0001F3E0"},  // pairs stay whole
      // A backslash, a look-alike escape and non-ASCII stay.
      {u"C:\\d\\U+0041\u00E9", u"C:\\d\\U+0041\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControlCharacters(c.text), c.escaped);
}

// Every unit written as an escape reads back as itself, between other
// text; an escape of a unit never written as one, small hex digits and a
// cut escape stay as they are.
TEST(AppendDecodedEscapes, ReadsBackEveryEscapeAndNothingElse) {
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const char16_t one = static_cast<char16_t>(unit);
    if (!IsShownAsEscape(std::u16string_view(&one, 1), 0)) continue;
    std::u16string text = u"a";
    text += one;
    text += u"b";
    std::u16string decoded;
    EXPECT_EQ(AppendDecodedEscapes(decoded, EscapeControlCharacters(text)), 1u);
    EXPECT_EQ(decoded, text);
  }
  for (const std::u16string_view kept : {u"\\U+0041", u"\\U+001b", u"\\U+001", u"\\u+001B", u"U+001B", u"\\"}) {
    std::u16string decoded = u"x";
    EXPECT_EQ(AppendDecodedEscapes(decoded, kept), 0u);
    std::u16string expected = u"x";
    expected += kept;
    EXPECT_EQ(decoded, expected);
  }
}

}  // namespace
}  // namespace platform
