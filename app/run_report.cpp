#include "app/run_report.h"

#include <new>

#include "app/hints.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/utf.h"
#include "report/log_file.h"
#include "report/log_format.h"
#include "report/record_bytes.h"
#include "report/summary.h"

namespace app {

RunReport::RunReport(const std::u16string& logFileName, bool preview, ProgressLine& progress, bool undo)
    : preview_(preview),
      undo_(undo),
      writesLog_(!preview),
      keepRows_(preview || logFileName.empty()),
      progress_(progress) {
  progress_.SetKind(undo ? (preview ? ProgressKind::restorePreview : ProgressKind::restore)
                         : (preview ? ProgressKind::preview : ProgressKind::convert));
  if (!writesLog_) return;
  platform::FileIdentity before;
  logExisted_ =
      platform::GetPathIdentity(logFileName.empty() ? std::u16string(report::kDefaultLogName) : logFileName, before);
  // What the log cannot take goes to standard error with every character
  // of every name, so that each change stays traceable to its drawing.
  log_.emplace(logFileName, [this](std::u16string_view text) {
    progress_.Erase();
    platform::WriteErrExact(text);
  });
  platform::FileIdentity own;
  if (undo_ && log_->GetIdentity(own)) AddUndoLog(own);
}

void RunReport::AddUndoLog(const platform::FileIdentity& id) {
  if (id.Known()) undoLogs_.push_back(id);
}

bool RunReport::IsUndoLog(std::u16string_view path) const {
  platform::FileIdentity reached;
  if (undoLogs_.empty() || !platform::GetPathIdentity(std::u16string(path), reached)) return false;
  for (const platform::FileIdentity& id : undoLogs_)
    if (id == reached) return true;
  return false;
}

void RunReport::CountReason(std::u16string_view reason) {
  // A drawing changed since the log says what it holds now: the reason is
  // the same for all of them.
  const std::u16string_view key = reason.empty() ? u"out of memory" : reason.substr(0, reason.find(u" (now "));
  for (auto& counted : reasons_) {
    if (counted.first == key) {
      ++counted.second;
      return;
    }
  }
  reasons_.emplace_back(std::u16string(key), 1);
}

bool RunReport::OwnLog(platform::FileIdentity& id, bool& createdByRun) {
  // An undo's record that names its own log is a failure of its own, not
  // an entry left out.
  if (undo_ || !log_ || !log_->GetIdentity(id)) return false;
  createdByRun = !logExisted_;
  return true;
}

void RunReport::Hint(const std::u16string& line) {
  progress_.Erase();
  platform::WriteErr(line);
}

void RunReport::FormatRecord(const std::u16string& path, const convert::Decision& decision, std::string& bytes) {
  // On worker threads: only what stays as it was made is looked at.
  const report::RecordParts parts = !keepRows_   ? report::RecordParts::logLine
                                    : writesLog_ ? report::RecordParts::both
                                                 : report::RecordParts::summaryRow;
  report::AppendRecordBytes(bytes, path, decision, parts);
}

void RunReport::Commit(std::u16string_view path, const run::EntryOutcome& entry, std::string_view record) {
  if (!entry.begun) return;
  ++done_;
  if (preview_ && !undo_) survey_.Count(entry.mark);
  // A preview writes nothing, so a drawing listed again would find its byte
  // unchanged: only its first entry records it.
  const bool changed =
      entry.changed && (!preview_ || !entry.identity.Known() || recorded_.insert(entry.identity).second);
  if (changed) {
    // The log line ends at its only line end (a name's are escaped); the
    // summary row is the rest.
    const size_t logBytes = writesLog_ ? record.find('\n') + 1 : 0;
    if (log_) log_->AddLine(record.substr(0, logBytes), entry.changedAt);
    ++recordCount_;
    // Reserve made the room: appending allocates nothing.
    if (keepRows_) rows_.append(record.substr(logBytes));
  }
  if (entry.failed) {
    // A drawing changed and recorded while the system reported an error is
    // one outcome: converted, with the error told.
    if (!changed) ++failed_;
    try {
      if (changed) {
        Hint(ChangedWithErrorHint(path, entry.reason));
      } else if (undo_) {
        const std::u16string_view reason =
            IsUndoLog(path) ? u"it is a log of this undo" : std::u16string_view(entry.reason);
        Hint(CannotRestoreHint(path, reason));
        CountReason(reason);
      } else {
        Hint(CannotConvertHint(path, entry.reason));
      }
    } catch (const std::bad_alloc&) {
      // No memory for the line: the failure is still counted.
    }
  }
}

void RunReport::CannotSearch(const std::u16string& folder, const std::u16string& reason) {
  // An empty reason: no memory was left to list the folder.
  Hint(CannotSearchHint(folder, reason.empty() ? std::u16string(u"out of memory") : reason));
}

void RunReport::RepeatsAncestor(const std::u16string& folder, const std::u16string& ancestor) {
  try {
    Hint(RepeatsAncestorHint(folder, ancestor));
  } catch (const std::bad_alloc&) {
    // No memory for the line: the search goes on as it would.
  }
}

void RunReport::LeavesStart(const std::u16string& link, const std::u16string& target) {
  try {
    Hint(LeavesStartHint(link, target));
  } catch (const std::bad_alloc&) {
    // No memory for the line: the search goes on as it would.
  }
}

bool RunReport::Reserve(size_t more, size_t pathUnits) {
  if (!keepRows_) return true;
  const size_t needed = rows_.size() + report::MaxSummaryRowBytes(pathUnits) + more * 64;
  if (rows_.capacity() >= needed) return true;
  // Twice what is needed, so that the rows are moved now and then, not at
  // every chunk; only what is written to is ever touched.
  for (const size_t room : {std::max(needed, 2 * rows_.capacity()), needed}) {
    try {
      rows_.reserve(room);
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  return false;
}

run::TimePoint RunReport::Tick() {
  if (!log_) return run::TimePoint::max();
  log_->HandOverIfDue();
  return log_->HandOverDue();
}

void RunReport::Progress(size_t committed, size_t listed, bool searchDone) {
  ProgressCounts counts;
  counts.done = committed;
  counts.listed = listed;
  counts.searchEnded = searchDone;
  counts.failed = failed_;
  counts.changed = recordCount_;
  progress_.Update(counts);
}

int RunReport::Finish(size_t totalFiles, bool interrupted) {
  progress_.Erase();
  if (failed_ > 0) Hint(FailedDrawingsHint(failed_, totalFiles, undo_));
  for (const auto& [reason, count] : reasons_) {
    Hint(platform::DecimalToUtf16(static_cast<long long>(count)) + (count == 1 ? u" drawing: " : u" drawings: ") +
         platform::EscapeControlCharacters(reason) + u"\n");
  }
  if (keepRows_) report::PrintSummaryRows(rows_, recordCount_, static_cast<int32_t>(totalFiles));
  // An interrupted run's log ends with the line standard error ends with,
  // after the totals, so that it cannot pass for a complete run's.
  std::u16string interruptedLine;
  if (interrupted) {
    interruptedLine = u"Interrupted: ";
    interruptedLine += platform::DecimalToUtf16(static_cast<long long>(done_));
    interruptedLine += u" of ";
    interruptedLine += platform::DecimalToUtf16(static_cast<long long>(totalFiles));
    interruptedLine += u" drawings done\n";
  }
  if (log_) log_->Finish(static_cast<int32_t>(totalFiles), interruptedLine);
  if (interrupted) Hint(interruptedLine);
  if (preview_) {
    if (!undo_) {
      for (const std::u16string& line : survey_.Lines()) Hint(line);
    }
    Hint(u"Preview: nothing was written\n");
  }
  platform::NotifyRunFinished();
  return interrupted ? platform::kInterruptedExitCode : 0;
}

}  // namespace app
