// End-to-end: a folder run on a real share (the bench's FUSE share) of each
// kind, with inode numbers, without, and without inode numbers or entry
// types, writes the log of one serial pass over the file list: each
// drawing's first name in list order makes its record, its later names
// (hard links in one folder and across folders) make none, and nothing
// fails; the same on a real SFTP share. Both for the POSIX program and for
// the Windows one under Wine, which reaches the mounts as Z: paths on a
// fixed drive. (The share serves no symbolic links: the unit tests show
// those, with the listing's identities hidden.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/fuse_share.h"
#include "tests/support/sftp_share.h"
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

// The drawings of a tree (each file's first name), relative to its root.
using Drawings = std::vector<fs::path>;

Drawings TreeDrawings() {
  Drawings drawings;
  for (const char* folder : {"a", "b"})
    for (int i = 0; i < 150; ++i) drawings.push_back(fs::path(folder) / Numbered("d", i, ".znf"));
  return drawings;
}

// What was measured on real shares: 400 drawings in four folders, each with
// a second name in its folder and a third in the next one.
Drawings MakeThreeNameTree(const fs::path& root) {
  Drawings drawings;
  for (int f = 0; f < 4; ++f) fs::create_directories(root / Numbered("f", f, ""));
  for (int f = 0; f < 4; ++f)
    for (int i = 0; i < 100; ++i) {
      const fs::path d = root / Numbered("f", f, "") / Numbered("d", i, ".znf");
      WriteBytes(d, MakeDrawing("QV1018", 30));
      fs::create_hard_link(d, root / Numbered("f", f, "") / Numbered("s", i, ".znf"));
      fs::create_hard_link(d, root / Numbered("f", (f + 1) % 4, "") / Numbered("t", i, ".znf"));
      drawings.push_back(d.lexically_relative(root));
    }
  return drawings;
}

void MakeTree(const fs::path& root) {
  for (const char* folder : {"a", "b"})
    for (int i = 0; i < 150; ++i) WriteBytes(root / folder / Numbered("d", i, ".znf"), MakeDrawing("QV1018", 30));
  for (int i = 0; i < 150; i += 3) {
    fs::create_hard_link(root / "a" / Numbered("d", i, ".znf"), root / "a" / Numbered("h", i, ".znf"));
    fs::create_hard_link(root / "a" / Numbered("d", i, ".znf"), root / "b" / Numbered("h", i, ".znf"));
  }
}

// The names of `tree` in the order the program lists them, and how many
// entries it lists: the serial listing's; under Wine, the order of Wine's
// own listing, as a preview prints it (it writes nothing, so that every
// name shows, but those that a file index tells as a name before).
struct Listed {
  std::vector<fs::path> names;
  int entries = 0;
};
Listed ListInOrder(const fs::path& dir, const fs::path& tree) {
  Listed listed;
  if (!e2e::IsWindowsProgram()) {
    ListSerially(tree, listed.names);
    listed.entries = static_cast<int>(listed.names.size());
    return listed;
  }
  const auto r = e2e::RunTool({e2e::ToolPath(tree), "-s", "-n", "Greek"}, dir, {}, false, kTimeout);
  EXPECT_EQ(r.exitCode, 0);
  const std::string prefix = e2e::ToolPath(tree) + "\\";
  for (size_t at = 0; (at = r.out.find(prefix, at)) != std::string::npos;) {
    const size_t end = r.out.find(',', at);
    std::string relative = r.out.substr(at + prefix.size(), end - at - prefix.size());
    for (char& c : relative)
      if (c == '\\') c = '/';
    listed.names.push_back(tree / relative);
    at = end;
  }
  const std::string total = "Total Drawing files\t\t\t\t\t: ";
  const size_t at = r.out.find(total);
  if (at != std::string::npos) listed.entries = std::atoi(r.out.c_str() + at + total.size());
  return listed;
}

// The log of one serial pass over `tree` (the share of `backing`): the
// first name of each file, as the backing tells files apart, makes the
// record. Its list's size in `entries`.
std::string SerialRows(const fs::path& dir, const fs::path& backing, const fs::path& tree, int& entries, int& records) {
  const Listed listed = ListInOrder(dir, tree);
  const std::vector<fs::path>& list = listed.names;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::string rows;
  records = 0;
  for (const fs::path& path : list) {
    struct stat st;
    if (::stat((backing / path.lexically_relative(tree)).c_str(), &st) != 0) ADD_FAILURE() << path;
    if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
    rows += e2e::ToolPath(path) + ",Cedar,ANSI_1252,ANSI_1253\r\n";
    ++records;
  }
  entries = listed.entries;
  return rows;
}

