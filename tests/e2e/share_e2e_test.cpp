// End-to-end: a folder run on a real share (the bench's FUSE share) of each
// kind, with inode numbers, without, and without inode numbers or entry
// types, writes the log of one serial pass over the file list: each
// drawing's first name in list order makes its record, its later names
// (hard links in one folder and across folders) make none, and nothing
// fails. (The share serves no symbolic links: the unit tests show those,
// with the listing's identities hidden.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/fuse_share.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ListSerially;
using testsupport::MakeDrawing;
using testsupport::Numbered;
using testsupport::ReadBytes;
using testsupport::ShareKind;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr int kTimeout = 120;

void MakeTree(const fs::path& root) {
  for (const char* folder : {"a", "b"})
    for (int i = 0; i < 150; ++i) WriteBytes(root / folder / Numbered("d", i, ".znf"), MakeDrawing("QV1018", 30));
  for (int i = 0; i < 150; i += 3) {
    fs::create_hard_link(root / "a" / Numbered("d", i, ".znf"), root / "a" / Numbered("h", i, ".znf"));
    fs::create_hard_link(root / "a" / Numbered("d", i, ".znf"), root / "b" / Numbered("h", i, ".znf"));
  }
}

struct Kind {
  const char* name;
  ShareKind kind;
};
const Kind kKinds[] = {{"inode numbers", ShareKind::inodes},
                       {"no inode numbers", ShareKind::noInodes},
                       {"neither inode numbers nor entry types", ShareKind::noTypes}};

TEST(ShareE2e, EveryKindOfShareGivesTheLogOfOneSerialPass) {
  if (e2e::IsWindowsProgram()) GTEST_SKIP() << "the share is mounted for the POSIX program";
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const fs::path backing = dir.path() / "backing";
    MakeTree(backing);
    testsupport::ShareOptions options;
    options.kind = kind.kind;
    options.waitMicroseconds = 100;
    testsupport::FuseShare share(backing, options);
    if (!share.mounted()) GTEST_SKIP() << "no FUSE share: " << share.whyNot();
    const fs::path tree = share.mountPoint();

    // One serial pass: the first name of each file (as the backing tells
    // files apart) makes the record.
    std::vector<fs::path> list;
    ListSerially(tree, list);
    std::set<std::pair<dev_t, ino_t>> seen;
    std::string rows;
    int records = 0;
    for (const fs::path& path : list) {
      struct stat st;
      ASSERT_EQ(::stat((backing / path.lexically_relative(tree)).c_str(), &st), 0);
      if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
      rows += e2e::ToolPath(path) + ",Cedar,ANSI_1252,ANSI_1253\r\n";
      ++records;
    }
    ASSERT_EQ(list.size(), 300u + 100u);
    ASSERT_EQ(records, 300);

    const fs::path log = dir.path() / "share.log";
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(Numbered("run ", run));
      // Every drawing back at its old byte.
      for (const char* folder : {"a", "b"})
        for (int i = 0; i < 150; ++i)
          WriteBytes(backing / folder / Numbered("d", i, ".znf"), MakeDrawing("QV1018", 30));
      const auto r =
          e2e::RunTool({e2e::ToolPath(tree), "-s", "Greek", e2e::ToolPath(log)}, dir.path(), {}, false, kTimeout);
      ASSERT_FALSE(r.timedOut);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(ReadBytes(log), e2e::kLogHeader + rows + e2e::LogTotals(static_cast<int>(list.size()), records));
      for (const char* folder : {"a", "b"})
        for (int i = 0; i < 150; ++i)
          EXPECT_EQ(ReadBytes(backing / folder / Numbered("d", i, ".znf")), MakeDrawing("QV1018", 32));
    }
  }
}

}  // namespace
