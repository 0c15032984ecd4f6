// End-to-end tests: the real program in real temporary folders, its
// standard output, standard error and exit code compared byte for byte, and
// the drawings' bytes after the run.
#include <gtest/gtest.h>

#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

using e2e::ConsoleText;
using e2e::RunTool;
using testsupport::TempDir;

// Expected on standard output for help, after the message of an invalid switch, and where a
// drawing is named without a code page. It ends without a line break.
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

TEST(CommandLine, NoArgumentPrintsUsage) {
  TempDir dir;
  const auto r = RunTool({}, dir.path());
  EXPECT_EQ(r.out, ConsoleText(kUsage));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace

namespace {

using e2e::Sep;
using e2e::ToolPath;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The first help or invalid switch decides the run: -h before -x exits with 0, -x before -h with
// 2. The message quotes the switch whole, without its dash (sc) but with its slash (/s).
TEST(CommandLine, HelpAndInvalidSwitches) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  } cases[] = {
      {{"-?"}, kUsage, 0},
      {{"-h", "-x"}, kUsage, 0},
      {{"-H", "Japanese"}, kUsage, 0},
      {{"-s-h"}, kUsage, 0},
      {{"-x", "-h"}, "Invalid switch 'x'\n" + kUsage, 2},
      {{"-sc"}, "Invalid switch 'sc'\n" + kUsage, 2},
      {{"/s"}, "Invalid switch '/s'\n" + kUsage, 2},
      {{"/?"}, "Invalid switch '/?'\n" + kUsage, 2},
  };
  for (const auto& c : cases) {
    const auto r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.out, ConsoleText(c.out)) << c.args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
  }
}

// The folder holds a drawing that a search would find, so its unchanged bytes show that the
// current folder is left alone unless it is named.
TEST(CommandLine, NothingToConvert) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1018", 30));
  const std::string notUnderstood = "': not a folder, drawing, wildcard, log file name or code page";
  const struct {
    std::vector<std::string> args;
    std::string err;  // the hints
  } cases[] = {
      {{"Japanese"}, ""},
      {{"run.log"}, ""},
      {{"-s"}, ""},
      {{"-", "--"}, ""},
      {{"hello", "world"}, "Ignored 'hello" + notUnderstood + "\nIgnored 'world" + notUnderstood + "\n"},
      {{"A.ZNF", "Japanese"},
       "Ignored 'A.ZNF" + notUnderstood +
           " (a drawing name must end in .znf; the wildcard \"A.ZNF*\" reaches this one)\n"},
  };
  // Each ends with the hint that nothing was named to search.
  const std::string nothingNamed = "No folder, drawing or wildcard named: the current folder '" + ToolPath(dir.path()) +
                                   "' was not searched (name \".\" to search it)\n";
  // The case's own hints come first, then the line on nothing named. A lone code page, log name or
  // switch adds no hint of its own.
  for (const auto& c : cases) {
    const auto r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.out, ConsoleText("\nFound 0 files\n")) << c.args[0];
    EXPECT_EQ(r.err, ConsoleText(c.err + nothingNamed));
    EXPECT_EQ(r.exitCode, 0);
  }
  // A drawing without a recognised selection: the usage text, nothing converted.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } unselected[] = {
      {{"a.znf"}, "No code page selected\n"},
      {{"a.znf", "Klingon"}, "Ignored 'Klingon" + notUnderstood + "\nNo code page selected\n"},
  };
  // Usage printed for want of a code page exits with 0, unlike the 2 of an invalid switch.
  for (const auto& c : unselected) {
    const auto r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.out, ConsoleText(kUsage));
    EXPECT_EQ(r.err, ConsoleText(c.err));
    EXPECT_EQ(r.exitCode, 0);
  }
  // The runs above share this one file, so a conversion by any of them would show here.
  EXPECT_EQ(ReadBytes(dir.path() / "a.znf"), MakeDrawing("QV1018", 30));
}

