#include "report/summary.h"

#include <string>

#include "platform/console.h"

namespace report {

namespace {

void AppendAscii(std::string& out, const std::u16string& text) {
  for (char16_t u : text) out += static_cast<char>(u);
}

}  // namespace

void PrintSummary(const convert::ChangeRecords& records, int32_t totalFiles, const ByteSink& sink) {
  const ByteSink& out = sink ? sink : ByteSink(platform::WriteOutBytes);
  out("\nFile Name, File Version, Original CodePage, Converted CodePage\n\n");
  std::string row;
  for (const convert::ZNFCODEPAGEINFO& record : records) {
    row = platform::ToConsoleEncoding(record.strFileName);
    row += ", ";
    AppendAscii(row, record.strFileVersion);
    row += ", ";
    AppendAscii(row, record.strOriginalCodePage);
    row += ", ";
    AppendAscii(row, record.strConvertedCodePage);
    row += '\n';
    out(row);
  }
  out("\nTotal Drawing files\t\t\t\t\t: " + std::to_string(totalFiles) + " files\n");
  out("Drawing files With Codepage changes\t\t\t: " + std::to_string(records.size()) + " files\n");
}

}  // namespace report
