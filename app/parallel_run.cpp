#include "app/parallel_run.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "discover/folder_listing.h"
#include "platform/thread_limits.h"

namespace app {

unsigned DefaultWorkerCount() {
  // Two workers for each processor keep a local disk busy; more only add
  // to the kernel's locks. A file server (a share) answers each call late
  // but many at once, so a run needs some 32 calls in flight to go at its
  // pace, on any machine. Beyond 64 neither gains.
  const unsigned processors = platform::AvailableProcessors();
  return platform::AffordableThreads(std::clamp(2 * processors, 32u, 64u));
}

namespace {

// A task (a folder to list, a chunk to convert) is claimed by exactly one
// thread: a worker that takes it from a queue, or the main thread that
// needs it done and finds it not yet begun.
enum TaskState : int { kQueued = 0, kRunning = 1, kDone = 2 };

bool Claim(std::atomic<int>& state) {
  int expected = kQueued;
  return state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel);
}

bool IsDone(const std::atomic<int>& state) { return state.load(std::memory_order_acquire) == kDone; }

// A folder of the search. The tree of folders, walked in pre-order, gives
// the file list: a folder's own entries, then each subfolder's subtree in
// enumeration order. A node is freed once the walk has taken its entries
// (its subfolders then belong to the walk); by then it is in no queue.
struct FolderNode {
  // Its place in the tree: the child indices from the root. Ordered as
  // words, these give the pre-order, in which the folders are listed.
  std::vector<uint32_t> order;
  std::u16string spec;
  std::vector<platform::DirectoryId> ancestors;
  discover::FolderListing listing;
  std::vector<std::unique_ptr<FolderNode>> children;
  std::atomic<int> state{kQueued};
};

// Folders waiting to be listed, the one the cursor will need first in front.
struct InPreOrder {
  bool operator()(const FolderNode* a, const FolderNode* b) const { return a->order < b->order; }
};

// An entry of the file list on its way through the conversion.
struct Entry {
  std::u16string path;
  uint64_t key = 0;                                         // what names its drawing
  platform::EntryType type = platform::EntryType::unknown;  // as the listing said
  bool deferred = false;                                    // an earlier entry with the same key is in flight
  bool noRoom = false;  // no room for its record: not written, failed if it had to be
  // Not an entry of the file list but a folder the search could not enter
  // (`path`), with the reason: it goes through the conversion untouched so
  // that it is told at its place.
  bool searchFailure = false;
  std::u16string reason;
};

// Consecutive entries of the file list, converted by one worker in order.
struct Chunk {
  std::vector<Entry> entries;
  std::vector<convert::DrawingOutcome> outcomes;
  std::vector<char> begun;  // the entry's drawing was opened (or it was deferred)
  std::atomic<int> state{kQueued};
};

// Frees what `value` holds (assigning {} would keep a container's room).
template <typename T>
void Release(T& value) {
  T().swap(value);
}

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Equal keys for entries that name the same drawing: the file's identity
// where the listing tells it, else the path. Unequal drawings may share a
// key (a hash), which only makes the later one wait for the earlier.
uint64_t KeyOf(const discover::ListedFile& file) {
  if (file.idKnown) return Mix(Mix(Mix(file.id.volume) ^ file.id.index) ^ file.id.indexHigh);
  return Mix(std::hash<std::u16string>{}(file.path) ^ 0x5851F42D4C957F2Dull);
}

class Run {
 public:
  Run(const SearchRequest& request, int32_t nCodePageIndex, convert::DrawingIo& io, discover::SearchDisk& disk,
      const RunSettings& settings, const RunCallbacks& callbacks)
      : request_(request),
        patterns_(discover::SplitPatternList(request.patternList)),
        index_(nCodePageIndex),
        io_(io),
        disk_(disk),
        settings_(settings),
        callbacks_(callbacks),
        workers_(std::max(1u, settings.workers)) {}

  ~Run() { StopWorkers(); }

  size_t Go();

 private:
  // What the cursor of the file list has next.
  enum class Next { kEntry, kWait, kEnd };

  bool Stopped() const { return settings_.stop && settings_.stop->load(std::memory_order_relaxed); }

  // ---- search ----
  void ListNode(FolderNode& node, discover::FolderEnumeration& entries);
  void QueueChildren(FolderNode& node);
  Next Peek(FolderNode*& blocking);
  Entry TakeEntry();

