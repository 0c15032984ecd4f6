// The conversion's side of a run on the run's own thread: entries taken from
// the entry source into chunks for the workers, and every entry committed to
// the front end in file-list order, with what one serial pass would make of
// it.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <unordered_map>

#include "run/entry_conversion.h"
#include "run/entry_source.h"
#include "run/folder_walk.h"
#include "run/identity_claims.h"
#include "run/in_flight_keys.h"
#include "run/run_front.h"
#include "run/tasks.h"
#include "run/worker_pool.h"

namespace run {

// Entries that name the same drawing (equal keys) are never converted at
// the same time: a later one waits for its commit, when every earlier entry
// is committed, and is converted then, on this thread. So are entries whose
// listing told no identity but the same size and last write as one in
// flight (Entry::lookKey), except that these wait only for the earlier
// entry itself (Follow): the key is the listing's, taken before the entry
// could be dispatched, so that a later name of a file can never write it
// before an earlier one has read it. Entries whose
// identity only the open tells hold claims (IdentityClaims) that decide at
// their commit which of them keeps the record. An entry whose drawing
// another holder had (which may be an earlier or a later entry of this run)
// is opened again there; when that fails too while later entries are still
// being converted, it is opened once more after they are done: only a
// failure then counts, unless the drawing is the run's own log (see
// RunFront::OwnLog), which is no drawing of the file list.
class OrderedCommit {
 public:
  OrderedCommit(EntrySource& walk, WorkerPool& pool, EntryConversion& conversion, RunFront& front,
                IdentityClaims& claims);

  // Takes up to `size` entries that the walk has at hand into a chunk and
  // queues it for the workers. False when none is at hand, or when there
  // is no memory for a chunk (then LowMemory()).
  bool Dispatch(size_t size);
  bool LowMemory() const { return lowMemory_; }

  // Commits the chunk at the head when it is done; whether it did.
  bool CommitHead();

  // The first chunk in flight (null when none).
  Chunk* Head() const { return inFlight_.empty() ? nullptr : inFlight_.front().get(); }
  // The chunk an eighth of those in flight after the head (the head while
  // fewer than 8 are): waiting for it rather than the head, the run's
  // thread wakes once for several chunks done, not once for each.
  Chunk* Awaited() const { return inFlight_.empty() ? nullptr : inFlight_[inFlight_.size() / 8].get(); }
  size_t InFlight() const { return inFlight_.size(); }

  // With nothing in flight: takes the next entry, converts it and commits
  // it on this thread. Clears LowMemory().
  void ConvertHere();

  size_t Committed() const { return committed_; }
  // The entries left out of the file list: names of the log this run made.
  size_t Dropped() const { return dropped_; }

 private:
  // Counts the keys and looks of the chunk's entries among those in
  // flight, in order; an entry whose key an earlier one in flight has is
  // deferred, and one whose look it has follows it (Follow).
  void CountKeys(Chunk& chunk);
  void CommitEntry(Entry& entry, EntryOutcome* outcome, const std::string& bytes);
  void CommitChunk(Chunk& chunk);
  // Converts `entry` at its commit, opening a drawing another holder has
  // again once the chunks after the head are done. False when the entry is
  // the log this run made: it is left out of the file list.
  bool ConvertInOrder(Entry& entry, EntryOutcome& outcome, std::string& bytes);
  // For an entry whose drawing another holder had at its last open: false
  // when it is this run's own log and that log was made by the run; true
  // otherwise, with an older log turned into no drawing (nothing changed,
  // nothing failed).
  bool KeepUnlessOwnLog(const Entry& entry, EntryOutcome& outcome);
  // Gives `entry` its path as a string (TakePath), or without memory for it
  // fails `outcome` as an open without memory does; whether it took it.
  static bool TakePathOrFail(Entry& entry, EntryOutcome& outcome);
  // Waits until every chunk in flight is done.
  void WaitForChunks();
  // Ends the claim of a committed entry whose identity its open told: when
  // an earlier entry made the drawing's record, this name found the byte
  // rewritten, as in one pass, and makes neither a record nor a failure.
  void SettleClaim(const Entry& entry, EntryOutcome& outcome);

  // Where `entry`, whose look is `lookAlike` that of an entry in flight,
  // is converted: in its look's group, or at its commit; and it becomes the
  // last of its look.
  void Follow(Entry& entry, bool lookAlike);

  // The last entry in flight of each look: the group of its look, its place
  // in the file list, and whether it is converted at its commit.
  struct LastLook {
    std::shared_ptr<LookGroup> group;
    size_t position = 0;
    bool deferred = false;
  };
  std::unordered_map<uint64_t, LastLook> lastLook_;

  EntrySource& walk_;
  WorkerPool& pool_;
  EntryConversion& conversion_;
  RunFront& front_;
  IdentityClaims& claims_;
  platform::FileIdentity ownLog_;
  bool ownLogKnown_ = false;
  bool ownLogMade_ = false;                      // the run created it
  std::deque<std::unique_ptr<Chunk>> inFlight_;  // in file-list order
  InFlightKeys keys_;                            // the keys of their entries
  size_t inFlightEntries_ = 0;
  size_t inFlightUnits_ = 0;  // and the units of their paths
  size_t committed_ = 0;
  size_t dropped_ = 0;
  size_t nextPosition_ = 0;
  bool lowMemory_ = false;
};

}  // namespace run
