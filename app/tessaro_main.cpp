// The run sequence: start-up, argument scan, decision, file list,
// conversion, report.
#include "app/command_line.h"
#include "app/usage.h"
#include "convert/drawing_conversion.h"
#include "discover/folder_search.h"
#include "platform/console.h"
#include "report/log_file.h"
#include "platform/startup.h"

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

  if (state.strFolder.empty() && state.strDrawingFile.empty()) {
    platform::WriteOut(u"\nFound 0 files\n");
    return 0;
  }
  if (state.nCodePageIndex == 0) {
    app::PrintUsage();
    return 0;
  }

  convert::FileList files;
  // A folder always wins over a single drawing file.
  if (!state.strFolder.empty() && state.strPattern.empty()) {
    discover::FindDrawingFiles(state.strFolder, u"*.znf", state.bSubfolders, files, discover::SEARCH_FILES);
  } else if (!state.strPattern.empty()) {
    discover::FindDrawingFiles(state.strFolder, state.strPattern, state.bSubfolders, files, discover::SEARCH_FILES);
  } else if (!state.strDrawingFile.empty()) {
    files.push_back(state.strDrawingFile);
  }

  convert::FileList failures;
  convert::ChangeRecords records;
  convert::ConvertDrawingFiles(files, state.nCodePageIndex, records, failures);

  report::WriteLogFile(state.strLogFile, records, static_cast<int32_t>(files.size()));
  return 0;
}