  // ---- conversion ----
  void ConvertChunk(Chunk& chunk);
  void CommitEntry(Entry& entry, convert::DrawingOutcome* outcome);
  void CommitChunk(Chunk& chunk);
  bool DispatchChunk();
  size_t ChunkSize() const;

  // ---- threads ----
  // Takes the next entry and converts and commits it on this thread.
  void ConvertHere();
  // Starts the worker threads; false when none could be started.
  bool StartWorkers();
  void StopWorkers();
  void WorkerLoop();
  void Finished(std::atomic<int>& state, const void* task);
  void Progress();

  const SearchRequest& request_;
  const std::vector<std::u16string> patterns_;
  const int32_t index_;
  convert::DrawingIo& io_;
  discover::SearchDisk& disk_;
  const RunSettings& settings_;
  const RunCallbacks& callbacks_;
  const unsigned workers_;
  bool pollStop_ = false;   // no waker could be set: the wait looks every 100 ms
  bool lowMemory_ = false;  // a chunk could not be had: entries go one by one
  bool wakerSet_ = false;

  // The tree and the cursor of the file list (main thread only, but for
  // the nodes' contents, which their state publishes).
  std::vector<std::unique_ptr<FolderNode>> stack_;  // pre-order: the back is next
  std::unique_ptr<FolderNode> current_;
  bool currentIsRoot_ = false;  // current_ is the folder the search began with
  bool rootTaken_ = false;
  size_t nextFile_ = 0;
  bool failureDue_ = false;        // current_ could not be searched, not yet told
  size_t taken_ = 0;               // entries of the file list taken by the cursor
  size_t committed_ = 0;           // entries committed
  std::atomic<size_t> listed_{0};  // entries the search has listed
  // Entries listed and not yet taken by the cursor: the search waits while
  // there are kSearchAhead of them, so that what is held at once does not
  // grow with the archive.
  static constexpr size_t kSearchAhead = 1 << 15;
  std::atomic<size_t> pending_{0};
  std::unique_ptr<discover::FolderEnumeration> mainEntries_;

  // Chunks dispatched and not yet committed, in file-list order, and the
  // keys of their entries (main thread only).
  std::deque<std::unique_ptr<Chunk>> inFlight_;
  std::unordered_map<uint64_t, uint32_t> keysInFlight_;
  size_t inFlightEntries_ = 0;  // entries of the chunks in flight
  size_t inFlightUnits_ = 0;    // and the units of their paths

  // Shared with the workers, under mutex_.
  std::mutex mutex_;
  std::condition_variable workCv_;  // workers wait for a task
  std::condition_variable mainCv_;  // the main thread waits for awaited*
  std::deque<Chunk*> chunkQueue_;
  std::set<FolderNode*, InPreOrder> folderQueue_;  // the first is listed next
  unsigned sleepers_ = 0;
  bool stopping_ = false;
  const void* awaitedChunk_ = nullptr;
  const void* awaitedNode_ = nullptr;
  std::vector<std::thread> threads_;
};

void Run::ListNode(FolderNode& node, discover::FolderEnumeration& entries) {
  try {
    if (!Stopped()) {
      discover::ListFolder(entries, node.spec, patterns_, request_.mode, request_.recurse, node.ancestors,
                           node.listing);
    }
    for (std::u16string& spec : node.listing.subfolderSpecs) {
      auto child = std::make_unique<FolderNode>();
      child->spec = std::move(spec);
      child->order = node.order;
      child->order.push_back(static_cast<uint32_t>(node.children.size()));
      child->ancestors = node.ancestors;
      if (node.listing.idKnown) child->ancestors.push_back(node.listing.id);
      node.children.push_back(std::move(child));
    }
  } catch (const std::bad_alloc&) {
    // No memory to list the folder whole: it contributes nothing, as a
    // folder that cannot be read, and is told as one ("out of memory").
    entries.Close();
    Release(node.listing.files);
    node.children.clear();
    node.listing.searchFailed = true;
    node.listing.searchError.clear();
  }
  Release(node.listing.subfolderSpecs);
  Release(node.ancestors);
  Release(node.order);
  pending_.fetch_add(node.listing.files.size(), std::memory_order_relaxed);
  listed_.fetch_add(node.listing.files.size(), std::memory_order_relaxed);
  if (!node.children.empty()) QueueChildren(node);
}

void Run::QueueChildren(FolderNode& node) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    for (const auto& child : node.children) folderQueue_.insert(child.get());
  } catch (const std::bad_alloc&) {
    // A subfolder left out of the queue is listed by the cursor itself
    // when it comes to it.
  }
  if (sleepers_ > 0) workCv_.notify_all();
}

