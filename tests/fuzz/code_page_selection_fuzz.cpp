// The code-page selection lookup on arbitrary text: it recognises exactly
// the fourteen names and numbers, folding only A to Z, and writes the index
// only when it recognises one.
#include "convert/code_pages.h"
#include "platform/utf.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::Check;

namespace {

// Each selection by name and by number, in lower case.
// clang-format off
const char16_t* const kSelections[][2] = {
    {u"thai", u"874"},          {u"japanese", u"932"},        {u"simpchinese", u"936"}, {u"korean", u"949"},
    {u"tradchinese", u"950"},   {u"centraleurope", u"1250"},  {u"cyrillic", u"1251"},   {u"english", u"1252"},
    {u"greek", u"1253"},        {u"turkish", u"1254"},        {u"hebrew", u"1255"},     {u"arabic", u"1256"},
    {u"baltic", u"1257"},       {u"vietnam", u"1258"},
};
// clang-format on

int32_t Lookup(const char16_t* text) {
  int32_t index = -7;
  const int found = convert::LookupCodePageSelection(text, index);
  Check(found == 0 || found == 1, "the result is 0 or 1");
  Check(found == 1 || index == -7, "an unrecognised text leaves the index alone");
  return found ? index : -7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string input = platform::Utf8ToUtf16Lossless(fuzz::Bytes(data, size));
  const std::u16string text(input.c_str());  // the lookup reads up to the first zero unit

  std::u16string lower = text;
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  int row = -1;
  for (int i = 0; i < 14; ++i)
    if (lower == kSelections[i][0] || lower == kSelections[i][1]) row = i;

  const int32_t index = Lookup(input.c_str());
  if (row < 0) {
    Check(index == -7, "only the fourteen selections are recognised");
    return 0;
  }
  Check(index >= 28 && index < convert::CODEPAGE_COUNT, "a selection names a selectable row");
  Check(index == Lookup(kSelections[row][0]) && index == Lookup(kSelections[row][1]),
        "a name, its number and any case of them give the same row");
  return 0;
}
