// The conversion's side of a run on the run's own thread: entries taken from
// the entry source into chunks for the workers, and every entry committed to
// the front end in file-list order, with what one serial pass would make of
// it.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "run/entry_conversion.h"
#include "run/entry_source.h"
#include "run/folder_walk.h"
#include "run/key_counts.h"
#include "run/run_front.h"
#include "run/tasks.h"
#include "run/worker_pool.h"

namespace run {

// Entries that name the same drawing (equal keys) are never converted at
// the same time: a later one waits for its commit, when every earlier entry
// is committed, and is converted then, on this thread. An entry whose
// drawing another holder had (which may be an earlier entry of this run) is
// opened again there, once; only that second failure counts.
class OrderedCommit {
 public:
  OrderedCommit(EntrySource& walk, WorkerPool& pool, EntryConversion& conversion, RunFront& front)
      : walk_(walk), pool_(pool), conversion_(conversion), front_(front) {}

  // Takes up to `size` entries that the walk has at hand into a chunk and
  // queues it for the workers. False when none is at hand, or when there
  // is no memory for a chunk (then LowMemory()).
  bool Dispatch(size_t size);
  bool LowMemory() const { return lowMemory_; }

  // Commits the chunks at the head that are done, in order.
  void CommitDone();

  // The first chunk in flight (null when none).
  Chunk* Head() const { return inFlight_.empty() ? nullptr : inFlight_.front().get(); }
  size_t InFlight() const { return inFlight_.size(); }

  // With nothing in flight: takes the next entry, converts it and commits
  // it on this thread. Clears LowMemory().
  void ConvertHere();

  size_t Committed() const { return committed_; }

 private:
  void CommitEntry(Entry& entry, EntryOutcome* outcome, const std::string& bytes);
  void CommitChunk(Chunk& chunk);

  EntrySource& walk_;
  WorkerPool& pool_;
  EntryConversion& conversion_;
  RunFront& front_;
  std::deque<std::unique_ptr<Chunk>> inFlight_;  // in file-list order
  KeyCounts keys_;                               // the keys of their entries
  size_t inFlightEntries_ = 0;
  size_t inFlightUnits_ = 0;  // and the units of their paths
  size_t committed_ = 0;
  bool lowMemory_ = false;
};

}  // namespace run
