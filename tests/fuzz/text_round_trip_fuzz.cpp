// Write-then-read round trips of arbitrary UTF-16 text through the encoded
// text file. The first byte chooses the encoding, escapes, CR LF and the
// code page; the rest, taken as little-endian units, is the text (NUL ends
// a WriteString text, so it is left out; so is the backslash, which the
// ANSI reader would take for the start of an escape). What comes back:
// - UTF-16LE and UTF-16BE (binary mode): the text itself;
// - UTF-8 (text mode, as the log): the text, each lone surrogate replaced
//   by U+FFFD (it is written as EF BF BD);
// - ANSI (text mode) with escapes: the text itself; without: each unit as
//   the code page gives it back ('?' or a look-alike where it has none).
// U+001A is left out of text-mode files, where its byte ends the file.
#include <vector>

#include "platform/ansi_codepage.h"
#include "platform/utf.h"
#include "tests/fuzz/fuzz_support.h"
#include "textfile/qv_stdio_file.h"

using fuzz::Check;
using textfile::QvCStdioFile;

namespace {

constexpr uint32_t kCodePages[] = {1252, 932, 936, 949, 950, 1251, 874, 1258};

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// What the ANSI encoding without escapes gives back for one unit.
char16_t AnsiRoundTrip(char16_t unit) {
  if (unit < 0x80) return unit;
  const platform::AnsiBytes ansi = platform::UnitToAnsi(unit, true);
  return platform::AnsiToUnit(ansi.bytes, ansi.count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const int32_t encoding = 1 + (options & 3);
  const bool escape = (options >> 2) & 1;
  const bool crlf = (options >> 3) & 1;
  const bool utf16 = encoding == QvCStdioFile::ENCODING_UTF16LE || encoding == QvCStdioFile::ENCODING_UTF16BE;
  platform::SetAnsiCodePage(kCodePages[(options >> 5) & 7]);

  std::u16string text;
  for (size_t i = 1; i + 1 < size; i += 2) {
    const char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (u == 0 || u == u'\\' || (!utf16 && u == 0x1A)) continue;
    text += u;
  }

  std::u16string expected;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (encoding == QvCStdioFile::ENCODING_UTF8) {
      const bool paired =
          (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) || (IsLow(u) && i > 0 && IsHigh(text[i - 1]));
      expected += (IsHigh(u) || IsLow(u)) && !paired ? char16_t{0xFFFD} : u;
    } else if (encoding == QvCStdioFile::ENCODING_ANSI && !escape) {
      expected += AnsiRoundTrip(u);
    } else {
      expected += u;
    }
  }

  const std::u16string name = platform::Utf8ToUtf16Lossless(fuzz::ScratchFile().string());
  const uint32_t mode = utf16 ? 0x8000u : 0x4000u;
  {
    QvCStdioFile file(name, 0x1000u | 0x0002u | mode);
    file.m_nEncoding = encoding;
    file.m_bEscapeUnicode = escape;
    file.m_bCrLf = crlf;
    file.WriteString(text.c_str());
    file.Close();
  }
  std::u16string back;
  {
    QvCStdioFile file(name, mode);
    file.m_nEncoding = encoding;
    file.m_bEscapeUnicode = escape;
    file.m_bCrLf = crlf;
    std::vector<char16_t> buffer(4096);
    while (const char16_t* line = file.ReadString(buffer.data(), static_cast<uint32_t>(buffer.size()))) back += line;
  }
  Check(back == expected, "the text comes back");
  platform::SetAnsiCodePage(0);
  return 0;
}
