// End-to-end: a folder run over a tree that names drawings more than once
// (hard links in one folder and across folders, links beside their
// targets, a folder reached again through a link) records each drawing
// once, under its first name in list order, with no failure, and writes the
// same log run after run. The POSIX program's log is the one serial pass
// over the Linux listing gives; the Windows program (under Wine, which lists
// in an order of its own and follows the links the test makes) is held to
// one record per drawing and the same log on every run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ListSerially;
using testsupport::MakeDrawing;
using testsupport::Numbered;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr int kTimeout = 120;
constexpr int kDrawings = 2 * 150;

void ResetDrawings(const fs::path& root) {
  for (const char* folder : {"a", "b"})
    for (int i = 0; i < 150; ++i) WriteBytes(root / folder / Numbered("d", i, ".znf"), MakeDrawing("QV1018", 30));
}

TEST(AliasesE2e, EachDrawingIsRecordedOnceUnderItsFirstName) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  ResetDrawings(tree);
  for (int i = 0; i < 150; i += 3) {
    fs::create_hard_link(tree / "a" / Numbered("d", i, ".znf"), tree / "a" / Numbered("h", i, ".znf"));
    fs::create_hard_link(tree / "a" / Numbered("d", i, ".znf"), tree / "b" / Numbered("h", i, ".znf"));
  }
  for (int i = 0; i < 150; i += 7) fs::create_symlink(Numbered("d", i, ".znf"), tree / "b" / Numbered("l", i, ".znf"));
  fs::create_directory_symlink("a", tree / "c");

  std::vector<fs::path> list;
  ListSerially(tree, list);
  ASSERT_EQ(list.size(), 300u + 100u + 22u + 200u);
  std::set<std::pair<dev_t, ino_t>> seen;
  std::string rows;
  for (const fs::path& path : list) {
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (seen.insert({st.st_dev, st.st_ino}).second) rows += e2e::ToolPath(path) + ",Cedar,ANSI_1252,ANSI_1253\r\n";
  }

  std::string first;
  const fs::path log = dir.path() / "aliases.log";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(Numbered("run ", run));
    ResetDrawings(tree);
    const auto r = e2e::RunTool({"plans", "-s", "Greek", "aliases.log"}, dir.path(), {}, false, kTimeout);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    const std::string written = ReadBytes(log);
    const std::string totals = e2e::LogTotals(static_cast<int>(list.size()), kDrawings);
    if (!e2e::IsWindowsProgram()) {
      EXPECT_EQ(written, e2e::kLogHeader + rows + totals);
    } else {
      // One record per drawing, the totals, and the same log every run.
      ASSERT_GE(written.size(), e2e::kLogHeader.size() + totals.size());
      EXPECT_EQ(written.substr(written.size() - totals.size()), totals);
      size_t lines = 0;
      for (size_t at = 0; (at = written.find("ANSI_1253\r\n", at)) != std::string::npos; ++at) ++lines;
      EXPECT_EQ(lines, static_cast<size_t>(kDrawings));
      if (run == 0) first = written;
      EXPECT_EQ(written, first);
    }
    for (const char* folder : {"a", "b"})
      for (int i = 0; i < 150; ++i)
        EXPECT_EQ(ReadBytes(tree / folder / Numbered("d", i, ".znf")), MakeDrawing("QV1018", 32));
  }
}

}  // namespace
