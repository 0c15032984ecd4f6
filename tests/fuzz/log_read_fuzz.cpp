// The log reader on arbitrary bytes: the first byte chooses the size of the
// pieces the bytes come in. Reading must end, give the same records or the
// same error whatever the pieces, and a log it reads must read the same
// again once its records are written as the log writer writes them.
#include "convert/code_pages.h"
#include "report/log_file.h"
#include "report/log_reader.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::Check;

namespace {

bool Read(std::string_view bytes, size_t piece, convert::RestoreList& records, report::LogReadError& error) {
  report::LogParser parser(records);
  bool fits = true;
  for (size_t at = 0; fits && at < bytes.size(); at += piece) fits = parser.Take(bytes.substr(at, piece));
  if (fits) fits = parser.End();
  error = parser.error();
  return fits;
}

bool Same(const convert::RestoreList& a, const convert::RestoreList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].strFileName != b[i].strFileName || a[i].strLiteralName != b[i].strLiteralName ||
        a[i].lpszVersion != b[i].lpszVersion || a[i].nOriginalCodePage != b[i].nOriginalCodePage ||
        a[i].nConvertedCodePage != b[i].nConvertedCodePage)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 16;
  const std::string_view bytes = fuzz::Bytes(data + 1, size - 1);
  convert::RestoreList whole, pieces;
  report::LogReadError wholeError, piecesError;
  const bool read = Read(bytes, bytes.size() + 1, whole, wholeError);
  Check(Read(bytes, piece, pieces, piecesError) == read, "the pieces read as the whole");
  Check(Same(whole, pieces), "the pieces give the whole's records");
  Check(read || (wholeError.line == piecesError.line && wholeError.what == piecesError.what),
        "the pieces stop where the whole stops");
  if (!read) return 0;

  // The records written again, as the log writer writes them (the name as
  // written, which holds its escapes), read the same.
  std::string log = "File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n";
  for (const convert::RestoreRecord& record : whole) {
    const std::u16string& name = record.strLiteralName.empty() ? record.strFileName : record.strLiteralName;
    report::AppendLogLine(log, {record.lpszVersion, name, convert::GetCodePageName(record.nOriginalCodePage),
                                convert::GetCodePageName(record.nConvertedCodePage)});
  }
  log += "\nTotal Drawing files\t\t\t\t\t: 0 files\nDrawing files with Codepage changes\t\t\t: 0 files\n";
  convert::RestoreList again;
  report::LogReadError againError;
  Check(Read(log, log.size() + 1, again, againError), "the records written again read");
  Check(Same(whole, again), "the records written again read the same");
  return 0;
}
