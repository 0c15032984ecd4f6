// End-to-end: the run's own log is no drawing of the file list. A log the
// run creates is not listed (one pass searches before the log is made),
// whatever the pattern and whichever name reaches it; a log that was there
// before is listed like any other file: counted, no drawing, no failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConsoleText;
using e2e::RunTool;
using e2e::ToolPath;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr int kTimeout = 60;

struct OwnLogCase {
  const char* name;
  std::vector<std::string> args;  // run in the test's folder, which holds "plans"
  const char* log;                // where the log goes, below the test's folder
  bool logBefore;                 // a log file is there before the run
  bool linkToLog;                 // plans/sub/log.znf is a link to the log
  int total;                      // the files the run counts
};

const OwnLogCase kCases[] = {
    {"*, no log before", {"*", "Greek"}, "plans/Tessaro.log", false, false, 1},
    {"*.*, no log before", {"*.*", "Greek"}, "plans/Tessaro.log", false, false, 1},
    {"*, a log before", {"*", "Greek"}, "plans/Tessaro.log", true, false, 2},
    {"*.*, a log before", {"*.*", "Greek"}, "plans/Tessaro.log", true, false, 2},
    {"a named log in the folder searched", {"*", "Greek", "run.log"}, "plans/run.log", false, false, 1},
    {"a named log there before", {"*", "Greek", "run.log"}, "plans/run.log", true, false, 2},
    // Through a link in a subfolder: a log the run made is not listed by
    // that name either; one that was there is listed by both names.
    {"a link to the log, no log before", {"*.*", "-s", "Greek"}, "plans/Tessaro.log", false, true, 1},
    {"a link to the log, a log before", {"*.*", "-s", "Greek"}, "plans/Tessaro.log", true, true, 3},
};

TEST(OwnLogE2e, TheRunsOwnLogIsNoDrawingOfTheFileList) {
  for (const OwnLogCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path plans = dir.path() / "plans";
    WriteBytes(plans / "a.znf", MakeDrawing("QV1018", 30));
    if (c.logBefore) WriteBytes(dir.path() / c.log, "an older log\r\n");
    if (c.linkToLog) {
      fs::create_directories(plans / "sub");
      fs::create_symlink(fs::path("..") / fs::path(c.log).filename(), plans / "sub" / "log.znf");
    }
    const auto r = RunTool(c.args, plans, {}, false, kTimeout);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    const std::string row = ToolPath(plans / "a.znf") + ", Cedar, ANSI_1252, ANSI_1253\n";
    // A named log: no summary on standard output.
    const bool named = c.args.back() == "run.log";
    EXPECT_EQ(r.out, named ? std::string() : ConsoleText(e2e::kSummaryHeader + row + e2e::SummaryTotals(c.total, 1)));
    const std::string logRow = ToolPath(plans / "a.znf") + ",Cedar,ANSI_1252,ANSI_1253\r\n";
    EXPECT_EQ(ReadBytes(dir.path() / c.log), e2e::kLogHeader + logRow + e2e::LogTotals(c.total, 1));
    EXPECT_EQ(ReadBytes(plans / "a.znf"), MakeDrawing("QV1018", 32));
  }
}

// The same in a run long enough for its workers (100 drawings): a log the
// run makes, which the pattern matches, is left out of the total there too.
TEST(OwnLogE2e, AWorkerRunLeavesItsNewLogOutOfTheTotal) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "a named log" : "Tessaro.log");
    TempDir dir;
    const fs::path plans = dir.path() / "plans";
    for (int i = 0; i < 100; ++i) WriteBytes(plans / testsupport::Numbered("d", i, ".znf"), MakeDrawing("QV1018", 30));
    std::vector<std::string> args = {"*", "Greek"};
    if (named) args.push_back("run.log");
    const auto r = RunTool(args, plans, {}, false, kTimeout);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, "");
    const std::string log = ReadBytes(plans / (named ? "run.log" : "Tessaro.log"));
    const std::string totals = e2e::LogTotals(100, 100);
    ASSERT_GE(log.size(), totals.size());
    EXPECT_EQ(log.substr(log.size() - totals.size()), totals);
    const std::string shown = ConsoleText(e2e::SummaryTotals(100, 100));
    if (!named) {
      ASSERT_GE(r.out.size(), shown.size());
      EXPECT_EQ(r.out.substr(r.out.size() - shown.size()), shown);
    }
  }
}

}  // namespace
