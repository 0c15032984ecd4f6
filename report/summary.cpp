#include "report/summary.h"

#include <string>

#include "platform/console.h"
#include "platform/utf.h"

namespace report {

namespace {

void AppendAscii(std::string& out, const std::u16string& text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  char* to = out.data() + at;
  for (size_t i = 0; i < text.size(); ++i) to[i] = static_cast<char>(text[i]);
}

// Printable ASCII alone: what every console encoding writes as it is, with
// nothing to escape.
bool IsPlainAscii(const std::u16string& text) {
  for (char16_t u : text)
    if (u < 0x20 || u > 0x7E) return false;
  return true;
}

}  // namespace

void AppendSummaryRow(std::string& rows, const convert::ZNFCODEPAGEINFO& record) {
  if (IsPlainAscii(record.strFileName)) {
    AppendAscii(rows, record.strFileName);
  } else {
    rows += platform::ToConsoleEncoding(platform::EscapeControlCharacters(record.strFileName));
  }
  rows += ", ";
  AppendAscii(rows, record.strFileVersion);
  rows += ", ";
  AppendAscii(rows, record.strOriginalCodePage);
  rows += ", ";
  AppendAscii(rows, record.strConvertedCodePage);
  rows += '\n';
}

void PrintSummary(const convert::ChangeRecords& records, int32_t totalFiles, const ByteSink& sink) {
  std::string rows;
  for (const convert::ZNFCODEPAGEINFO& record : records) AppendSummaryRow(rows, record);
  PrintSummaryRows(rows, records.size(), totalFiles, sink);
}

void PrintSummaryRows(std::string_view rows, size_t count, int32_t totalFiles, const ByteSink& sink) {
  const ByteSink& out = sink ? sink : ByteSink(platform::WriteOutBytes);
  // The rows go out in blocks of about 64 KiB, not one by one: a long
  // summary then costs a few large writes instead of one per row.
  constexpr size_t kBlock = 64 * 1024;
  std::string block = "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n";
  while (rows.size() > kBlock) {
    const size_t cut = rows.rfind('\n', kBlock - 1) + 1;  // whole rows; a row is shorter than a block
    block.append(rows.substr(0, cut));
    out(block);
    block.clear();
    rows.remove_prefix(cut);
  }
  block.append(rows);
  block += "\nTotal Drawing files\t\t\t\t\t: " + std::to_string(totalFiles) + " files\n";
  block += "Drawing files With Codepage changes\t\t\t: " + std::to_string(count) + " files\n";
  out(block);
}

}  // namespace report
