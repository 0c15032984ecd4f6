// The worker threads of a run, the two queues they take work from (folders
// to list, in the order the file list needs them, and chunks to convert, in
// file-list order), and how the threads and the run's own thread sleep and
// wake.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "discover/folder_search.h"
#include "run/entry_conversion.h"
#include "run/tasks.h"

namespace run {

// What the workers do with the tasks they take.
class PoolWork {
 public:
  virtual ~PoolWork() = default;
  // Lists the claimed `node` through `entries`, the worker's own.
  virtual void ListFolder(FolderNode& node, discover::FolderEnumeration& entries) = 0;
  // Converts the claimed `chunk`, and others it may take from `source`,
  // marking each done through `source`.
  virtual void ConvertChunk(Chunk& chunk, ChunkSource& source) = 0;
  // Whether the search may list further folders now (it waits while the
  // conversion is far behind). Called under the pool's lock.
  virtual bool SearchMayGoOn() const = 0;
  // A fresh enumeration for a worker.
  virtual std::unique_ptr<discover::FolderEnumeration> NewEnumeration() = 0;
};

// How far into the queue of chunks a worker looks for one in a folder
// fewer threads are converting in.
inline constexpr size_t kSpreadLook = 256;

// Tasks are claimed in the critical section that takes them from their
// queue: a task is in a queue exactly while it is queued and unclaimed, so
// exactly one thread runs it, and a task that is done is in no queue.
// Everything but Finish, Wake and the ChunkSource calls is for the run's own
// thread.
class WorkerPool final : public ChunkSource {
 public:
  explicit WorkerPool(PoolWork& work) : work_(work) {}
  // Stops and joins every worker.
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts threads until `count` run; a thread the system refuses leaves
  // fewer. Returns the number running.
  size_t GrowTo(size_t count);
  size_t Threads() const { return threads_.size(); }
  // Stops and joins every worker; tasks still queued stay as they are. The
  // run calls it before it frees any task.
  void Stop();

  // Queues the folders (still unclaimed) for the workers. A folder left out
  // for want of memory is listed by the run's thread when it needs it.
  void QueueFolders(const std::vector<std::unique_ptr<FolderNode>>& nodes);
  // The folders queued and not yet claimed.
  size_t WaitingFolders();
  // Queues the chunk; false when there is no memory for it (the caller
  // then has it claimed for itself and converts it).
  bool QueueChunk(Chunk& chunk);

  // ChunkSource, for the workers: a queued chunk, claimed; null when none
  // is queued. The first of those in the folder that the fewest claimed and
  // unfinished chunks are in (the first chunk while its folder has none),
  // among the first kSpreadLook: a share may answer one lookup of a folder
  // at a time, so threads spread over folders rather than crowd into one.
  Chunk* TakeChunk() override;
  // Finish, for a chunk TakeChunk gave.
  void FinishChunk(Chunk& chunk) override;

  // Claims the folder for the calling thread when it is still unclaimed,
  // taking it out of its queue if it is in one; false when a worker has it.
  bool Claim(FolderNode& node);

  // Marks the claimed `task` done: the calling thread's last touch of it.
  // Wakes the run's thread when it waits for this task.
  void Finish(Task& task);

  // Wakes sleeping workers when folders wait to be listed: the search may
  // go on again.
  void NudgeSearch();

  // Waits until `a` or `b` (either may be null) is done, `until` comes, or
  // `ready` (called under the pool's lock) holds.
  void Wait(const Task* a, const Task* b, TimePoint until, const std::function<bool()>& ready);
  // Wakes the run's thread from Wait to look at `ready` again. Any thread.
  void Wake();

 private:
  struct InPreOrder {
    bool operator()(const FolderNode* a, const FolderNode* b) const { return a->order < b->order; }
  };
  void WorkerLoop();
  // TakeChunk under the lock.
  Chunk* ClaimChunk();
  // The claimed and unfinished chunks in `folder` (0: none known).
  unsigned Converting(uintptr_t folder) const;
  // Counts a chunk in `folder` in, or out.
  void CountIn(uintptr_t folder);
  void CountOut(uintptr_t folder);
  // Marks `task` done, under the lock.
  void FinishLocked(Task& task);

  PoolWork& work_;
  std::mutex mutex_;
  std::condition_variable workCv_;             // workers wait for a task
  std::condition_variable mainCv_;             // the run's thread waits for a task, or a wake
  std::set<FolderNode*, InPreOrder> folders_;  // the first is listed next
  std::deque<Chunk*> chunks_;
  // The folders of the chunks claimed through TakeChunk and not finished,
  // each with their count (a few: at most one for each chunk held).
  std::vector<std::pair<uintptr_t, unsigned>> converting_;
  size_t chunksClaimed_ = 0;  // claimed through TakeChunk and not finished
  unsigned sleepers_ = 0;
  bool stopping_ = false;
  const Task* awaited_[2] = {nullptr, nullptr};
  std::vector<std::thread> threads_;
};

}  // namespace run
