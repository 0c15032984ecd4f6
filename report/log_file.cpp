#include "report/log_file.h"

#include "platform/console.h"
#include "platform/file.h"
#include "platform/utf.h"
#include "textfile/qv_stdio_file.h"

namespace report {

namespace {

constexpr const char16_t* kDefaultLogName = u"Tessaro.log";
constexpr const char16_t* kHeader = u"File Name, File Version, Original CodePage, Converted CodePage\n\n";

std::u16string TotalLine(int32_t totalFiles) {
  return u"\nTotal Drawing files\t\t\t\t\t: " + platform::DecimalToUtf16(totalFiles) + u" files\n";
}

std::u16string ChangesLine(size_t changes) {
  return u"Drawing files with Codepage changes\t\t\t: " + platform::DecimalToUtf16(static_cast<long long>(changes)) +
         u" files\n";
}

}  // namespace

std::u16string FormatLogRecord(const convert::ZNFCODEPAGEINFO& record) {
  // A name that holds a line end would otherwise forge a record line.
  std::u16string line = platform::EscapeControlCharacters(record.strFileName);
  line.reserve(line.size() + record.strFileVersion.size() + record.strOriginalCodePage.size() +
               record.strConvertedCodePage.size() + 4);
  line += u',';
  line += record.strFileVersion;
  line += u',';
  line += record.strOriginalCodePage;
  line += u',';
  line += record.strConvertedCodePage;
  line += u'\n';
  return line;
}

void WriteLogFile(const std::u16string& logFileName, const convert::ChangeRecords& records, int32_t totalFiles,
                  const ByteSink& summarySink, const TextSink& errorSink) {
  std::u16string name = logFileName;
  if (name.empty()) {
    PrintSummary(records, totalFiles, summarySink);
    name = kDefaultLogName;
  }

  try {
    textfile::QvCStdioFile log(name, textfile::QvCStdioFile::modeReadWrite | textfile::QvCStdioFile::shareDenyWrite |
                                         textfile::QvCStdioFile::modeCreate | textfile::QvCStdioFile::typeText);
    log.m_nEncoding = textfile::QvCStdioFile::ENCODING_UTF8;
    log.m_bEscapeUnicode = 0;
    log.WriteString(kHeader);
    std::u16string line;
    for (const convert::ZNFCODEPAGEINFO& record : records) {
      line = FormatLogRecord(record);
      log.WriteString(line.c_str());
    }
    log.WriteString(TotalLine(totalFiles).c_str());
    log.WriteString(ChangesLine(records.size()).c_str());
    log.Close();
  } catch (const platform::CFileException& e) {
    // A later run would find the drawings converted already and could not
    // rebuild these records, so they go to standard error instead.
    std::u16string text =
        u"Cannot write log file '" + platform::EscapeControlCharacters(name) + u"': " + e.GetErrorText() + u"\n";
    for (const convert::ZNFCODEPAGEINFO& record : records) text += FormatLogRecord(record);
    if (errorSink) {
      errorSink(text);
    } else {
      platform::WriteErr(text);
    }
  }
}

}  // namespace report
