// The readers of the encoded text file on arbitrary bytes: the first byte
// chooses the encoding, escapes, CR LF folding, text or binary mode and the
// buffer size of the line reader; the rest is the file. Both line readers
// must end, agree with each other, never deliver more units than there are
// bytes, and UTF-16LE in binary mode must give the file's units as they are.
#include <cstring>
#include <vector>

#include "platform/ansi_codepage.h"
#include "platform/utf.h"
#include "tests/fuzz/fuzz_support.h"
#include "textfile/qv_stdio_file.h"

using fuzz::Check;
using textfile::QvCStdioFile;

namespace {

constexpr uint32_t kCodePages[] = {1252, 932, 936, 949, 950, 1251, 874, 1258};

std::u16string Name() { return platform::Utf8ToUtf16Lossless(fuzz::ScratchFile().string()); }

void Configure(QvCStdioFile& file, uint8_t options) {
  file.m_nEncoding = 1 + (options & 3);
  file.m_bEscapeUnicode = (options >> 2) & 1;
  file.m_bCrLf = (options >> 3) & 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t options = data[0];
  const bool text = (options >> 4) & 1;
  const uint32_t max = 1 + (data[1] & 0x3F);  // 1 to 64 units, NUL included
  platform::SetAnsiCodePage(kCodePages[(options >> 5) & 7]);
  const std::string_view bytes = fuzz::Bytes(data + 2, size - 2);
  fuzz::WriteScratch(bytes);

  // The buffer form: lines with their line feed, split where they are
  // longer than the buffer.
  std::u16string all;
  bool nul = false;
  {
    QvCStdioFile file(Name(), text ? 0x4000u : 0x8000u);
    Configure(file, options);
    std::vector<char16_t> buffer(max + 1, u'#');
    size_t reads = 0;
    while (char16_t* got = file.ReadString(buffer.data(), max)) {
      Check(got == buffer.data(), "the buffer comes back");
      const size_t n = std::char_traits<char16_t>::length(got);
      Check(n <= max - 1, "at most max - 1 units and a NUL");
      Check(buffer[max] == u'#', "nothing written beyond max units");
      all.append(got, n);
      Check(++reads <= bytes.size() + 1, "the reader ends");
    }
  }
  // The string form: lines without their line feed.
  std::u16string joined;
  size_t lines = 0;
  {
    QvCStdioFile file(Name(), text ? 0x4000u : 0x8000u);
    Configure(file, options);
    std::u16string line;
    bool first = true;
    while (file.ReadString(line)) {
      Check(line.find(u'\n') == std::u16string::npos, "no line feed inside a line");
      if (line.find(u'\0') != std::u16string::npos) nul = true;
      if (!first) joined += u'\n';
      joined += line;
      first = false;
      Check(++lines <= bytes.size() + 1, "the reader ends");
    }
  }
  Check(joined.size() <= bytes.size(), "never more units than bytes");
  if (!nul && max > 1) {
    Check(all == joined || all == joined + u'\n', "the two line readers give the same text");
  }
  if (!text && !((options >> 3) & 1) && 1 + (options & 3) == QvCStdioFile::ENCODING_UTF16LE && bytes.size() % 2 == 0) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      units +=
          static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    // The string form drops the line feed that ends the file, if any.
    Check(joined == units || joined + u'\n' == units, "UTF-16LE in binary mode gives the file's units");
  }
  platform::SetAnsiCodePage(0);
  return 0;
}
