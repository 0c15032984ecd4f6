#include "report/record_bytes.h"

#include <array>

#include "convert/code_pages.h"
#include "platform/console.h"
#include "platform/utf.h"

namespace report {

namespace {

// Printable ASCII alone: what the log and every console encoding write as
// it is, with nothing to escape.
bool IsPlainAscii(std::u16string_view text) {
  for (char16_t u : text)
    if (u < 0x20 || u > 0x7E) return false;
  return true;
}

// Each unit as one byte.
void AppendNarrow(std::string& out, std::u16string_view text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  char* to = out.data() + at;
  for (size_t i = 0; i < text.size(); ++i) to[i] = static_cast<char>(text[i]);
}

}  // namespace

void AppendRecordBytes(std::string& out, std::u16string_view path, const convert::Decision& decision,
                       RecordParts parts) {
  const std::array<std::u16string_view, 4> texts = {path, decision.label, convert::GetCodePageName(decision.from),
                                                    convert::GetCodePageName(decision.to)};
  const bool plainPath = IsPlainAscii(path);
  if (parts != RecordParts::summaryRow) {
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out += ',';
      if (i == 0 ? plainPath : IsPlainAscii(texts[i])) {
        AppendNarrow(out, texts[i]);
      } else {
        platform::AppendEscapedUtf8(out, texts[i]);
      }
    }
    out += '\n';
  }
  if (parts == RecordParts::logLine) return;
  // The row's label and code-page names are ASCII, as the row has them.
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    if (i > 0 || plainPath) {
      AppendNarrow(out, texts[i]);
    } else {
      out += platform::ToConsoleEncoding(platform::EscapeControlCharacters(path));
    }
  }
  out += '\n';
}

}  // namespace report
