/*
 * Turns change records into log lines and writes a whole log in one call. WriteLogFile has
 * FormatLogRecord build each line as UTF-16 and leaves the conversion to the encoded text file,
 * while AppendLogLine makes the line directly as UTF-8 bytes. When the file throws,
 * FormatLogRecord builds the lines again as text for the error sink.
 */
#include "report/log_file.h"

#include "platform/console.h"
#include "platform/file.h"
#include "platform/log_target.h"
#include "platform/utf.h"
#include "report/log_format.h"
#include "textfile/qv_stdio_file.h"

namespace report {

std::u16string FormatLogRecord(const convert::ZNFCODEPAGEINFO& record) {
  std::u16string line;
  // The 4 counts three commas and the line feed. Each escape adds six units to the name (a line
  // feed becomes the seven of \U+000A), so such a line may outgrow this.
  line.reserve(record.strFileName.size() + record.strFileVersion.size() + record.strOriginalCodePage.size() +
               record.strConvertedCodePage.size() + 4);
  // A name that holds a line end would otherwise forge a record line.
  platform::AppendEscapedControlCharacters(line, record.strFileName);
  line += u',';
  line += record.strFileVersion;
  line += u',';
  line += record.strOriginalCodePage;
  line += u',';
  line += record.strConvertedCodePage;
  line += u'\n';
  return line;
}

void AppendLogLine(std::string& out, const convert::ZNFCODEPAGEINFO& record) {
  platform::AppendEscapedUtf8(out, record.strFileName);
  out += ',';
  platform::AppendEscapedUtf8(out, record.strFileVersion);
  out += ',';
  platform::AppendEscapedUtf8(out, record.strOriginalCodePage);
  out += ',';
  platform::AppendEscapedUtf8(out, record.strConvertedCodePage);
  out += '\n';
}

void WriteLogFile(const std::u16string& logFileName, const convert::ChangeRecords& records, int32_t totalFiles,
                  const ByteSink& summarySink, const TextSink& errorSink) {
  std::u16string name = logFileName;
  if (name.empty()) {
    // Printed before the log is opened, so a log that fails does not suppress it.
    PrintSummary(records, totalFiles, summarySink);
    name = kDefaultLogName;
  }

  try {
    textfile::QvCStdioFile log(name, kLogOpenFlags);
    SetLogEncoding(log);
    log.WriteString(kLogHeader);
    std::u16string line;
    for (const convert::ZNFCODEPAGEINFO& record : records) {
      line = FormatLogRecord(record);
      // A NUL in the name cannot cut the line here: it is already escaped.
      log.WriteString(line.c_str());
    }
    log.WriteString(LogTotalLine(totalFiles).c_str());
    log.WriteString(LogChangesLine(records.size()).c_str());
    // Closed inside the try, so that a failure to close also sends the records to the error sink.
    log.Close();
  } catch (const platform::CFileException& e) {
    // A later run would find the drawings converted already and could not
    // rebuild these records, so they go to standard error instead.
    std::u16string text = u"Cannot write log file '" +
                          platform::EscapeControlCharacters(platform::AbsoluteLogPath(name)) + u"': " +
                          e.GetErrorText() + kLogLostEnd;
    for (const convert::ZNFCODEPAGEINFO& record : records) text += FormatLogRecord(record);
    if (errorSink) {
      errorSink(text);
    } else {
      platform::WriteErr(text);
    }
  }
}

}  // namespace report
