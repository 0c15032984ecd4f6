// End-to-end: names of the forms that Windows treats apart. Network names
// and \\?\ names are folders, wildcards or drawings as on a drive; the
// 260-unit limit counts a name without its \\?\ prefix; names that end in a
// dot or a space are converted under their exact names, never as their
// plain twins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConsoleText;
using e2e::LogTotals;
using e2e::RunTool;
using e2e::ToolPath;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

const std::string kOriginal = MakeDrawing("QV1018", 32);
const std::string kJapanese = MakeDrawing("QV1018", 38);

// A share \\<server>\plans of the Wine prefix that leads to `folder`, as
// dosdevices/unc/<server>/<share> maps it; removed again at the end.
class WineShare {
 public:
  WineShare(const fs::path& prefix, const fs::path& folder)
      : server_("tessaro-" + std::to_string(getpid())), serverDir_(prefix / "dosdevices" / "unc" / server_) {
    fs::create_directories(serverDir_);
    fs::create_directory_symlink(folder, serverDir_ / "plans");
  }
  ~WineShare() {
    std::error_code ignored;
    fs::remove_all(serverDir_, ignored);
  }
  const std::string& server() const { return server_; }

 private:
  std::string server_;
  fs::path serverDir_;
};

TEST(WindowsNames, SharesAndLongNamesAreFoldersWildcardsOrDrawingsAsOnADrive) {
  if (!e2e::IsWindowsProgram()) GTEST_SKIP() << "network and \\\\?\\ names are the Windows program's";
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr) GTEST_SKIP() << "no Wine prefix to map a share in";
  TempDir dir;
  RunTool({"-?"}, dir.path());  // the prefix exists after the first run
  WineShare share(prefix, dir.path() / "share");
  const std::string unc = "\\\\" + share.server() + "\\plans";
  const std::string local = ToolPath(dir.path() / "share");
  const struct {
    std::vector<std::string> args;
    bool aChanged, bChanged;
    // clang-format off
  } cases[] = {
      {{unc, "-s", "Japanese", "x.log"}, true, true},
      {{unc + "\\d", "Japanese", "x.log"}, true, true},
      {{unc + "\\d\\*.znf", "Japanese", "x.log"}, true, true},
      {{unc + "\\d\\a*.znf", "Japanese", "x.log"}, true, false},
      {{unc + "\\d\\b.znf", "Japanese", "x.log"}, false, true},
      {{"\\\\?\\UNC\\" + share.server() + "\\plans\\d\\*.znf", "Japanese", "x.log"}, true, true},
      {{"\\\\?\\" + local + "\\d\\a.znf", "Japanese", "x.log"}, true, false},
      {{"\\\\?\\" + local + "\\d\\b*.znf", "Japanese", "x.log"}, false, true},
      {{"\\\\?\\" + local + "\\d", "Japanese", "x.log"}, true, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    WriteBytes(dir.path() / "share" / "d" / "a.znf", kOriginal);
    WriteBytes(dir.path() / "share" / "d" / "b.znf", kOriginal);
    const auto r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.exitCode, 0) << c.args[0];
    EXPECT_EQ(ReadBytes(dir.path() / "share" / "d" / "a.znf"), c.aChanged ? kJapanese : kOriginal) << c.args[0];
    EXPECT_EQ(ReadBytes(dir.path() / "share" / "d" / "b.znf"), c.bChanged ? kJapanese : kOriginal) << c.args[0];
  }
}

TEST(WindowsNames, TheLimitCountsANameWithoutItsLongPrefix) {
  if (!e2e::IsWindowsProgram()) GTEST_SKIP() << "the \\\\?\\ prefix is the Windows program's";
  TempDir dir;
  // A drawing whose plain path has 259 units, and one beside it with 260.
  const size_t folderLength = 259 - ToolPath(dir.path()).size() - 1 - 6;
  ASSERT_LT(folderLength, 250u);
  const fs::path folder = dir.path() / std::string(folderLength, 'f');
  const std::string fits = ToolPath(folder / "a.znf");
  const std::string over = ToolPath(folder / "ab.znf");
  ASSERT_EQ(fits.size(), 259u);
  for (const std::string& prefix : {std::string(), std::string("\\\\?\\")}) {
    WriteBytes(folder / "a.znf", kOriginal);
    WriteBytes(folder / "ab.znf", kOriginal);
    const auto converted = RunTool({prefix + fits, "Japanese", "x.log"}, dir.path());
    EXPECT_EQ(converted.err, "") << prefix;
    EXPECT_EQ(ReadBytes(folder / "a.znf"), kJapanese) << prefix;
    const auto refused = RunTool({prefix + over, "Japanese", "x.log"}, dir.path());
    EXPECT_EQ(refused.err.rfind(ConsoleText("Cannot convert '" + prefix + over + "': ")), 0u) << refused.err;
    EXPECT_EQ(ReadBytes(folder / "ab.znf"), kOriginal) << prefix;
  }
}

// The records of a log, sorted (the listing's order is the file system's).
std::vector<std::string> SortedRecords(const std::string& log) {
  std::vector<std::string> records;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line))
    if (line.find(",Cedar,") != std::string::npos) records.push_back(line);
  std::sort(records.begin(), records.end());
  return records;
}

TEST(WindowsNames, NamesEndingInADotOrASpaceAreConvertedUnderTheirExactNames) {
  TempDir dir;
  const std::vector<std::string> names = {"a.znf", "a.znf.", "b.znf ", "c.znf. ."};
  for (const std::string& name : names) WriteBytes(dir.path() / name, kOriginal);
  const auto r = RunTool({"*.znf*", "Japanese", "run.log"}, dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  for (const std::string& name : names) EXPECT_EQ(ReadBytes(dir.path() / name), kJapanese) << "'" << name << "'";

  // Each is recorded once, under a name that opens it and not its twin: on
  // Windows the \\?\ form for those that end in a dot or a space.
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    const bool exactForm = e2e::IsWindowsProgram() && name != "a.znf";
    expected.push_back((exactForm ? "\\\\?\\" : "") + ToolPath(dir.path() / name) + ",Cedar,ANSI_1253,ANSI_932\r");
  }
  std::sort(expected.begin(), expected.end());
  const std::string log = ReadBytes(dir.path() / "run.log");
  EXPECT_EQ(SortedRecords(log), expected);
  EXPECT_EQ(log.substr(log.size() - LogTotals(4, 4).size()), LogTotals(4, 4));

  // The undo opens each by its record and sets each back.
  const auto undo = RunTool({"-u", "run.log", "undo.log"}, dir.path());
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.exitCode, 0);
  for (const std::string& name : names) EXPECT_EQ(ReadBytes(dir.path() / name), kOriginal) << "'" << name << "'";
}

}  // namespace
