#include "app/run_report.h"

#include <new>

#include "app/hints.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/utf.h"
#include "report/summary.h"

namespace app {

RunReport::RunReport(const std::u16string& logFileName, bool preview, ProgressLine& progress, convert::DrawingIo& io)
    : preview_(preview), keepRows_(preview || logFileName.empty()), progress_(progress), io_(io) {
  if (!preview_)
    log_.emplace(logFileName, [this](std::u16string_view text) {
      progress_.Erase();
      platform::WriteErr(text);
    });
}

void RunReport::Hint(const std::u16string& line) {
  progress_.Erase();
  platform::WriteErr(line);
}

void RunReport::Commit(const std::u16string& path, convert::DrawingOutcome* outcome) {
  if (!outcome) return;
  ++done_;
  if (preview_) convert::ForgetRecordedAgain(*outcome, recorded_);
  if (outcome->changed) {
    if (log_) log_->Add(outcome->record);
    ++recordCount_;
    // Reserve made the room: the row allocates nothing but, for a name that
    // is not printable ASCII, its conversion, which may fail.
    if (keepRows_) {
      try {
        report::AppendSummaryRow(rows_, outcome->record);
      } catch (const std::bad_alloc&) {
      }
    }
  }
  if (outcome->failed) {
    ++failed_;
    try {
      io_.ReportFailure(path, convert::FailureReason(*outcome));
    } catch (const std::bad_alloc&) {
      // No memory for the line: the failure is still counted.
    }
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

std::chrono::steady_clock::time_point RunReport::Tick() {
  if (!log_) return std::chrono::steady_clock::time_point::max();
  log_->HandOverIfDue();
  return log_->HandOverDue();
}

int RunReport::Finish(size_t totalFiles, bool interrupted) {
  progress_.Erase();
  if (failed_ > 0) Hint(FailedDrawingsHint(failed_, totalFiles));
  if (keepRows_) report::PrintSummaryRows(rows_, recordCount_, static_cast<int32_t>(totalFiles));
  if (log_) log_->Finish(static_cast<int32_t>(totalFiles));
  if (interrupted) {
    Hint(u"Interrupted: " + platform::DecimalToUtf16(static_cast<long long>(done_)) + u" of " +
         platform::DecimalToUtf16(static_cast<long long>(totalFiles)) + u" drawings done\n");
  }
  platform::NotifyRunFinished();
  return interrupted ? platform::kInterruptedExitCode : 0;
}

}  // namespace app
