// The log file: every change record and two totals, in UTF-8 with CR LF
// line ends, written through the encoded text file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "convert/drawing_conversion.h"
#include "report/summary.h"

namespace report {

// Receives wide text meant for standard error.
using TextSink = std::function<void(std::u16string_view text)>;

// The log's line of one change record: "<name>,<version>,<original>,<converted>\n",
// the name's control characters written as escapes (\U+000A for a line feed).
std::u16string FormatLogRecord(const convert::ZNFCODEPAGEINFO& record);

// The bytes of FormatLogRecord(record) in the log's encoding, appended to
// `out`: UTF-8, a surrogate pair as one four-byte sequence (the name holds
// no lone surrogate: it is escaped), the line feed as it stands (the log's
// text mode stores it as CR LF). Safe on several threads at once.
void AppendLogLine(std::string& out, const convert::ZNFCODEPAGEINFO& record);

// The most bytes that AppendLogLine adds for a file name of `nameUnits`
// UTF-16 units (seven for each unit: an escape; the rest of the line fits
// in 64).
constexpr size_t MaxLogLineBytes(size_t nameUnits) { return 7 * nameUnits + 64; }

// Ends a run's report. With an empty `logFileName`, first prints the console
// summary (to `summarySink`, standard output by default) and then writes
// "Tessaro.log" in the current folder; otherwise writes the named file alone
// and prints nothing. The file is created or emptied, and holds the header,
// one line per record, the total of `totalFiles` and the number of records.
//
// When the log cannot be created, written or closed, no record is lost: the
// error sink (standard error by default) gets "Cannot write log file
// '<name>': <reason>\n" (the name's control characters as escapes)
// followed by every record line. Returns normally in every case.
void WriteLogFile(const std::u16string& logFileName, const convert::ChangeRecords& records, int32_t totalFiles,
                  const ByteSink& summarySink = {}, const TextSink& errorSink = {});

}  // namespace report