Run::Next Run::Peek(FolderNode*& blocking) {
  while (true) {
    if (current_) {
      if (failureDue_ || nextFile_ < current_->listing.files.size()) return Next::kEntry;
      for (auto it = current_->children.rbegin(); it != current_->children.rend(); ++it)
        stack_.push_back(std::move(*it));
      current_.reset();
      currentIsRoot_ = false;
      nextFile_ = 0;
    }
    if (stack_.empty()) return Next::kEnd;
    FolderNode* top = stack_.back().get();
    if (!IsDone(top->state)) {
      // Not begun: this thread lists it rather than wait (the workers take
      // folders in the order the cursor needs them, so this is rare once
      // they run, but a search held back while far ahead elsewhere, or no
      // worker at all, needs it).
      if (Claim(top->state)) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          folderQueue_.erase(top);
        }
        ListNode(*top, *mainEntries_);
        top->state.store(kDone, std::memory_order_release);
      } else {
        blocking = top;
        return Next::kWait;
      }
    }
    currentIsRoot_ = stack_.size() == 1 && !rootTaken_;
    rootTaken_ = true;
    current_ = std::move(stack_.back());
    stack_.pop_back();
    failureDue_ = top->listing.searchFailed && callbacks_.cannotSearch;
  }
}

Entry Run::TakeEntry() {
  Entry entry;
  if (failureDue_) {
    failureDue_ = false;
    entry.searchFailure = true;
    try {
      entry.path = discover::SearchedFolder(current_->spec, currentIsRoot_, request_.folder);
    } catch (const std::bad_alloc&) {
    }
    entry.reason = std::move(current_->listing.searchError);
    return entry;
  }
  discover::ListedFile& file = current_->listing.files[nextFile_++];
  entry.key = KeyOf(file);
  entry.path = std::move(file.path);
  entry.type = file.type;
  ++taken_;
  // Below half the limit again: a search that waited goes on.
  if (pending_.fetch_sub(1, std::memory_order_relaxed) == kSearchAhead / 2) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sleepers_ > 0 && !folderQueue_.empty()) workCv_.notify_all();
  }
  return entry;
}

void Run::ConvertChunk(Chunk& chunk) {
  const size_t count = chunk.entries.size();
  for (size_t i = 0; i < count; ++i) {
    if (chunk.entries[i].deferred || chunk.entries[i].searchFailure) {
      chunk.begun[i] = 1;
      continue;
    }
    if (Stopped()) break;
    chunk.begun[i] = 1;
    const Entry& entry = chunk.entries[i];
    chunk.outcomes[i] = convert::ConvertDrawing(entry.path, index_, io_, settings_.preview, entry.type, !entry.noRoom);
  }
}

void Run::CommitEntry(Entry& entry, convert::DrawingOutcome* outcome) {
  if (entry.searchFailure) {
    callbacks_.cannotSearch(entry.path, entry.reason);
    return;
  }
  ++committed_;
  callbacks_.commit(entry.path, outcome);
}

void Run::CommitChunk(Chunk& chunk) {
  for (size_t i = 0; i < chunk.entries.size(); ++i) {
    Entry& entry = chunk.entries[i];
    if (entry.searchFailure) {
      CommitEntry(entry, nullptr);
      continue;
    }
    convert::DrawingOutcome* outcome = &chunk.outcomes[i];
    // Every earlier entry is committed now: the deferred alias and the
    // drawing that was held (perhaps by an earlier entry) are converted
    // here, as the serial pass would find them.
    if (!chunk.begun[i] || ((entry.deferred || outcome->busy) && Stopped())) {
      outcome = nullptr;
    } else if (entry.deferred || outcome->busy) {
      *outcome = convert::ConvertDrawing(entry.path, index_, io_, settings_.preview, entry.type, !entry.noRoom);
    }
    const auto key = keysInFlight_.find(entry.key);
    if (key != keysInFlight_.end() && --key->second == 0) keysInFlight_.erase(key);
    CommitEntry(entry, outcome);
  }
  inFlightEntries_ -= chunk.entries.size();
  for (const Entry& entry : chunk.entries) inFlightUnits_ -= entry.path.size();
}

