// A folder run on worker threads: the folder search and the conversion of
// what it finds, with exactly the result of one serial pass (the search's
// file list, then each entry converted in its order).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "convert/drawing_conversion.h"
#include "discover/folder_search.h"

namespace app {

// The number of workers a run uses, the program's own choice: two for each
// processor the process may run on, at least 32 and at most 64 (fewer when
// its address space is limited).
unsigned DefaultWorkerCount();

// What a run searches: FindDrawingFiles's arguments.
struct SearchRequest {
  std::u16string folder;
  std::u16string patternList;
  bool recurse = false;
  int mode = discover::SEARCH_FILES;
};

// What a run hears on the thread that called SearchAndConvert.
struct RunCallbacks {
  // Each entry of the file list, in file-list order, once its conversion is
  // done: `outcome` says what came of it (its record may be moved out); null
  // for an entry left alone because the run was stopped.
  std::function<void(const std::u16string& path, convert::DrawingOutcome* outcome)> commit;
  // Each folder the search could not enter (folder and reason, as
  // FindDrawingFiles's cannotSearch observer hears them), at its place in
  // file-list order: after the entries listed before it, before those after.
  std::function<void(const std::u16string& folder, const std::u16string& reason)> cannotSearch;
  // Asked before drawings are opened that may make a record: whether room
  // can be had for `more` records, whose paths have `pathUnits` units in
  // all, beyond those committed so far. When it cannot, those drawings are
  // left untouched and fail for want of memory. Always yes when not set.
  std::function<bool(size_t more, size_t pathUnits)> reserve;
  // Asked each time the calling thread is about to wait for the workers:
  // what it needs doing meanwhile is done, and the time by which it must be
  // asked again is returned (time_point::max() for never).
  std::function<std::chrono::steady_clock::time_point()> tick;
  // Now and then: `committed` entries are committed of the `listed` that
  // the search has found so far; `searchDone` once it has found them all.
  std::function<void(size_t committed, size_t listed, bool searchDone)> progress;
};

// How a run is spread over threads.
struct RunSettings {
  // Worker threads at most; 0 or 1 runs everything on the calling thread.
  unsigned workers = 1;
  // The run starts its workers only once the search has listed this many
  // entries, or has this many folders waiting: a short list starts none.
  size_t startEntries = 64;
  size_t startFolders = 16;
  // A preview: drawings are opened and read, never written
  // (ConvertDrawing's bPreview); the commit sees what a run would do.
  bool preview = false;
  // When set and true, no further entry is converted: entries not yet
  // begun are left alone and committed as not done (see SearchAndConvert).
  const std::atomic<bool>* stop = nullptr;
  // When set, told (once the workers run) a function that wakes the
  // calling thread from its wait, to be called when `stop` is raised; told
  // an empty function before the run returns. It may throw: the run then
  // looks at `stop` every 100 ms while it waits.
  std::function<void(std::function<void()> wake)> setWaker;
};

// Searches as FindDrawingFiles(request..., disk) does and converts each
// listed entry to `nCodePageIndex` as ConvertDrawingFiles converts that
// list, through `io` (whose Open must be safe on several threads at once),
// handing every entry to `callbacks.commit` in file-list order on the
// calling thread. The search and the conversions run on up to
// settings.workers threads, never more than that many drawings open at once;
// the entries, their order and every outcome are those of the serial pass:
// - entries that name the same drawing (equal identities from the listing,
//   or equal paths where the listing tells none) are never converted at the
//   same time: a later one is converted after the earlier one is committed;
// - an entry whose drawing is held by another holder (which may be an
//   earlier entry of this run) is opened again, once, after every earlier
//   entry is committed; only that second failure counts.
// Once settings.stop is raised, no further drawing is opened: entries not
// yet begun are committed with a null outcome, and the search lists no
// further folder. Returns the number of entries the search listed.
size_t SearchAndConvert(const SearchRequest& request, int32_t nCodePageIndex, convert::DrawingIo& io,
                        discover::SearchDisk& disk, const RunSettings& settings, const RunCallbacks& callbacks);

}  // namespace app
