#include "report/log_file.h"

#include "platform/console.h"
#include "platform/file.h"
#include "platform/utf.h"
#include "report/log_format.h"
#include "textfile/qv_stdio_file.h"

namespace report {

std::u16string FormatLogRecord(const convert::ZNFCODEPAGEINFO& record) {
  std::u16string line;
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

namespace {

// The name as the log's line holds it: control characters as escapes, the
// rest in UTF-8.
void AppendName(std::string& out, std::u16string_view name) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t u = name[i];
    if (u >= 0x20 && u < 0x7F) {
      out += static_cast<char>(u);
    } else if (platform::IsShownAsEscape(name, i)) {
      out += "\\U+";
      out += kDigits[u >> 12];
      out += kDigits[(u >> 8) & 0xF];
      out += kDigits[(u >> 4) & 0xF];
      out += kDigits[u & 0xF];
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      // Half of a pair (IsShownAsEscape said so): one four-byte sequence.
      platform::AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (name[i + 1] - 0xDC00));
      ++i;
    } else {
      platform::AppendUtf8(out, u);
    }
  }
}

// The code-page names and release labels are ASCII; anything else goes
// through the same encoding as a name.
void AppendField(std::string& out, std::u16string_view text) { AppendName(out, text); }

}  // namespace

void AppendLogLine(std::string& out, const convert::ZNFCODEPAGEINFO& record) {
  AppendName(out, record.strFileName);
  out += ',';
  AppendField(out, record.strFileVersion);
  out += ',';
  AppendField(out, record.strOriginalCodePage);
  out += ',';
  AppendField(out, record.strConvertedCodePage);
  out += '\n';
}

void AppendLogText(std::string& out, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      platform::AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      platform::AppendUtf8(out, u);
    }
  }
}

std::u16string DecodeLogText(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
    const char32_t lead = b(0);
    char32_t c;
    size_t n;
    if (lead < 0x80) {
      c = lead;
      n = 1;
    } else if (lead < 0xE0 && i + 1 < text.size()) {
      c = ((lead & 0x1F) << 6) | (b(1) & 0x3F);
      n = 2;
    } else if (lead < 0xF0 && i + 2 < text.size()) {
      c = ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      n = 3;
    } else if (i + 3 < text.size()) {
      c = ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
      n = 4;
    } else {
      c = 0xFFFD;  // cut short: not what AppendLogLine makes
      n = text.size() - i;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

void WriteLogFile(const std::u16string& logFileName, const convert::ChangeRecords& records, int32_t totalFiles,
                  const ByteSink& summarySink, const TextSink& errorSink) {
  std::u16string name = logFileName;
  if (name.empty()) {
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
      log.WriteString(line.c_str());
    }
    log.WriteString(LogTotalLine(totalFiles).c_str());
    log.WriteString(LogChangesLine(records.size()).c_str());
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
