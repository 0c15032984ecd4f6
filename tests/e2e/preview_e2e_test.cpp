// End-to-end tests of the preview (-n): the summary a run would print, the
// same failures on standard error, and not one byte or time stamp changed,
// neither of a drawing nor of a log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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

using e2e::kSummaryHeader;
using e2e::SummaryTotals;

// The system's text for a drawing that may not be written.
std::string AccessDeniedText() { return e2e::IsWindowsProgram() ? "Access denied." : "Permission denied"; }

// A file's bytes and modification time.
struct Snapshot {
  std::string bytes;
  fs::file_time_type time;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const fs::path& path) { return {ReadBytes(path), fs::last_write_time(path)}; }

// The tree of a preview: below plans, drawings to change, one already at the
// selection, an unsupported one, a read-only and a short one, each dated a
// day back so that a write would show in its time stamp; and an old default
// log in the current folder.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(Plans() / "a.znf", MakeDrawing("QV1018", 30));
    WriteBytes(Plans() / "same.znf", MakeDrawing("QV1015", 38));
    WriteBytes(Plans() / "ro.znf", MakeDrawing("QV1014", 30));
    WriteBytes(Plans() / "sub" / "b.znf", MakeDrawing("QV1021", 31));
    WriteBytes(Plans() / "sub" / "old.znf", MakeDrawing("QV0900", 30));
    WriteBytes(Plans() / "sub" / "short.znf", MakeDrawing("QV1015", 30).substr(0, 12));
    WriteBytes(dir_.path() / "Tessaro.log", "an old log that must stay");
    const auto dayBack = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const fs::path& p : Files()) fs::last_write_time(p, dayBack);
    fs::permissions(Plans() / "ro.znf", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    for (const fs::path& p : Files()) before_.push_back(Take(p));
  }

  fs::path Plans() const { return dir_.path() / "plans"; }

  std::vector<fs::path> Files() const {
    return {Plans() / "a.znf",          Plans() / "same.znf",        Plans() / "ro.znf",
            Plans() / "sub" / "b.znf",  Plans() / "sub" / "old.znf", Plans() / "sub" / "short.znf",
            dir_.path() / "Tessaro.log"};
  }

  void ExpectNothingChanged() const {
    const std::vector<fs::path> files = Files();
    for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(Take(files[i]) == before_[i]) << files[i];
  }

  // What the run on this tree changes (files of a folder come before its
  // subfolders'), and what it reports on standard error.
  std::string Summary() const {
    return ConsoleText(kSummaryHeader + ToolPath(Plans() / "a.znf") + ", Cedar, ANSI_1252, ANSI_932\n" +
                       ToolPath(Plans() / "sub" / "b.znf") + ", Larch, gb2312_m, ANSI_932\n" + SummaryTotals(6, 2));
  }
  std::string Failures() const {
    return ConsoleText("Cannot convert '" + ToolPath(Plans() / "ro.znf") + "': " + AccessDeniedText() + "\n" +
                       "Cannot convert '" + ToolPath(Plans() / "sub" / "short.znf") + "': file too short\n" +
                       "2 of 6 drawings could not be converted\n");
  }
  // How the preview finds the drawings that it could read marked, on
  // standard error before its last line: one each, so by their byte.
  static std::string Survey() {
    return ConsoleText("ANSI_1252: 1 drawing\ngb2312_m: 1 drawing\nANSI_932: 1 drawing\nno known version: 1 file\n");
  }

  TempDir dir_;
  std::vector<Snapshot> before_;
};

// The last line of a preview's standard error.
const std::string kNothingWritten = "Preview: nothing was written\n";

TEST_F(PreviewTest, ShowsWhatTheRunWouldChangeAndTheRunThenDoesIt) {
  const auto preview = RunTool({"plans", "-s", "-n", "Japanese"}, dir_.path());
  EXPECT_EQ(preview.out, Summary());
  EXPECT_EQ(preview.err, Failures() + Survey() + ConsoleText(kNothingWritten));
  EXPECT_EQ(preview.exitCode, 0);
  ExpectNothingChanged();

  // The run shows what the preview showed, without its last line.
  const auto run = RunTool({"plans", "-s", "Japanese"}, dir_.path());
  EXPECT_EQ(run.out, preview.out);
  EXPECT_EQ(run.err, Failures());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadBytes(Plans() / "a.znf"), MakeDrawing("QV1018", 38));
  EXPECT_EQ(ReadBytes(Plans() / "sub" / "b.znf"), MakeDrawing("QV1021", 38));
  EXPECT_NE(ReadBytes(dir_.path() / "Tessaro.log"), before_.back().bytes);
}

TEST_F(PreviewTest, ANamedLogIsNeitherWrittenNorKeepsTheSummaryOffTheConsole) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-N", "plans", "Japanese", "run.log", "-s"},
                                               std::vector<std::string>{"plans", "932", "-s-n", "run.txt"}}) {
    const auto r = RunTool(args, dir_.path());
    EXPECT_EQ(r.out, Summary()) << args[0];
    EXPECT_EQ(r.err, Failures() + Survey() + ConsoleText(kNothingWritten));
    EXPECT_EQ(r.exitCode, 0);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "run.log"));
  EXPECT_FALSE(fs::exists(dir_.path() / "run.txt"));
  ExpectNothingChanged();
}

TEST_F(PreviewTest, ADrawingListedTwiceMakesOneRecord) {
  const auto r = RunTool({"-n", "plans" + e2e::Sep() + "a*.znf;A*.ZNF", "Japanese"}, dir_.path());
  const std::string a = ToolPath(Plans() / "a.znf");
  EXPECT_EQ(r.out, ConsoleText(kSummaryHeader + a + ", Cedar, ANSI_1252, ANSI_932\n" + SummaryTotals(2, 1)));
  // The survey counts entries, as the summary's total does.
  EXPECT_EQ(r.err, ConsoleText("ANSI_1252: 2 drawings\n" + kNothingWritten));
  ExpectNothingChanged();
}

TEST_F(PreviewTest, EndsEarlyAsARunWould) {
  const std::string usageStart = "Tessaro.exe [Folder or FileName]";
  const std::string nothingNamed =
      ConsoleText("No folder, drawing or wildcard named: the current folder '" + ToolPath(dir_.path()) +
                  "' was not searched (name \".\" to search it)\n");
  const struct {
    std::vector<std::string> args;
    std::string outStart;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"-n"}, ConsoleText("\nFound 0 files\n"), 0, nothingNamed},
      {{"-n", "Japanese"}, ConsoleText("\nFound 0 files\n"), 0, nothingNamed},
      {{"plans", "-n"}, usageStart, 0, ConsoleText("No code page selected\n")},
      {{"plans", "-n-h", "Japanese"}, usageStart, 0, ""},
      {{"plans", "-n", "-x", "Japanese"}, "Invalid switch 'x'", 2, ""},
      {{"plans", "-sn", "Japanese"}, "Invalid switch 'sn'", 2, ""},
  };
  for (const auto& c : cases) {
    const auto r = RunTool(c.args, dir_.path());
    EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << c.args.back() << ": " << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
  ExpectNothingChanged();
}

}  // namespace
