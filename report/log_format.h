// The fixed parts of the log file, shared by the writers of the log: its
// default name, how it is opened and encoded, its header and its totals.
// The line of one change record is FormatLogRecord (report/log_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "textfile/qv_stdio_file.h"

namespace report {

// The log's name when the command line names none: in the current folder.
inline constexpr const char16_t* kDefaultLogName = u"Tessaro.log";

// How the log is opened (0x5022): read and write, others may only read while
// it is open, created or emptied, text mode (each LF is stored as CR LF); and
// only where the user sent it: a link of another user's under its name is not
// followed, a file with other names is not emptied (osOwnLinksOnly).
inline constexpr uint32_t kLogOpenFlags = textfile::QvCStdioFile::modeReadWrite |
                                          textfile::QvCStdioFile::shareDenyWrite | textfile::QvCStdioFile::modeCreate |
                                          textfile::QvCStdioFile::typeText | textfile::QvCStdioFile::osOwnLinksOnly;

// The line of a log that cannot be written: "Cannot write log file
// '<absolute name>': <reason>" and then this; the records follow it.
inline constexpr const char16_t* kLogLostEnd = u"; the records it does not hold follow on standard error\n";

// The header line and the empty line after it.
inline constexpr const char16_t* kLogHeader = u"File Name, File Version, Original CodePage, Converted CodePage\n\n";

// Sets the encoding of the open log: UTF-8, no escapes, no byte-order mark;
// CR LF comes from the text mode.
void SetLogEncoding(textfile::QvCStdioFile& log);

// "\nTotal Drawing files\t\t\t\t\t: <totalFiles> files\n".
std::u16string LogTotalLine(int32_t totalFiles);

// "Drawing files with Codepage changes\t\t\t: <changes> files\n".
std::u16string LogChangesLine(size_t changes);

}  // namespace report
