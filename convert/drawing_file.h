// One drawing on its way through a conversion, in steps that a caller runs
// in order: open it from its folder, read its header, then leave it, or
// write its new code-page byte and read it back where the write failed.
// What is decided between the steps (convert::Decide) and what a caller
// keeps between them (a record, a claim) is the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "convert/drawing_decision.h"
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

// The record of the change `decision` makes to the drawing at `path`.
// Throws std::bad_alloc.
ZNFCODEPAGEINFO MakeRecord(const std::u16string& path, const Decision& decision);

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

  // Takes back a file that Open or OpenDrawing gave, once the drawing is
  // done with it: the real drawings keep a closed one for the thread's next
  // open where the system allows (platform::KeepClosedFile), so that no
  // open allocates. Dropped by default.
  virtual void GiveBack(std::unique_ptr<platform::CFile> file) { (void)file; }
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

// What the conversion of one drawing came to, before anything is appended to
// a list or reported: the batch takes these in file-list order.
struct DrawingOutcome {
  // What ConvertDrawingFile returns for the drawing.
  int result = 0;
  // The byte was rewritten (the caller keeps the record of the change).
  bool changed = false;
  // The drawing failed; `reason` says why, for the failure report (empty
  // for "out of memory").
  bool failed = false;
  // The failure was that another holder had the drawing open in a way that
  // conflicts with ours (it may be an earlier entry of the same run that is
  // still in progress): nothing was read or written.
  bool busy = false;
  // Left unread for now (DrawingFile::Defer): nothing was read or written,
  // nothing failed.
  bool deferred = false;
  // The failure was that the open found no handle (file descriptor) left
  // for the process: nothing was read or written.
  bool outOfHandles = false;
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

// The steps of one drawing's conversion. Each step that ends the drawing
// (a failed Open or ReadHeader, Defer, Leave, Abandon, Rewrite) closes it
// and gives what came of it; no step is run after one of those. One thread.
class DrawingFile {
 public:
  // The drawing at `path` (which outlives this) in `run`.
  DrawingFile(const std::u16string& path, const ConversionRun& run) : path_(path), run_(run) {}
  DrawingFile(const DrawingFile&) = delete;
  DrawingFile& operator=(const DrawingFile&) = delete;
  // Takes over an open drawing between its steps (the moved-from one is
  // left with none).
  DrawingFile(DrawingFile&&) = default;
  // Gives the file back to run.pIo (closed by then, unless no step ended it).
  ~DrawingFile();

  // Opens the drawing through run.pIo from the folder `listed` tells. A
  // directory, device, FIFO or socket in the listing is not opened at all
  // and fails as the open would ("not a regular file"). False when it
  // failed (Outcome: result 0, `busy` or `outOfHandles` where that was why).
  bool Open(const ListedEntry& listed);

  // The open drawing, between Open and the step that ends it.
  const platform::CFile& File() const { return *file_; }

  // Reads the first 20 bytes in one read, or when `head` is given (at least
  // 20 bytes) its size of bytes into it (the header taken from them); nullopt
  // (failed, result -1) when the read fails. Sets the outcome's mark.
  std::optional<DrawingHeader> ReadHeader(std::span<unsigned char> head = {});

  // The outcome of a drawing whose Open or ReadHeader failed.
  DrawingOutcome Outcome() { return std::move(outcome_); }

  // Closes the drawing unread: `deferred`.
  DrawingOutcome Defer();

  // Closes the drawing for a decision that leaves it (a skip or a fail).
  DrawingOutcome Leave(const Decision& decision);

  // Closes the drawing untouched, failed for want of memory (result -1): a
  // record that could not be kept.
  DrawingOutcome Abandon();

  // Makes the change of a rewrite decision whose record is kept: in a
  // preview only the identity is taken; otherwise `to` is written when
  // `write`. A write that fails, and a close that fails after the write,
  // are failures; the byte read back decides the record: one that holds the
  // new byte is changed (result 1), one that holds the old byte is not
  // (result -1), one that cannot be read again keeps the record.
  DrawingOutcome Rewrite(const Decision& decision);

 private:
  // Fails with `result` and `reason` (empty: "out of memory").
  DrawingOutcome Fail(int result, std::u16string_view reason);
  void CloseQuietly();
  // Rewrite's write of `to`, and its close.
  DrawingOutcome Write(const Decision& decision);
  DrawingOutcome WriteFailed(const Decision& decision, const platform::CFileException& error);

  const std::u16string& path_;
  const ConversionRun& run_;
  std::unique_ptr<platform::CFile> file_;
  DrawingOutcome outcome_;
};

}  // namespace convert
