// The rewrite of one drawing's code-page byte, and of a list of drawings,
// with a change record for each drawing that was rewritten.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/file.h"
#include "platform/find_file.h"

namespace convert {

// The record of one rewritten drawing.
struct ZNFCODEPAGEINFO {
  std::u16string strFileVersion;        // release label: "Alder", "Birch", "Cedar" or "Larch"
  std::u16string strFileName;           // the path, exactly as in the file list
  std::u16string strOriginalCodePage;   // name of the byte found
  std::u16string strConvertedCodePage;  // name of the byte written
};

using FileList = std::vector<std::u16string>;
using ChangeRecords = std::vector<ZNFCODEPAGEINFO>;

// How the conversion reaches the drawings; tests put a double in its place.
class DrawingIo {
 public:
  virtual ~DrawingIo() = default;

  // Opens the existing drawing at `path` for reading and writing, others
  // allowed to read but not to write meanwhile. Returns null on failure,
  // with the cause in `error`.
  virtual std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) = 0;

  // Opens the drawing at `path` as Open does, from its folder as the
  // listing told it (platform::CFile::OpenDrawing), telling in `reached`
  // whether it was reached through a link. Open by default, which reaches
  // no link.
  virtual std::unique_ptr<platform::CFile> OpenDrawing(const std::u16string& path, const platform::DrawingEntry& entry,
                                                       platform::DrawingReached& reached,
                                                       platform::CFileException& error) {
    (void)entry;
    reached = platform::DrawingReached();
    return Open(path, error);
  }
};

// The real drawings: platform::CFile. Safe on several threads at once.
DrawingIo& RealDrawingIo();

// What stays the same for every drawing of one run: the code page written,
// whether the run is a preview (drawings are opened and read, never
// written), and the disk the drawings are reached through.
struct ConversionRun {
  int32_t nCodePageIndex = 0;
  bool bPreview = false;
  DrawingIo* pIo = &RealDrawingIo();
  // The real path of the folder searched, when a drawing reached through a
  // link that leads out of it is to be told (DrawingOutcome::leavesSearched);
  // empty: none is told.
  std::u16string searchedFolder;
};

// What the folder listing told of a drawing's entry.
struct ListedEntry {
  ListedEntry() = default;
  ListedEntry(platform::EntryType listedType) : type(listedType) {}  // NOLINT: a type alone says all a caller knows
  platform::EntryType type = platform::EntryType::unknown;
  // The identity of the folder listed, when known: the drawing is opened
  // from that folder.
  bool folderKnown = false;
  platform::FileIdentity folder;
  // When given, holds the folder open from one drawing to the next
  // (platform::DrawingEntry::cache).
  platform::FolderCache* cache = nullptr;
  // The folder's handle, held open by the caller (platform::DrawingEntry::
  // folderHandle), or -1.
  intptr_t folderHandle = -1;
};

// Told the record of a drawing that is about to be rewritten (in a preview:
// that a run would rewrite), before its byte is written, so that the record
// is kept before the change is made. May be called on several threads at
// once, for different drawings.
class RecordKeeper {
 public:
  virtual ~RecordKeeper() = default;
  // Keeps what it needs of `record`; false (or std::bad_alloc) when it
  // cannot, for want of memory: the drawing is then left untouched.
  virtual bool Keep(const ZNFCODEPAGEINFO& record) = 0;
};

// What a run that converts several drawings at once learns of each open
// drawing, so that two names of one drawing give what one pass in list
// order gives. Called on the converting thread; one object per entry.
class DrawingClaims {
 public:
  virtual ~DrawingClaims() = default;
  // Just after the open. False: the drawing is left unread for now (it may
  // be reached under another name that is converted meanwhile); it is closed
  // and the outcome says `deferred`.
  virtual bool Opened(const platform::CFile& file) = 0;
  // After the header is read, for a supported tag: `found` is the byte read,
  // which is rewritten to `index` unless this returns a byte (0-255): the
  // byte that the drawing held before another entry of the run rewrote it,
  // so that this one, not that one, makes the record (no write then).
  // -1 leaves the conversion as it is.
  virtual int Found(unsigned char found, int32_t index) = 0;
};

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

// What the header of an opened file showed: a drawing of a known version
// and its code-page byte as found (whether or not it is rewritten), a file of
// no known version tag, or nothing read (the open or the read failed, or a
// drawing too short to hold the byte).
struct HeaderMark {
  enum class Kind : unsigned char { notRead, unknownVersion, drawing };
  Kind kind = Kind::notRead;
  unsigned char byte = 0;  // for a drawing
};

