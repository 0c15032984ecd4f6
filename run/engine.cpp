#include "run/engine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>

#include "discover/folder_listing.h"
#include "platform/find_file.h"
#include "run/entry_conversion.h"
#include "run/entry_source.h"
#include "run/folder_walk.h"
#include "run/ordered_commit.h"
#include "run/worker_pool.h"
#include "run/worker_rule.h"

namespace run {

namespace {

// The folder walk as the run's entry source.
class WalkSource final : public EntrySource {
 public:
  explicit WalkSource(FolderWalk& walk) : walk_(walk) {}
  Next Peek(FolderNode*& blocking) override { return walk_.Peek(blocking); }
  void TakeInto(Entry& entry) override { walk_.TakeInto(entry); }
  size_t Listed() const override { return walk_.Listed(); }
  size_t Taken() const override { return walk_.Taken(); }
  bool Ended() const override { return walk_.Ended(); }

 private:
  FolderWalk& walk_;
};

// The records of an undo as the run's entry source, in their order. Entries
// with the same name share a key; other names of one drawing (a hard link)
// are told apart by the open, as where a listing tells no identity.
class RestoreSource final : public EntrySource {
 public:
  explicit RestoreSource(const convert::RestoreList& records) : records_(records) {}
  Next Peek(FolderNode*& /*blocking*/) override { return next_ < records_.size() ? Next::kEntry : Next::kEnd; }
  void TakeInto(Entry& entry) override {
    const convert::RestoreRecord& record = records_[next_++];
    entry.path = record.strFileName;
    entry.pathUnits = entry.path.size();
    entry.key = std::hash<std::u16string>{}(entry.path);
    entry.restore = &record;
  }
  size_t Listed() const override { return records_.size(); }
  size_t Taken() const override { return next_; }
  bool Ended() const override { return true; }

 private:
  const convert::RestoreList& records_;
  size_t next_ = 0;
};

// The conversion of a folder run: told the real path of the folder
// searched, so that a drawing reached through a link out of it is told.
convert::ConversionRun Searching(const convert::ConversionRun& conversion, const SearchRequest* request,
                                 discover::SearchDisk* disk) {
  convert::ConversionRun run = conversion;
  if (request && disk) run.searchedFolder = discover::StartRealPath(discover::StartSpec(request->folder, *disk), *disk);
  return run;
}

// How many folders a walk may hold open for their entries: half the
// handles the process has to spare beyond two (a listing and a drawing),
// so that holding never leaves the run's own opens without one. Room for
// them is made now, before the workers start.
size_t FoldersToHold() {
  constexpr size_t kMost = 1024;
  const size_t spare = platform::SpareHandles(2 * kMost + 2);
  const size_t hold = spare > 2 ? std::min(kMost, (spare - 2) / 2) : 0;
  platform::ReserveHandles(2 * hold + 2);
  return hold;
}

class Run final : public PoolWork {
 public:
  // A folder run (`request`, through `disk`) or an undo (`records`).
  Run(const SearchRequest* request, discover::SearchDisk* disk, const convert::RestoreList* records,
      const convert::ConversionRun& conversion, const RunSettings& settings, RunFront& front)
      : disk_(disk),
        settings_(settings),
        front_(front),
        workers_(std::max(1u, settings.workers)),
        slowWorkers_(std::max(workers_, settings.slowWorkers)),
        gate_(settings.stop, request ? FoldersToHold() : 0),
        conversion_(Searching(conversion, request, disk), front, settings.stop, &claims_, &gate_),
        pool_(*this),
        walk_(request ? std::make_unique<FolderWalk>(*request, *disk, pool_, gate_, settings.stop) : nullptr),
        source_(walk_ ? std::unique_ptr<EntrySource>(std::make_unique<WalkSource>(*walk_))
                      : std::make_unique<RestoreSource>(*records)),
        commit_(*source_, pool_, conversion_, front, claims_) {}

  // The waker and the workers go before anything they may reach: the pool,
  // the folders and the chunks.
  ~Run() override {
    if (wakerSet_) {
      try {
        settings_.setWaker({});
      } catch (const std::exception&) {
        // An empty waker takes nothing to set; nothing is left to undo.
      }
    }
    pool_.Stop();
  }

  size_t Go();