size_t Run::ChunkSize() const {
  // Small chunks while little is known (every worker busy early, a short
  // list spread well), up to 256 entries for a long one (few hand-overs).
  const size_t listed = listed_.load(std::memory_order_relaxed);
  return std::clamp<size_t>(listed / (4 * (threads_.size() + 1)), 1, 256);
}

// Takes the entries the cursor has at hand (up to a chunk) into a chunk for
// the workers; false when it has none at hand, or no memory for a chunk
// (lowMemory_).
bool Run::DispatchChunk() {
  const size_t size = ChunkSize();
  Chunk* raw = nullptr;
  try {
    // Everything the chunk needs is taken before an entry leaves the
    // cursor, so that no entry is lost for want of memory.
    auto chunk = std::make_unique<Chunk>();
    chunk->entries.reserve(size);
    chunk->outcomes.reserve(size);
    chunk->begun.reserve(size);
    raw = chunk.get();
    inFlight_.push_back(std::move(chunk));
  } catch (const std::bad_alloc&) {
    lowMemory_ = true;
    return false;
  }
  Chunk& chunk = *raw;
  FolderNode* blocking = nullptr;
  while (chunk.entries.size() < size && Peek(blocking) == Next::kEntry) {
    Entry entry = TakeEntry();
    if (!entry.searchFailure) {
      try {
        uint32_t& inFlight = keysInFlight_[entry.key];
        entry.deferred = inFlight > 0;
        ++inFlight;
      } catch (const std::bad_alloc&) {
        entry.deferred = true;  // converted at its commit, after every earlier entry
      }
    }
    chunk.entries.push_back(std::move(entry));
  }
  if (chunk.entries.empty()) {
    inFlight_.pop_back();
    return false;
  }
  chunk.outcomes.resize(chunk.entries.size());
  chunk.begun.assign(chunk.entries.size(), 0);
  inFlightEntries_ += chunk.entries.size();
  for (const Entry& entry : chunk.entries) inFlightUnits_ += entry.path.size();
  if (callbacks_.reserve && !callbacks_.reserve(inFlightEntries_, inFlightUnits_)) {
    for (Entry& entry : chunk.entries) entry.noRoom = true;
  }
  bool queued = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      chunkQueue_.push_back(raw);
    } catch (const std::bad_alloc&) {
      queued = false;
    }
    if (queued && sleepers_ > 0) workCv_.notify_one();
  }
  if (!queued && Claim(chunk.state)) {
    // No room in the queue: this thread converts the chunk itself.
    ConvertChunk(chunk);
    chunk.state.store(kDone, std::memory_order_release);
  }
  return true;
}

void Run::ConvertHere() {
  Entry entry = TakeEntry();
  if (Stopped() || entry.searchFailure) {
    CommitEntry(entry, nullptr);
  } else {
    const bool room = !callbacks_.reserve || callbacks_.reserve(1, entry.path.size());
    convert::DrawingOutcome outcome =
        convert::ConvertDrawing(entry.path, index_, io_, settings_.preview, entry.type, room);
    CommitEntry(entry, &outcome);
  }
  Progress();
}

bool Run::StartWorkers() {
  // This thread is the last of the workers: it converts the entries that
  // wait for an earlier one, so the run never has more drawings open than
  // it has workers. A thread the system refuses (memory, a limit) leaves
  // the run with fewer.
  try {
    threads_.reserve(workers_ - 1);
    for (unsigned i = 1; i < workers_; ++i) threads_.emplace_back([this] { WorkerLoop(); });
  } catch (const std::exception&) {
  }
  return !threads_.empty();
}

void Run::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workCv_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void Run::WorkerLoop() {
  const std::unique_ptr<discover::FolderEnumeration> entries = disk_.NewEnumeration();
  while (true) {
    Chunk* chunk = nullptr;
    FolderNode* node = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto searchMayGoOn = [&] {
        return !folderQueue_.empty() && pending_.load(std::memory_order_relaxed) < kSearchAhead;
      };
      while (!stopping_ && chunkQueue_.empty() && !searchMayGoOn()) {
        ++sleepers_;
        workCv_.wait(lock);
        --sleepers_;
      }
      // The search first, while it may run ahead: the cursor then never
      // waits for a folder (nor lists one itself), and the conversion
      // takes over once enough is listed.
      if (searchMayGoOn()) {
        node = *folderQueue_.begin();
        folderQueue_.erase(folderQueue_.begin());
      } else if (!chunkQueue_.empty()) {
        chunk = chunkQueue_.front();
        chunkQueue_.pop_front();
      } else {
        return;
      }
    }
    if (chunk && Claim(chunk->state)) {
      ConvertChunk(*chunk);
      Finished(chunk->state, chunk);
    } else if (node && Claim(node->state)) {
      ListNode(*node, *entries);
      Finished(node->state, node);
    }
  }
}