// What the conversion of one drawing came to, before anything is appended to
// a list or reported: the batch takes these in file-list order.
struct DrawingOutcome {
  // What ConvertDrawingFile returns for the drawing.
  int result = 0;
  // The byte was rewritten; `record` describes the change.
  bool changed = false;
  // The drawing failed; `reason` says why, for the failure report (empty
  // for "out of memory").
  bool failed = false;
  // The failure was that another holder had the drawing open in a way that
  // conflicts with ours (it may be an earlier entry of the same run that is
  // still in progress): nothing was read or written.
  bool busy = false;
  // The claims left the drawing unread for now (DrawingClaims::Opened):
  // nothing was read or written, nothing failed.
  bool deferred = false;
  // The failure was that the open found no handle (file descriptor) left
  // for the process: nothing was read or written.
  bool outOfHandles = false;
  ZNFCODEPAGEINFO record;
  std::u16string reason;
  // In a preview, the identity of a drawing that would be rewritten.
  platform::FileIdentity identity;
  // What the header showed, before any rewrite (the byte read from the disk,
  // even where another entry of the run takes the record over).
  HeaderMark mark;
  // The drawing was reached through a link that leads out of the folder
  // searched (ConversionRun::searchedFolder), to this real path.
  std::u16string leavesSearched;
};

// Converts the drawing at `path` to run.nCodePageIndex through run.pIo,
// exactly as ConvertDrawingFile does, and says what came of it instead of
// appending to lists or reporting. The record is built, and handed to
// `keeper` when there is one, before the byte is written: when there is no
// memory for it, or the keeper cannot keep it, the drawing stays untouched
// and fails ("out of memory"); a drawing that needs no write is handled as
// always. Safe to call from several threads at once when the disk's Open is.
// In a preview the drawing is never written: a drawing that a run would
// rewrite comes out as changed, with the record the run would make and the
// open file's identity (one more call on the file, whose failure is an
// error after the open).
// `listed` is what the folder listing said of the entry: a directory,
// device, FIFO or socket is not opened at all and fails as the open would
// ("not a regular file"); anything else is opened through OpenDrawing, from
// the folder listed. The header is read in one read of its first 20 bytes.
// A write that fails, and a close that fails after the write, are told as
// failures; the byte on disk, read back, decides the record: a drawing that
// holds the new byte is changed (result 1) with its record, one that holds
// the old byte is not (result -1), and one that cannot be read again keeps
// the record, as does a drawing whose write failed and whose byte cannot be
// read back: a change is recorded unless it is known not to have been made.
// `claims`, when given, hears of the open drawing and of the byte found
// (see DrawingClaims), never in a preview.
DrawingOutcome ConvertDrawing(const std::u16string& path, const ConversionRun& run, const ListedEntry& listed = {},
                              RecordKeeper* keeper = nullptr, DrawingClaims* claims = nullptr);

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
// run.pIo, with ConvertDrawing's open, read, write, read-back, record
// discipline and preview (run.nCodePageIndex is not used). Only a drawing of
// the record's version whose byte holds the converted code page is
// rewritten, its record naming the byte found as the original and the byte
// written as the converted code page (the log's record swapped); one that
// already holds the original code page is left alone (result 0, no record,
// no failure), as is a drawing that holds the selection in a run. Anything
// else fails, untouched: a file of another version tag ("not a drawing"),
// a drawing of another version or byte ("changed since the log (now
// <label>, <code page>)"), and what fails a conversion (the open's reason,
// "file too short").
// With strLiteralName set, both names are tried: when something stands at
// each (anything but an open that finds no file), the drawing fails ("the
// name fits two files (its escapes read as characters, and as written)")
// and neither is touched; when only the literal one has a file, that one is
// restored under its name.
DrawingOutcome RestoreDrawing(const RestoreRecord& record, const ConversionRun& run, const ListedEntry& listed = {},
                              RecordKeeper* keeper = nullptr);

// In a preview, taken in file-list order: a drawing that `recorded` already
// holds would have been rewritten by its first entry, so this one changes
// nothing (result 0, no record); otherwise the drawing is added to it. A
// drawing whose identity the system did not tell is never taken for another.
void ForgetRecordedAgain(DrawingOutcome& outcome, RecordedDrawings& recorded);

// What the failure report of a failed `outcome` says: its reason, or "out
// of memory" for the empty reason that stands for it.
std::u16string FailureReason(const DrawingOutcome& outcome);

// Appends what `outcome` says to the lists, as ConvertDrawingFile does:
// the record (moved out of `outcome`) to `records`, a failed path to
// `failures`, told to `onFailure` when set.
void CommitOutcome(const std::u16string& path, DrawingOutcome& outcome, ChangeRecords& records, FileList& failures,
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
