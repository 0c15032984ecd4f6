// The run sequence: start-up, argument scan, decision, file list,
// conversion, report.
#include "app/command_line.h"
#include "app/hints.h"
#include "app/parallel_run.h"
#include "app/progress.h"
#include "app/run_report.h"
#include "app/usage.h"
#include "convert/drawing_conversion.h"
#include "discover/folder_search.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/startup.h"
#include "report/log_file.h"
#include "report/summary.h"

namespace {

// The real drawings, with the status line blanked before each failure is
// reported, so that the report stands on a line of its own.
class ProgressDrawingIo final : public convert::DrawingIo {
 public:
  explicit ProgressDrawingIo(app::ProgressLine& progress) : progress_(progress) {}
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    return convert::RealDrawingIo().Open(path, error);
  }
  std::unique_ptr<platform::CFile> OpenListedRegular(const std::u16string& path,
                                                     platform::CFileException& error) override {
    return convert::RealDrawingIo().OpenListedRegular(path, error);
  }
  void ReportFailure(const std::u16string& path, const std::u16string& reason) override {
    progress_.Erase();
    convert::RealDrawingIo().ReportFailure(path, reason);
  }

 private:
  app::ProgressLine& progress_;
};

}  // namespace

int TessaroMain(const std::vector<std::u16string>& args) {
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
  if (state.strFolder.empty() && state.strDrawingFile.empty()) {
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
  ProgressDrawingIo io(progress);
  app::RunReport report(state.strLogFile, state.bPreview, progress, io);
  size_t totalFiles = 0;

  // A folder always wins over a single drawing file. (A wildcard whose
  // current folder could not be read leaves the folder empty: it searches
  // an empty spec, which finds nothing.)
  if (!state.strFolder.empty() || !state.strPattern.empty()) {
    app::SearchRequest request;
    request.folder = state.strFolder;
    request.patternList = state.strPattern.empty() ? std::u16string(u"*.znf") : state.strPattern;
    request.recurse = state.bSubfolders;
    app::RunSettings settings;
    settings.workers = app::DefaultWorkerCount();
    settings.preview = state.bPreview;
    settings.stop = &platform::InterruptFlag();
    settings.setWaker = platform::SetInterruptWaker;
    app::RunCallbacks callbacks;
    callbacks.commit = [&](const std::u16string& path, convert::DrawingOutcome* outcome) {
      report.Commit(path, outcome);
    };
    callbacks.reserve = [&](size_t more, size_t pathUnits) { return report.Reserve(more, pathUnits); };
    callbacks.tick = [&] { return report.Tick(); };
    callbacks.cannotSearch = [&](const std::u16string& folder, const std::u16string& reason) {
      // An empty reason: no memory was left to list the folder.
      report.Hint(app::CannotSearchHint(folder, reason.empty() ? std::u16string(u"out of memory") : reason));
    };
    callbacks.progress = [&](size_t committed, size_t listed, bool searchDone) {
      if (searchDone) {
        progress.Converted(committed, listed);
      } else {
        progress.Found(listed);
      }
    };
    totalFiles =
        app::SearchAndConvert(request, state.nCodePageIndex, io, discover::RealSearchDisk(), settings, callbacks);
    if (totalFiles == 0 && scan.searchArgument >= 0) {
      report.Hint(app::NothingFoundHint(arguments[static_cast<size_t>(scan.searchArgument)]));
    }
  } else {
    // One drawing: the serial pass, on this thread.
    totalFiles = 1;
    if (platform::InterruptRequested()) {
      report.Commit(state.strDrawingFile, nullptr);
    } else {
      const bool room = report.Reserve(1, state.strDrawingFile.size());
      convert::DrawingOutcome outcome = convert::ConvertDrawing(state.strDrawingFile, state.nCodePageIndex, io,
                                                                state.bPreview, platform::EntryType::unknown, room);
      report.Commit(state.strDrawingFile, &outcome);
    }
  }
  return report.Finish(totalFiles, platform::InterruptRequested());
}
