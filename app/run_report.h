// What a run makes of the entries it commits, in file-list order: the log
// written as records come, the records the console summary needs, the
// failures reported, the status line, and the end of the run (the summary,
// the log's totals, the hints and the exit code).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/progress.h"
#include "app/survey.h"
#include "convert/drawing_conversion.h"
#include "report/log_stream.h"
#include "run/run_front.h"

namespace app {

class RunReport final : public run::RunFront {
 public:
  // A preview keeps its records' summary rows and writes no log; a run
  // creates its log now (the named one, or Tessaro.log) and keeps the rows
  // only when no log name was given, for the console summary. Hints and
  // failure reports erase `progress` first, and its counts are named after
  // what the run does (ProgressKind). In an `undo`, failures read "Cannot
  // restore" and "could not be restored" instead.
  RunReport(const std::u16string& logFileName, bool preview, ProgressLine& progress, bool undo = false);

  // run::RunFront: the log line (when a log is written), then the summary
  // row (when rows are kept) of a record; any thread.
  void FormatRecord(const std::u16string& path, const convert::Decision& decision, std::string& bytes) override;
  // The entry next in file-list order: its record to the log and the rows,
  // its failure as "Cannot convert '<path>': <reason>" on standard error (a
  // drawing changed while the system reported an error: "Changed '<path>',
  // but the system reported: <reason>", not counted among the failures).
  void Commit(std::u16string_view path, const run::EntryOutcome& entry, std::string_view record) override;
  // "Cannot search '<folder>': <reason>" on standard error.
  void CannotSearch(const std::u16string& folder, const std::u16string& reason) override;
  // "Following the link '<link>' to '<target>', outside the folder
  // searched" on standard error.
  void LeavesStart(const std::u16string& link, const std::u16string& target) override;
  // "Not entering '<folder>': its listing repeats that of '<ancestor>', a
  // folder it is inside".
  void RepeatsAncestor(const std::u16string& folder, const std::u16string& ancestor) override;
  // Whether room can be had for `more` records, whose paths have
  // `pathUnits` units in all, beyond those committed.
  bool Reserve(size_t more, size_t pathUnits) override;
  // Hands the log over to the system when it is due; the time it is due
  // next.
  run::TimePoint Tick() override;
  // The log this run writes, and whether the run created it. None in an
  // undo, whose records naming a log of the undo fail (see AddUndoLog).
  bool OwnLog(platform::FileIdentity& id, bool& createdByRun) override;
  // The status line: drawings found while the search goes on, then
  // drawings handled of all; the failures and changes so far.
  void Progress(size_t committed, size_t listed, bool searchDone) override;

  // Ends the run over `totalFiles` entries: "<N> of <M> drawings could not
  // be converted" when any failed (in an undo, then one line per reason,
  // "<k> drawing(s): <reason>"), the console summary (a preview, or a run
  // without a log name), the log's totals, for an interrupted run
  // "Interrupted: <k> of <M> drawings done" after the log's totals and on
  // standard error, and for a preview "Preview: nothing was written" last
  // on standard error, after (but in an undo) the survey of the entries
  // read (ArchiveSurvey::Lines). Returns the exit code: 130 when interrupted, else 0.
  int Finish(size_t totalFiles, bool interrupted);

  // Writes the hint `line` on standard error, the status line erased first.
  void Hint(const std::u16string& line);

  // In an undo: `id` is a log of this undo (the log undone); the undo's own
  // log is one from the start. A drawing that fails and is one of them is
  // reported as "Cannot restore '<path>': it is a log of this undo".
  void AddUndoLog(const platform::FileIdentity& id);

 private:
  // Whether `path` reaches a log of this undo.
  bool IsUndoLog(std::u16string_view path) const;
  // Counts a failure of an undo under its reason.
  void CountReason(std::u16string_view reason);

  const bool preview_;
  const bool undo_;
  const bool writesLog_;
  const bool keepRows_;
  ProgressLine& progress_;
  std::optional<report::LogStream> log_;
  bool logExisted_ = false;  // the log file was there before the run
  std::vector<platform::FileIdentity> undoLogs_;
  // An undo's failures by reason, in the order each reason first came.
  std::vector<std::pair<std::u16string, size_t>> reasons_;
  std::string rows_;                    // the console summary's rows, as its records come
  size_t recordCount_ = 0;              // records committed (the summary's second total)
  convert::RecordedDrawings recorded_;  // a preview's drawings already recorded
  size_t done_ = 0;
  size_t failed_ = 0;
  ArchiveSurvey survey_;  // a preview's
};

}  // namespace app
