// End-to-end: the hints on standard error. Each case gives the arguments,
// the exact standard error, and the standard output and exit code, which are
// what they would be without the hints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConsoleText;
using e2e::RunTool;
using e2e::Sep;
using e2e::ToolPath;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

const std::string kUsage =
    "Tessaro.exe [Folder or FileName][-c CodePageName][-s][-h][-?] [<logfile_name>]"
    "\n\n-s          : Subdirectory search"
    "\n-h or -?    : prints Usage"
    "\n-c          : Switch to specify the following code pages"
    "\n\nAvailable Codepage selection:\n"
    "\tThai\t\tor 874\n\tJapanese\tor 932\n\tSimpChinese\tor 936\n\tKorean\t\tor 949\n"
    "\tTradChinese\tor 950\n\tCentralEurope\tor 1250\n\tCyrillic\tor 1251\n\tEnglish\t\tor 1252\n"
    "\tGreek\t\tor 1253\n\tTurkish\t\tor 1254\n\tHebrew\t\tor 1255\n\tArabic\t\tor 1256\n"
    "\tBaltic\t\tor 1257\n\tVietnam\t\tor 1258\n"
    "\nTessaro v1.0";
const std::string kFoundNone = "\nFound 0 files\n";
const std::string kNoKind = "': not a folder, drawing, wildcard, log file name or code page";
const std::string kOnlyOne = " per run (quote a wildcard to convert several drawings)\n";
// The line of a run that names nothing to search, "<cwd>" standing for the
// folder it ran in.
const std::string kNothingNamed =
    "No folder, drawing or wildcard named: the current folder '<cwd>' was not searched (name \".\" to search it)\n";

// `text` with "<cwd>" replaced by `dir` as the program names it.
std::string WithCurrentDir(std::string text, const fs::path& dir) {
  const std::string placeholder = "<cwd>";
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
    text.replace(at, placeholder.size(), ToolPath(dir));
  return text;
}

// plans/ with two drawings and one in capitals, other/ with one, empty/
// and logdir.log/ with none, and two drawings in the folder itself.
void MakeTree(const TempDir& dir) {
  for (const char* name : {"plans/a.znf", "plans/c.znf", "plans/FLOOR-2.ZNF", "other/b.znf", "a.znf", "b.znf"})
    WriteBytes(dir.Join(name), MakeDrawing("QV1018", 30));
  fs::create_directories(dir.path() / "empty");
  fs::create_directories(dir.path() / "logdir.log");
}