void Run::Finished(std::atomic<int>& state, const void* task) {
  state.store(kDone, std::memory_order_release);
  std::lock_guard<std::mutex> lock(mutex_);
  if (task == awaitedChunk_ || task == awaitedNode_) mainCv_.notify_one();
}

void Run::Progress() {
  if (!callbacks_.progress) return;
  try {
    callbacks_.progress(committed_, listed_.load(std::memory_order_relaxed), current_ == nullptr && stack_.empty());
  } catch (const std::bad_alloc&) {
    // The status line waits for memory.
  }
}

size_t Run::Go() {
  mainEntries_ = disk_.NewEnumeration();
  stack_.reserve(1024);
  stack_.push_back(std::make_unique<FolderNode>());
  stack_.back()->spec = discover::StartSpec(request_.folder, disk_);

  // On this thread alone while the list is short: entry by entry, each
  // committed at once.
  FolderNode* blocking = nullptr;
  bool mayStart = workers_ > 1;
  while (true) {
    if (mayStart) {
      size_t waiting;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting = folderQueue_.size();
      }
      if (listed_.load(std::memory_order_relaxed) - committed_ >= settings_.startEntries ||
          waiting >= settings_.startFolders) {
        if (StartWorkers()) {
          if (settings_.stop && settings_.setWaker) {
            try {
              settings_.setWaker([this] {
                std::lock_guard<std::mutex> lock(mutex_);
                mainCv_.notify_all();
              });
              wakerSet_ = true;
            } catch (const std::exception&) {
              pollStop_ = true;
            }
          }
          break;
        }
        mayStart = false;  // no thread could be had: the run goes on here
      }
    }
    // No worker runs yet, so every folder the cursor needs is listed here.
    if (Peek(blocking) != Next::kEntry) return taken_;
    ConvertHere();
  }

  // With the workers: chunks in flight, one and a half per worker, committed
  // in order as they are done.
  const size_t maxInFlight = (threads_.size() + 1) * 3 / 2;
  while (true) {
    while (!inFlight_.empty() && IsDone(inFlight_.front()->state)) {
      CommitChunk(*inFlight_.front());
      inFlight_.pop_front();
      Progress();
    }
    while (!lowMemory_ && inFlight_.size() < maxInFlight && DispatchChunk()) {
    }
    blocking = nullptr;
    const Next next = inFlight_.size() < maxInFlight ? Peek(blocking) : Next::kEntry;
    if (next == Next::kEnd && inFlight_.empty()) break;
    if (lowMemory_ && next == Next::kEntry) {
      // No memory for a chunk: once every chunk in flight is committed, the
      // next entry is converted here, and a chunk is tried again after it.
      if (inFlight_.empty()) {
        ConvertHere();
        lowMemory_ = false;
        continue;
      }
    } else if (next == Next::kEntry && inFlight_.size() < maxInFlight) {
      continue;
    }

    Chunk* head = inFlight_.empty() ? nullptr : inFlight_.front().get();
    auto until = callbacks_.tick ? callbacks_.tick() : std::chrono::steady_clock::time_point::max();
    if (pollStop_) until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    const bool wasStopped = Stopped();
    std::unique_lock<std::mutex> lock(mutex_);
    awaitedChunk_ = head;
    awaitedNode_ = blocking;
    const auto ready = [&] {
      return (head && IsDone(head->state)) || (blocking && IsDone(blocking->state)) || Stopped() != wasStopped;
    };
    if (until == std::chrono::steady_clock::time_point::max()) {
      mainCv_.wait(lock, ready);
    } else {
      mainCv_.wait_until(lock, until, ready);
    }
    awaitedChunk_ = nullptr;
    awaitedNode_ = nullptr;
  }
  if (wakerSet_) settings_.setWaker({});
  Progress();
  return taken_;
}

}  // namespace

size_t SearchAndConvert(const SearchRequest& request, int32_t nCodePageIndex, convert::DrawingIo& io,
                        discover::SearchDisk& disk, const RunSettings& settings, const RunCallbacks& callbacks) {
  Run run(request, nCodePageIndex, io, disk, settings, callbacks);
  return run.Go();
}

}  // namespace app
