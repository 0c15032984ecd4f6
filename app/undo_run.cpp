#include "app/undo_run.h"

#include "app/hints.h"
#include "app/progress.h"
#include "app/run_report.h"
#include "convert/code_pages.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/utf.h"
#include "report/log_format.h"
#include "report/log_reader.h"
#include "run/engine.h"
#include "run/worker_rule.h"

namespace app {

namespace {

// Whether the undo's own log `ownLog` is the file `undoLog` that was read
// (whose identity is `identity` when `identityKnown`): the same name, or a
// file of the same identity. A name that opens no file is not it.
bool IsSameFile(const std::u16string& ownLog, const std::u16string& undoLog, const platform::FileIdentity& identity,
                bool identityKnown) {
  if (ownLog == undoLog) return true;
  if (!identityKnown) return false;
  platform::CFile file;
  if (!file.Open(ownLog, platform::CFile::modeRead | platform::CFile::osRegularOnly)) return false;
  bool same = false;
  try {
    same = file.GetIdentity() == identity;
    file.Close();
  } catch (const platform::CFileException&) {
  }
  return same;
}

// Appends `'<log>': line <n>: ` to `text`, the name's control characters
// as escapes.
void AppendLogLine(std::u16string& text, const std::u16string& log, size_t line) {
  text += u'\'';
  text += platform::EscapeControlCharacters(log);
  text += u"': line ";
  text += platform::DecimalToUtf16(static_cast<long long>(line));
  text += u": ";
}

// The lines that say what the undo makes of a log cut short, or of totals
// that do not count its records; nothing for a whole log that agrees.
std::u16string LogEndHints(const std::u16string& log, const report::LogEnd& end, size_t records) {
  std::u16string text;
  if (end.cutLine > 0) {
    text += u"Cut short ";
    AppendLogLine(text, log, end.cutLine);
    if (end.halfLine) text += u"the line is cut in half and not used; ";
    text += u"the log ends there; the records before it are undone\n";
  }
  if (end.totalsLine > 0) {
    text += u"Totals of ";
    AppendLogLine(text, log, end.totalsLine);
    text += platform::DecimalToUtf16(static_cast<long long>(end.statedChanges));
    text += u" changes counted, ";
    text += platform::DecimalToUtf16(static_cast<long long>(records));
    text += u" records read; every record is undone\n";
  }
  return text;
}

}  // namespace

int RunUndo(const RunState& state) {
  if (state.strUndoLog.empty()) {
    platform::WriteErr(NothingToUndoHint());
    return 2;
  }
  convert::RestoreList records;
  report::LogReadError error;
  platform::FileIdentity identity;
  bool identityKnown = false;
  report::LogEnd end;
  if (!report::ReadLogFile(state.strUndoLog, records, error, identity, identityKnown, &end)) {
    platform::WriteErr(UndoLogHint(state.strUndoLog, error.line, error.what));
    return 2;
  }
  const std::u16string ownLog = state.strLogFile.empty() ? std::u16string(report::kDefaultLogName) : state.strLogFile;
  if (IsSameFile(ownLog, state.strUndoLog, identity, identityKnown)) {
    platform::WriteErr(UndoOwnLogHint(state.strUndoLog));
    return 2;
  }
  const std::u16string endHints = LogEndHints(state.strUndoLog, end, records.size());
  if (!endHints.empty()) platform::WriteErr(endHints);
  size_t ansi1252 = 0;
  for (const convert::RestoreRecord& record : records)
    if (record.nOriginalCodePage == convert::DEFAULT_CODEPAGE_INDEX) ++ansi1252;
  if (ansi1252 > 0) platform::WriteErr(Ansi1252RecordsHint(ansi1252, records.size()));

  // From here on an interrupt stops the undo, which then ends as a run ends.
  platform::InstallInterruptHandlers();
  ProgressLine progress(platform::IsErrorTerminal());
  RunReport report(state.strLogFile, state.bPreview, progress, /*undo=*/true);
  if (identityKnown) report.AddUndoLog(identity);
  convert::ConversionRun conversion;
  conversion.bPreview = state.bPreview;
  run::RunSettings settings;
  settings.stop = &platform::InterruptFlag();
  settings.workers = run::DefaultWorkersToStart();
  settings.slowWorkers = run::DefaultWorkersWhenSlow();
  settings.setWaker = platform::SetInterruptWaker;
  run::RestoreRecords(records, conversion, settings, report);
  return report.Finish(records.size(), platform::InterruptRequested());
}

}  // namespace app
