// A run as root over a tree that another user may change meanwhile: that
// user swaps a folder of the tree with a link to a folder outside it, in a
// tight loop (an exchange of the two names, so that each is always there),
// while the run converts the tree. Whatever the run meets, a drawing
// outside the tree is never changed without the line that says the run
// followed a link out of the folder searched. And a link whose target
// the user running may not reach is named, not skipped in silence.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/process/process_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using processtest::Exe;
using processtest::Start;
using processtest::StartOptions;
using processtest::Wait;
using testsupport::MakeDrawing;
using testsupport::Numbered;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr int kDrawings = 100;
constexpr int kRuns = 40;

// Exchanges `a` and `b` until killed, as `kOtherUser`.
pid_t StartSwapping(const fs::path& a, const fs::path& b) {
  const std::string first = a.string(), second = b.string();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(127);
  while (true) renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
}

TEST(LinkSwap, NoDrawingOutsideTheTreeIsChangedWithoutItsLine) {
  if (Exe().empty()) GTEST_SKIP() << "TESSARO_EXE is not set";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, and another user to swap the folders";
  TempDir dir;
  const fs::path tree = dir.path() / "tree", outside = dir.path() / "outside", link = dir.path() / "link";
  const fs::path cwd = dir.path() / "cwd";
  fs::create_directories(cwd);
  for (int i = 0; i < kDrawings; ++i) {
    WriteBytes(tree / "a" / "b" / Numbered("t", i, ".znf"), MakeDrawing("QV1021", 30));
    WriteBytes(outside / "b" / Numbered("t", i, ".znf"), MakeDrawing("QV1021", 30));
  }
  fs::create_directory_symlink(outside, link);
  // The other user owns the folder swapped, the tree and the folder beside
  // it, and may rename in them.
  for (const fs::path& path : {dir.path(), tree, tree / "a"}) {
    ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  const std::string line = "', outside the folder searched";
  int changedOutside = 0;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t swapper = StartSwapping(tree / "a", link);
    ASSERT_GT(swapper, 0);
    StartOptions options;
    options.cwd = cwd;
    options.err = cwd / "err.txt";
    const int code = Wait(Start({tree.string(), "-s", "932"}, options));
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    if (fs::is_symlink(tree / "a")) {
      ASSERT_EQ(renameat2(AT_FDCWD, (tree / "a").c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }
    ASSERT_EQ(code, 0);
    const std::string err = ReadBytes(cwd / "err.txt");
    int changed = 0;
    for (int i = 0; i < kDrawings; ++i) {
      const fs::path drawing = outside / "b" / Numbered("t", i, ".znf");
      if (ReadBytes(drawing) == MakeDrawing("QV1021", 30)) continue;
      ++changed;
      WriteBytes(drawing, MakeDrawing("QV1021", 30));
    }
    changedOutside += changed > 0;
    if (changed > 0) {
      EXPECT_NE(err.find("' to '" + fs::canonical(outside).string() + line), std::string::npos)
          << "run " << run << ": " << changed << " drawings outside changed, standard error:\n"
          << err;
    }
  }
  // How often the run was led outside (and said so) tells nothing about
  // the fault; shown for whoever reads the output.
  std::printf("runs that followed the swapped link: %d of %d\n", changedOutside, kRuns);
}

// A link to a folder below one that the user running may not enter: its
// stat fails, and the search names it at its place instead of leaving its
// drawings out of the totals without a word.
TEST(LinkSwap, ALinkWhoseStatFailsIsNamed) {
  if (Exe().empty()) GTEST_SKIP() << "TESSARO_EXE is not set";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  TempDir dir;
  const fs::path plans = dir.path() / "plans", locked = dir.path() / "locked", cwd = dir.path() / "cwd";
  WriteBytes(plans / "d.znf", MakeDrawing("QV1021", 30));
  WriteBytes(locked / "target" / "e.znf", MakeDrawing("QV1021", 30));
  fs::create_directory_symlink(locked / "target", plans / "x");
  fs::create_directories(cwd);
  ASSERT_EQ(chown(cwd.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chown((plans / "d.znf").c_str(), kOtherUser, kOtherUser), 0);
  const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.path(), readable);
  fs::permissions(plans, readable);
  fs::permissions(locked, fs::perms::none);
  StartOptions options;
  options.cwd = cwd;
  options.out = cwd / "out.txt";
  options.err = cwd / "err.txt";
  options.user = kOtherUser;
  ASSERT_EQ(Wait(Start({plans.string(), "-s", "932"}, options)), 0);
  EXPECT_EQ(ReadBytes(cwd / "err.txt"), "Cannot search '" + (plans / "x").string() + "': Permission denied\n");
  EXPECT_EQ(ReadBytes(plans / "d.znf"), MakeDrawing("QV1021", 38));
  fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
