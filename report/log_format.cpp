/*
 * Sets the encoding of an open log and builds its two closing lines; the first starts with the
 * line feed that leaves an empty line after the records.
 */
#include "report/log_format.h"

#include "platform/utf.h"

namespace report {

void SetLogEncoding(textfile::QvCStdioFile& log) {
  log.m_nEncoding = textfile::QvCStdioFile::ENCODING_UTF8;
  log.m_bEscapeUnicode = 0;
}

std::u16string LogTotalLine(int32_t totalFiles) {
  return u"\nTotal Drawing files\t\t\t\t\t: " + platform::DecimalToUtf16(totalFiles) + u" files\n";
}

std::u16string LogChangesLine(size_t changes) {
  return u"Drawing files with Codepage changes\t\t\t: " + platform::DecimalToUtf16(static_cast<long long>(changes)) +
         u" files\n";
}

}  // namespace report
