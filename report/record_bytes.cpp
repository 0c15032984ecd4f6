#include "report/record_bytes.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "convert/code_pages.h"
#include "platform/console.h"
#include "platform/utf.h"

namespace report {

namespace {

// Narrows the `size` units at `from` to the bytes at `to`; whether every
// one is printable ASCII (written as it is, with nothing to escape).
bool NarrowPlain(const char16_t* from, size_t size, char* to) {
  // Counted in a word rather than a bool, so that the loop vectorizes.
  uint16_t other = 0;
  for (size_t i = 0; i < size; ++i) {
    const auto unit = static_cast<uint16_t>(from[i]);
    other |= static_cast<uint16_t>(static_cast<uint16_t>(unit - 0x20) > 0x7E - 0x20 ? 1 : 0);
    to[i] = static_cast<char>(unit);
  }
  return other == 0;
}

// Appends each unit of `text` as one byte when every one is printable
// ASCII, what the log and every console encoding write as it is, with
// nothing to escape; else appends nothing. Whether it appended.
bool AppendIfPlain(std::string& out, std::u16string_view text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  const bool plain = NarrowPlain(text.data(), text.size(), out.data() + at);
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

// Appends the `parts` of a record whose every text is printable ASCII, with
// one resize; else appends nothing. Whether it appended.
bool AppendPlainRecord(std::string& out, const std::array<std::u16string_view, 4>& texts, RecordParts parts) {
  size_t units = 0;
  for (const std::u16string_view text : texts) units += text.size();
  const bool line = parts != RecordParts::summaryRow;
  const bool row = parts != RecordParts::logLine;
  // The line: the texts, a comma between two, a line end; the row the
  // same with ", ".
  const size_t at = out.size();
  out.resize(at + (line ? units + 4 : 0) + (row ? units + 7 : 0));
  char* to = out.data() + at;
  bool plain = true;
  // The line first, or the row alone.
  const std::string_view separator = line ? "," : ", ";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) to = std::copy(separator.begin(), separator.end(), to);
    plain &= NarrowPlain(texts[i].data(), texts[i].size(), to);
    to += texts[i].size();
  }
  if (!plain) {
    out.resize(at);
    return false;
  }
  *to++ = '\n';
  // The row holds the line's texts with its own separators.
  if (line && row) {
    const char* from = out.data() + at;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) {
        ++from;
        to = std::copy_n(", ", 2, to);
      }
      to = std::copy_n(from, texts[i].size(), to);
      from += texts[i].size();
    }
    *to++ = '\n';
  }
  return true;
}

}  // namespace

void AppendRecordBytes(std::string& out, std::u16string_view path, const convert::Decision& decision,
                       RecordParts parts) {
  const std::array<std::u16string_view, 4> texts = {path, decision.label, convert::GetCodePageName(decision.from),
                                                    convert::GetCodePageName(decision.to)};
  if (AppendPlainRecord(out, texts, parts)) return;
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
