#include "run/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace run {
namespace {

// A folder with no entries.
class NoEntries final : public discover::FolderEnumeration {
 public:
  bool FindFirst(std::u16string_view) override { return false; }
  bool FindNext() override { return false; }
  void Close() override {}
  const std::u16string& GetFileName() const override { return none_; }
  const std::u16string& GetFilePath() const override { return none_; }
  bool IsDirectory() const override { return false; }
  bool GetFolderId(platform::DirectoryId&) const override { return false; }

 private:
  std::u16string none_;
};

// The search may go on when first asked, not when asked again at once (the
// run's cursor moved between the two), and then again from the third time.
class FlickeringSearch final : public PoolWork {
 public:
  void ListFolder(FolderNode&, discover::FolderEnumeration&) override { listed.store(true); }
  void ConvertChunk(Chunk& chunk, ChunkSource& source) override { source.FinishChunk(chunk); }
  bool SearchMayGoOn() const override { return ++asked_ != 2; }
  std::unique_ptr<discover::FolderEnumeration> NewEnumeration() override { return std::make_unique<NoEntries>(); }
  std::atomic<bool> listed{false};

 private:
  mutable int asked_ = 0;  // under the pool's lock
};

// A worker that found the search held back once it had woken for it, with
// no chunk queued, takes nothing, and lists the folder once it may.
TEST(WorkerPool, TakesNoChunkFromAnEmptyQueueWhenTheSearchIsHeldBack) {
  FlickeringSearch work;
  WorkerPool pool(work);
  std::vector<std::unique_ptr<FolderNode>> nodes;
  nodes.push_back(std::make_unique<FolderNode>());
  pool.QueueFolders(nodes);
  ASSERT_EQ(pool.GrowTo(1), 1u);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!work.listed.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pool.Stop();
  EXPECT_TRUE(work.listed.load());
  EXPECT_TRUE(nodes[0]->Done());
}

}  // namespace
}  // namespace run
