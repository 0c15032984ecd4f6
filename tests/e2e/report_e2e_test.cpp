// End-to-end tests of what a run reports: the console summary and the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConsoleText;
using e2e::RunTool;
using e2e::Sep;
using e2e::ToolPath;
using testsupport::Concat;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::Utf8Path;
using testsupport::WriteBytes;

using e2e::kLogHeader;
using e2e::kSummaryHeader;
using e2e::LogTotals;
using e2e::SummaryTotals;

TEST(Reports, SummaryAndDefaultLogOfAFolderRun) {
  TempDir dir;
  WriteBytes(dir.path() / "plans" / "a.znf", MakeDrawing("QV1018", 30));
  WriteBytes(dir.path() / "plans" / "same.znf", MakeDrawing("QV1015", 38));
  WriteBytes(dir.path() / "plans" / "old.znf", MakeDrawing("QV0900", 30));

  const auto r = RunTool({"plans", "Japanese"}, dir.path());
  const std::string a = ToolPath(dir.path() / "plans" / "a.znf");
  EXPECT_EQ(r.out, ConsoleText(kSummaryHeader + a + ", Cedar, ANSI_1252, ANSI_932\n" + SummaryTotals(3, 1)));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir.path() / "Tessaro.log"), kLogHeader + a + ",Cedar,ANSI_1252,ANSI_932\r\n" + LogTotals(3, 1));
}

TEST(Reports, ANamedLogPrintsNothingAndHoldsTheSameRecords) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1014", 200));
  WriteBytes(dir.path() / "Tessaro.log", "an old default log that must stay");

  const auto r = RunTool({"a.znf", "English", "run.txt"}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir.path() / "run.txt"), kLogHeader + "a.znf,Alder,ANSI_1252,ANSI_1252\r\n" + LogTotals(1, 1));
  EXPECT_EQ(ReadBytes(dir.path() / "Tessaro.log"), "an old default log that must stay");
}

TEST(Reports, NothingChangedStillReportsTheTotal) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1021", 32));
  WriteBytes(dir.path() / "Tessaro.log", std::string(5000, 'x'));  // emptied first

  const auto r = RunTool({"a.znf", "a.znf", "Greek"}, dir.path());
  EXPECT_EQ(r.out, ConsoleText(kSummaryHeader + SummaryTotals(1, 0)));
  EXPECT_EQ(ReadBytes(dir.path() / "Tessaro.log"), kLogHeader + LogTotals(1, 0));

  // An empty folder: a run with no drawing at all.
  fs::create_directory(dir.path() / "empty");
  const auto e = RunTool({"empty", "-s", "Greek"}, dir.path());
  EXPECT_EQ(e.out, ConsoleText(kSummaryHeader + SummaryTotals(0, 0)));
  EXPECT_EQ(ReadBytes(dir.path() / "Tessaro.log"), kLogHeader + LogTotals(0, 0));
}

TEST(Reports, ADrawingListedTwiceCountsTwiceAndChangesOnce) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1018", 30));
  const auto r = RunTool({"*.znf;A*.ZNF", "Korean", "x.log"}, dir.path());
  const std::string a = ToolPath(dir.path() / "a.znf");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadBytes(dir.path() / "x.log"), kLogHeader + a + ",Cedar,ANSI_1252,ANSI_949\r\n" + LogTotals(2, 1));
}

TEST(Reports, NonAsciiNamesAreUtf8InTheLogAndInTheLocaleOnTheConsole) {
  TempDir dir;
  const std::string name = "caf\xC3\xA9-\xE4\xB8\xAD-\xF0\x9F\x98\x80.znf";  // é, a CJK letter, an emoji
  WriteBytes(dir.path() / Utf8Path(name), MakeDrawing("QV1015", 30));
  const std::string logLine = name + ",Birch,ANSI_1252,ANSI_1250\r\n";

  // The Windows program prints in its ANSI code page, 1252 under Wine in
  // either locale: é is E9, and the converter gives one '?' per UTF-16 unit.
  const std::string windowsRow = "caf\xE9-?-??.znf, Birch, ANSI_1252, ANSI_1250\n";
  const auto utf8 = RunTool({name, "CentralEurope"}, dir.path(), {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(utf8.out, ConsoleText(kSummaryHeader +
                                  (e2e::IsWindowsProgram() ? windowsRow : name + ", Birch, ANSI_1252, ANSI_1250\n") +
                                  SummaryTotals(1, 1)));
  EXPECT_EQ(ReadBytes(dir.path() / "Tessaro.log"), kLogHeader + logLine + LogTotals(1, 1));

  // The C locale prints ASCII: one '?' for each character it cannot show.
  // (Under Wine the C locale also garbles the UTF-8 argument on its way in,
  // before the Windows program sees it, so that run shows only POSIX.)
  if (e2e::IsWindowsProgram()) return;
  WriteBytes(dir.path() / Utf8Path(name), MakeDrawing("QV1015", 30));
  const auto ascii = RunTool({name, "CentralEurope"}, dir.path(), {{"LC_ALL", "C"}});
  EXPECT_EQ(ascii.out, kSummaryHeader + "caf?-?-?.znf, Birch, ANSI_1252, ANSI_1250\n" + SummaryTotals(1, 1));
  EXPECT_EQ(ReadBytes(dir.path() / "Tessaro.log"), kLogHeader + logLine + LogTotals(1, 1));
}

TEST(Reports, ALogInAMissingFolderKeepsTheRecordsOnStandardError) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1018", 30));
  const std::string log = "missing" + Sep() + "run.log";
  const auto r = RunTool({"a.znf", "Turkish", log}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 0);
  // The log named by its absolute path, so that a run from any folder says
  // where the log was meant to go.
  const std::string first = "Cannot write log file '" + ToolPath(dir.path() / "missing" / "run.log") + "': ";
  ASSERT_EQ(r.err.rfind(first, 0), 0u) << r.err;
  const std::string line = r.err.substr(0, r.err.find('\n') + 1);
  EXPECT_EQ(line, ConsoleText(e2e::LostLogLine(ToolPath(dir.path() / "missing" / "run.log"),
                                               line.substr(first.size(), line.find(';') - first.size()))));
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), ConsoleText("a.znf,Cedar,ANSI_1252,ANSI_1254\n"));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_EQ(ReadBytes(dir.path() / "a.znf"), MakeDrawing("QV1018", 33));
}

