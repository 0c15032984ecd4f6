#include "run/ordered_commit.h"

#include <new>
#include <string>
#include <utility>

namespace run {

bool OrderedCommit::Dispatch(size_t size) {
  Chunk* chunk = nullptr;
  try {
    // Everything the chunk needs is taken before an entry leaves the walk,
    // so that no entry is lost for want of memory.
    auto owned = std::make_unique<Chunk>();
    owned->entries.reserve(size);
    owned->outcomes.reserve(size);
    chunk = owned.get();
    inFlight_.push_back(std::move(owned));
  } catch (const std::bad_alloc&) {
    lowMemory_ = true;
    return false;
  }
  FolderNode* blocking = nullptr;
  while (chunk->entries.size() < size && walk_.Peek(blocking) == FolderWalk::Next::kEntry) {
    Entry entry = walk_.Take();
    if (!entry.searchFailure) {
      try {
        entry.deferred = keys_.Add(entry.key) > 0;
        entry.counted = true;
      } catch (const std::bad_alloc&) {
        entry.deferred = true;  // converted at its commit, after every earlier entry
      }
    }
    chunk->entries.push_back(std::move(entry));  // within the room reserved
    chunk->outcomes.emplace_back();
  }
  if (chunk->entries.empty()) {
    inFlight_.pop_back();
    return false;
  }
  inFlightEntries_ += chunk->entries.size();
  for (const Entry& entry : chunk->entries) inFlightUnits_ += entry.pathUnits;
  if (!front_.Reserve(inFlightEntries_, inFlightUnits_)) {
    for (Entry& entry : chunk->entries) entry.noRoom = true;
  }
  if (!pool_.QueueChunk(*chunk)) {
    // No room in the queue: this thread converts the chunk itself.
    conversion_.ConvertChunk(*chunk);
    pool_.Finish(*chunk);
  }
  return true;
}

void OrderedCommit::CommitDone() {
  while (!inFlight_.empty() && inFlight_.front()->Done()) {
    CommitChunk(*inFlight_.front());
    // The whole chunk at once: its entries, outcomes and bytes.
    inFlight_.pop_front();
  }
}

void OrderedCommit::CommitEntry(Entry& entry, EntryOutcome* outcome, const std::string& bytes) {
  if (entry.searchFailure) {
    if (entry.linkOut) {
      front_.LeavesStart(entry.path, entry.reason);
    } else {
      front_.CannotSearch(entry.path, entry.reason);
    }
    return;
  }
  ++committed_;
  front_.Commit(ResultOf(entry, outcome, bytes));
}

void OrderedCommit::CommitChunk(Chunk& chunk) {
  for (size_t i = 0; i < chunk.entries.size(); ++i) {
    Entry& entry = chunk.entries[i];
    EntryOutcome* outcome = &chunk.outcomes[i];
    if (!entry.searchFailure) {
      // Every earlier entry is committed now: the deferred alias and the
      // drawing that was held (perhaps by an earlier entry) are converted
      // here, as the serial pass would find them.
      const bool again = entry.deferred || outcome->busy;
      if (!outcome->begun || (again && conversion_.Stopped())) {
        outcome = nullptr;
      } else if (again) {
        *outcome = EntryOutcome();
        conversion_.Convert(entry, *outcome, chunk.bytes);
      }
      if (entry.counted) keys_.Remove(entry.key);
    }
    CommitEntry(entry, outcome, chunk.bytes);
    inFlightUnits_ -= entry.pathUnits;
  }
  inFlightEntries_ -= chunk.entries.size();
}

void OrderedCommit::ConvertHere() {
  lowMemory_ = false;
  Entry entry = walk_.Take();
  if (entry.searchFailure || conversion_.Stopped()) {
    CommitEntry(entry, nullptr, std::string());
    return;
  }
  entry.noRoom = !front_.Reserve(1, entry.pathUnits);
  EntryOutcome outcome;
  std::string bytes;
  conversion_.ConvertTimed(entry, outcome, bytes);
  CommitEntry(entry, &outcome, bytes);
}

}  // namespace run
