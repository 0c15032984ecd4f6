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

void PrintSummary(const convert::ChangeRecords& records, int32_t totalFiles, const ByteSink& sink) {
  const ByteSink& out = sink ? sink : ByteSink(platform::WriteOutBytes);
  // The rows go out in blocks of about 64 KiB, not one by one: a long
  // summary then costs a few large writes instead of one per row.
  constexpr size_t kBlock = 64 * 1024;
  std::string block = "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n";
  block.reserve(kBlock + 1024);
  for (const convert::ZNFCODEPAGEINFO& record : records) {
    if (IsPlainAscii(record.strFileName)) {
      AppendAscii(block, record.strFileName);
    } else {
      block += platform::ToConsoleEncoding(platform::EscapeControlCharacters(record.strFileName));
    }
    block += ", ";
    AppendAscii(block, record.strFileVersion);
    block += ", ";
    AppendAscii(block, record.strOriginalCodePage);
    block += ", ";
    AppendAscii(block, record.strConvertedCodePage);
    block += '\n';
    if (block.size() >= kBlock) {
      out(block);
      block.clear();
    }
  }
  block += "\nTotal Drawing files\t\t\t\t\t: " + std::to_string(totalFiles) + " files\n";
  block += "Drawing files With Codepage changes\t\t\t: " + std::to_string(records.size()) + " files\n";
  out(block);
}

}  // namespace report