// The drawing `i` of a tree, written in one burst: all of one size, most
// of one time, their bodies told apart as real ones are, but for pairs of
// distinct drawings with the same bytes.
std::string Body(size_t i, unsigned char codePage) {
  return testsupport::MakeDrawingWithBody("QV1018", codePage, 1 + i / 2);
}

// Three runs on the share that `mount` mounts at `tree` afresh for each (a
// client keeps the attributes of the names it has seen), every drawing
// back at its old byte before each: each writes the log of one serial
// pass, and every drawing holds the new byte.
template <typename MountFn>
void ExpectTheSerialLogRunAfterRun(const fs::path& dir, const fs::path& backing, const Drawings& drawings,
                                   const fs::path& tree, MountFn mount) {
  std::string rows;
  int entries = 0, records = 0;
  {
    auto share = mount();
    if (!share) return;
    rows = SerialRows(dir, backing, tree, entries, records);
  }
  ASSERT_EQ(records, static_cast<int>(drawings.size()));
  const fs::path log = dir / "share.log";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(Numbered("run ", run));
    for (size_t i = 0; i < drawings.size(); ++i) WriteBytes(backing / drawings[i], Body(i, 30));
    auto share = mount();
    ASSERT_TRUE(share);
    const auto r = e2e::RunTool({e2e::ToolPath(tree), "-s", "Greek", e2e::ToolPath(log)}, dir, {}, false, kTimeout);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadBytes(log), e2e::kLogHeader + rows + e2e::LogTotals(entries, records));
    for (size_t i = 0; i < drawings.size(); ++i)
      EXPECT_EQ(ReadBytes(backing / drawings[i]), Body(i, 32)) << drawings[i];
  }
}

struct Kind {
  const char* name;
  ShareKind kind;
};
const Kind kKinds[] = {{"inode numbers", ShareKind::inodes},
                       {"no inode numbers", ShareKind::noInodes},
                       {"neither inode numbers nor entry types", ShareKind::noTypes},
                       {"a number per name and a link count of 1", ShareKind::names}};

TEST(ShareE2e, EveryKindOfShareGivesTheLogOfOneSerialPass) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const fs::path backing = dir.path() / "backing";
    MakeTree(backing);
    testsupport::ShareOptions options;
    options.kind = kind.kind;
    options.waitMicroseconds = 100;
    options.at = dir.path() / "mount";
    fs::create_directories(options.at);
    std::string skip;
    ExpectTheSerialLogRunAfterRun(dir.path(), backing, TreeDrawings(), options.at, [&] {
      auto share = std::make_unique<testsupport::FuseShare>(backing, options);
      if (!share->mounted()) {
        skip = share->whyNot();
        share.reset();
      }
      return share;
    });
    if (!skip.empty()) GTEST_SKIP() << "no FUSE share: " << skip;
  }
}

// A real SFTP share (sshd on 127.0.0.1, mounted with sshfs), whose hard
// links are made on the server's side: each file's first name in list
// order makes the record, run after run.
TEST(ShareE2e, AnSftpShareGivesTheLogOfOneSerialPass) {
  TempDir dir;
  const fs::path backing = dir.path() / "backing";
  const Drawings drawings = MakeThreeNameTree(backing);
  testsupport::SftpShare server(backing);
  if (!server.ready()) GTEST_SKIP() << "no SFTP share: " << server.whyNot();
  const fs::path tree = dir.path() / "mount";
  fs::create_directories(tree);
  std::string skip;
  struct Mounted {
    testsupport::SftpShare& server;
    ~Mounted() { server.Unmount(); }
  };
  ExpectTheSerialLogRunAfterRun(dir.path(), backing, drawings, tree, [&] {
    std::unique_ptr<Mounted> mounted;
    if (server.Mount(tree)) {
      mounted.reset(new Mounted{server});
    } else {
      skip = server.whyNot();
    }
    return mounted;
  });
  if (!skip.empty()) GTEST_SKIP() << "no SFTP share: " << skip;
}

}  // namespace

