// What a run is asked to do and what it tells the front end that started
// it: the request, the settings, and the front end's side of the run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "convert/drawing_conversion.h"
#include "discover/folder_search.h"
#include "platform/file.h"
#include "run/stop_flag.h"

namespace run {

using TimePoint = std::chrono::steady_clock::time_point;

// What a run searches: FindDrawingFiles's arguments.
struct SearchRequest {
  std::u16string folder;
  std::u16string patternList;
  bool recurse = false;
  int mode = discover::SEARCH_FILES;
};

// How a run is spread over threads.
struct RunSettings {
  // Worker threads at first, the calling thread among them; 0 or 1 runs
  // everything on the calling thread.
  unsigned workers = 1;
  // Worker threads at most, reached only while drawings are slow to reach
  // (a share: see WantsMoreWorkers); 0 stands for `workers`.
  unsigned slowWorkers = 0;
  // The run starts its workers only once the search has listed this many
  // entries, or has this many folders waiting: a short list starts none.
  size_t startEntries = 64;
  size_t startFolders = 16;
  // The most entries a chunk of work holds (tests make it small).
  size_t maxChunk = 256;
  // Once raised, no further entry is converted: entries not yet begun are
  // left alone and committed as not done.
  StopFlag stop;
  // When set, told (once the workers run) a function that wakes the
  // calling thread from its wait, to be called when `stop` is raised; told
  // an empty function before the run returns. It may throw: the run then
  // looks at `stop` every 100 ms while it waits.
  std::function<void(std::function<void()> wake)> setWaker;
};

// What became of one entry of the file list, as the front end hears it at
// the entry's commit: what came of its drawing, and what the engine adds.
// Its record is not held here but as the bytes the front end's
// FormatRecord made of it, in the chunk of entries it was converted with.
struct EntryOutcome : convert::DrawingOutcome {
  // False: left alone because the run was stopped (nothing else is set).
  bool begun = false;
  bool claimed = false;  // holds a claim on `identity` (IdentityClaims) until its commit
  // Where the record's bytes stand in its chunk (`changed` only).
  size_t recordAt = 0;
  size_t recordSize = 0;
  // When the change was made (not in a preview).
  TimePoint changedAt{};
};

// The front end's side of a run. Everything but FormatRecord is called on
// the thread that runs SearchAndConvert, entries in file-list order.
class RunFront {
 public:
  virtual ~RunFront() = default;

  // Appends to `bytes` the bytes the front end keeps of the record of the
  // change `decision` makes to the drawing at `path`. Called on worker
  // threads, several at once, before the drawing's byte is written;
  // std::bad_alloc leaves the drawing untouched (it fails for want of memory).
  virtual void FormatRecord(const std::u16string& path, const convert::Decision& decision, std::string& bytes) = 0;

  // The entry next in file-list order, at `path`, is done (or left alone:
  // not `begun`); `record` is what FormatRecord made of its record when it
  // was `changed`. Both valid during the call only; `path` may be empty
  // where the entry was converted and neither failed nor was reached
  // through a link out of the folder searched.
  virtual void Commit(std::u16string_view path, const EntryOutcome& outcome, std::string_view record) = 0;

  // A folder the search could not enter, at its place in file-list order:
  // after the entries listed before it, before those after. An empty
  // `reason` stands for "out of memory".
  virtual void CannotSearch(const std::u16string& folder, const std::u16string& reason) = 0;

  // A folder that the search enters through a link (`link`) that leads out
  // of the folder it started in, to `target` (the folder's real path), at
  // its place in file-list order: before the folder's entries.
  virtual void LeavesStart(const std::u16string& link, const std::u16string& target) = 0;

  // A folder that the search does not enter because its listing repeats
  // that of `ancestor`, a folder above it (where the system gives no
  // identities), at its place in file-list order. Nothing by default.
  virtual void RepeatsAncestor(const std::u16string& folder, const std::u16string& ancestor) {
    (void)folder;
    (void)ancestor;
  }

  // Asked before drawings are opened that may make a record: whether room
  // can be had for `more` records, whose paths have `pathUnits` units in
  // all, beyond those committed so far. When it cannot, those drawings are
  // left untouched and fail for want of memory.
  virtual bool Reserve(size_t /*more*/, size_t /*pathUnits*/) { return true; }

  // Asked each time the run is about to wait for its workers: what the
  // front end needs doing meanwhile is done, and the time by which it must
  // be asked again is returned (TimePoint::max() for never).
  virtual TimePoint Tick() { return TimePoint::max(); }

  // The file the front end writes its log to, asked once before the first
  // drawing is opened: its identity, and whether this run created it (it
  // was not there before). An entry that reaches it is no drawing of the
  // file list: left out of it when the run created the log (one pass lists
  // before the log is made), else listed and no drawing (nothing changed,
  // nothing failed). False: the front end writes no log file.
  virtual bool OwnLog(platform::FileIdentity& /*id*/, bool& /*createdByRun*/) { return false; }

  // Now and then: `committed` entries are committed of the `listed` that
  // the search has found so far; `searchDone` once it has found them all.
  virtual void Progress(size_t /*committed*/, size_t /*listed*/, bool /*searchDone*/) {}
};

}  // namespace run
