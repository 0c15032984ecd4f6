// A folder run: the folder search and the conversion of what it finds, on
// worker threads, with exactly the result of one serial pass (the search's
// file list, then each entry converted in its order).
#pragma once

#include <cstddef>
#include <string>

#include "convert/drawing_conversion.h"
#include "discover/folder_search.h"
#include "run/run_front.h"

namespace run {

// Searches as FindDrawingFiles(request..., disk) does and converts each
// listed entry as ConvertDrawingFiles converts that list, with `conversion`
// (whose disk's Open must be safe on several threads at once), committing
// every entry to `front` in file-list order on the calling thread. The
// search and the conversions run on up to settings.workers threads (more,
// up to settings.slowWorkers, while drawings are slow to reach), never more
// drawings open at once than threads; the entries, their order and every
// outcome are those of the serial pass:
// - entries that name the same drawing (equal identities from the listing,
//   or equal paths where the listing tells none) are never converted at the
//   same time: a later one is converted after the earlier one is committed;
// - an entry whose drawing is held by another holder (which may be an
//   earlier entry of this run) is opened again, once, after every earlier
//   entry is committed; only that second failure counts.
// Once settings.stop is raised, no further drawing is opened: entries not
// yet begun are committed as not done, and the search lists no further
// folder. Returns the number of entries the search listed.
size_t SearchAndConvert(const SearchRequest& request, const convert::ConversionRun& conversion,
                        discover::SearchDisk& disk, const RunSettings& settings, RunFront& front);

// The undo of a log: each record of `records` restored as
// convert::RestoreDrawingFiles restores that list, with `conversion`, on up
// to settings.workers threads as SearchAndConvert converts (entries with
// the same name never at the same time, a held drawing opened again once
// after every earlier entry is committed, a raised stop leaving the rest
// not done), and every entry committed to `front` in the records' order on
// the calling thread.
void RestoreRecords(const convert::RestoreList& records, const convert::ConversionRun& conversion,
                    const RunSettings& settings, RunFront& front);

// The run of a single drawing, `path`, on the calling thread: converted
// (unless settings.stop is raised) and committed to `front`.
void ConvertOne(const std::u16string& path, const convert::ConversionRun& conversion, const RunSettings& settings,
                RunFront& front);

}  // namespace run
