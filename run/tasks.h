// The two kinds of work a run hands to its worker threads: a folder to
// list, and a chunk of consecutive entries of the file list to convert.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/drawing_conversion.h"
#include "discover/folder_listing.h"
#include "platform/file.h"
#include "platform/find_file.h"
#include "run/look_group.h"
#include "run/open_gate.h"
#include "run/run_front.h"

namespace run {

// Frees what `value` holds (assigning {} would keep a container's room).
template <typename T>
void Release(T& value) {
  T().swap(value);
}

// A task's state. A queued task waits in its pool's queue, or nowhere yet;
// it is claimed (made running) by the thread that takes it out of the queue,
// in the same critical section under the pool's lock, so exactly one thread
// runs it. That thread marks it done as its last touch of the task; only
// then does the run read what the task made, and only then may it free it.
enum TaskState : int { kQueued = 0, kRunning = 1, kDone = 2 };

struct Task {
  std::atomic<int> state{kQueued};
  bool Done() const { return state.load(std::memory_order_acquire) == kDone; }
};

// A folder of the search. The tree of folders, walked in pre-order, gives
// the file list: a folder's own entries, then each subfolder's subtree in
// enumeration order.
struct FolderNode : Task {
  // Its place in the tree: the child indices from the root. Ordered as
  // words, these give the pre-order, in which the folders are listed.
  std::vector<uint32_t> order;
  std::u16string spec;
  std::vector<platform::DirectoryId> ancestors;
  // The folders above it in the search whose listings told no identities,
  // with their prints: a folder that repeats one of them is not entered.
  std::vector<discover::PrintedFolder> above;
  // The folder whose listing gave this one, when its identity is known:
  // this one is opened from it.
  platform::DirectoryId parent;
  bool parentKnown = false;
  // That folder, when the run holds it open: this one is opened from it.
  std::shared_ptr<const HeldFolder> parentHeld;
  // This folder, when the run holds it open once listed: its drawings and
  // subfolders are opened from it.
  std::shared_ptr<const HeldFolder> held;
  // Its parent's listing could not tell its type (its stat failed, for
  // this reason): it is told as a folder that cannot be searched.
  bool statFailed = false;
  std::u16string statError;
  discover::FolderListing listing;
  // The paths of the listing's files (its `paths`, once listed), which
  // its entries hold until their commits.
  std::shared_ptr<const std::u16string> paths;
  std::vector<std::unique_ptr<FolderNode>> children;
};

// One flag for each entry of a chunk, set once the thread that converts
// the chunk has passed the entry (converted it, or left it for the
// commit); threads waiting for one sleep on `wake`, counted in `waiting`.
struct PassedFlags {
  explicit PassedFlags(size_t entries) : flags(entries) {}
  std::vector<std::atomic<uint8_t>> flags;
  std::atomic<size_t> waiting{0};
  std::mutex lock;
  std::condition_variable wake;
};

// A drawing of a look group read before its turn and kept open, to go on
// from once its turn has come: its header and what its open told.
struct ParkedDrawing {
  explicit ParkedDrawing(convert::DrawingFile&& opened) : file(std::move(opened)) {}
  convert::DrawingFile file;
  convert::DrawingHeader header;
  bool known = false;  // its identity, told by the open
  platform::FileIdentity identity;
};

// An entry of the file list on its way through the conversion.
struct Entry {
  // Its path as a string (TakePath), released by the worker once the commit
  // no longer needs it (only a failure's report, or a conversion at the
  // commit, does): `pathReleased`.
  std::u16string path;
  bool pathReleased = false;
  // An entry of a listing: its path in its folder's block of paths, which
  // it holds until its commit (one block per folder, not a string each).
  std::u16string_view listedPath;
  std::shared_ptr<const std::u16string> folderPaths;
  size_t pathUnits = 0;                                     // the path's size when taken
  uint64_t key = 0;                                         // what names its drawing
  size_t position = 0;                                      // its place in the file list
  platform::EntryType type = platform::EntryType::unknown;  // as the listing said
  // The folder the listing read, when its identity is known: the drawing
  // is opened from it.
  platform::FileIdentity folder;
  bool folderKnown = false;
  // That folder, when the run holds it open: the drawing is opened from it.
  std::shared_ptr<const HeldFolder> folderHeld;
  // The listing told no identity: the drawing's is learned when it is
  // opened (IdentityClaims), so the key tells only the path.
  bool identityAtOpen = false;
  // Where the listing told no identity, a second key from the file's size
  // and last write (0: none), which two names of one file share unless it
  // was written between their listings: entries with the same look as one
  // in flight share a group (see OrderedCommit::Follow), where each one's
  // first bytes (`lookBytes` of them) tell it apart from the others.
  uint64_t lookKey = 0;
  uint32_t lookBytes = 0;
  std::shared_ptr<LookGroup> group;  // null: none (or converted at its commit)
  size_t groupPlace = 0;             // its place in the group
  bool offered = false;              // the key of what it read is offered to the group
  bool registered = false;           // and registered there, in its turn
  bool atCommit = false;             // it or an earlier one of the group is examined at its commit
  // The flags of the chunk that holds the latest earlier entry of the group
  // with the same bytes (this entry's own chunk, or another): this entry
  // is examined again, from a new open, once the flag at `afterIndex` is
  // set (null: no such wait).
  std::shared_ptr<PassedFlags> after;
  size_t afterIndex = 0;
  // Read before its turn, its drawing kept open (a handle the gate counts
  // as held): once registered it goes on from there, unless an earlier
  // entry has its bytes (then it is closed untouched).
  std::unique_ptr<ParkedDrawing> parked;
  bool lookCounted = false;  // its look key is among the keys in flight
  bool deferred = false;     // an earlier entry with the same key is in flight: converted at the commit
  bool noRoom = false;       // no room for its record: not written, failed if it had to be
  // Not an entry of the file list but a line of the search, which goes
  // through the conversion untouched so that it is told at its place: a
  // folder the search could not enter (`path`), with the reason; or, with
  // `linkOut`, a link (`path`) that takes the search out of the start
  // folder, with the real path it leads to in `reason`.
  // With `repeats`, a folder (`path`) not entered because its listing
  // repeats that of a folder above it (`reason`).
  bool searchFailure = false;
  bool linkOut = false;
  bool repeats = false;
  std::u16string reason;
  // In an undo, the record the entry restores (its `path` is the record's
  // name); owned by the run's caller.
  const convert::RestoreRecord* restore = nullptr;
};

// Makes `entry.path` its path, from its listing's block where it has none
// of its own yet and was not released: in the room of `spare` when given
// (a string that a released path left, see GiveBackPath), so that no path
// costs an allocation of its own.
inline void TakePath(Entry& entry, std::u16string* spare = nullptr) {
  if (entry.pathReleased || !entry.path.empty() || entry.listedPath.empty()) return;
  if (spare) entry.path.swap(*spare);
  entry.path.assign(entry.listedPath);
}

// TakePath; false when there was no memory for the path.
inline bool TryTakePath(Entry& entry, std::u16string* spare = nullptr) {
  try {
    TakePath(entry, spare);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The entry's path as the commit tells it: empty once released.
inline std::u16string_view PathOf(const Entry& entry) {
  return entry.pathReleased || !entry.path.empty() ? std::u16string_view(entry.path) : entry.listedPath;
}

// Releases `entry.path`, its room kept in `spare` for the next TakePath.
inline void GiveBackPath(Entry& entry, std::u16string& spare) {
  spare = std::move(entry.path);
  entry.path.clear();
  entry.pathReleased = true;
}

// Consecutive entries of the file list, converted by one thread in order.
struct Chunk : Task {
  // Which of its entries the thread that converts it has passed (made with
  // the chunk, a flag for each entry it may hold); shared with later
  // entries that wait on one, which may outlive the chunk.
  std::shared_ptr<PassedFlags> passed;
  std::vector<Entry> entries;
  std::vector<EntryOutcome> outcomes;
  std::string bytes;     // the records' bytes, as the front end formats them
  size_t pathUnits = 0;  // the units of its entries' paths, all together
  // The folder held open for its first entry, as a number (0: none, or a
  // chunk of look-alikes), by which the workers spread over folders
  // (WorkerPool::TakeChunk); never used to reach the folder.
  uintptr_t folder = 0;
};

// Asks the processor for the entry at `index` of `chunk` and its outcome,
// when there is one: an entry is written on one thread and read on
// another, and fetching it while the one before is converted (or
// committed) hides the wait for it. A hint: nothing is read or changed.
// Always inlined: as a call, the compiler finds it does nothing and drops it.
[[gnu::always_inline]] inline void PrefetchEntry(const Chunk& chunk, size_t index) {
  if (index >= chunk.entries.size() || index >= chunk.outcomes.size()) return;
  const char* entry = reinterpret_cast<const char*>(chunk.entries.data() + index);
  const char* outcome = reinterpret_cast<const char*>(chunk.outcomes.data() + index);
  static_assert(sizeof(Entry) <= 320 && sizeof(EntryOutcome) <= 192);
  __builtin_prefetch(entry);
  __builtin_prefetch(entry + 64);
  __builtin_prefetch(entry + 128);
  __builtin_prefetch(entry + 192);
  __builtin_prefetch(entry + 256);
  __builtin_prefetch(outcome);
  __builtin_prefetch(outcome + 64);
  __builtin_prefetch(outcome + 128);
}

// Asks the processor for the path of the entry at `index` in its listing's
// block, which another thread wrote: read when the entry is converted. The
// entry itself should have been asked for already (PrefetchEntry).
[[gnu::always_inline]] inline void PrefetchPath(const Chunk& chunk, size_t index) {
  if (index >= chunk.entries.size()) return;
  const std::u16string_view path = chunk.entries[index].listedPath;
  if (path.empty()) return;
  const char* bytes = reinterpret_cast<const char*>(path.data());
  const size_t last = path.size() * sizeof(char16_t) - 1;
  for (size_t at = 0; at < last; at += 64) __builtin_prefetch(bytes + at);
  __builtin_prefetch(bytes + last);
}

}  // namespace run
