// End-to-end on a real FUSE share (the slow share, mounted by the test) over
// a temporary drawing tree, with faults the share injects: listings that
// fail at the start and part way, writes made and then reported failed,
// writes that fail and are not made, closes that fail after a good write,
// and stalls. Each run is checked by its standard error, standard output,
// log and the drawings' bytes against what one serial pass over the same
// listings gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/fuse_share.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::kLogHeader;
using e2e::kSummaryHeader;
using e2e::LogTotals;
using e2e::RunTool;
using e2e::SummaryTotals;
using testsupport::Concat;
using testsupport::FuseShare;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr int kTimeout = 120;            // seconds; a run that hangs on the share fails instead
constexpr unsigned char kBefore = 30;    // "ANSI_1252"
constexpr unsigned char kJapanese = 38;  // "ANSI_932"

// The tree below the backing folder: drawings at three depths, a file that
// is no drawing, and a folder of many drawings, so that the run has work
// for every thread while a fault or a stall holds one of them.
std::vector<std::string> TreeFiles() {
  std::vector<std::string> files = {"plans/a.znf",     "plans/b.znf",     "plans/notes.txt",      "plans/sub/c.znf",
                                    "plans/sub/d.znf", "plans/sub/e.znf", "plans/sub/deep/g.znf", "plans/z/f.znf"};
  for (int i = 0; i < 60; ++i) files.push_back(Concat({"plans/many/m", std::to_string(i), ".znf"}));
  return files;
}

// What one serial pass over the share's listings shows, records and
// writes, with the faults of the share: the file list (the backing
// folder's own entries in the order the share lists them, then each
// subfolder's, depth first), each fault named at its place in it.
class SerialPass {
 public:
  explicit SerialPass(const std::vector<std::string>& faults) {
    for (const std::string& fault : faults) {
      const size_t colon = fault.find(':');
      const size_t second = fault.find(':', colon + 1);
      Fault& f = faults_[fault.substr(colon + 1, second - colon - 1)];
      f.kind = fault.substr(0, colon);
      if (second != std::string::npos) f.number = std::stol(fault.substr(second + 1));
    }
  }

  // Lists `backing` (shown to the run as `shown`, and named `named` where it
  // cannot be searched), converts what it lists and, with `recurse`, goes on
  // into its subfolders.
  void Folder(const fs::path& backing, const std::string& shown, const std::string& named, bool recurse) {
    const Fault* fault = Find(backing.filename().string());
    const std::string cannotSearch = Concat({"Cannot search '", named, "': Input/output error\n"});
    if (fault && (fault->kind == "opendir" || (fault->kind == "readdir" && fault->number == 0))) {
      err += cannotSearch;
      return;
    }
    const long limit = fault && fault->kind == "readdir" ? fault->number : -1;
    long given = 0;
    std::vector<fs::path> subfolders;
    for (const fs::directory_entry& entry : fs::directory_iterator(backing)) {
      if (given++ == limit) {
        // What the folder gave is kept and the failure follows it; the
        // subfolders it gave before the fault are searched after it.
        err += cannotSearch;
        break;
      }
      if (entry.is_directory()) {
        if (recurse) subfolders.push_back(entry.path());
      } else if (entry.path().extension() == ".znf") {
        Drawing(entry.path(), Concat({shown, "/", entry.path().filename().string()}));
      }
    }
    for (const fs::path& sub : subfolders) {
      const std::string path = Concat({shown, "/", sub.filename().string()});
      Folder(sub, path, path, recurse);
    }
  }

  // The end of the run's standard error, after the conversion of `arg`.
  void Finish(const std::string& arg) {
    if (failed > 0)
      err += Concat({std::to_string(failed), " of ", std::to_string(total), " drawings could not be converted\n"});
    if (total == 0) err += Concat({"No drawings found for '", arg, "'\n"});
  }

  std::string err;
  std::string summaryRows;
  std::string logRows;
  int total = 0, changes = 0, failed = 0;
  std::set<fs::path> changed;  // backing paths of the drawings rewritten

  // Converts the drawing `backing`, shown to the run as `shown`.
  void Drawing(const fs::path& backing, const std::string& shown) {
    ++total;
    const Fault* fault = Find(backing.filename().string());
    if (fault && fault->kind == "lostwrite") {
      // Nothing reached the drawing: no record.
      err += Concat({"Cannot convert '", shown, "': Input/output error\n"});
      ++failed;
      return;
    }
    // A write made and then reported failed, or a close that failed after
    // it: the byte is on disk, so the change is recorded, and the error
    // still named; one outcome, no failure.
    if (fault && (fault->kind == "write" || fault->kind == "close"))
      err += Concat({"Changed '", shown, "', but the system reported: Input/output error\n"});
    summaryRows += Concat({shown, ", Cedar, ANSI_1252, ANSI_932\n"});
    logRows += Concat({shown, ",Cedar,ANSI_1252,ANSI_932\r\n"});
    ++changes;
    changed.insert(backing);
  }

