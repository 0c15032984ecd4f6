#include "run/worker_pool.h"

namespace run {

WorkerPool::~WorkerPool() { Stop(); }

size_t WorkerPool::GrowTo(size_t count) {
  try {
    threads_.reserve(count);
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
  if (stopping_ || chunks_.empty()) return nullptr;
  Chunk* chunk = chunks_.front();
  chunks_.pop_front();
  chunk->state.store(kRunning, std::memory_order_relaxed);
  return chunk;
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
      const auto searchMayGoOn = [&] { return !folders_.empty() && work_.SearchMayGoOn(); };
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
        chunk = chunks_.front();
        chunks_.pop_front();
        chunk->state.store(kRunning, std::memory_order_relaxed);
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