namespace {

// A server that follows a link to a parent folder shows it as a plain
// folder with a number of its own, which lists the parent's entries again:
// the search does not enter it, and says so once; a real copy of a folder
// elsewhere in the tree (cp -a: the same names, sizes and times) is
// searched.
TEST(ShareE2e, AFolderThatListsAsItsAncestorIsNotEntered) {
  if (e2e::IsWindowsProgram()) GTEST_SKIP() << "the share is mounted for the POSIX program";
  TempDir dir;
  const fs::path backing = dir.path() / "backing";
  const fs::path plans = backing / "plans";
  Drawings drawings = {"plans/a.znf"};
  for (int i = 0; i < 10; ++i) drawings.push_back(fs::path("plans/e") / Numbered("d", i, ".znf"));
  for (int i = 0; i < 5; ++i) drawings.push_back(fs::path("plans/g") / Numbered("d", i, ".znf"));
  for (const fs::path& d : drawings) WriteBytes(backing / d, MakeDrawing("QV1018", 30));
  fs::create_directory_symlink("..", plans / "e" / "up");
  fs::create_directories(plans / "h");
  ASSERT_EQ(std::system(("cp -a '" + (plans / "g").string() + "' '" + (plans / "h").string() + "/'").c_str()), 0);
  for (int i = 0; i < 5; ++i) drawings.push_back(fs::path("plans/h/g") / Numbered("d", i, ".znf"));

  testsupport::ShareOptions options;
  options.kind = ShareKind::names;
  options.serverFollowsLinks = true;
  testsupport::FuseShare share(backing, options);
  if (!share.mounted()) GTEST_SKIP() << "no FUSE share: " << share.whyNot();
  const fs::path tree = share.mountPoint() / "plans";
  const fs::path log = dir.path() / "loop.log";
  const auto r =
      e2e::RunTool({e2e::ToolPath(tree), "-s", "Greek", e2e::ToolPath(log)}, dir.path(), {}, false, kTimeout);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "Not entering '" + e2e::ToolPath(tree / "e" / "up") + "': its listing repeats that of '" +
                       e2e::ToolPath(tree) + "', a folder it is inside\n");
  const std::string written = ReadBytes(log);
  EXPECT_NE(written.find(e2e::LogTotals(static_cast<int>(drawings.size()), static_cast<int>(drawings.size()))),
            std::string::npos)
      << written;
  for (const fs::path& d : drawings) EXPECT_EQ(ReadBytes(backing / d), MakeDrawing("QV1018", 32)) << d;
}

// A request the share served, from its trace: its kind and its path.
struct Served {
  std::string kind;
  std::string path;
};

std::vector<Served> ReadTrace(const fs::path& trace) {
  std::vector<Served> served;
  std::istringstream lines(ReadBytes(trace));
  std::string came, answered, caller, kind, path;
  while (lines >> came >> answered >> caller >> kind && std::getline(lines, path))
    served.push_back({kind, path.substr(path.find_first_not_of(' '))});
  return served;
}

// On a freshly mounted share that is slow to list and whose listing asks
// nothing of the drawings (inode numbers and types told), the search looks
// up each drawing's name before the folder's entries go to the conversion,
// so that folders are looked up side by side; no name is looked up twice.
TEST(ShareE2e, TheSearchLooksUpTheNamesOfAShareSlowToList) {
  if (e2e::IsWindowsProgram()) GTEST_SKIP() << "the share is mounted for the POSIX program";
  TempDir dir;
  const fs::path backing = dir.path() / "backing";
  Drawings drawings;
  for (const char* folder : {"e", "f", "g"})
    for (int i = 0; i < 20; ++i) drawings.push_back(fs::path("plans") / folder / Numbered("d", i, ".znf"));
  for (const fs::path& d : drawings) WriteBytes(backing / d, MakeDrawing("QV1018", 30));
  testsupport::ShareOptions options;
  options.waitMicroseconds = 2000;  // a listing of 20 names takes 8 ms at least
  options.trace = dir.path() / "share.trace";
  {
    testsupport::FuseShare share(backing, options);
    if (!share.mounted()) GTEST_SKIP() << "no FUSE share: " << share.whyNot();
    const fs::path log = dir.path() / "slow.log";
    const auto r = e2e::RunTool({e2e::ToolPath(share.mountPoint() / "plans"), "-s", "Greek", e2e::ToolPath(log)},
                                dir.path(), {}, false, kTimeout);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  for (const fs::path& d : drawings) EXPECT_EQ(ReadBytes(backing / d), MakeDrawing("QV1018", 32)) << d;
  std::map<std::string, int> lookups;
  std::set<std::string> opened;  // the folders of the drawings opened so far
  for (const Served& s : ReadTrace(options.trace)) {
    if (s.path.size() < 4 || s.path.compare(s.path.size() - 4, 4, ".znf") != 0) continue;
    const std::string folder = s.path.substr(0, s.path.rfind('/'));
    if (s.kind == "open") opened.insert(folder);
    if (s.kind != "lookup-or-stat") continue;
    ++lookups[s.path];
    EXPECT_EQ(opened.count(folder), 0u) << s.path << " looked up after a drawing of its folder was opened";
  }
  EXPECT_EQ(lookups.size(), drawings.size());
  for (const auto& [path, count] : lookups) EXPECT_EQ(count, 1) << path;
}

}  // namespace
