#include "run/worker_pool.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace run {

WorkerPool::~WorkerPool() { Stop(); }

size_t WorkerPool::GrowTo(size_t count) {
  try {
    threads_.reserve(count);
    {
      // Room for the folders of as many chunks as threads, so that counting
      // them rarely allocates under the lock.
      std::lock_guard<std::mutex> lock(mutex_);
      converting_.reserve(count + 1);
    }
    while (threads_.size() < count) threads_.emplace_back([this] { WorkerLoop(); });
  } catch (const std::exception&) {
    // Memory or a limit of the system: the run goes on with fewer.
  }
  return threads_.size();
}

void WorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workCv_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void WorkerPool::QueueFolders(const std::vector<std::unique_ptr<FolderNode>>& nodes) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    for (const auto& node : nodes) folders_.insert(node.get());
  } catch (const std::bad_alloc&) {
    // Left out: the run's thread lists it itself when it comes to it.
  }
  if (sleepers_ > 0) workCv_.notify_all();
}

size_t WorkerPool::WaitingFolders() {
  std::lock_guard<std::mutex> lock(mutex_);
  return folders_.size();
}

bool WorkerPool::QueueChunk(Chunk& chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    chunks_.push_back(&chunk);
  } catch (const std::bad_alloc&) {
    chunk.state.store(kRunning, std::memory_order_relaxed);
    return false;
  }
  if (sleepers_ > 0) workCv_.notify_one();
  return true;
}

Chunk* WorkerPool::TakeChunk() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_ ? nullptr : ClaimChunk();
}

Chunk* WorkerPool::ClaimChunk() {
  if (chunks_.empty()) return nullptr;
  auto best = chunks_.begin();
  unsigned fewest = Converting((*best)->folder);
  const auto end = chunks_.begin() + static_cast<std::ptrdiff_t>(std::min(chunks_.size(), kSpreadLook));
  for (auto it = best + 1; fewest > 0 && it != end; ++it) {
    // A chunk of no known folder is no better than the first.
    if ((*it)->folder == 0) continue;
    const unsigned converting = Converting((*it)->folder);
    if (converting < fewest) {
      best = it;
      fewest = converting;
    }
  }
  Chunk* chunk = *best;
  chunks_.erase(best);
  chunk->state.store(kRunning, std::memory_order_relaxed);
  ++chunksClaimed_;
  CountIn(chunk->folder);
  return chunk;
}

unsigned WorkerPool::Converting(uintptr_t folder) const {
  if (folder == 0) return 0;
  for (const auto& [known, count] : converting_) {
    if (known == folder) return count;
  }
  return 0;
}

void WorkerPool::CountIn(uintptr_t folder) {
  if (folder == 0) return;
  for (auto& [known, count] : converting_) {
    if (known == folder) {
      ++count;
      return;
    }
  }
  try {
    converting_.emplace_back(folder, 1);
  } catch (const std::bad_alloc&) {
    // Not counted: the threads spread less evenly, nothing else.
  }
}

void WorkerPool::CountOut(uintptr_t folder) {
  for (auto& item : converting_) {
    if (item.first == folder && --item.second == 0) {
      item = converting_.back();
      converting_.pop_back();
      return;
    }
  }
}

void WorkerPool::FinishChunk(Chunk& chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  --chunksClaimed_;
  CountOut(chunk.folder);
  FinishLocked(chunk);
}

bool WorkerPool::Claim(FolderNode& node) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (node.state.load(std::memory_order_relaxed) != kQueued) return false;
  folders_.erase(&node);
  node.state.store(kRunning, std::memory_order_relaxed);
  return true;
}

void WorkerPool::Finish(Task& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  FinishLocked(task);
}

void WorkerPool::FinishLocked(Task& task) {
  // Whether the run's thread waits for it is asked before the task is
  // marked done: from then on the task may be freed.
  const bool awaited = &task == awaited_[0] || &task == awaited_[1];
  task.state.store(kDone, std::memory_order_release);
  if (awaited) mainCv_.notify_one();
}

void WorkerPool::NudgeSearch() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sleepers_ > 0 && !folders_.empty()) workCv_.notify_all();
}

void WorkerPool::Wait(const Task* a, const Task* b, TimePoint until, const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaited_[0] = a;
  awaited_[1] = b;
  const auto done = [&] { return (a && a->Done()) || (b && b->Done()) || ready(); };
  if (until == TimePoint::max()) {
    mainCv_.wait(lock, done);
  } else {
    mainCv_.wait_until(lock, until, done);
  }
  awaited_[0] = awaited_[1] = nullptr;
}

void WorkerPool::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  mainCv_.notify_all();
}

void WorkerPool::WorkerLoop() {
  const std::unique_ptr<discover::FolderEnumeration> entries = work_.NewEnumeration();
  while (true) {
    FolderNode* node = nullptr;
    Chunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // While no chunk is converted at all, the first queued one goes before
      // the search: at the start, the search would otherwise run its whole
      // way ahead before the first drawing is written.
      const auto searchMayGoOn = [&] {
        return !folders_.empty() && work_.SearchMayGoOn() && (chunksClaimed_ > 0 || chunks_.empty());
      };
      while (!stopping_ && chunks_.empty() && !searchMayGoOn()) {
        ++sleepers_;
        workCv_.wait(lock);
        --sleepers_;
      }
      if (stopping_) return;
      // The search first, while it may run ahead: the run's thread then
      // never waits for a folder (nor lists one itself), and the
      // conversion takes over once enough is listed.
      // Asked once more, the search may have been held back meanwhile (it
      // follows the run's cursor, which moves without this lock): then a
      // chunk if one is queued, else the thread looks again.
      if (searchMayGoOn()) {
        node = *folders_.begin();
        folders_.erase(folders_.begin());
        node->state.store(kRunning, std::memory_order_relaxed);
      } else if (!chunks_.empty()) {
        chunk = ClaimChunk();
      } else {
        continue;
      }
    }
    if (node) {
      work_.ListFolder(*node, *entries);
      Finish(*node);
    } else {
      work_.ConvertChunk(*chunk, *this);
    }
  }
}

}  // namespace run