// The order of name and code page, the -c switch, a number in place of the code page's name and
// the case of its letters make no difference to the bytes written.
TEST(Conversion, RewritesOneDrawingInPlace) {
  TempDir dir;
  const std::string before = MakeDrawing("QV1018", 30, 1000);
  std::string after = before;
  // The code page is one byte at offset 19, and 38 stands for ANSI_932. Comparing the whole string
  // also holds the length and the other bytes to what they were.
  after[19] = 38;
  // clang-format off
  const std::vector<std::vector<std::string>> forms = {
      {"a.znf", "Japanese"}, {"a.znf", "-c", "Japanese"}, {"Japanese", "a.znf"}, {"932", "a.znf"},
      {"-s", "a.znf", "japanese", "Greek"},
  };
  // clang-format on
  for (const auto& args : forms) {
    // Put back before each form: the run before has already converted it, and a form that did
    // nothing would otherwise pass.
    WriteBytes(dir.path() / "a.znf", before);
    const auto r = RunTool(args, dir.path());
    // Only the last form, of five arguments, names a second code page. A new form of four or more
    // arguments would be expected to give this hint too.
    EXPECT_EQ(r.err, args.size() < 4 ? "" : ConsoleText("Ignored 'Greek': a code page was already selected\n"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadBytes(dir.path() / "a.znf"), after) << args[0] << " " << args[1];
  }
}

TEST(Conversion, AbsolutePathOfADrawing) {
  // On POSIX an argument that begins with '/' and holds another '/' is a path.
  TempDir dir;
  WriteBytes(dir.path() / "b.znf", MakeDrawing("QV1021", 0));
  const auto r = RunTool({ToolPath(dir.path() / "b.znf"), "Vietnam"}, dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  // A code page byte of 0 is replaced too, here by 44 for Vietnam.
  EXPECT_EQ(ReadBytes(dir.path() / "b.znf"), MakeDrawing("QV1021", 44));
}

TEST(Conversion, FailuresAreReportedOnStandardErrorAndTheRunEndsWithZero) {
  TempDir dir;
  // Twelve bytes end before the code page byte at offset 19, so there is nothing to rewrite.
  const std::string shortDrawing = MakeDrawing("QV1015", 30).substr(0, 12);
  WriteBytes(dir.path() / "short.znf", shortDrawing);
  WriteBytes(dir.path() / "other.znf", "QV9999 not a drawing of ours");

  auto r = RunTool({"short.znf", "Greek"}, dir.path());
  EXPECT_EQ(r.err, ConsoleText("Cannot convert 'short.znf': file too short\n1 of 1 drawings could not be converted\n"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir.path() / "short.znf"), shortDrawing);

  r = RunTool({"missing.znf", "Greek"}, dir.path());
  // A search back from position 0 can match only at the start, so this compares the beginning of
  // the message and leaves the reason after the colon open.
  EXPECT_EQ(r.err.rfind("Cannot convert 'missing.znf': ", 0), 0u) << r.err;
  EXPECT_EQ(r.exitCode, 0);

  // An unsupported drawing is no failure.
  r = RunTool({"other.znf", "Greek"}, dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(dir.path() / "other.znf"), "QV9999 not a drawing of ours");
}

// The pattern has 305 characters. The drawing and code page beside it would make a valid run by
// themselves, yet the drawing keeps its bytes; the message goes to standard output, not standard
// error.
TEST(Conversion, AWildcardTooLongIsRejectedBeforeAnyDrawingIsOpened) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1018", 30));
  const std::string arg = std::string(300, 'a') + "*.znf";
  const auto r = RunTool({"a.znf", arg, "Japanese"}, dir.path());
  EXPECT_EQ(r.out, ConsoleText("Wildcard too long '" + arg + "'\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(ReadBytes(dir.path() / "a.znf"), MakeDrawing("QV1018", 30));
}

TEST(Conversion, ADrawingWhoseNameIsNotUtf8) {
  if (e2e::IsWindowsProgram()) GTEST_SKIP() << "Windows file names are UTF-16; no stray bytes to keep";
  TempDir dir;
  const std::string name = "plan\xE9\xFF.znf";  // Latin-1 bytes, not UTF-8
  WriteBytes(dir.path() / name, MakeDrawing("QV1014", 30));
  const auto r = RunTool({name, "Thai"}, dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  // The conversion shows under the same raw bytes, so the program opened the name as given, not a
  // re-encoded one.
  EXPECT_EQ(ReadBytes(dir.path() / name), MakeDrawing("QV1014", 37));
}

}  // namespace
