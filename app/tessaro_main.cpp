// The run sequence: start-up, argument scan, decision, file list,
// conversion, report.
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/hints.h"
#include "app/progress.h"
#include "app/run_report.h"
#include "app/tessaro_main.h"
#include "app/undo_run.h"
#include "app/usage.h"
#include "convert/drawing_conversion.h"
#include "discover/folder_search.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/memory_exit.h"
#include "platform/startup.h"
#include "report/log_file.h"
#include "report/summary.h"
#include "run/engine.h"
#include "run/worker_rule.h"

namespace {

int RunSequence(const std::vector<std::u16string>& args) {
  if (!platform::InitializeFramework()) {
    platform::WriteOut(u"Fatal Error: MFC initialization failed\n");
    return 1;
  }

  app::RunState state;
  if (args.size() <= 1) {
    app::PrintUsage();
    return 0;
  }

  const std::vector<std::u16string> arguments(args.begin() + 1, args.end());
  const app::ScanResult scan = app::ScanArguments(arguments, state);
  switch (scan.end) {
    case app::ScanEnd::Completed:
      break;
    case app::ScanEnd::Help:
      app::PrintUsage();
      return 0;
    case app::ScanEnd::InvalidSwitch:
      platform::WriteOut(u"Invalid switch '" + scan.detail + u"'\n");
      app::PrintUsage();
      return 2;
    case app::ScanEnd::WildcardTooLong:
      platform::WriteOut(u"Wildcard too long '" + scan.detail + u"'\n");
      return 2;
  }

  for (const std::u16string& line : app::ScanHints(arguments, scan, state)) platform::WriteErr(line);
  if (state.bUndo) return app::RunUndo(state);
  if (state.strFolder.empty() && state.strDrawingFile.empty()) {
    // A wildcard leaves the folder empty only when the current folder could
    // not be read, which its own hint told.
    if (state.strPattern.empty()) platform::WriteErr(app::NothingNamedHint());
    platform::WriteOut(u"\nFound 0 files\n");
    return 0;
  }
  if (state.nCodePageIndex == 0) {
    platform::WriteErr(app::NoSelectionHint());
    app::PrintUsage();
    return 0;
  }

  // From here on an interrupt stops the run, which then ends as a run ends.
  platform::InstallInterruptHandlers();

  // A status line on a terminal once the run has lasted a while; it is
  // erased before each hint.
  app::ProgressLine progress(platform::IsErrorTerminal());
  app::RunReport report(state.strLogFile, state.bPreview, progress);
  convert::ConversionRun conversion;
  conversion.nCodePageIndex = state.nCodePageIndex;
  conversion.bPreview = state.bPreview;
  run::RunSettings settings;
  settings.stop = &platform::InterruptFlag();
  size_t totalFiles = 0;

  // A folder always wins over a single drawing file. (A wildcard whose
  // current folder could not be read leaves the folder empty: it searches
  // an empty spec, which finds nothing.)
  if (!state.strFolder.empty() || !state.strPattern.empty()) {
    run::SearchRequest request;
    request.folder = state.strFolder;
    request.patternList = state.strPattern.empty() ? std::u16string(u"*.znf") : state.strPattern;
    request.recurse = state.bSubfolders;
    settings.workers = run::DefaultWorkersToStart();
    settings.slowWorkers = run::DefaultWorkersWhenSlow();
    settings.setWaker = platform::SetInterruptWaker;
    totalFiles = run::SearchAndConvert(request, conversion, discover::RealSearchDisk(), settings, report);
    // A search stopped before it found anything found nothing only because
    // it was stopped: the Interrupted line says all there is.
    if (totalFiles == 0 && scan.searchArgument >= 0 && !platform::InterruptRequested()) {
      report.Hint(app::NothingFoundHint(arguments[static_cast<size_t>(scan.searchArgument)]));
    }
  } else {
    // One drawing: the serial pass, on this thread.
    totalFiles = 1;
    run::ConvertOne(state.strDrawingFile, conversion, settings, report);
  }
  return report.Finish(totalFiles, platform::InterruptRequested());
}

// The line on standard error of a program that cannot have the memory that
// every run needs; the process ends with it where the C++ runtime could not
// even raise std::bad_alloc (platform::EndWithLineWhenMemoryRunsOut).
constexpr char kNoMemoryToRunLine[] = "Not enough memory to run\n";

// The arguments, then the run on them; one line and exit code 1 where the
// memory for either cannot be had.
int RunWithArguments(int count, const std::function<std::u16string(int)>& argument) {
  try {
    std::vector<std::u16string> args;
    args.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(argument(i));
    return RunSequence(args);
  } catch (const std::bad_alloc&) {
    // Memory that every run needs (its arguments, its log's buffers, its
    // threads' stacks) could not be had: the program could not start. What
    // the run made up to here was written as it went. The line is written
    // without asking for memory.
    std::fputs(kNoMemoryToRunLine, stderr);
    std::fflush(stderr);
    return 1;
  }
}

}  // namespace

int TessaroMain(int count, const std::function<std::u16string(int)>& argument) {
  platform::EndWithLineWhenMemoryRunsOut(kNoMemoryToRunLine);
  const int code = RunWithArguments(count, argument);
  platform::FlushOut();  // reports a write error of the last buffer
  return code;
}
