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

// What the reading learned beside the records: where a log cut short ends,
// and totals that do not count the records read.
struct LogEnd {
  // The first line not read of a log that ends before its totals (the log of
  // a run killed outright, or stopped by a second interrupt), or of its
  // "Interrupted" line where that comes without the totals; 0 for a whole log.
  size_t cutLine = 0;
  // That line is there but has no line end: cut in half, it is not used.
  bool halfLine = false;
  // The line of the changes' total when its number is not the number of
  // records read (logs joined by hand); 0 otherwise.
  size_t totalsLine = 0;
  size_t statedChanges = 0;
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
// A log may end before its totals, after its header: in the middle of a
// line (not used), at a line end, or with the "Interrupted" line alone; it
// is then cut short (LogEnd). Anything else stops it at the first line that
// does not fit: no byte that is no UTF-8, no line longer than a record of
// the longest path can be, no line ending in CR alone, no name that no file
// can have (platform::CanBeFileName) read either way, no text after the
// totals.
class LogParser {
 public:
  explicit LogParser(convert::RestoreList& records) : records_(records) {}

  // Takes the next bytes of the log; false once a line did not fit
  // (error()). Lines are taken as their ends come.
  bool Take(std::string_view bytes);

  // The end of the log: false when the log is not complete.
  bool End();

  const LogReadError& error() const { return error_; }
  const LogEnd& end() const { return end_; }

  // The longest line a record can have: the log's line of a path of the
  // longest length a drawing can be opened by.
  static constexpr size_t kMaxLineBytes = 7 * platform::CFile::kMaxPath + 64;

 private:
  enum class Expect { kHeader, kEmptyAfterHeader, kRecordOrEmpty, kTotal, kChanges, kInterruptedOrEnd, kEnd };

  bool Line(std::string_view line);
  bool Record(std::u16string_view line);
  // Drops the readings of the record's name that no file can have; false
  // (failed) when none is left, or when the escapes give a NUL or a
  // surrogate that stands for nothing.
  bool KeepPossibleNames(convert::RestoreRecord& record);
  // Fails for a name that holds `unit`, which no file's name can hold.
  bool FailName(char16_t unit);
  bool Fail(std::u16string what);
  // Whether the log may end here, before its totals; notes where it does.
  bool EndsEarly(bool halfLine);
  // Notes the changes' total `digits` when it is not the records' count.
  void NoteChanges(std::u16string_view digits);

  convert::RestoreList& records_;
  LogReadError error_;
  LogEnd end_;
  Expect expect_ = Expect::kHeader;
  std::string partial_;  // the bytes of a line whose end has not come yet
  size_t line_ = 0;      // lines taken
  bool failed_ = false;
};

// Reads the log `name` into `records` (emptied first), in the log's order.
// On failure, the first line that did not fit, or the system's reason when
// the file cannot be opened or read, is in `error`. `identity` receives the
// file's identity, `identityKnown` whether it could be had; `end`, when
// given, where a log cut short ends and totals that disagree.
bool ReadLogFile(const std::u16string& name, convert::RestoreList& records, LogReadError& error,
                 platform::FileIdentity& identity, bool& identityKnown, LogEnd* end = nullptr);

}  // namespace report