// Records that fall back to standard error keep every character of every
// name, whatever the console's code page or the locale: standard error is a
// pipe here, so they go as UTF-8 (under Wine the Windows program's ANSI
// code page would make '?' of the CJK letters).
TEST(Reports, RecordsOnStandardErrorKeepEveryCharacterOfTheirNames) {
  TempDir dir;
  const std::string name = std::string("sub") + Sep() + "\xE5\x9B\xB3\xE9\x9D\xA2-caf\xC3\xA9.znf";
  WriteBytes(dir.path() / "sub" / Utf8Path("\xE5\x9B\xB3\xE9\x9D\xA2-caf\xC3\xA9.znf"), MakeDrawing("QV1018", 30));
  const std::string log = "missing" + Sep() + "run.log";
  // C.UTF-8 lets the UTF-8 argument reach the Windows program whole; the
  // POSIX program writes UTF-8 to the pipe in the C locale too.
  for (const char* locale : {"C.UTF-8", "C"}) {
    if (e2e::IsWindowsProgram() && std::string(locale) == "C") continue;
    WriteBytes(dir.path() / "sub" / Utf8Path("\xE5\x9B\xB3\xE9\x9D\xA2-caf\xC3\xA9.znf"), MakeDrawing("QV1018", 30));
    const auto r = RunTool({name, "Turkish", log}, dir.path(), {{"LC_ALL", locale}});
    EXPECT_EQ(r.exitCode, 0) << locale;
    const std::string first = "Cannot write log file '" + ToolPath(dir.path() / "missing" / "run.log") + "': ";
    ASSERT_EQ(r.err.rfind(first, 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), ConsoleText(name + ",Cedar,ANSI_1252,ANSI_1254\n")) << locale;
  }
}

// C1 controls (a CSI, U+009B), bidirectional controls (U+202E) and, on
// POSIX, a byte of a name that is no UTF-8 (0x9B itself) reach neither the
// terminal nor the log raw: the summary row, the failure line and the log
// record show them as escapes.
TEST(Reports, C1AndBidirectionalControlsOfANameAreWrittenAsEscapes) {
  TempDir dir;
  struct Name {
    std::string name, shown;
    bool readOnly;
  };
  std::vector<Name> names = {{"c1-\xC2\x9B"
                              "2J.znf",
                              "c1-\\U+009B2J.znf", false},
                             {"bidi-\xE2\x80\xAE"
                              "fdp.znf",
                              "bidi-\\U+202Efdp.znf", true}};
  if (!e2e::IsWindowsProgram()) names.push_back({"raw-\x9B.znf", "raw-\\U+DC9B.znf", false});
  for (const Name& n : names) {
    WriteBytes(dir.path() / "plans" / Utf8Path(n.name), MakeDrawing("QV1018", 30));
    if (n.readOnly) fs::permissions(dir.path() / "plans" / Utf8Path(n.name), fs::perms::owner_read);
  }
  const auto r = RunTool({"plans", "Japanese"}, dir.path(), {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(r.exitCode, 0);
  const std::string folder = ToolPath(dir.path() / "plans") + Sep();
  // The rows and records in the order of the folder's listing.
  std::string rows, records, failures;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path() / "plans")) {
    for (const Name& n : names) {
      if (entry.path().filename() != Utf8Path(n.name)) continue;
      if (n.readOnly) {
        failures += "Cannot convert '" + folder + n.shown +
                    "': " + (e2e::IsWindowsProgram() ? "Access denied." : "Permission denied") + "\n";
      } else {
        rows += folder + n.shown + ", Cedar, ANSI_1252, ANSI_932\n";
        records += folder + n.shown + ",Cedar,ANSI_1252,ANSI_932\r\n";
      }
    }
  }
  const int total = static_cast<int>(names.size());
  EXPECT_EQ(r.out, ConsoleText(kSummaryHeader + rows + SummaryTotals(total, total - 1)));
  EXPECT_EQ(r.err, ConsoleText(failures + "1 of " + std::to_string(total) + " drawings could not be converted\n"));
  EXPECT_EQ(ReadBytes(dir.path() / "Tessaro.log"), kLogHeader + records + LogTotals(total, total - 1));
}

