#include "report/record_bytes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "convert/code_pages.h"
#include "platform/console.h"
#include "platform/utf.h"

namespace report {

namespace {

// Appends each unit of `text` as one byte when every one is printable
// ASCII, what the log and every console encoding write as it is, with
// nothing to escape; else appends nothing. Whether it appended.
bool AppendIfPlain(std::string& out, std::u16string_view text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  const bool plain = platform::NarrowPrintableAscii(text, out.data() + at);
  if (!plain) out.resize(at);
  return plain;
}

// Each unit as one byte.
void AppendNarrow(std::string& out, std::u16string_view text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  char* to = out.data() + at;
  for (size_t i = 0; i < text.size(); ++i) to[i] = static_cast<char>(text[i]);
}

// Appends the `size` bytes at `at` of `out` again.
void AppendAgain(std::string& out, size_t at, size_t size) {
  const size_t end = out.size();
  out.resize(end + size);
  std::copy_n(out.data() + at, size, out.data() + end);
}

// A record's text other than its path (a release label, a code-page name)
// narrowed, when it is printable ASCII of at most 16 units (`fits`): then
// it is copied in one fixed step.
struct ShortText {
  char bytes[16] = {};
  uint8_t size = 0;
  bool fits = false;
};

ShortText NarrowShort(std::u16string_view text) {
  ShortText out;
  if (text.size() > sizeof out.bytes) return out;
  out.fits = platform::NarrowPrintableAscii(text, out.bytes);
  out.size = static_cast<uint8_t>(text.size());
  return out;
}

// The narrowed name of each code page's value, made once.
const ShortText& CodePageText(int32_t value) {
  static const std::array<ShortText, convert::CODEPAGE_COUNT> names = [] {
    std::array<ShortText, convert::CODEPAGE_COUNT> all;
    for (int32_t row = 0; row < convert::CODEPAGE_COUNT; ++row) all[row] = NarrowShort(convert::GetCodePageName(row));
    return all;
  }();
  const bool inTable = value >= 0 && value < convert::CODEPAGE_COUNT;
  return names[inTable ? value : convert::DEFAULT_CODEPAGE_INDEX];
}

// Copies `text` to `to` in one fixed step (which may write up to 16 bytes
// beyond it, into room the caller keeps); past it.
char* Put(char* to, const ShortText& text) {
  std::memcpy(to, text.bytes, sizeof text.bytes);
  return to + text.size;
}

// Writes the texts after the path: each after `separator` (", " or its
// comma alone, `separatorSize`), then a line end; past them.
char* PutTail(char* to, const std::array<const ShortText*, 3>& tail, size_t separatorSize) {
  for (const ShortText* text : tail) {
    std::memcpy(to, ", ", 2);
    to = Put(to + separatorSize, *text);
  }
  *to++ = '\n';
  return to;
}

// Appends the `parts` of a record whose path is printable ASCII and whose
// other texts fit (ShortText), with one resize; else appends nothing.
// Whether it appended.
bool AppendPlainRecord(std::string& out, std::u16string_view path, const std::array<const ShortText*, 3>& tail,
                       RecordParts parts) {
  size_t units = path.size();
  for (const ShortText* text : tail) {
    if (!text->fits) return false;
    units += text->size;
  }
  const bool line = parts != RecordParts::summaryRow;
  const bool row = parts != RecordParts::logLine;
  // The line: the texts, a comma between two, a line end; the row the
  // same with ", ". Room for a last fixed copy beyond them.
  const size_t at = out.size();
  const size_t size = (line ? units + 4 : 0) + (row ? units + 7 : 0);
  out.resize(at + size + sizeof(ShortText::bytes));
  char* to = out.data() + at;
  // The line first, or the row alone.
  if (!platform::NarrowPrintableAscii(path, to)) {
    out.resize(at);
    return false;
  }
  to = PutTail(to + path.size(), tail, line ? 1 : 2);
  // The row holds the line's path with its own separators.
  if (line && row) {
    std::memcpy(to, out.data() + at, path.size());
    PutTail(to + path.size(), tail, 2);
  }
  out.resize(at + size);
  return true;
}

}  // namespace

void AppendRecordBytes(std::string& out, std::u16string_view path, const convert::Decision& decision,
                       RecordParts parts) {
  const ShortText label = NarrowShort(decision.label);
  if (AppendPlainRecord(out, path, {&label, &CodePageText(decision.from), &CodePageText(decision.to)}, parts)) return;
  const std::array<std::u16string_view, 4> texts = {path, decision.label, convert::GetCodePageName(decision.from),
                                                    convert::GetCodePageName(decision.to)};
  // Where the log line holds the path as it is (npos: it does not).
  size_t plainPathAt = std::string::npos;
  if (parts != RecordParts::summaryRow) {
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ',';
      const size_t at = out.size();
      if (!AppendIfPlain(out, texts[i])) {
        platform::AppendEscapedUtf8(out, texts[i]);
      } else if (i == 0) {
        plainPathAt = at;
      }
    }
    out += '\n';
  }
  if (parts == RecordParts::logLine) return;
  // The row's label and code-page names are ASCII, as the row has them.
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      out += ", ";
      AppendNarrow(out, texts[i]);
    } else if (plainPathAt != std::string::npos) {
      AppendAgain(out, plainPathAt, path.size());
    } else if (!AppendIfPlain(out, path)) {
      out += platform::ToConsoleEncoding(platform::EscapeControlCharacters(path));
    }
  }
  out += '\n';
}

}  // namespace report