TEST(Hints, EachMistakeIsNamedOnStandardError) {
  const std::string plans = "plans" + Sep();
  const struct {
    std::vector<std::string> args;
    std::string err;
    std::string out;
    int exitCode;
    // clang-format off
  } cases[] = {
      // Arguments of no kind, and selections after the first.
      {{"plans", "Japanse"}, "Ignored 'Japanse" + kNoKind + "\nNo code page selected\n", kUsage, 0},
      {{"plan", "-s", "Japanese"}, "Ignored 'plan" + kNoKind + "\n" + kNothingNamed, kFoundNone, 0},
      {{plans + "FLOOR-2.ZNF", "Greek"},
       "Ignored '" + plans + "FLOOR-2.ZNF" + kNoKind + " (a drawing name must end in .znf; the wildcard \"" + plans +
           "FLOOR-2.ZNF*\" reaches this one)\n" + kNothingNamed,
       kFoundNone, 0},
      // A log name whose ending is in capitals, and a folder named like a log.
      {{"a.znf", "Greek", "RUN.LOG", "x.log"},
       "Ignored 'RUN.LOG" + kNoKind + " (a log file name holds \".log\" or \".txt\" in lower case)\n", "", 0},
      {{"plans", "Greek", "logdir.log", "x.log"},
       "Ignored 'plans': only one folder per run\nTaken 'logdir.log' as the folder to search, not as a log file name: "
       "a folder of that name exists\nNo drawings found for 'logdir.log'\n", "", 0},
      {{"a.znf", "logdir.log", "Greek", "x.log"},
       "Ignored 'a.znf': only one drawing per run\nTaken 'logdir.log' as the folder to search, not as a log file "
       "name: a folder of that name exists\nNo drawings found for 'logdir.log'\n", "", 0},
      // Nothing named to search or convert.
      {{"Greek"}, kNothingNamed, kFoundNone, 0},
      {{"-s", "x.log"}, kNothingNamed, kFoundNone, 0},
      // A backslash before a closing quote: on Windows the quote and the
      // rest of the line stay in the argument.
      {{"plans\" -s Greek"},
       "Ignored 'plans\" -s Greek" + kNoKind +
           (e2e::IsWindowsProgram() ? " (a backslash before a closing quote keeps the quote and what follows in one "
                                      "argument: end the name without it, as in \"plans\")"
                                    : "") +
           "\n" + kNothingNamed,
       kFoundNone, 0},
      {{"a.znf", "Greek", "Japanese", "Nonsense", "x.log"},
       "Ignored 'Japanese': a code page was already selected\nIgnored 'Nonsense" + kNoKind + "\n", "", 0},
      {{"a.znf"}, "No code page selected\n", kUsage, 0},
      // One of each kind per run: the one that does not count is named.
      {{plans + "a.znf", plans + "c.znf", "Greek", "x.log"},
       "Ignored '" + plans + "a.znf': only one drawing" + kOnlyOne, "", 0},
      {{"plans", "a.znf", "Greek", "x.log"}, "Ignored 'a.znf': only one drawing" + kOnlyOne, "", 0},
      {{"plans", "other", "Greek", "x.log"}, "Ignored 'plans': only one folder" + kOnlyOne, "", 0},
      {{"a*.znf", "b*.znf", "Greek", "x.log"}, "Ignored 'a*.znf': only one wildcard" + kOnlyOne, "", 0},
      {{"a.znf", "one.log", "Greek", "two.log"}, "Ignored 'one.log': only one log file" + kOnlyOne, "", 0},
      // Three or more of one kind: one line with their count and the
      // likely cause (a wildcard the shell expanded).
      {{"a.znf", "b.znf", plans + "a.znf", plans + "c.znf", "Greek", "x.log"},
       "Ignored 3 drawings, from 'a.znf' to '" + plans + "a.znf': only one drawing per run (the shell gives each "
       "drawing of a wildcard without quotes: quote the wildcard to convert several drawings)\n", "", 0},
      {{"x1", "a.znf", "x2", "Greek", "x3", "x.log"},
       "Ignored 3 arguments, from 'x1' to 'x3': not folders, drawings, wildcards, log file names or code pages\n",
       "", 0},
      {{"plans", "other", "empty", "plans", "Greek", "x.log"},
       "Ignored 3 folders, from 'plans' to 'empty': only one folder" + kOnlyOne, "", 0},
      // A search that lists nothing.
      {{"empty", "Greek", "x.log"}, "No drawings found for 'empty'\n", "", 0},
      {{"none*.znf", "Greek", "x.log"}, "No drawings found for 'none*.znf'\n", "", 0},
      // Control characters of an argument are shown escaped.
      {{"bad\x1b[2Jname", "a.znf", "Greek", "x.log"}, "Ignored 'bad\\U+001B[2Jname" + kNoKind + "\n", "", 0},
      // Help and invalid switches end the scan: standard output says it all.
      {{"bogus", "-h"}, "", kUsage, 0},
      {{"bogus", "a.znf", "a.znf", "-x"}, "", "Invalid switch 'x'\n" + kUsage, 2},
  };
  // clang-format on
  for (const auto& c : cases) {
    TempDir dir;
    MakeTree(dir);
    const auto r = RunTool(c.args, dir.path());
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(r.err, ConsoleText(WithCurrentDir(c.err, dir.path()))) << label;
    EXPECT_EQ(r.out, ConsoleText(c.out)) << label;
    EXPECT_EQ(r.exitCode, c.exitCode) << label;
  }
}

TEST(Hints, TheHintsChangeNeitherTheDrawingsNorTheLog) {
  // The drawing that counts is converted and logged; the one named as
  // ignored is untouched.
  TempDir dir;
  MakeTree(dir);
  const auto r = RunTool({"a.znf", "b.znf", "Greek", "x.log"}, dir.path());
  EXPECT_EQ(r.err, ConsoleText("Ignored 'a.znf': only one drawing" + kOnlyOne));
  EXPECT_EQ(ReadBytes(dir.path() / "a.znf"), MakeDrawing("QV1018", 30));
  EXPECT_EQ(ReadBytes(dir.path() / "b.znf"), MakeDrawing("QV1018", 32));
  EXPECT_EQ(ReadBytes(dir.path() / "x.log"),
            "File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n"
            "b.znf,Cedar,ANSI_1252,ANSI_1253\r\n"
            "\r\nTotal Drawing files\t\t\t\t\t: 1 files\r\n"
            "Drawing files with Codepage changes\t\t\t: 1 files\r\n");
}

