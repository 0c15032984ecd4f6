// The log written as the run goes: created when the conversion begins, one
// line per change record as the record is committed, the totals at the end.
// Its final bytes are those of WriteLogFile for the same records.
//
// What is written is handed to the system (a write call, not an fsync) at
// least every kHandOverBytes and at least every kHandOverInterval, so a
// process killed outright leaves the header and every record of all but the
// last half second. The writer keeps the lines since the last hand-over; when
// the log cannot be created, written or closed, the error sink gets "Cannot
// write log file '<name>': <reason>\n", those lines, and from then on every
// record line as it comes: no record of a change is lost, and none is
// repeated unless a failing write stored part of it.
//
// A record costs one line of memory for a moment (FormatLogRecord's); the
// rest is taken when the writer is made. When memory runs short while a line
// is formatted, the writer frees a reserve of its own and tries again; if
// that fails too, the record is written field by field, which needs no
// memory. The writer has no thread of its own: the caller drives it, from
// one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "convert/drawing_conversion.h"
#include "report/log_file.h"
#include "textfile/qv_stdio_file.h"

namespace report {

class LogStream {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // The time now; std::chrono::steady_clock by default.
  using Clock = std::function<TimePoint()>;
  // The line of one record: FormatLogRecord by default.
  using RecordFormatter = std::u16string (*)(const convert::ZNFCODEPAGEINFO& record);

  static constexpr size_t kHandOverBytes = 64 * 1024;
  static constexpr std::chrono::milliseconds kHandOverInterval{500};
  // A line added with the time of its change is handed over no later than
  // this after the change, which leaves the rest of the half second to the
  // time a record takes to come.
  static constexpr std::chrono::milliseconds kChangeHandOver{250};
  // A line that comes later than that (its record was committed late, as on
  // a busy machine) is handed over no sooner than this after the last
  // hand-over, with the late lines that come meanwhile, instead of in a
  // write of its own.
  static constexpr std::chrono::milliseconds kLateLinesGather{10};

  // Creates (or empties) the log `logFileName`, or "Tessaro.log" in the
  // current folder when it is empty, opened as WriteLogFile opens it, and
  // writes the header. When the file cannot be created, the error sink
  // (standard error by default) gets "Cannot write log file '<name>':
  // <reason>\n" at once, and every record will go there as it comes. Throws
  // std::bad_alloc, before the file is touched, when its buffers cannot be
  // had.
  explicit LogStream(const std::u16string& logFileName, TextSink errorSink = {}, Clock clock = {},
                     RecordFormatter format = FormatLogRecord);

  // A writer that was not finished closes its file without the totals,
  // handing over what it holds (on failure: the message and the lines to
  // the error sink).
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // Writes the line of `record`, the next change record in the order of the
  // file list; hands over what is waiting first when the line could take it
  // past kHandOverBytes, and after it when the oldest waiting line is
  // kHandOverInterval old. After a failure the line goes to the error sink.
  // Allocation failures are handled here (see above); throws nothing else
  // but what the error sink throws. Not to be called after Finish.
  void Add(const convert::ZNFCODEPAGEINFO& record);

  // Writes `line`, the next record's line as AppendLogLine makes it (ending
  // in a line feed), as Add writes a record's line; the error sink gets
  // every unit of it back. `changedAt` is
  // when the change it records was made: the line is handed over no later
  // than kChangeHandOver after it (at once when that has passed).
  void AddLine(std::string_view line, TimePoint changedAt);

  // The time by which HandOverIfDue must be called to keep the promise of
  // kHandOverInterval, when no record comes meanwhile; TimePoint::max()
  // when nothing waits. A caller that waits for records waits until then.
  TimePoint HandOverDue() const;

  // Hands over what is waiting when HandOverDue has come.
  void HandOverIfDue();

  // The identity of the log file while it is open (one call to the system);
  // false once it is given up or closed, or when the system tells none.
  bool GetIdentity(platform::FileIdentity& id) const;

  // Writes the total of `totalFiles` and the number of records added, then
  // `trailer` (a line, or nothing), then closes the file. On failure the
  // error sink gets the message and the record lines not yet handed over
  // (not the totals). Once only.
  void Finish(int32_t totalFiles, std::u16string_view trailer = {});

 private:
  // The clock: precise, and for the lines coarse (CoarseSteadyNow), both
  // the test's clock when one is given.
  TimePoint Now() const;
  TimePoint LineNow() const;
  // HandOverIfDue with the time it is now.
  void HandOverIfDueAt(TimePoint now);
  void Sink(std::u16string_view text);
  // Formats `record` into `line`; false when memory cannot be had.
  bool Format(const convert::ZNFCODEPAGEINFO& record, std::u16string& line);
  // Hands over first when `worstBytes` more could take the waiting bytes
  // past kHandOverBytes.
  void MakeRoom(size_t worstBytes);
  void HandOver();
  // Writes `pieces` and hands them over at once, keeping no copy: for a
  // record that cannot be formatted, or a line too long to keep.
  void WriteAtOnce(std::initializer_list<const char16_t*> pieces);
  // The same for a line of AppendLogLine.
  void WriteBytesAtOnce(std::string_view line);
  // Gives the error sink the text of `bytes` (AppendLogLine's form), a line
  // at a time.
  void SinkBytes(std::string_view bytes);
  // True when bytes wait in the file's buffer.
  bool Waiting() const;
  // Reports a failure of the file and gives it up.
  void Fail(const platform::CFileException& error);

  Clock m_clock;
  RecordFormatter m_format;
  TextSink m_errorSink;
  std::u16string m_strMessage;  // "Cannot write log file '<name>': ", room for the reason
  size_t m_nMessagePrefix = 0;
  std::string m_strPending;  // the record lines written since the last hand-over, in UTF-8
  std::unique_ptr<char[]> m_pReserve;
  std::optional<textfile::QvCStdioFile> m_file;  // empty once given up or closed
  uint64_t m_nHandedOver = 0;                    // the file's position at the last hand-over
  TimePoint m_pendingSince;                      // when the oldest byte not handed over was written
  TimePoint m_changeDue = TimePoint::max();      // kChangeHandOver after the oldest change waiting
  TimePoint m_lastHandOver;                      // when the bytes were last handed over
  size_t m_nRecords = 0;
  bool m_bFinished = false;
};

}  // namespace report
