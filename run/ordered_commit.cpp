#include "run/ordered_commit.h"

#include <new>
#include <string>
#include <utility>

namespace run {

namespace {

// How many entries ahead of the one committed are fetched from the worker
// that converted them.
constexpr size_t kCommitAhead = 4;

// The chunk the run's thread converts itself: no other is taken.
class AloneChunk final : public ChunkSource {
 public:
  explicit AloneChunk(WorkerPool& pool) : pool_(pool) {}
  Chunk* TakeChunk() override { return nullptr; }
  void FinishChunk(Chunk& chunk) override { pool_.Finish(chunk); }

 private:
  WorkerPool& pool_;
};

// The folder by which the workers spread `chunk` (Chunk::folder): its
// first entry's, when held. None for a chunk of look-alikes, which register
// in list order: taken ahead of an earlier chunk, they would only wait.
uintptr_t SpreadFolder(const Chunk& chunk) {
  for (const Entry& entry : chunk.entries) {
    if (entry.lookKey != 0) return 0;
  }
  return reinterpret_cast<uintptr_t>(chunk.entries.front().folderHeld.get());
}

}  // namespace

OrderedCommit::OrderedCommit(EntrySource& walk, WorkerPool& pool, EntryConversion& conversion, RunFront& front,
                             IdentityClaims& claims)
    : walk_(walk), pool_(pool), conversion_(conversion), front_(front), claims_(claims) {
  ownLogKnown_ = front_.OwnLog(ownLog_, ownLogMade_);
}

bool OrderedCommit::Dispatch(size_t size) {
  Chunk* chunk = nullptr;
  try {
    // Everything the chunk needs is taken before an entry leaves the walk,
    // so that no entry is lost for want of memory.
    auto owned = std::make_unique<Chunk>();
    owned->entries.reserve(size);
    owned->outcomes.reserve(size);
    owned->passed = std::make_shared<PassedFlags>(size);
    chunk = owned.get();
    inFlight_.push_back(std::move(owned));
  } catch (const std::bad_alloc&) {
    lowMemory_ = true;
    return false;
  }
  FolderNode* blocking = nullptr;
  while (chunk->entries.size() < size && walk_.Peek(blocking) == FolderWalk::Next::kEntry) {
    // Within the room reserved; filled where it stays.
    Entry& entry = chunk->entries.emplace_back();
    walk_.TakeInto(entry);
    entry.position = nextPosition_++;
    chunk->outcomes.emplace_back();
  }
  if (chunk->entries.empty()) {
    inFlight_.pop_back();
    return false;
  }
  CountKeys(*chunk);
  chunk->folder = SpreadFolder(*chunk);
  inFlightEntries_ += chunk->entries.size();
  for (const Entry& entry : chunk->entries) chunk->pathUnits += entry.pathUnits;
  inFlightUnits_ += chunk->pathUnits;
  if (!front_.Reserve(inFlightEntries_, inFlightUnits_)) {
    for (Entry& entry : chunk->entries) entry.noRoom = true;
  }
  if (!pool_.QueueChunk(*chunk)) {
    // No room in the queue: this thread converts the chunk itself, and
    // takes no other.
    AloneChunk alone(pool_);
    conversion_.ConvertChunks(*chunk, alone);
  }
  return true;
}

void OrderedCommit::CountKeys(Chunk& chunk) {
  try {
    keys_.Reserve(2 * chunk.entries.size());
  } catch (const std::bad_alloc&) {
    // Each Add below grows the table itself, or fails alone.
  }
  for (const Entry& entry : chunk.entries) {
    keys_.Prefetch(entry.key);
    if (entry.lookKey != 0) keys_.Prefetch(entry.lookKey);
  }
  for (size_t i = 0; i < chunk.entries.size(); ++i) {
    Entry& entry = chunk.entries[i];
    if (entry.searchFailure) continue;
    try {
      entry.deferred = keys_.Add(entry.key, entry.position);
      if (entry.lookKey != 0) {
        const bool lookAlike = keys_.Add(entry.lookKey, entry.position);
        entry.lookCounted = true;
        Follow(entry, lookAlike);
      }
    } catch (const std::bad_alloc&) {
      entry.deferred = true;  // converted at its commit, after every earlier entry
    }
  }
}

void OrderedCommit::Follow(Entry& entry, bool lookAlike) {
  // Names that look alike share a group in which each one, once read,
  // waits only for earlier ones with the same bytes (EntryConversion); one
  // converted at its commit makes every later one so, until it is committed.
  const auto [last, fresh] = lastLook_.try_emplace(entry.lookKey);
  LastLook& now = last->second;
  const bool afterDeferred = lookAlike && (fresh || now.deferred);
  now.position = entry.position;
  now.deferred = true;  // until the entry has its place in the group
  if (afterDeferred) entry.deferred = true;
  if (entry.deferred) return;
  if (!now.group) now.group = std::make_shared<LookGroup>();
  entry.group = now.group;
  entry.groupPlace = now.group->Join();
  now.deferred = false;
}

bool OrderedCommit::CommitHead() {
  if (inFlight_.empty() || !inFlight_.front()->Done()) return false;
  CommitChunk(*inFlight_.front());
  // The whole chunk at once: its entries, outcomes and bytes.
  inFlight_.pop_front();
  return true;
}

void OrderedCommit::CommitEntry(Entry& entry, EntryOutcome* outcome, const std::string& bytes) {
  if (entry.searchFailure) {
    if (entry.linkOut) {
      front_.LeavesStart(entry.path, entry.reason);
    } else if (entry.repeats) {
      front_.RepeatsAncestor(entry.path, entry.reason);
    } else {
      front_.CannotSearch(entry.path, entry.reason);
    }
    return;
  }
  ++committed_;
  // A drawing reached through a link out of the folder searched is told
  // before its outcome, as a folder link is before its entries.
  if (outcome && outcome->begun && !outcome->leavesSearched.empty())
    front_.LeavesStart(entry.path, outcome->leavesSearched);
  if (!outcome) {
    front_.Commit(PathOf(entry), EntryOutcome(), {});
    return;
  }
  front_.Commit(PathOf(entry), *outcome, RecordBytes(*outcome, bytes));
}

void OrderedCommit::CommitChunk(Chunk& chunk) {
  for (size_t i = 0; i < chunk.entries.size(); ++i) {
    PrefetchEntry(chunk, i + kCommitAhead);
    Entry& entry = chunk.entries[i];
    EntryOutcome* outcome = &chunk.outcomes[i];
    bool listed = true;
    if (!entry.searchFailure) {
      // Every earlier entry is committed now: the deferred alias and the
      // drawing that was held (perhaps by another entry) are converted
      // here, as the serial pass would find them.
      const bool again = entry.deferred || outcome->busy || outcome->deferred;
      if (!outcome->begun || (again && conversion_.Stopped())) {
        outcome = nullptr;
      } else if (again) {
        listed = ConvertInOrder(entry, *outcome, chunk.bytes);
      }
      if (outcome) SettleClaim(entry, *outcome);
      if (entry.lookCounted) {
        const auto last = lastLook_.find(entry.lookKey);
        if (last != lastLook_.end() && last->second.position == entry.position) lastLook_.erase(last);
      }
      if (entry.group) entry.group->Committed(entry.groupPlace);
    }
    if (listed) {
      CommitEntry(entry, outcome, chunk.bytes);
    } else {
      ++dropped_;
    }
  }
  inFlightUnits_ -= chunk.pathUnits;
  // Read only by later dispatches, on this thread: the chunk's keys go at once.
  keys_.CommittedBefore(chunk.entries.back().position + 1);
  inFlightEntries_ -= chunk.entries.size();
}

bool OrderedCommit::ConvertInOrder(Entry& entry, EntryOutcome& outcome, std::string& bytes) {
  // Whether a later entry of this run may hold the drawing meanwhile: a
  // chunk after the head not done before the open (asked after it, the
  // holder may have let go and finished in between).
  bool running = false;
  for (size_t i = 1; i < inFlight_.size(); ++i) running = running || !inFlight_[i]->Done();
  outcome = EntryOutcome();
  if (!TakePathOrFail(entry, outcome)) return true;
  conversion_.Convert(entry, outcome, bytes, true);
  if (!outcome.busy) return true;
  if (running) {
    WaitForChunks();
    outcome = EntryOutcome();
    conversion_.Convert(entry, outcome, bytes, true);
  }
  return outcome.busy ? KeepUnlessOwnLog(entry, outcome) : true;
}

bool OrderedCommit::KeepUnlessOwnLog(const Entry& entry, EntryOutcome& outcome) {
  platform::FileIdentity reached;
  if (!ownLogKnown_ || !platform::GetPathIdentity(entry.path, reached) || !(reached == ownLog_)) return true;
  if (ownLogMade_) return false;
  // A log that was there before the run is listed like any file, and is
  // no drawing.
  outcome = EntryOutcome();
  outcome.begun = true;
  return true;
}

void OrderedCommit::WaitForChunks() {
  for (size_t i = 1; i < inFlight_.size(); ++i) {
    while (!inFlight_[i]->Done()) pool_.Wait(inFlight_[i].get(), nullptr, front_.Tick(), [] { return false; });
  }
}

void OrderedCommit::ConvertHere() {
  lowMemory_ = false;
  Entry entry = walk_.Take();
  entry.position = nextPosition_++;
  if (entry.searchFailure || conversion_.Stopped()) {
    CommitEntry(entry, nullptr, std::string());
    return;
  }
  entry.noRoom = !front_.Reserve(1, entry.pathUnits);
  EntryOutcome outcome;
  std::string bytes;
  if (TakePathOrFail(entry, outcome)) conversion_.ConvertTimed(entry, outcome, bytes);
  // Nothing else is in flight: a drawing held now is held outside the run,
  // or is the run's log.
  if (outcome.busy && !KeepUnlessOwnLog(entry, outcome)) {
    ++dropped_;
    return;
  }
  SettleClaim(entry, outcome);
  CommitEntry(entry, &outcome, bytes);
}

bool OrderedCommit::TakePathOrFail(Entry& entry, EntryOutcome& outcome) {
  if (TryTakePath(entry)) return true;
  // Failed for want of memory, as an open without memory fails: nothing
  // opened, no reason ("out of memory").
  outcome = EntryOutcome();
  outcome.begun = true;
  outcome.failed = true;
  return false;
}

void OrderedCommit::SettleClaim(const Entry& entry, EntryOutcome& outcome) {
  if (!outcome.claimed || claims_.Commit(outcome.identity, entry.position, outcome.changed)) return;
  outcome.changed = false;
  outcome.failed = false;
}

}  // namespace run
