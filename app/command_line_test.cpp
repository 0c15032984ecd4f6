/*
 * Checks the scan of the command line and the splitting of switch tokens against a pretend system,
 * so that no result depends on the directories of the machine that runs it. In the table tests
 * each row gets a new probe and a new run state, goes through ScanArguments once, and has the
 * filled state or the returned ScanResult compared with the row. Dividing wildcards and looking up
 * code pages still go through the real helpers, so the expected folder joins and indexes depend on
 * those too.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <tuple>

namespace app {
namespace {

// A system with the directories the test names and the Windows switch rule
// ('-' or '/' first), so the scan itself is what is tested.
class FakeProbe : public ArgumentProbe {
 public:
  // A leading '/' makes a switch here although SplitSwitchTokens divides at '-' alone, so "/s"
  // arrives as the one token "/s" and ends the scan as InvalidSwitch rather than setting
  // bSubfolders.
  bool IsSwitchArgument(const std::u16string& arg) override {
    return !arg.empty() && (arg[0] == u'-' || arg[0] == u'/');
  }
  bool IsDirectory(const std::u16string& arg) override { return directories.count(arg) > 0; }
  bool IsUncPath(const std::u16string& arg) override { return arg.rfind(u"\\\\", 0) == 0; }
  // On failure `dir` stays as it was. The scan passes strFolder itself, so an unreadable current
  // directory leaves that folder empty.
  bool GetCurrentDir(std::u16string& dir) override {
    if (!cwdReadable) return false;
    dir = cwd;
    return true;
  }

  // "x.znf" would be a drawing by its text, with or without the share before it. Listing both as
  // directories shows that the scan asks IsDirectory before it looks at the text.
  std::set<std::u16string> directories{u"plans", u"plans/", u"932", u"x.znf", u"\\\\server\\share\\x.znf"};
  std::u16string cwd = u"C:\\work";
  bool cwdReadable = true;
};

TEST(SplitSwitchTokens, SplitsOnDashOnly) {
  using Tokens = std::vector<std::u16string>;
  EXPECT_EQ(SplitSwitchTokens(u"-s"), Tokens{u"s"});
  // The parentheses keep the comma inside the braces from being read by the preprocessor as the
  // start of another macro argument.
  EXPECT_EQ(SplitSwitchTokens(u"-s-c"), (Tokens{u"s", u"c"}));
  EXPECT_EQ(SplitSwitchTokens(u"--s"), Tokens{u"s"});
  EXPECT_EQ(SplitSwitchTokens(u"-sc"), Tokens{u"sc"});
  // Traced: the token at 1 ends at the dash at 2, the search then skips both dashes to 'h' at 4,
  // and after the dash at 5 nothing is left, so no empty token appears.
  EXPECT_EQ(SplitSwitchTokens(u"-s--h-"), (Tokens{u"s", u"h"}));
  EXPECT_EQ(SplitSwitchTokens(u"-"), Tokens{});
  EXPECT_EQ(SplitSwitchTokens(u"--"), Tokens{});
  EXPECT_EQ(SplitSwitchTokens(u"/s"), Tokens{u"/s"});
  EXPECT_EQ(SplitSwitchTokens(u"/s-h"), (Tokens{u"/s", u"h"}));
}

// One row of the table. A scan that ends early still has an expected state, since what was read
// before the stop keeps its effect. The loop compares the members that State() sets; bUndo and
// strUndoLog have their own test.
struct ScanCase {
  std::vector<std::u16string> args;
  ScanEnd end;
  std::u16string detail;
  RunState state;  // expected
};

RunState State(std::u16string folder, std::u16string pattern, std::u16string drawing, std::u16string log,
               bool subfolders, bool found, int32_t index, bool preview = false) {
  RunState s;
  s.strFolder = std::move(folder);
  s.strPattern = std::move(pattern);
  s.strDrawingFile = std::move(drawing);
  s.strLogFile = std::move(log);
  s.bSubfolders = subfolders;
  s.bSelectionFound = found;
  s.nCodePageIndex = index;
  s.bPreview = preview;
  return s;
}

TEST(ScanArguments, ClassifiesEachArgument) {
  // The separator that joins a wildcard's folder part to an earlier folder.
  const std::u16string sep(1, static_cast<char16_t>(std::filesystem::path::preferred_separator));
  // clang-format off
  const ScanCase cases[] = {
      // switches
      {{u"-s", u"-C", u"Japanese"}, ScanEnd::Completed, u"", State(u"", u"", u"", u"", true, true, 38)},
      {{u"-S"}, ScanEnd::Completed, u"", State(u"", u"", u"", u"", true, false, 0)},
      {{u"-", u"--"}, ScanEnd::Completed, u"", State(u"", u"", u"", u"", false, false, 0)},
      {{u"-?", u"-x"}, ScanEnd::Help, u"", State(u"", u"", u"", u"", false, false, 0)},
      {{u"-H"}, ScanEnd::Help, u"", State(u"", u"", u"", u"", false, false, 0)},
      {{u"-s-h", u"plans"}, ScanEnd::Help, u"", State(u"", u"", u"", u"", true, false, 0)},
      {{u"-x", u"-h"}, ScanEnd::InvalidSwitch, u"x", State(u"", u"", u"", u"", false, false, 0)},
      // the preview: a token of its own, in either case, alone or beside others
      {{u"plans", u"-s", u"-n", u"Japanese"}, ScanEnd::Completed, u"",
       State(u"plans", u"", u"", u"", true, true, 38, true)},
      {{u"-N", u"a.znf", u"run.log"}, ScanEnd::Completed, u"", State(u"", u"", u"a.znf", u"run.log", false, false, 0, true)},
      {{u"-s-n"}, ScanEnd::Completed, u"", State(u"", u"", u"", u"", true, false, 0, true)},
      {{u"-n-h"}, ScanEnd::Help, u"", State(u"", u"", u"", u"", false, false, 0, true)},
      {{u"-sn"}, ScanEnd::InvalidSwitch, u"sn", State(u"", u"", u"", u"", false, false, 0)},
      {{u"-no"}, ScanEnd::InvalidSwitch, u"no", State(u"", u"", u"", u"", false, false, 0)},
      {{u"-sc"}, ScanEnd::InvalidSwitch, u"sc", State(u"", u"", u"", u"", false, false, 0)},
      {{u"/s"}, ScanEnd::InvalidSwitch, u"/s", State(u"", u"", u"", u"", false, false, 0)},
      {{u"/?"}, ScanEnd::InvalidSwitch, u"/?", State(u"", u"", u"", u"", false, false, 0)},
      {{u"-?x"}, ScanEnd::InvalidSwitch, u"?x", State(u"", u"", u"", u"", false, false, 0)},
      // folders: a directory wins over every later test
      {{u"plans", u"Greek"}, ScanEnd::Completed, u"", State(u"plans", u"", u"", u"", false, true, 32)},
      {{u"932"}, ScanEnd::Completed, u"", State(u"932", u"", u"", u"", false, false, 0)},
      {{u"x.znf"}, ScanEnd::Completed, u"", State(u"x.znf", u"", u"", u"", false, false, 0)},
      // network names: a share or a folder, unless a wildcard, a drawing or
      // a log name by their text, as on a drive; \\?\ names alike
      {{u"\\\\server\\share"}, ScanEnd::Completed, u"", State(u"\\\\server\\share", u"", u"", u"", false, false, 0)},
      {{u"\\\\server\\share\\d"}, ScanEnd::Completed, u"",
       State(u"\\\\server\\share\\d", u"", u"", u"", false, false, 0)},
      {{u"\\\\server\\share\\d\\*.znf"}, ScanEnd::Completed, u"",
       State(u"\\\\server\\share\\d\\", u"*.znf", u"", u"", false, false, 0)},
      {{u"\\\\server\\share\\d\\a.znf"}, ScanEnd::Completed, u"",
       State(u"", u"", u"\\\\server\\share\\d\\a.znf", u"", false, false, 0)},
      {{u"\\\\server\\share\\x.znf"}, ScanEnd::Completed, u"",
       State(u"\\\\server\\share\\x.znf", u"", u"", u"", false, false, 0)},
      {{u"\\\\server\\logs\\run.log"}, ScanEnd::Completed, u"",
       State(u"", u"", u"", u"\\\\server\\logs\\run.log", false, false, 0)},
      {{u"\\\\?\\C:\\d\\a.znf"}, ScanEnd::Completed, u"",
       State(u"", u"", u"\\\\?\\C:\\d\\a.znf", u"", false, false, 0)},
      {{u"\\\\?\\C:\\d\\*.znf"}, ScanEnd::Completed, u"",
       State(u"\\\\?\\C:\\d\\", u"*.znf", u"", u"", false, false, 0)},
      {{u"\\\\?\\C:\\d"}, ScanEnd::Completed, u"", State(u"\\\\?\\C:\\d", u"", u"", u"", false, false, 0)},
      {{u"plans", u"other"}, ScanEnd::Completed, u"", State(u"plans", u"", u"", u"", false, false, 0)},
      // wildcards
      {{u"C:/plans/*.znf"}, ScanEnd::Completed, u"", State(u"C:/plans/", u"*.znf", u"", u"", false, false, 0)},
      {{u"*.znf"}, ScanEnd::Completed, u"", State(u"C:\\work", u"*.znf", u"", u"", false, false, 0)},
      {{u"plans", u"*.znf"}, ScanEnd::Completed, u"", State(u"plans", u"*.znf", u"", u"", false, false, 0)},
      {{u"*.znf", u"plans"}, ScanEnd::Completed, u"", State(u"plans", u"*.znf", u"", u"", false, false, 0)},
      {{u"plans", u"sub\\a*.znf;b*.znf"}, ScanEnd::Completed, u"",
       State(u"plans" + sep + u"sub\\", u"a*.znf;b*.znf", u"", u"", false, false, 0)},
      {{u"plans", u"g0/*.znf"}, ScanEnd::Completed, u"",
       State(u"plans" + sep + u"g0/", u"*.znf", u"", u"", false, false, 0)},
      {{u"plans/", u"g0/*.znf"}, ScanEnd::Completed, u"", State(u"plans/g0/", u"*.znf", u"", u"", false, false, 0)},
      {{u"plans", u"g0/*.znf", u"g1/*.znf"}, ScanEnd::Completed, u"",
       State(u"plans" + sep + u"g0/g1/", u"*.znf", u"", u"", false, false, 0)},
      {{u"plans", u"\\g0\\*.znf"}, ScanEnd::Completed, u"",
       State(u"plans\\g0\\", u"*.znf", u"", u"", false, false, 0)},
      {{u"*"}, ScanEnd::Completed, u"", State(u"C:\\work", u"*", u"", u"", false, false, 0)},
      // drawing files and log names: exact-case substrings
      {{u"a?.znf", u"b.znf"}, ScanEnd::Completed, u"", State(u"", u"", u"b.znf", u"", false, false, 0)},
      {{u"A.ZNF", u"Japanese"}, ScanEnd::Completed, u"", State(u"", u"", u"", u"", false, true, 38)},
      {{u"run.log", u"notes.txt"}, ScanEnd::Completed, u"",
       State(u"", u"", u"", u"notes.txt", false, false, 0)},
      {{u"a.znf.log"}, ScanEnd::Completed, u"", State(u"", u"", u"a.znf.log", u"", false, false, 0)},
      // selections: the first recognised one wins
      {{u"Greek", u"Japanese"}, ScanEnd::Completed, u"", State(u"", u"", u"", u"", false, true, 32)},
      {{u"nonsense", u"1253"}, ScanEnd::Completed, u"", State(u"", u"", u"", u"", false, true, 32)},
      {{u"-c", u"english"}, ScanEnd::Completed, u"", State(u"", u"", u"", u"", false, true, 30)},
  };
  // clang-format on
  for (const ScanCase& c : cases) {
    // The state must be new for each row: a wildcard appends to strFolder and the first recognised
    // selection blocks later ones, so leftovers would change the next result.
    FakeProbe probe;
    RunState state;
    const ScanResult result = ScanArguments(c.args, state, probe);
    std::string label;
    for (const auto& a : c.args) label += std::string(a.begin(), a.end()) + " ";
    EXPECT_EQ(result.end, c.end) << label;
    EXPECT_EQ(result.detail, c.detail) << label;
    EXPECT_EQ(state.strFolder, c.state.strFolder) << label;
    EXPECT_EQ(state.strPattern, c.state.strPattern) << label;
    EXPECT_EQ(state.strDrawingFile, c.state.strDrawingFile) << label;
    EXPECT_EQ(state.strLogFile, c.state.strLogFile) << label;
    EXPECT_EQ(state.bSubfolders, c.state.bSubfolders) << label;
    EXPECT_EQ(state.bSelectionFound, c.state.bSelectionFound) << label;
    // Rows without a recognised selection expect 0, so a failed lookup, as for "other", must not
    // leave a different index in the state.
    EXPECT_EQ(state.nCodePageIndex, c.state.nCodePageIndex) << label;
    EXPECT_EQ(state.bPreview, c.state.bPreview) << label;
  }
}

// The expected lists are in argument order because the scan sorts its records by position at the
// end; a drawing that loses to a folder or wildcard is recorded only after the loop. For "a*.znf",
// "plans", "b*.znf" the pattern is not empty, so the search argument is the last wildcard, 2, and
// "plans" is not ignored: it supplies the folder.
TEST(ScanArguments, RecordsTheArgumentsTheRunIgnores) {
  using W = IgnoredWhy;
  using K = ArgumentKind;
  const struct {
    std::vector<std::u16string> args;
    std::vector<std::tuple<size_t, IgnoredWhy, ArgumentKind>> ignored;
    int64_t searchArgument;
  } cases[] = {
      {{u"plans", u"-s", u"Japanese", u"run.log"}, {}, 0},
      {{u"plans", u"Japanse"}, {{1, W::NoKind, K::Drawing}}, 0},
      {{u"Greek", u"Japanese", u"nonsense"}, {{1, W::SecondSelection, K::Drawing}, {2, W::NoKind, K::Drawing}}, -1},
      {{u"a.znf", u"b.znf", u"c.znf"}, {{0, W::Replaced, K::Drawing}, {1, W::Replaced, K::Drawing}}, -1},
      // A drawing beside a folder or a wildcard does not count, wherever it stands.
      {{u"a.znf", u"plans"}, {{0, W::Replaced, K::Drawing}}, 1},
      {{u"*.znf", u"a.znf"}, {{1, W::Replaced, K::Drawing}}, 0},
      {{u"plans", u"other", u"Greek"}, {{0, W::Replaced, K::Folder}}, 1},
      {{u"a*.znf", u"plans", u"b*.znf"}, {{0, W::Replaced, K::Wildcard}}, 2},
      {{u"a.log", u"b.txt"}, {{0, W::Replaced, K::LogFile}}, -1},
      // A folder that a later wildcard extends still counts.
      {{u"plans", u"*.znf"}, {}, 1},
  };
  for (const auto& c : cases) {
    FakeProbe probe;
    // Makes "other" a second folder, so that it can replace "plans"; without this entry it would
    // be an argument of no kind.
    probe.directories.insert(u"other");
    RunState state;
    const ScanResult result = ScanArguments(c.args, state, probe);
    std::vector<std::tuple<size_t, IgnoredWhy, ArgumentKind>> ignored;
    for (const IgnoredArgument& i : result.ignored) ignored.emplace_back(i.position, i.why, i.kind);
    std::string label;
    for (const auto& a : c.args) label += std::string(a.begin(), a.end()) + " ";
    EXPECT_EQ(ignored, c.ignored) << label;
    EXPECT_EQ(result.searchArgument, c.searchArgument) << label;
    EXPECT_EQ(result.unreadableCurrentDir, -1) << label;
  }
}

// A folder whose name holds ".log" or ".txt" (any case) is told when the run
// searches it, with the arguments it took the place of.
TEST(ScanArguments, TellsAFolderWithALogFilesName) {
  // `replacedBy` pairs the position of a replaced argument with the index of the one that replaced
  // it. In "logdir.log", "plans" the final folder is "plans", so the earlier name is no longer
  // told. In the undo row the list is rebuilt with other reasons and the folder index is set back
  // to -1.
  const struct {
    std::vector<std::u16string> args;
    int64_t logLikeFolder;
    std::vector<std::pair<size_t, int64_t>> replacedBy;
  } cases[] = {
      {{u"plans", u"Greek", u"logdir.log"}, 2, {{0, 2}}},
      {{u"a.znf", u"LOGS.TXT"}, 1, {{0, 1}}},
      {{u"logdir.log", u"*.znf"}, 0, {}},
      {{u"plans", u"run.log"}, -1, {}},
      {{u"logdir.log", u"plans"}, -1, {{0, 1}}},
      {{u"-u", u"logdir.log", u"x.log", u"y.log"}, -1, {}},
  };
  for (const auto& c : cases) {
    FakeProbe probe;
    // Only being a directory makes these folders. Otherwise "logdir.log" would be a log name, and
    // "LOGS.TXT", whose capital letters the scan does not accept, would be tried as a code page.
    probe.directories.insert({u"logdir.log", u"LOGS.TXT"});
    RunState state;
    const ScanResult result = ScanArguments(c.args, state, probe);
    std::vector<std::pair<size_t, int64_t>> replacedBy;
    for (const IgnoredArgument& i : result.ignored)
      if (i.why == IgnoredWhy::Replaced) replacedBy.emplace_back(i.position, i.by);
    std::string label;
    for (const auto& a : c.args) label += std::string(a.begin(), a.end()) + " ";
    EXPECT_EQ(result.logLikeFolder, c.logLikeFolder) << label;
    EXPECT_EQ(replacedBy, c.replacedBy) << label;
  }
}

// "-u", wherever it stands, makes the first log name the log to undo and
// the second the undo's own; every other argument but a switch is ignored,
// each on its own.
TEST(ScanArguments, AnUndoTakesTwoLogNamesAndIgnoresTheRest) {
  using W = IgnoredWhy;
  // In the long row the log names stand at 3, 7 and 8. The first becomes strUndoLog and the second
  // strLogFile, although the plain scan had left the last one, "more.log", there. Position 1 is
  // missing from the list because it is a switch. A lone "-u" is still a completed scan, with both
  // names empty.
  const struct {
    std::vector<std::u16string> args;
    std::u16string undoLog, ownLog;
    std::vector<std::pair<size_t, IgnoredWhy>> ignored;
  } cases[] = {
      {{u"-u", u"run.log"}, u"run.log", u"", {}},
      {{u"run.log", u"undo.txt", u"-U"}, u"run.log", u"undo.txt", {}},
      {{u"-u"}, u"", u"", {}},
      {{u"plans", u"-n-u", u"a.znf", u"run.log", u"*.znf", u"Greek", u"nonsense", u"own.log", u"more.log"},
       u"run.log",
       u"own.log",
       {{0, W::NotInUndo},
        {2, W::NotInUndo},
        {4, W::NotInUndo},
        {5, W::NotInUndo},
        {6, W::NotInUndo},
        {8, W::ExtraUndoLog}}},
  };
  for (const auto& c : cases) {
    FakeProbe probe;
    probe.cwdReadable = false;
    RunState state;
    const ScanResult result = ScanArguments(c.args, state, probe);
    EXPECT_EQ(result.end, ScanEnd::Completed);
    EXPECT_TRUE(state.bUndo);
    EXPECT_EQ(state.strUndoLog, c.undoLog);
    EXPECT_EQ(state.strLogFile, c.ownLog);
    std::vector<std::pair<size_t, IgnoredWhy>> ignored;
    for (const IgnoredArgument& i : result.ignored) ignored.emplace_back(i.position, i.why);
    EXPECT_EQ(ignored, c.ignored);
    EXPECT_EQ(result.searchArgument, -1);
    EXPECT_EQ(result.unreadableCurrentDir, -1);
  }
}

// The scan does not stop when the current directory cannot be read: it notes the wildcard's index
// and reads on. "x" is recorded as an argument of no kind, and "a.znf" is set aside after the loop
// because a pattern exists, even though the folder is empty.
TEST(ScanArguments, WildcardWithUnreadableCurrentDirectoryLeavesFolderEmpty) {
  FakeProbe probe;
  probe.cwdReadable = false;
  RunState state;
  const ScanResult result = ScanArguments({u"x", u"*.znf", u"a.znf"}, state, probe);
  EXPECT_EQ(result.end, ScanEnd::Completed);
  EXPECT_EQ(result.unreadableCurrentDir, 1);
  // The pattern still wins over the drawing, which the run ignores.
  ASSERT_EQ(result.ignored.size(), 2u);
  EXPECT_EQ(result.ignored[1].position, 2u);
  EXPECT_EQ(result.ignored[1].why, IgnoredWhy::Replaced);
  EXPECT_EQ(state.strFolder, u"");
  EXPECT_EQ(state.strPattern, u"*.znf");
}

// The two arguments are too long in different parts: the first has 257 characters before ".znf" in
// its last component, the second a folder part of 261 characters with its slash. Each must be
// refused as a whole, not cut short.
TEST(ScanArguments, AWildcardThatCannotBeDividedEndsTheScan) {
  const std::u16string longName = std::u16string(256, u'a') + u"*.znf";
  const std::u16string longDir = std::u16string(260, u'd') + u"/*.znf";
  for (const std::u16string& arg : {longName, longDir}) {
    FakeProbe probe;
    RunState state;
    const ScanResult result = ScanArguments({arg, u"Japanese"}, state, probe);
    EXPECT_EQ(result.end, ScanEnd::WildcardTooLong);
    EXPECT_EQ(result.detail, arg);
    // The handler returns before it assigns folder or pattern, and the scan returns with it, so
    // "Japanese" is not looked up either.
    EXPECT_EQ(state.strPattern, u"");
    EXPECT_FALSE(state.bSelectionFound);
  }
}

}  // namespace
}  // namespace app
