#include "run/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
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

// No work is ever given to a thread: the tests below take the chunks
// themselves.
class NoWork final : public PoolWork {
 public:
  void ListFolder(FolderNode&, discover::FolderEnumeration&) override {}
  void ConvertChunk(Chunk& chunk, ChunkSource& source) override { source.FinishChunk(chunk); }
  bool SearchMayGoOn() const override { return false; }
  std::unique_ptr<discover::FolderEnumeration> NewEnumeration() override { return std::make_unique<NoEntries>(); }
};

// A take expects the chunk at `chunk` (by its place in the queue as made);
// a finish marks that chunk done.
struct SpreadStep {
  enum Kind { take, finish } kind;
  size_t chunk;
};

struct SpreadCase {
  const char* name;
  std::vector<uintptr_t> folders;  // of the chunks queued, in order (0: none known)
  std::vector<SpreadStep> steps;
};

// Workers spread over the folders of the chunks queued: each takes the
// first chunk of the folder the fewest taken and unfinished chunks are in.
TEST(WorkerPool, TakesTheChunkOfTheFolderFewestThreadsAreIn) {
  using S = SpreadStep;
  std::vector<uintptr_t> far(kSpreadLook + 1, 1);
  far.push_back(2);
  const std::vector<SpreadCase> cases = {
      {"the first chunk, while its folder has none", {1, 1, 2}, {{S::take, 0}}},
      {"the next folder while the first is converted", {1, 1, 2}, {{S::take, 0}, {S::take, 2}, {S::take, 1}}},
      {"the first of the fewest, each folder busy",
       {1, 1, 2, 2, 1, 3},
       {{S::take, 0}, {S::take, 2}, {S::take, 5}, {S::take, 1}, {S::take, 3}, {S::take, 4}}},
      {"a finished chunk's folder counts out", {1, 1, 2}, {{S::take, 0}, {S::finish, 0}, {S::take, 1}}},
      {"two in one folder count as two",
       {1, 1, 1, 2, 2},
       {{S::take, 0}, {S::take, 3}, {S::take, 1}, {S::take, 4}, {S::take, 2}}},
      {"a chunk of no known folder is no better than the first", {1, 1, 0}, {{S::take, 0}, {S::take, 1}}},
      {"a first chunk of no known folder goes first", {1, 0, 2}, {{S::take, 0}, {S::take, 1}, {S::take, 2}}},
      {"a free folder beyond the look is not seen", far, {{S::take, 0}, {S::take, 1}}},
  };
  for (const SpreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    NoWork work;
    WorkerPool pool(work);
    std::vector<std::unique_ptr<Chunk>> chunks;
    for (uintptr_t folder : c.folders) {
      chunks.push_back(std::make_unique<Chunk>());
      chunks.back()->folder = folder;
      ASSERT_TRUE(pool.QueueChunk(*chunks.back()));
    }
    for (const SpreadStep& step : c.steps) {
      if (step.kind == S::finish) {
        pool.FinishChunk(*chunks[step.chunk]);
        EXPECT_TRUE(chunks[step.chunk]->Done());
        continue;
      }
      Chunk* taken = pool.TakeChunk();
      ASSERT_EQ(taken, chunks[step.chunk].get());
      EXPECT_EQ(taken->state.load(), kRunning);
    }
  }
}

// Every chunk queued is taken once, whatever its folder, and then none.
TEST(WorkerPool, TakesEveryQueuedChunkOnce) {
  NoWork work;
  WorkerPool pool(work);
  std::vector<std::unique_ptr<Chunk>> chunks;
  for (uintptr_t folder : {3, 3, 0, 4, 3, 4, 0, 5}) {
    chunks.push_back(std::make_unique<Chunk>());
    chunks.back()->folder = folder;
    ASSERT_TRUE(pool.QueueChunk(*chunks.back()));
  }
  std::set<Chunk*> taken;
  while (Chunk* chunk = pool.TakeChunk()) EXPECT_TRUE(taken.insert(chunk).second);
  EXPECT_EQ(taken.size(), chunks.size());
  for (Chunk* chunk : taken) pool.FinishChunk(*chunk);
  EXPECT_EQ(pool.TakeChunk(), nullptr);
}

// The search may always go on; what the workers do is told in the order
// they took it. The first chunk converted waits until a folder is listed,
// so that a chunk is being converted while the next task is taken; a folder
// is told once a chunk has begun, so that a folder taken after the chunk
// is not told before it (each wait ten seconds at most).
class SearchAlongside final : public PoolWork {
 public:
  void ListFolder(FolderNode&, discover::FolderEnumeration&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return chunkBegun_; });
    done_.push_back("folder");
    changed_.notify_all();
  }
  void ConvertChunk(Chunk& chunk, ChunkSource& source) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const bool first = !chunkBegun_;
      chunkBegun_ = true;
      done_.push_back("chunk");
      changed_.notify_all();
      if (first) changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_.size() > 1; });
    }
    source.FinishChunk(chunk);
  }
  bool SearchMayGoOn() const override { return true; }
  std::unique_ptr<discover::FolderEnumeration> NewEnumeration() override { return std::make_unique<NoEntries>(); }
  std::vector<std::string> Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool chunkBegun_ = false;
  std::vector<std::string> done_;
};

// While no chunk is converted, the first queued one goes before the search
// (the search would otherwise run its whole way ahead before the first
// drawing is written); while one is, the search goes first.
TEST(WorkerPool, ConvertsAChunkBeforeTheSearchOnlyWhileNoneIsConverted) {
  SearchAlongside work;
  WorkerPool pool(work);
  std::vector<std::unique_ptr<FolderNode>> nodes;
  for (uint32_t i = 0; i < 2; ++i) {
    nodes.push_back(std::make_unique<FolderNode>());
    nodes.back()->order = {i};
  }
  std::vector<std::unique_ptr<Chunk>> chunks;
  for (int i = 0; i < 2; ++i) {
    chunks.push_back(std::make_unique<Chunk>());
    ASSERT_TRUE(pool.QueueChunk(*chunks.back()));
  }
  pool.QueueFolders(nodes);
  ASSERT_EQ(pool.GrowTo(2), 2u);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (work.Done().size() < 4 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pool.Stop();
  const std::vector<std::string> done = work.Done();
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[0], "chunk");
  EXPECT_EQ(done[1], "folder");
  for (const auto& chunk : chunks) EXPECT_TRUE(chunk->Done());
  for (const auto& node : nodes) EXPECT_TRUE(node->Done());
}

}  // namespace
}  // namespace run
