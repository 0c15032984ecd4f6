#include "run/folder_walk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run/worker_pool.h"
#include "tests/support/forwarding_enumeration.h"
#include "tests/support/test_support.h"

namespace run {
namespace {

namespace fs = std::filesystem;
using testsupport::MakeDrawing;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Workers that never take a folder nor find a chunk: the walk's own thread
// lists every folder.
class IdleWork final : public PoolWork {
 public:
  void ListFolder(FolderNode&, discover::FolderEnumeration&) override {}
  void ConvertChunk(Chunk& chunk, ChunkSource& source) override { source.FinishChunk(chunk); }
  bool SearchMayGoOn() const override { return false; }
  std::unique_ptr<discover::FolderEnumeration> NewEnumeration() override {
    return discover::RealSearchDisk().NewEnumeration();
  }
};

SearchRequest TreeRequest(const fs::path& tree) {
  SearchRequest request;
  request.folder = tree.u16string();
  request.patternList = u"*.znf";
  request.recurse = true;
  return request;
}

struct PeekCase {
  const char* name;
  size_t workers;
  std::vector<FolderWalk::Next> peeks;  // what each Peek says, in turn
};

// While no worker runs, each Peek lists one folder at most (the run may
// start its workers before the next); with workers, it lists on until an
// entry is at hand.
TEST(FolderWalk, ListsOneFolderInEachPeekWhileNoWorkerRuns) {
  using N = FolderWalk::Next;
  const std::vector<PeekCase> cases = {
      {"no worker", 0, {N::kWait, N::kWait, N::kEntry}},
      {"a worker", 1, {N::kEntry}},
  };
  for (const PeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path tree = dir.path() / "plans";
    WriteBytes(tree / "a" / "b" / "one.znf", MakeDrawing("QV1018", 30));
    discover::SearchDisk& disk = discover::RealSearchDisk();
    IdleWork work;
    WorkerPool pool(work);
    ASSERT_EQ(pool.GrowTo(c.workers), c.workers);
    OpenGate gate;
    const SearchRequest request = TreeRequest(tree);
    FolderWalk walk(request, disk, pool, gate, {});
    std::vector<std::u16string> waitedFor;
    for (N expected : c.peeks) {
      FolderNode* blocking = nullptr;
      ASSERT_EQ(walk.Peek(blocking), expected);
      if (expected == N::kWait) {
        ASSERT_NE(blocking, nullptr);
        EXPECT_FALSE(blocking->Done());  // not begun: the next Peek lists it
      }
    }
    Entry taken;
    walk.TakeInto(taken);
    EXPECT_EQ(std::u16string(PathOf(taken)), (tree / "a" / "b" / "one.znf").u16string());
    FolderNode* blocking = nullptr;
    EXPECT_EQ(walk.Peek(blocking), N::kEnd);
    pool.Stop();
  }
}

// The real disk, each entry given a millisecond late, as a share that
// answers a stat for each name.
class SlowDisk final : public discover::SearchDisk {
 public:
  class Enumeration final : public testsupport::ForwardingEnumeration {
   public:
    bool FindFirst(std::u16string_view spec) override { return Late(real_->FindFirst(spec)); }
    bool FindNext() override { return Late(real_->FindNext()); }

   private:
    static bool Late(bool delivered) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return delivered;
    }
  };

  bool IsDirectory(const std::u16string& path) override { return discover::RealSearchDisk().IsDirectory(path); }
  bool IsUncPath(const std::u16string& path) override { return discover::RealSearchDisk().IsUncPath(path); }
  std::unique_ptr<discover::FolderEnumeration> NewEnumeration() override { return std::make_unique<Enumeration>(); }
};

// Folders whose listings took at least kSlowListing for each entry tell
// the run that its folders are slow to list (it then grows its threads),
// once two are listed: one alone may have been held up.
TEST(FolderWalk, TellsFoldersSlowToList) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  for (int i = 0; i < 4; ++i) WriteBytes(tree / "a" / testsupport::Numbered("d", i, ".znf"), MakeDrawing("QV1018", 30));
  SlowDisk disk;
  IdleWork work;
  WorkerPool pool(work);
  OpenGate gate;
  const SearchRequest request = TreeRequest(tree);
  FolderWalk walk(request, disk, pool, gate, {});
  EXPECT_FALSE(walk.SlowListing());
  FolderNode* blocking = nullptr;
  ASSERT_EQ(walk.Peek(blocking), FolderWalk::Next::kWait);  // "plans" listed
  EXPECT_FALSE(walk.SlowListing());
  ASSERT_EQ(walk.Peek(blocking), FolderWalk::Next::kEntry);  // and "a"
  EXPECT_TRUE(walk.SlowListing());
}

}  // namespace
}  // namespace run