 private:
  struct Fault {
    std::string kind;
    long number = -1;
  };

  const Fault* Find(const std::string& name) const {
    const auto it = faults_.find(name);
    return it == faults_.end() ? nullptr : &it->second;
  }

  std::map<std::string, Fault> faults_;  // by the last name they hit
};

class ShareFaultsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::IsWindowsProgram()) GTEST_SKIP() << "the share's faults are POSIX errors, and Wine lists in its own order";
  }
};

TEST_F(ShareFaultsE2e, EveryFaultIsNamedAndEveryRecordIsWhatIsOnDisk) {
  // `arg` (below the mount point): the tree searched with -s, a wildcard in
  // its top folder, or one drawing.
  const std::string tree = "plans", wildcard = "plans/*.znf", drawing = "plans/sub/c.znf";
  const struct {
    const char* what;
    std::vector<std::string> faults;
    std::string arg;
  } cases[] = {
      {"the start folder cannot be opened", {"opendir:plans"}, tree},
      {"the start folder's first read fails", {"readdir:plans:0"}, tree},
      {"the start folder's listing fails part way", {"readdir:plans:2"}, tree},
      {"a subfolder cannot be opened", {"opendir:sub"}, tree},
      {"a subfolder's listing fails part way", {"readdir:sub:2"}, tree},
      {"a deeper folder's first read fails", {"readdir:deep:0"}, tree},
      {"a folder of many drawings fails part way", {"readdir:many:25"}, tree},
      {"a write is made and then reported failed", {"write:c.znf"}, tree},
      {"a write fails and is not made", {"lostwrite:c.znf"}, tree},
      {"a close fails after a good write", {"close:c.znf"}, tree},
      {"a drawing and a folder stall", {"stall:a.znf:100", "stall:sub:100"}, tree},
      {"faults of every kind in one run, among many drawings",
       {"write:a.znf", "readdir:sub:1", "close:f.znf", "lostwrite:m7.znf", "stall:m3.znf:100", "write:m40.znf",
        "opendir:deep"},
       tree},
      {"a wildcard's folder cannot be opened", {"opendir:plans"}, wildcard},
      {"a wildcard's folder fails part way", {"readdir:plans:2"}, wildcard},
      {"one drawing: a write is made and then reported failed", {"write:c.znf"}, drawing},
      {"one drawing: a write fails and is not made", {"lostwrite:c.znf"}, drawing},
      {"one drawing: a close fails after a good write", {"close:c.znf"}, drawing},
      {"one drawing that stalls", {"stall:c.znf:100"}, drawing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path backing = tmp.path() / "backing";
    for (const std::string& file : TreeFiles()) WriteBytes(backing / file, MakeDrawing("QV1018", kBefore));
    testsupport::ShareOptions options;
    options.faults = c.faults;
    FuseShare share(backing, options);
    if (!share.mounted()) GTEST_SKIP() << share.whyNot();

    const std::string mount = share.mountPoint().string();
    const std::string arg = Concat({mount, "/", c.arg});
    SerialPass pass(c.faults);
    std::vector<std::string> args = {arg};
    if (c.arg == tree) {
      pass.Folder(backing / "plans", arg, arg, true);
      args.push_back("-s");
    } else if (c.arg == wildcard) {
      const std::string folder = Concat({mount, "/plans"});
      pass.Folder(backing / "plans", folder, Concat({folder, "/"}), false);
    } else {
      pass.Drawing(backing / c.arg, arg);
    }
    pass.Finish(arg);
    args.push_back("Japanese");

    const auto r = RunTool(args, tmp.path(), {}, false, kTimeout);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, pass.err);
    EXPECT_EQ(r.out, kSummaryHeader + pass.summaryRows + SummaryTotals(pass.total, pass.changes));
    EXPECT_EQ(ReadBytes(tmp.path() / "Tessaro.log"), kLogHeader + pass.logRows + LogTotals(pass.total, pass.changes));
    EXPECT_EQ(r.exitCode, 0);
    for (const std::string& file : TreeFiles()) {
      const fs::path path = backing / file;
      EXPECT_EQ(ReadBytes(path), MakeDrawing("QV1018", pass.changed.count(path) ? kJapanese : kBefore)) << file;
    }
  }
}

}  // namespace
