// The rewrite of one drawing's code-page byte, and of a list of drawings,
// with a change record for each drawing that was rewritten.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "convert/drawing_file.h"
#include "platform/file.h"

namespace convert {

using FileList = std::vector<std::u16string>;
using ChangeRecords = std::vector<ZNFCODEPAGEINFO>;

// Told of each failed drawing as it fails: its path and the reason ("out of
// memory" for the empty reason that stands for it, see FailureReason).
using FailureObserver = std::function<void(const std::u16string& path, const std::u16string& reason)>;

// What a preview remembers between drawings: the identity of every drawing
// it has recorded. In a run, a drawing listed again (by the same path, a hard
// link or a folder reached twice) finds its byte already rewritten and makes
// no record; a preview, which writes nothing, asks this instead.
struct FileIdentityHash {
  size_t operator()(const platform::FileIdentity& id) const {
    return std::hash<uint64_t>()(id.index) ^ (std::hash<uint64_t>()(id.volume) * 0x9E3779B97F4A7C15ull);
  }
};
using RecordedDrawings = std::unordered_set<platform::FileIdentity, FileIdentityHash>;

// What one drawing of the serial pass came to: its outcome, and the record
// of the change when it is `changed` (empty otherwise).
struct RecordedOutcome : DrawingOutcome {
  ZNFCODEPAGEINFO record;
};

// Converts the drawing at `path` to run.nCodePageIndex through run.pIo,
// exactly as ConvertDrawingFile does, and says what came of it instead of
// appending to lists or reporting: the steps of a DrawingFile, in order,
// with the record made before the byte is written (a drawing for whose
// record there is no memory stays untouched and fails, "out of memory").
// Safe to call from several threads at once when the disk's Open is. In a
// preview the drawing is never written: a drawing that a run would rewrite
// comes out as changed, with the record the run would make and the open
// file's identity. `listed` is what the folder listing said of the entry.
RecordedOutcome ConvertDrawing(const std::u16string& path, const ConversionRun& run, const ListedEntry& listed = {});

// One record of a log to undo: the drawing, and the change that the log
// says a run made to it.
struct RestoreRecord {
  std::u16string strFileName;  // the name as the log writes it, its escapes decoded
  // The name exactly as the log writes it, when that differs from
  // strFileName: a name may hold an escape's text literally (a backslash,
  // "U+" and four digits), so either may be meant. Empty otherwise.
  std::u16string strLiteralName;
  const char16_t* lpszVersion = nullptr;  // the release label (GetReleaseLabel's pointer)
  int32_t nOriginalCodePage = 0;          // the row the drawing held: written back
  int32_t nConvertedCodePage = 0;         // the row the run wrote: what it holds now
};
using RestoreList = std::vector<RestoreRecord>;

// Sets the drawing of `record` back to its original code page, through
// run.pIo, with ConvertDrawing's steps and preview (run.nCodePageIndex is
// not used) and the rule RestoreRule(record) (see Decide): only a drawing
// of the record's version whose byte holds the converted code page is
// rewritten; one that holds the original code page is left alone; anything
// else fails, untouched ("not a drawing", "changed since the log (now
// <label>, <code page>)", and what fails a conversion). The name is the one
// RestoreName chooses.
RecordedOutcome RestoreDrawing(const RestoreRecord& record, const ConversionRun& run, const ListedEntry& listed = {});

// What an undo asks of the drawing of `record`.
DrawingRule RestoreRule(const RestoreRecord& record);

// The name of `record` whose drawing an undo sets back, and what the
// listing told of it: `path` null when neither may be used (`failure` says
// why). With strLiteralName set, both names are tried: when something
// stands at each (anything but an open that finds no file), the drawing
// fails ("the name fits two files (its escapes read as characters, and as
// written)"); when only the literal one has a file, that one is taken, as
// nothing the listing told. A process out of handles fails `outOfHandles`.
struct RestoreName {
  const std::u16string* path = nullptr;
  ListedEntry listed;
  DrawingOutcome failure;
};
RestoreName ChooseRestoreName(const RestoreRecord& record, const ConversionRun& run, const ListedEntry& listed);

// In a preview, taken in file-list order: a drawing that `recorded` already
// holds would have been rewritten by its first entry, so this one changes
// nothing (result 0, no record); otherwise the drawing is added to it. A
// drawing whose identity the system did not tell is never taken for another.
void ForgetRecordedAgain(RecordedOutcome& outcome, RecordedDrawings& recorded);

// What the failure report of a failed `outcome` says: its reason, or "out
// of memory" for the empty reason that stands for it.
std::u16string FailureReason(const DrawingOutcome& outcome);

// Appends what `outcome` says to the lists, as ConvertDrawingFile does:
// the record (moved out of `outcome`) to `records`, a failed path to
// `failures`, told to `onFailure` when set.
void CommitOutcome(const std::u16string& path, RecordedOutcome& outcome, ChangeRecords& records, FileList& failures,
                   const FailureObserver& onFailure = {});

// Converts one drawing to `nCodePageIndex`. Returns 1 when the byte was
// rewritten and a record appended; 0 when the byte already held the index or
// the drawing failed to open (then on `failures`); -1 for an unsupported
// version tag (untouched, no failure) or an error after the open (on
// `failures`). A drawing with a supported tag but shorter than 20 bytes has
// no code-page byte: it stays untouched and goes on `failures`. Every
// failure is also told to `onFailure`, when set.
//
// With `pPreview`, the drawing is opened, read and closed as above but never
// written: the record that a run would make is appended (result 1) unless
// the drawing is already in `*pPreview`, which then gives 0 as the run's
// second visit would; a recorded drawing is added to `*pPreview`.
int ConvertDrawingFile(const std::u16string& path, int32_t nCodePageIndex, ChangeRecords& records, FileList& failures,
                       DrawingIo& io = RealDrawingIo(), RecordedDrawings* pPreview = nullptr,
                       const FailureObserver& onFailure = {});

// Told how many entries of the file list are done (skipped empty ones
// included) and how many there are, after each entry.
using ConvertObserver = std::function<void(size_t done, size_t total)>;

// What a batch may be given beyond its list and code page.
struct BatchOptions {
  DrawingIo* pIo = &RealDrawingIo();  // the disk
  // A preview: nothing is written; `records` and `failures` come out as the
  // run would leave them, each drawing recorded at most once.
  bool bPreview = false;
  ConvertObserver observer;   // hears of every entry done, when set
  FailureObserver onFailure;  // hears of every failure as it happens, when set
  // The real path of the folder searched: a drawing reached through a link
  // out of it is told to `leavesSearched` (its path and the real path it
  // leads to) before its outcome.
  std::u16string searchedFolder;
  std::function<void(const std::u16string& link, const std::u16string& target)> leavesSearched;
};

// Empties `records` and `failures`, then converts each non-empty path of
// `files` in order, as `options` say.
void ConvertDrawingFiles(const FileList& files, int32_t nCodePageIndex, ChangeRecords& records, FileList& failures,
                         const BatchOptions& options = {});

// The serial undo: empties `records` and `failures`, then restores each
// record of `restores` in order, as RestoreDrawing does, with what
// `options` say (the failure lists the record's decoded name).
void RestoreDrawingFiles(const RestoreList& restores, ChangeRecords& records, FileList& failures,
                         const BatchOptions& options = {});

}  // namespace convert