  // PoolWork.
  // An undo queues no folder: it lists none and needs no enumeration.
  void ListFolder(FolderNode& node, discover::FolderEnumeration& entries) override { walk_->List(node, entries); }
  void ConvertChunk(Chunk& chunk, ChunkSource& source) override { conversion_.ConvertChunks(chunk, source); }
  bool SearchMayGoOn() const override { return walk_ && walk_->SearchMayGoOn(); }
  std::unique_ptr<discover::FolderEnumeration> NewEnumeration() override {
    return disk_ ? disk_->NewEnumeration() : nullptr;
  }

 private:
  bool Stopped() const { return conversion_.Stopped(); }
  // Whether the workers should start now.
  bool StartDue();
  // Starts the first of them (the calling thread is the last of them);
  // false when no thread could be had.
  bool StartWorkers();
  // The other threads the run starts with, once the first chunks are
  // dispatched.
  void StartTheRest();
  // More threads while drawings are slow to reach, or folders to list.
  void GrowWhenSlow();
  // Waits for the head chunk or the `blocking` folder, the front end's next
  // tick, or a stop.
  void WaitForWorkers(FolderNode* blocking);
  void Progress();

  discover::SearchDisk* disk_;
  const RunSettings& settings_;
  RunFront& front_;
  const unsigned workers_;
  const unsigned slowWorkers_;
  IdentityClaims claims_;
  OpenGate gate_;  // every drawing and listing of the run
  EntryConversion conversion_;
  WorkerPool pool_;
  const std::unique_ptr<FolderWalk> walk_;  // null in an undo
  const std::unique_ptr<EntrySource> source_;
  OrderedCommit commit_;
  bool pollStop_ = false;  // no waker could be set: the wait looks every 100 ms
  bool wakerSet_ = false;
  bool starting_ = false;  // StartWorkers started only the first
};

bool Run::StartDue() {
  return source_->Listed() - commit_.Committed() >= settings_.startEntries ||
         pool_.WaitingFolders() >= settings_.startFolders;
}

bool Run::StartWorkers() {
  // One now, the others once the first chunks are dispatched
  // (StartTheRest): starting a thread takes a while, and the first chunks
  // are converted meanwhile.
  if (pool_.GrowTo(1) == 0) return false;
  starting_ = pool_.Threads() + 1 < workers_;
  if (settings_.stop && settings_.setWaker) {
    try {
      settings_.setWaker([this] {
        pool_.Wake();
        gate_.Wake();
      });
      wakerSet_ = true;
    } catch (const std::exception&) {
      pollStop_ = true;
      gate_.PollForStop();
    }
  }
  return true;
}

void Run::StartTheRest() {
  pool_.GrowTo(workers_ - 1);
  starting_ = false;
}

void Run::GrowWhenSlow() {
  // Where the system limits the run's open files, more threads would only
  // wait for them (and their waits look like slow drawings).
  if (pool_.Threads() + 1 >= slowWorkers_ || gate_.Allowed() != SIZE_MAX) return;
  // A folder slow to list, measured over its whole listing: all of them at
  // once, as the folders wait to be listed side by side.
  if (walk_ && walk_->SlowListing()) {
    pool_.GrowTo(slowWorkers_ - 1);
    return;
  }
  if (!WantsMoreWorkers(conversion_.TimeToReach())) return;
  // A few at a time, so that one slow moment does not start them all.
  pool_.GrowTo(std::min<size_t>(slowWorkers_ - 1, pool_.Threads() + std::max<size_t>(2, pool_.Threads() / 4)));
}

void Run::WaitForWorkers(FolderNode* blocking) {
  auto until = front_.Tick();
  if (pollStop_) until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  // While handles are plentiful no worker waits for a commit, so the wait
  // may be for a later chunk (Awaited), for kCommitLag at most, which is all
  // a record done meanwhile waits more; once that one is done, for the head
  // (nothing more can be committed before it). Once short, commits give
  // back folders held open: the head, at once.
  const Chunk* awaited = commit_.Head();
  const Chunk* later = commit_.Awaited();
  if (gate_.Allowed() == SIZE_MAX && awaited && !awaited->Done() && !later->Done()) {
    awaited = later;
    until = std::min(until, std::chrono::steady_clock::now() + kCommitLag);
  }
  const bool wasStopped = Stopped();
  pool_.Wait(awaited, blocking, until, [&] { return Stopped() != wasStopped; });
}

void Run::Progress() {
  try {
    front_.Progress(commit_.Committed(), source_->Listed(), source_->Ended());
  } catch (const std::bad_alloc&) {
    // The status line waits for memory.
  }
}

size_t Run::Go() {
  // On this thread alone while the list is short: entry by entry, each
  // committed at once.
  FolderNode* blocking = nullptr;
  bool mayStart = workers_ > 1;
  while (true) {
    if (mayStart && StartDue()) {
      if (StartWorkers()) break;
      mayStart = false;  // no thread could be had: the run goes on here
    }
    // No worker runs yet, so every folder the cursor needs is listed here,
    // one in each turn of this loop.
    const EntrySource::Next next = source_->Peek(blocking);
    if (next == EntrySource::Next::kWait) continue;
    if (next == EntrySource::Next::kEnd) {
      Progress();
      return source_->Taken() - commit_.Dropped();
    }
    commit_.ConvertHere();
    Progress();
  }

  // With the workers: chunks in flight, as many as keep every thread busy
  // for a while (ChunksInFlight), committed in order as they are done.
  while (true) {
    GrowWhenSlow();
    const auto chunkSize = [&] {
      const size_t size = ChunkSize(source_->Listed(), pool_.Threads(), conversion_.TimePerEntry(), settings_.maxChunk);
      // Ended() first: once it holds, Listed() is final.
      if (!source_->Ended()) return size;
      return TailChunk(size, source_->Listed() - source_->Taken(), pool_.Threads() + 1);
    };
    // Counted in chunks of the size the time of an entry gives: while little
    // is listed, the chunks are smaller and fewer entries are in flight.
    const size_t fullChunk = ChunkSize(SIZE_MAX, pool_.Threads(), conversion_.TimePerEntry(), settings_.maxChunk);
    const size_t maxInFlight = ChunksInFlight(pool_.Threads() + 1, fullChunk, conversion_.TimePerEntry());
    // A chunk committed and one dispatched, in turn: a window of chunks done
    // behind a late head is committed while the workers still have work
    // queued, and a window just grown is filled while records are committed.
    while (true) {
      const bool committed = commit_.CommitHead();
      if (committed) Progress();
      const bool dispatched = !commit_.LowMemory() && commit_.InFlight() < maxInFlight && commit_.Dispatch(chunkSize());
      if (!committed && !dispatched) break;
    }
    if (starting_) StartTheRest();
    blocking = nullptr;
    const EntrySource::Next next =
        commit_.InFlight() < maxInFlight ? source_->Peek(blocking) : EntrySource::Next::kEntry;
    if (next == EntrySource::Next::kEnd && commit_.InFlight() == 0) break;
    if (commit_.LowMemory() && next == EntrySource::Next::kEntry) {
      // No memory for a chunk: once every chunk in flight is committed, the
      // next entry is converted here, and a chunk is tried again after it.
      if (commit_.InFlight() == 0) {
        commit_.ConvertHere();
        continue;
      }
    } else if (next == EntrySource::Next::kEntry && commit_.InFlight() < maxInFlight) {
      continue;
    }
    WaitForWorkers(blocking);
  }
  Progress();
  return source_->Taken() - commit_.Dropped();
}

}  // namespace

size_t SearchAndConvert(const SearchRequest& request, const convert::ConversionRun& conversion,
                        discover::SearchDisk& disk, const RunSettings& settings, RunFront& front) {
  Run run(&request, &disk, nullptr, conversion, settings, front);
  return run.Go();
}

void RestoreRecords(const convert::RestoreList& records, const convert::ConversionRun& conversion,
                    const RunSettings& settings, RunFront& front) {
  Run run(nullptr, nullptr, &records, conversion, settings, front);
  run.Go();
}

void ConvertOne(const std::u16string& path, const convert::ConversionRun& conversion, const RunSettings& settings,
                RunFront& front) {
  EntryConversion entryConversion(conversion, front, settings.stop);
  Entry entry;
  if (entryConversion.Stopped()) {
    front.Commit(path, EntryOutcome(), {});
    return;
  }
  entry.path = path;
  entry.pathUnits = path.size();
  entry.noRoom = !front.Reserve(1, path.size());
  EntryOutcome outcome;
  std::string bytes;
  entryConversion.Convert(entry, outcome, bytes);
  // The drawing named is the run's own log (through a link): no drawing.
  platform::FileIdentity log, reached;
  bool created = false;
  if (outcome.busy && front.OwnLog(log, created) && platform::GetPathIdentity(path, reached) && reached == log) {
    outcome = EntryOutcome();
    outcome.begun = true;
  }
  front.Commit(path, outcome, RecordBytes(outcome, bytes));
}

}  // namespace run
