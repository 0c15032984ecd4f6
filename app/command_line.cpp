#include "app/command_line.h"

#include <algorithm>

#include "convert/code_pages.h"
#include "platform/ascii_case.h"
#include "platform/current_dir.h"
#include "platform/path.h"

namespace app {

namespace {

class RealProbe : public ArgumentProbe {
 public:
  bool IsSwitchArgument(const std::u16string& arg) override { return platform::IsSwitchArgument(arg); }
  bool IsDirectory(const std::u16string& arg) override { return platform::IsDirectory(arg); }
  bool IsUncPath(const std::u16string& arg) override { return platform::IsUncPath(arg); }
  bool GetCurrentDir(std::u16string& dir) override { return platform::GetCurrentDir(dir); }
};

bool Contains(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

// True when a network name (two backslashes first, \\?\ names too) that
// names no folder the system can tell is still taken for a folder: a share
// that cannot be reached now is searched, and says why it cannot be. One
// that holds '*', ".znf", ".txt" or ".log" is a wildcard, a drawing or a
// log name instead, as on a drive.
bool IsUncFolder(const std::u16string& arg, ArgumentProbe& probe) {
  if (!probe.IsUncPath(arg)) return false;
  return !Contains(arg, u"*") && !Contains(arg, u".znf") && !Contains(arg, u".txt") && !Contains(arg, u".log");
}

// Handles the tokens of one switch argument; returns false when the scan
// must end, with `result` saying how.
bool HandleSwitchArgument(const std::u16string& arg, RunState& state, ScanResult& result) {
  for (const std::u16string& token : SplitSwitchTokens(arg)) {
    if (convert::EqualsFoldingAsciiLetters(token.c_str(), u"s")) {
      state.bSubfolders = true;
    } else if (token == u"?" || convert::EqualsFoldingAsciiLetters(token.c_str(), u"h")) {
      result.end = ScanEnd::Help;
      return false;
    } else if (convert::EqualsFoldingAsciiLetters(token.c_str(), u"c")) {
      // "-c" only announces the selection that follows as its own argument.
    } else if (convert::EqualsFoldingAsciiLetters(token.c_str(), u"n")) {
      state.bPreview = true;
    } else if (convert::EqualsFoldingAsciiLetters(token.c_str(), u"u")) {
      state.bUndo = true;
    } else {
      result.end = ScanEnd::InvalidSwitch;
      result.detail = token;
      return false;
    }
  }
  return true;
}

// Divides a wildcard argument into the folder it adds and the pattern list
// of its last component; returns false when it cannot be divided.
// `currentDirUnreadable` is set when the current directory was needed and
// could not be read.
bool HandleWildcardArgument(const std::u16string& arg, RunState& state, ArgumentProbe& probe,
                            bool& currentDirUnreadable) {
  platform::PathParts parts;
  if (!platform::SplitPath(arg, parts)) return false;
  // A folder given earlier is extended by the wildcard's folder part, with
  // exactly one separator between the two.
  const std::u16string added = parts.drive + parts.directory;
  const auto isSeparator = [](char16_t c) { return c == u'/' || c == u'\\'; };  // as the path division has them
  if (state.strFolder.empty() || added.empty() || isSeparator(state.strFolder.back()) || isSeparator(added.front())) {
    state.strFolder += added;
  } else {
    platform::AppendPath(state.strFolder, added);
  }
  if (state.strFolder.empty()) currentDirUnreadable = !probe.GetCurrentDir(state.strFolder);
  state.strPattern = parts.fileName + parts.extension;
  return true;
}

// The argument that currently holds each kind of run state, -1 for none.
struct Holders {
  int64_t folder = -1;
  int64_t wildcard = -1;
  int64_t drawing = -1;
  int64_t log = -1;
};

// Makes `position` the holder of `kind`, recording the argument it replaces.
void Hold(int64_t& holder, int64_t position, ArgumentKind kind, ScanResult& result) {
  if (holder >= 0) result.ignored.push_back({static_cast<size_t>(holder), IgnoredWhy::Replaced, kind, position});
  holder = position;
}

// True when `arg` holds ".txt" or ".log" with the letters in any case.
bool LooksLikeLogName(const std::u16string& arg) {
  return platform::ContainsIgnoringAsciiCase(arg, u".txt") || platform::ContainsIgnoringAsciiCase(arg, u".log");
}

// Turns a completed scan into an undo's: the first log name is the log to
// undo, the second the undo's own; what else is not a switch is ignored.
void MakeUndo(const std::vector<std::u16string>& args, const std::vector<bool>& isSwitch,
              const std::vector<size_t>& logs, RunState& state, ScanResult& result) {
  state.strUndoLog = logs.empty() ? std::u16string() : args[logs[0]];
  state.strLogFile = logs.size() < 2 ? std::u16string() : args[logs[1]];
  result.ignored.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    if (isSwitch[i]) continue;
    const bool log = std::find(logs.begin(), logs.end(), i) != logs.end();
    if (log && (i == logs[0] || (logs.size() > 1 && i == logs[1]))) continue;
    result.ignored.push_back({i, log ? IgnoredWhy::ExtraUndoLog : IgnoredWhy::NotInUndo, ArgumentKind::LogFile});
  }
  result.searchArgument = -1;
  result.unreadableCurrentDir = -1;
  result.logLikeFolder = -1;
}

}  // namespace

ArgumentProbe& RealArgumentProbe() {
  static RealProbe probe;
  return probe;
}

std::vector<std::u16string> SplitSwitchTokens(const std::u16string& arg) {
  std::vector<std::u16string> tokens;
  size_t pos = 0;
  while (true) {
    pos = arg.find_first_not_of(u'-', pos);
    if (pos == std::u16string::npos) break;
    const size_t end = arg.find(u'-', pos);
    tokens.push_back(arg.substr(pos, end == std::u16string::npos ? std::u16string::npos : end - pos));
    if (end == std::u16string::npos) break;
    pos = end;
  }
  return tokens;
}

ScanResult ScanArguments(const std::vector<std::u16string>& args, RunState& state, ArgumentProbe& probe) {
  ScanResult result;
  Holders holders;
  std::vector<bool> isSwitch(args.size(), false);
  std::vector<size_t> logs;  // every log name, for an undo
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string& arg = args[i];
    const int64_t position = static_cast<int64_t>(i);
    if (probe.IsSwitchArgument(arg)) {
      isSwitch[i] = true;
      if (!HandleSwitchArgument(arg, state, result)) return result;
    } else if (probe.IsDirectory(arg) || IsUncFolder(arg, probe)) {
      state.strFolder = arg;
      Hold(holders.folder, position, ArgumentKind::Folder, result);
    } else if (Contains(arg, u"*")) {
      bool currentDirUnreadable = false;
      if (!HandleWildcardArgument(arg, state, probe, currentDirUnreadable)) {
        result.end = ScanEnd::WildcardTooLong;
        result.detail = arg;
        return result;
      }
      if (currentDirUnreadable) result.unreadableCurrentDir = position;
      Hold(holders.wildcard, position, ArgumentKind::Wildcard, result);
    } else if (Contains(arg, u".znf")) {
      state.strDrawingFile = arg;
      Hold(holders.drawing, position, ArgumentKind::Drawing, result);
    } else if (Contains(arg, u".txt") || Contains(arg, u".log")) {
      state.strLogFile = arg;
      Hold(holders.log, position, ArgumentKind::LogFile, result);
      logs.push_back(i);
    } else if (!state.bSelectionFound) {
      state.bSelectionFound = convert::LookupCodePageSelection(arg.c_str(), state.nCodePageIndex) == 1;
      if (!state.bSelectionFound) result.ignored.push_back({i, IgnoredWhy::NoKind, ArgumentKind::Drawing});
    } else {
      int32_t unused = 0;
      const bool recognised = convert::LookupCodePageSelection(arg.c_str(), unused) == 1;
      result.ignored.push_back(
          {i, recognised ? IgnoredWhy::SecondSelection : IgnoredWhy::NoKind, ArgumentKind::Drawing});
    }
  }
  result.searchArgument = !state.strPattern.empty() ? holders.wildcard : holders.folder;
  // A folder, or a wildcard's pattern, always wins over a single drawing file.
  if ((!state.strFolder.empty() || !state.strPattern.empty()) && holders.drawing >= 0) {
    const int64_t by = holders.folder >= 0 ? holders.folder : result.searchArgument;
    result.ignored.push_back({static_cast<size_t>(holders.drawing), IgnoredWhy::Replaced, ArgumentKind::Drawing, by});
  }
  std::sort(result.ignored.begin(), result.ignored.end(),
            [](const IgnoredArgument& a, const IgnoredArgument& b) { return a.position < b.position; });
  if (holders.folder >= 0 && LooksLikeLogName(args[static_cast<size_t>(holders.folder)]))
    result.logLikeFolder = holders.folder;
  if (state.bUndo) MakeUndo(args, isSwitch, logs, state, result);
  return result;
}

}  // namespace app