TEST(Hints, ACleanRunWritesNothingToStandardError) {
  const std::vector<std::vector<std::string>> runs = {
      {"plans", "-s", "Greek"},
      {"a.znf", "-c", "Japanese", "run.log"},
      {"plans" + Sep() + "*.znf;*.ZNF", "932"},
      {"plans", "*.znf", "Greek"},
  };
  for (const auto& args : runs) {
    TempDir dir;
    MakeTree(dir);
    const auto r = RunTool(args, dir.path());
    EXPECT_EQ(r.err, "") << args[0];
    EXPECT_EQ(r.exitCode, 0);
  }
}

TEST(Hints, AFolderTooDeepForASearchSpecIsNamedOnce) {
  // Folders of 40 characters, nested until a search spec no longer fits
  // 260 characters: the drawings above that depth are converted, the first
  // folder too deep is named, and nothing below it is visited.
  TempDir dir;
  const std::string part(40, 'd');
  fs::path folder = dir.path() / "tree";
  std::vector<fs::path> reached;
  fs::path tooDeep;
  while (true) {
    folder /= part;
    if (ToolPath(folder).size() + 4 > 259) {
      tooDeep = folder;
      break;
    }
    reached.push_back(folder);
  }
  // A drawing where its own path fits too, so that every one can be converted.
  std::erase_if(reached, [](const fs::path& f) { return ToolPath(f / "a.znf").size() > 259; });
  ASSERT_GE(reached.size(), 3u);
  for (const fs::path& f : reached) WriteBytes(f / "a.znf", MakeDrawing("QV1018", 30));
  WriteBytes(tooDeep / "lost.znf", MakeDrawing("QV1018", 30));
  WriteBytes(tooDeep / part / "lost.znf", MakeDrawing("QV1018", 30));

  const auto r = RunTool({"tree", "-s", "Greek", "x.log"}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 0);
  const std::string head = "Cannot search '" + ToolPath(tooDeep) + "': ";
  ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  if (!e2e::IsWindowsProgram()) {
    EXPECT_EQ(r.err, head + "File name too long\n");
  }
  for (const fs::path& f : reached) EXPECT_EQ(ReadBytes(f / "a.znf"), MakeDrawing("QV1018", 32));
  EXPECT_EQ(ReadBytes(tooDeep / "lost.znf"), MakeDrawing("QV1018", 30));
}

TEST(Hints, ACurrentFolderTooLongToReadIsNamed) {
  if (e2e::IsWindowsProgram()) GTEST_SKIP() << "Wine starts a program in its Windows folder instead of one this long";
  TempDir dir;
  fs::path deep = dir.path();
  while (deep.string().size() < 300) deep /= std::string(50, 'c');
  WriteBytes(deep / "a.znf", MakeDrawing("QV1018", 30));
  const auto r = RunTool({"x", "*.znf", "Greek"}, deep);
  EXPECT_EQ(r.err, "Ignored 'x" + kNoKind + "\nCannot read the current folder: File name too long\n");
  EXPECT_EQ(r.out, kFoundNone);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(deep / "a.znf"), MakeDrawing("QV1018", 30));
}

TEST(Hints, AFailedRunCountsItsFailuresAfterNamingEach) {
  TempDir dir;
  WriteBytes(dir.Join("plans/a.znf"), MakeDrawing("QV1018", 30));
  WriteBytes(dir.Join("plans/b.znf"), MakeDrawing("QV1018", 30).substr(0, 12));
  WriteBytes(dir.Join("plans/c.znf"), MakeDrawing("QV1018", 30).substr(0, 19));
  const auto r = RunTool({"plans", "Greek", "x.log"}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 0);
  const std::string b = ToolPath(dir.path() / "plans" / "b.znf");
  const std::string c = ToolPath(dir.path() / "plans" / "c.znf");
  const std::string tail = "2 of 3 drawings could not be converted\n";
  const std::string bLine = "Cannot convert '" + b + "': file too short\n";
  const std::string cLine = "Cannot convert '" + c + "': file too short\n";
  EXPECT_TRUE(r.err == ConsoleText(bLine + cLine + tail) || r.err == ConsoleText(cLine + bLine + tail)) << r.err;
}

}  // namespace
