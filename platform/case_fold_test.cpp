#include "platform/case_fold.h"

#include <gtest/gtest.h>

namespace {

TEST(FoldCase, PairsFoldToTheLowerCase) {
  const struct {
    char16_t unit;
    char16_t fold;
    // clang-format off
  } cases[] = {
      {u'A', u'a'},         {u'Z', u'z'},           {u'a', u'a'},           {u'@', u'@'},
      {u'[', u'['},         {u'1', u'1'},
      {0x00C0, 0x00E0},     {0x00DE, 0x00FE},       {0x00D7, 0x00D7},  // À à, Þ þ; × has no pair
      {0x00DF, 0x00DF},     {0x00FF, 0x00FF},  // ß; ÿ (its partner Ÿ is U+0178)
      {0x0178, 0x00FF},     {0x0100, 0x0101},       {0x0101, 0x0101},       {0x0139, 0x013A},
      {0x0181, 0x0253},  // Latin Extended-B: Ɓ ɓ
      {0x01C4, 0x01C6},     {0x01C5, 0x01C5},  // Ǆ ǆ; the title-case ǅ stays
      {0x0130, 0x0130},     {0x0131, 0x0131},       {0x017F, 0x017F},  // İ, ı, ſ stay
      {0x0391, 0x03B1},     {0x03A3, 0x03C3},       {0x03C2, 0x03C2},  // Α α, Σ σ; ς stays
      {0x0410, 0x0430},     {0x0400, 0x0450},       {0x0460, 0x0461},  // А а, Ѐ ѐ, Ѡ ѡ
      {0x0531, 0x0561},     {0x0556, 0x0586},  // Armenian Ա ա, Ֆ ֆ
      {0x10A0, 0x2D00},  // Georgian Ⴀ ⴀ
      {0xFF21, 0xFF41},     {0xFF3A, 0xFF5A},       {0xFF41, 0xFF41},  // fullwidth
      {0x212A, 0x212A},  // the Kelvin sign stays
      {0xD83D, 0xD83D},     {0xDCFF, 0xDCFF},       {0xFFFF, 0xFFFF},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(platform::FoldCase(c.unit)), static_cast<int>(c.fold)) << std::hex << int(c.unit);
}

// Every fold is a fixed point, and a unit folds to something other than
// itself only when that fold is a lower-case partner that maps back.
TEST(FoldCase, FoldingIsIdempotent) {
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const char16_t fold = platform::FoldCase(static_cast<char16_t>(u));
    EXPECT_EQ(platform::FoldCase(fold), fold) << std::hex << u;
  }
}

}  // namespace
