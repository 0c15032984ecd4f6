// Folder runs of the real program with few open files allowed (RLIMIT_NOFILE,
// as `ulimit -n` sets it): the run's own drawings and listings use up the
// descriptors, and the run waits for them instead of failing drawings and
// folders. Each run must show, write and record exactly what the same run
// without a limit does.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/process/process_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using processtest::Exe;
using processtest::Start;
using processtest::StartOptions;
using processtest::Wait;
using testsupport::Concat;
using testsupport::MakeDrawing;
using testsupport::Numbered;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

struct RunOutput {
  int code = -1;
  std::string out, err, log;
  std::map<fs::path, std::string> drawings;
};

std::map<fs::path, std::string> Snapshot(const fs::path& root) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[entry.path()] = ReadBytes(entry.path());
  return files;
}

// `tessaro tree -s 932` in `cwd` (summary on standard output, Tessaro.log
// there), with `openFiles` descriptors allowed.
RunOutput RunTessaro(const fs::path& tree, const fs::path& cwd, rlim_t openFiles) {
  StartOptions options;
  options.out = cwd / "out.txt";
  options.err = cwd / "err.txt";
  options.cwd = cwd;
  options.openFiles = openFiles;
  RunOutput run;
  run.code = Wait(Start({tree.string(), "-s", "932"}, options));
  run.out = ReadBytes(cwd / "out.txt");
  run.err = ReadBytes(cwd / "err.txt");
  run.log = ReadBytes(cwd / "Tessaro.log");
  run.drawings = Snapshot(tree);
  return run;
}

// 5,000 drawings in 133 folders, one of them read-only, beside a file that is
// no drawing: with 16 descriptors and fewer (down to two or three for the
// run's own opens, beside standard input, output and error, the interrupt's
// pipe and the log), every drawing that the unlimited run converts is
// converted, every folder listed, and the output, errors, log and drawings
// are byte for byte those of the unlimited run.
TEST(OpenFileLimit, ARunShortOfDescriptorsConvertsEveryDrawingAsWithoutALimit) {
  if (Exe().empty()) GTEST_SKIP() << "TESSARO_EXE is not set";
  // The runtime of AddressSanitizer and UBSan opens descriptors of its own
  // in the middle of a run (a check of an object's type makes a pipe to
  // probe memory), which a limit this tight refuses: it then reports a
  // fault that is none.
  if (processtest::kAddressSanitized) GTEST_SKIP() << "the sanitizer's own opens need descriptors";
  TempDir dir;
  const fs::path tree = dir.path() / "tree";
  std::map<fs::path, std::string> original;
  for (int i = 0; i < 5000; ++i) {
    const fs::path path = tree / Numbered("g", i % 7) / Numbered("f", i / 40) / Numbered("drawing", i, ".znf");
    original[path] = MakeDrawing(i % 2 ? "QV1018" : "QV1021", i % 5 ? 30 : 38, 20 + static_cast<size_t>(i % 61));
  }
  const fs::path readOnly = tree / "g3" / "f9" / "locked.znf";
  original[readOnly] = MakeDrawing("QV1015", 30);
  original[tree / "g1" / "notes.znf"] = "not a drawing";
  for (const auto& [path, bytes] : original) WriteBytes(path, bytes);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path cwd = dir.path() / "cwd";
  fs::create_directories(cwd);

  const RunOutput unlimited = RunTessaro(tree, cwd, RLIM_INFINITY);
  ASSERT_EQ(unlimited.code, 0);
  ASSERT_EQ(unlimited.err, Concat({"Cannot convert '", readOnly.string(),
                                   "': Permission denied\n1 of 5002 drawings could not be converted\n"}));
  ASSERT_NE(unlimited.out.find("\nTotal Drawing files\t\t\t\t\t: 5002 files\n"), std::string::npos);
  size_t changed = 0;
  for (const auto& [path, bytes] : unlimited.drawings) changed += bytes != original[path];
  ASSERT_EQ(changed, 4000u);

  for (const rlim_t openFiles : {16, 12, 10, 8}) {
    for (const auto& [path, bytes] : original) {
      if (path != readOnly) WriteBytes(path, bytes);
    }
    const RunOutput limited = RunTessaro(tree, cwd, openFiles);
    EXPECT_EQ(limited.code, unlimited.code) << openFiles;
    EXPECT_EQ(limited.err, unlimited.err) << openFiles;
    EXPECT_EQ(limited.out, unlimited.out) << openFiles;
    EXPECT_EQ(limited.log, unlimited.log) << openFiles;
    EXPECT_TRUE(limited.drawings == unlimited.drawings) << openFiles;
  }
}

}  // namespace
