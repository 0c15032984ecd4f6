// The folder search of a run: folders are listed ahead on the workers, in
// the order the file list needs them, and read here in pre-order, which
// gives exactly the file list of the serial search.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discover/folder_search.h"
#include "run/open_gate.h"
#include "run/run_front.h"
#include "run/tasks.h"
#include "run/worker_pool.h"

namespace run {

class FolderWalk {
 public:
  // The walk of `request` through `disk`; `pool` gets the folders to list,
  // each listing passing through `gate`. Once `stop` is raised, no further
  // folder is listed.
  FolderWalk(const SearchRequest& request, discover::SearchDisk& disk, WorkerPool& pool, OpenGate& gate, StopFlag stop);

  // Lists the claimed `node` through `entries` and queues its subfolders.
  // Any thread. A folder that cannot be listed for want of memory
  // contributes nothing and is told as a folder that cannot be searched. A
  // subfolder entered through a link out of the start folder is told
  // before its entries. Where `gate` lets the run hold one more handle,
  // the folder is held open for its entries and subfolders (FolderNode::
  // held), which are opened from it.
  void List(FolderNode& node, discover::FolderEnumeration& entries);

  // What the cursor of the file list has next (the run's thread only).
  enum class Next { kEntry, kWait, kEnd };
  // kEntry: Take gives it. kWait: the folder the cursor needs (`blocking`)
  // is being listed by a worker, or, while no worker runs, this call has
  // listed a folder already (asked again, it lists `blocking`). kEnd: the
  // file list is complete. A folder the cursor needs that no worker has
  // begun is listed here. A folder is freed once its entries are taken;
  // its subfolders then belong to the walk.
  Next Peek(FolderNode*& blocking);
  // Fills `entry`, a fresh one, with the next entry, after Peek said kEntry.
  void TakeInto(Entry& entry);

  // Whether the workers may list further folders now: the search waits
  // while kSearchAhead listed entries wait to be taken. Any thread.
  bool SearchMayGoOn() const { return pending_.load(std::memory_order_relaxed) < kSearchAhead; }
  // The entries listed so far (any thread), and taken by the cursor.
  size_t Listed() const { return listed_.load(std::memory_order_relaxed); }
  size_t Taken() const { return taken_; }
  // Every folder has been listed (the search has ended): Listed() is the
  // whole file list's count. Any thread.
  bool Ended() const { return unlisted_.load(std::memory_order_acquire) == 0; }

  // Whether the folders listed so far (two at least) took kSlowListing or
  // more to list for each entry they gave (and one more each): a share,
  // which answers each request late (a stat for each name, where its
  // listing tells no identity), where more threads list more folders at
  // once. Over all of them, so that one listing held up on a busy machine
  // does not tell. Any thread.
  bool SlowListing() const;
  static constexpr std::chrono::microseconds kSlowListing{50};

  // The cursor takes a chunk at a time from what is listed ahead, so a few
  // dozen chunks' worth keeps it from waiting for a listing; more only adds
  // listings that wait in memory (about 270 bytes an entry).
  static constexpr size_t kSearchAhead = 1 << 13;

 private:
  bool Stopped() const { return stop_.Raised(); }
  // Lists `node` into its listing, unless the stop comes first.
  void ListOnce(FolderNode& node, discover::FolderEnumeration& entries);
  // Where folders are slow to list, looks up each drawing of `node` that
  // its listing asked nothing about (a share looks up one name of a
  // folder at a time, and the search lists many folders at once, ahead of
  // the conversion, whose opens then find the names at hand).
  void LookUpAhead(const FolderNode& node);
  // Makes the handle that `entries` kept of `node`'s folder, counted by
  // TryHold, `node`'s held folder; ends the hold when none was kept (and
  // leaves it to the caller when it throws std::bad_alloc).
  void Keep(FolderNode& node, discover::FolderEnumeration& entries);

  const SearchRequest& request_;
  discover::SearchDisk& disk_;
  std::u16string startReal_;  // the start folder's real path, for a search that recurses
  const std::vector<std::u16string> patterns_;
  WorkerPool& pool_;
  OpenGate& gate_;
  const StopFlag stop_;
  std::unique_ptr<discover::FolderEnumeration> entries_;  // this thread's

  // The cursor: the folders still to come in pre-order (the back is next)
  // and the one whose entries it takes.
  std::vector<std::unique_ptr<FolderNode>> stack_;
  std::unique_ptr<FolderNode> current_;
  bool currentIsRoot_ = false;
  bool rootTaken_ = false;
  size_t nextFile_ = 0;
  bool failureDue_ = false;  // current_ could not be searched, not yet told
  bool linkDue_ = false;     // current_ was entered through a link out of the start, not yet told
  bool repeatDue_ = false;   // current_ repeats a folder above it and was not entered, not yet told
  size_t taken_ = 0;
  std::atomic<size_t> listed_{0};
  std::atomic<size_t> pending_{0};   // listed, not yet taken
  std::atomic<size_t> unlisted_{1};  // folders of the walk not yet listed: the start folder at first
  // What the listings took, and the entries they gave (and one more each).
  std::atomic<int64_t> listingNanoseconds_{0};
  std::atomic<size_t> listingsGiven_{0};
  std::atomic<size_t> listings_{0};
};

}  // namespace run
