// The log read back, for an undo: its header, its records and its totals,
// exactly as the log writer writes them, each record turned into the
// drawing to restore and the change to take back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/drawing_conversion.h"
#include "platform/file.h"

namespace report {

// What stopped the reading: the line (from 1) and what was wrong with it,
// or line 0 when the file itself could not be read (`what` is then the
// system's reason).
struct LogReadError {
  size_t line = 0;
  std::u16string what;
};

// Reads a log line by line, as its bytes come. The log is UTF-8 without a
// byte-order mark, each line ended by CR LF or LF:
//   "File Name, File Version, Original CodePage, Converted CodePage", then
//   an empty line;
//   one record per line, "<name>,<version>,<original>,<converted>": the last
//   three commas divide the fields (a name may hold commas), the version is
//   a release label, the code pages are names of the code-page table, and
//   the name holds no control character but as an escape, which is decoded
//   (see convert::RestoreRecord for a name whose escapes may be literal);
//   an empty line, "Total Drawing files\t\t\t\t\t: <n> files" and "Drawing
//   files with Codepage changes\t\t\t: <n> files" (the numbers are not
//   compared with the records: logs merged by hand keep one pair);
//   at most "Interrupted: <k> of <n> drawings done" after them.
// Anything else stops it at the first line that does not fit: no byte that
// is no UTF-8, no line longer than a record of the longest path can be, no
// text after the totals, and no log without them (cut short).
class LogParser {
 public:
  explicit LogParser(convert::RestoreList& records) : records_(records) {}

  // Takes the next bytes of the log; false once a line did not fit
  // (error()). Lines are taken as their ends come.
  bool Take(std::string_view bytes);

  // The end of the log: false when the log is not complete.
  bool End();

  const LogReadError& error() const { return error_; }

  // The longest line a record can have: the log's line of a path of the
  // longest length a drawing can be opened by.
  static constexpr size_t kMaxLineBytes = 7 * platform::CFile::kMaxPath + 64;

 private:
  enum class Expect { kHeader, kEmptyAfterHeader, kRecordOrEmpty, kTotal, kChanges, kInterruptedOrEnd, kEnd };

  bool Line(std::string_view line);
  bool Record(std::u16string_view line);
  bool Fail(std::u16string what);

  convert::RestoreList& records_;
  LogReadError error_;
  Expect expect_ = Expect::kHeader;
  std::string partial_;  // the bytes of a line whose end has not come yet
  size_t line_ = 0;      // lines taken
  bool failed_ = false;
};

// Reads the log `name` into `records` (emptied first), in the log's order.
// On failure, the first line that did not fit, or the system's reason when
// the file cannot be opened or read, is in `error`. `identity` receives the
// file's identity, `identityKnown` whether it could be had.
bool ReadLogFile(const std::u16string& name, convert::RestoreList& records, LogReadError& error,
                 platform::FileIdentity& identity, bool& identityKnown);

}  // namespace report