TEST(Reports, AFullDiskKeepsTheRecordsOnStandardError) {
  if (e2e::IsWindowsProgram() || !fs::exists("/dev/full")) GTEST_SKIP() << "needs Linux's /dev/full";
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1018", 30));
  WriteBytes(dir.path() / "b.znf", MakeDrawing("QV1014", 31));
  fs::create_symlink("/dev/full", dir.path() / "x.log");
  const auto r = RunTool({"*.znf", "Hebrew", "x.log"}, dir.path());
  const std::string a = ToolPath(dir.path() / "a.znf");
  const std::string b = ToolPath(dir.path() / "b.znf");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 0);
  // Both records, in the order the folder's enumeration gave the drawings.
  const std::string recA = a + ",Cedar,ANSI_1252,ANSI_1255\n";
  const std::string recB = b + ",Alder,gb2312_m,ANSI_1255\n";
  const std::string head = e2e::LostLogLine(ToolPath(dir.path() / "x.log"), "No space left on device");
  EXPECT_TRUE(r.err == head + recA + recB || r.err == head + recB + recA) << r.err;
}

// A link planted under the log's name by another user, in a folder that
// user may write, is not followed: the file it names keeps its bytes, for
// the default log and a named one, and the records go to standard error. A
// file with another name is not emptied either; a link of the user's own is
// followed.
TEST(Reports, TheLogGoesOnlyWhereTheUserSentIt) {
  if (e2e::IsWindowsProgram() || geteuid() != 0) GTEST_SKIP() << "needs the POSIX program run as root";
  TempDir dir;
  const std::string secret = "root's own file\n";
  WriteBytes(dir.path() / "secret", secret);
  fs::permissions(dir.path() / "secret", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir.path() / "secret", dir.path() / "Tessaro.log");
  fs::create_symlink(dir.path() / "secret", dir.path() / "run.log");
  for (const char* link : {"Tessaro.log", "run.log"}) ASSERT_EQ(lchown((dir.path() / link).c_str(), 65534, 65534), 0);
  fs::create_hard_link(dir.path() / "secret", dir.path() / "hard.log");
  const struct {
    std::vector<std::string> args;
    std::string log;
    std::string reason;
  } cases[] = {
      {{"a.znf", "Japanese"}, "Tessaro.log", "a link that belongs to another user"},
      {{"a.znf", "Japanese", "run.log"}, "run.log", "a link that belongs to another user"},
      {{"a.znf", "Japanese", "hard.log"}, "hard.log", "it has other names (hard links)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1018", 30));
    const auto r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, e2e::LostLogLine((dir.path() / c.log).string(), c.reason) + "a.znf,Cedar,ANSI_1252,ANSI_932\n");
    EXPECT_EQ(ReadBytes(dir.path() / "secret"), secret);
    EXPECT_EQ(ReadBytes(dir.path() / "a.znf"), MakeDrawing("QV1018", 38));
  }

  WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1018", 30));
  fs::create_directory(dir.path() / "logs");
  fs::create_symlink("logs/target.log", dir.path() / "own.log");
  const auto own = RunTool({"a.znf", "Japanese", "own.log"}, dir.path());
  EXPECT_EQ(own.err, "");
  EXPECT_EQ(ReadBytes(dir.path() / "logs" / "target.log"),
            kLogHeader + "a.znf,Cedar,ANSI_1252,ANSI_932\r\n" + LogTotals(1, 1));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "own.log"));
}

TEST(Reports, AClosedStandardOutputStopsNeitherTheConversionNorTheLog) {
  TempDir dir;
  for (int i = 0; i < 200; ++i)
    WriteBytes(dir.path() / "plans" / Concat({"d", std::to_string(i), ".znf"}), MakeDrawing("QV1018", 30));
  const auto r = RunTool({"plans", "Arabic"}, dir.path(), {}, /*closedStdout=*/true);
  EXPECT_EQ(r.exitCode, 0);
  // Said once, whatever the number of writes that failed.
  const std::string hint = "Cannot write standard output: ";
  EXPECT_EQ(r.err.rfind(hint, 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(ReadBytes(dir.path() / "plans" / Concat({"d", std::to_string(i), ".znf"})), MakeDrawing("QV1018", 35));
  const std::string log = ReadBytes(dir.path() / "Tessaro.log");
  EXPECT_EQ(log.size() >= LogTotals(200, 200).size() ? log.substr(log.size() - LogTotals(200, 200).size()) : log,
            LogTotals(200, 200));
}

}  // namespace
