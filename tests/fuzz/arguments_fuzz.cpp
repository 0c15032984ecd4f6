// The argument scan on arbitrary command lines, with a probe that answers
// from the input instead of the file system.
//
// Input: lines. The first line holds the probe's answers: its first
// character '-' makes the current directory unreadable; character 1 + i
// answers for argument i (bit 1: names a directory; bit 2: a '/' argument
// names something that exists, so it is not a switch). Every further line is
// one argument, as UTF-8 bytes (any bytes: they convert without loss).
#include <map>

#include "app/command_line.h"
#include "convert/code_pages.h"
#include "platform/path.h"
#include "platform/utf.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Check;

class AnsweringProbe : public app::ArgumentProbe {
 public:
  AnsweringProbe(std::string_view answers, const std::vector<std::u16string>& args) {
    cwdReadable_ = answers.empty() || answers[0] != '-';
    for (size_t i = 0; i < args.size(); ++i) {
      const int answer = i + 1 < answers.size() ? answers[i + 1] & 7 : 0;
      answers_.emplace(args[i], answer);  // the first answer for a text holds for all its copies
    }
  }

  bool IsSwitchArgument(const std::u16string& arg) override {
    if (arg.empty()) return false;
    if (arg[0] == u'-') return true;
    if (arg[0] != u'/') return false;
    return arg.find(u'/', 1) == std::u16string::npos && (Answer(arg) & 2) == 0;
  }
  bool IsDirectory(const std::u16string& arg) override { return (Answer(arg) & 1) != 0; }
  bool IsUncPath(const std::u16string& arg) override { return platform::IsUncPath(arg); }
  bool GetCurrentDir(std::u16string& dir) override {
    if (!cwdReadable_) return false;
    dir = u"/work/cwd";
    return true;
  }

 private:
  int Answer(const std::u16string& arg) const {
    const auto it = answers_.find(arg);
    return it == answers_.end() ? 0 : it->second;
  }

  bool cwdReadable_ = true;
  std::map<std::u16string, int> answers_;
};

bool SameState(const app::RunState& a, const app::RunState& b) {
  return a.strFolder == b.strFolder && a.strPattern == b.strPattern && a.strDrawingFile == b.strDrawingFile &&
         a.strLogFile == b.strLogFile && a.bSubfolders == b.bSubfolders && a.bPreview == b.bPreview &&
         a.bSelectionFound == b.bSelectionFound && a.nCodePageIndex == b.nCodePageIndex;
}

bool Selectable(int32_t index) { return (index >= 28 && index <= 30) || (index >= 32 && index <= 41) || index == 44; }

bool Contains(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> lines = fuzz::Lines(fuzz::Bytes(data, size));
  if (lines.empty()) return 0;
  std::vector<std::u16string> args;
  for (size_t i = 1; i < lines.size(); ++i) args.push_back(platform::Utf8ToUtf16Lossless(lines[i]));
  AnsweringProbe probe(lines[0], args);

  app::RunState state;
  const app::ScanResult result = app::ScanArguments(args, state, probe);

  // Strictly left to right: scanning the arguments one call at a time gives
  // the same state and the same end, and the scan stops where the whole one
  // stopped.
  app::RunState stepwise;
  app::ScanResult stepResult;
  size_t examined = 0;
  for (const std::u16string& arg : args) {
    ++examined;
    stepResult = app::ScanArguments({arg}, stepwise, probe);
    if (stepResult.end != app::ScanEnd::Completed) break;
  }
  // An undo takes its two log names (the first to undo, the second its
  // own) from the whole command line, so only a scan without one is the sum
  // of its steps.
  if (state.bUndo) {
    Check(stepwise.bUndo, "a stepwise scan meets the undo switch too");
  } else {
    Check(SameState(state, stepwise), "stepwise scan reaches the same state");
  }
  Check(stepResult.end == result.end && stepResult.detail == result.detail, "stepwise scan ends alike");

  Check(state.bSelectionFound == (state.nCodePageIndex != 0), "a selection is found exactly when an index is set");
  Check(state.nCodePageIndex == 0 || Selectable(state.nCodePageIndex), "only selectable rows are chosen");
  Check(state.strPattern.find_first_of(u"\\/") == std::u16string::npos, "the pattern is a last component");
  Check(state.strDrawingFile.empty() || Contains(state.strDrawingFile, u".znf"), "a drawing file holds .znf");
  Check(state.strLogFile.empty() || Contains(state.strLogFile, u".txt") || Contains(state.strLogFile, u".log"),
        "a log name holds .txt or .log");
  Check(state.strUndoLog.empty() || Contains(state.strUndoLog, u".txt") || Contains(state.strUndoLog, u".log"),
        "the log to undo holds .txt or .log");
  Check(state.bUndo || state.strUndoLog.empty(), "only an undo has a log to undo");

  const std::u16string& last = examined ? args[examined - 1] : std::u16string();
  switch (result.end) {
    case app::ScanEnd::Completed:
      Check(result.detail.empty(), "a completed scan has no detail");
      break;
    case app::ScanEnd::Help:
      Check(last[0] == u'-' || last[0] == u'/', "help comes from a switch argument");
      break;
    case app::ScanEnd::InvalidSwitch: {
      Check(!result.detail.empty() && !Contains(result.detail, u"-"), "an invalid token is a whole token");
      const std::vector<std::u16string> tokens = app::SplitSwitchTokens(last);
      bool seen = false;
      for (const std::u16string& token : tokens) seen = seen || token == result.detail;
      Check(seen, "the invalid token comes from the last argument examined");
      for (const char16_t* known : {u"s", u"h", u"c", u"n", u"u"})
        Check(!convert::EqualsFoldingAsciiLetters(result.detail.c_str(), known), "a known token is never invalid");
      Check(result.detail != u"?", "? is never invalid");
      break;
    }
    case app::ScanEnd::WildcardTooLong:
      Check(result.detail == last && Contains(last, u"*") && last.size() >= 256,
            "only a long wildcard argument cannot be divided");
      break;
  }

  bool subfolderSwitch = false, previewSwitch = false;
  for (size_t i = 0; i < examined; ++i) {
    if (!probe.IsSwitchArgument(args[i])) continue;
    for (const std::u16string& token : app::SplitSwitchTokens(args[i])) {
      subfolderSwitch = subfolderSwitch || convert::EqualsFoldingAsciiLetters(token.c_str(), u"s");
      previewSwitch = previewSwitch || convert::EqualsFoldingAsciiLetters(token.c_str(), u"n");
    }
  }
  Check(!state.bSubfolders || subfolderSwitch, "the subfolder flag needs an s token");
  Check(!state.bPreview || previewSwitch, "the preview flag needs an n token");
  return 0;
}
