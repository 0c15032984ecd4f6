// End-to-end: a folder run long enough to be spread over worker threads
// reports exactly what one serial pass over the file list reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConsoleText;
using e2e::RunTool;
using e2e::ToolPath;
using testsupport::Concat;
using testsupport::ListSerially;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

TEST(WorkerRuns, ALongFolderRunReportsWhatTheSerialPassReports) {
  // The expected order is the Linux listing's; Wine lists folders in an
  // order of its own. The unit tests compare the Windows program's worker
  // run with its serial pass.
  if (e2e::IsWindowsProgram()) GTEST_SKIP() << "the listing order under Wine is not the Linux one";
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  std::map<fs::path, std::string> kind;
  for (int f = 0; f < 40; ++f) {
    const fs::path folder = tree / Concat({"g", std::to_string(f % 4)}) / Concat({"f", std::to_string(f)});
    for (int d = 0; d < 50; ++d) {
      const fs::path path = folder / Concat({"d", std::to_string(d), ".znf"});
      const int n = f * 50 + d;
      if (n % 97 == 5) {
        WriteBytes(path, "QV1015short");
        kind[path] = "short";
      } else if (n % 89 == 7) {
        WriteBytes(path, MakeDrawing("QV0900", 30));
        kind[path] = "unsupported";
      } else if (n % 7 == 3) {
        WriteBytes(path, MakeDrawing("QV1014", 32));  // already Greek
        kind[path] = "same";
      } else {
        WriteBytes(path, MakeDrawing("QV1021", 30));
        kind[path] = "change";
      }
    }
  }
  // The same drawing under a second name: its later entry finds the byte
  // already set.
  fs::create_hard_link(tree / "g1" / "f1" / "d10.znf", tree / "g2" / "f2" / "link.znf");
  kind[tree / "g2" / "f2" / "link.znf"] = "link";

  std::vector<fs::path> list;
  ListSerially(tree, list);
  std::string rows, logRows, errors;
  int changes = 0;
  bool linkSeen = false, targetSeen = false;
  for (const fs::path& path : list) {
    const std::string& k = kind[path];
    const std::string shown = ToolPath(path);
    const bool target = path == tree / "g1" / "f1" / "d10.znf";
    if (k == "short") errors += "Cannot convert '" + shown + "': file too short\n";
    const bool changed = k == "change" ? !(target && linkSeen) : k == "link" && !targetSeen;
    if (target) targetSeen = true;
    if (k == "link") linkSeen = true;
    if (!changed) continue;
    ++changes;
    rows += shown + ", Larch, ANSI_1252, ANSI_1253\n";
    logRows += shown + ",Larch,ANSI_1252,ANSI_1253\r\n";
  }
  const int total = static_cast<int>(list.size());
  ASSERT_EQ(total, 2001);
  errors += "21 of 2001 drawings could not be converted\n";

  const auto r = RunTool({"plans", "-s", "Greek"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, ConsoleText(errors));
  EXPECT_EQ(r.out, ConsoleText(e2e::kSummaryHeader + rows + e2e::SummaryTotals(total, changes)));
  EXPECT_EQ(ReadBytes(dir.path() / "Tessaro.log"), e2e::kLogHeader + logRows + e2e::LogTotals(total, changes));
  for (const auto& [path, k] : kind) {
    const std::string bytes = ReadBytes(path);
    if (k == "change" || k == "same" || k == "link") {
      EXPECT_EQ(static_cast<unsigned char>(bytes[19]), 32) << path;
    }
  }
}

}  // namespace
