#include "convert/drawing_conversion.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "convert/code_pages.h"
#include "platform/console.h"
#include "platform/utf.h"

namespace convert {

namespace {

class RealIo : public DrawingIo {
 public:
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    platform::DrawingReached reached;
    return OpenDrawing(path, platform::DrawingEntry(), reached, error);
  }

  std::unique_ptr<platform::CFile> OpenDrawing(const std::u16string& path, const platform::DrawingEntry& entry,
                                               platform::DrawingReached& reached,
                                               platform::CFileException& error) override {
    auto file = std::make_unique<platform::CFile>();
    if (!file->OpenDrawing(path, entry, reached, &error)) return nullptr;
    return file;
  }
};

bool IsSupportedTag(const char* tag) { return GetReleaseLabel(tag)[0] != 0; }

// Where a conversion is when an error comes: before the write, in it, or
// after it (the close).
enum class Stage { reading, writing, written };

// Whether the drawing's code-page byte holds `index`, as read back from it;
// unknown when it cannot be read.
enum class Holds { yes, no, unknown };

Holds HoldsByte(platform::CFile& file, int32_t index) {
  try {
    file.Seek(CODEPAGE_BYTE_OFFSET, platform::CFile::begin);
    unsigned char value = 0;
    if (file.Read(&value, 1) != 1) return Holds::unknown;
    return value == static_cast<unsigned char>(index & 0xFF) ? Holds::yes : Holds::no;
  } catch (const platform::CFileException&) {
    return Holds::unknown;
  }
}

// HoldsByte through a second open of `path`, the first one being closed.
// Unknown when it cannot be opened: the record then stays, since a change
// without a record is the loss that cannot be undone.
Holds ReopenedHoldsByte(const std::u16string& path, DrawingIo& io, int32_t index) {
  platform::CFileException error;
  std::unique_ptr<platform::CFile> file;
  try {
    file = io.Open(path, error);
  } catch (const std::bad_alloc&) {
    return Holds::unknown;
  }
  if (!file) return Holds::unknown;
  const Holds holds = HoldsByte(*file, index);
  try {
    file->Close();
  } catch (const platform::CFileException&) {
  }
  return holds;
}

}  // namespace

DrawingIo& RealDrawingIo() {
  static RealIo io;
  return io;
}

namespace {

// "changed since the log (now <label>, <code page>)": what a drawing to
// restore holds instead of what its record says it was given.
std::u16string ChangedSince(const char16_t* label, int32_t found) {
  std::u16string reason = u"changed since the log (now ";
  reason += label;
  reason += u", ";
  reason += GetCodePageName(found);
  reason += u')';
  return reason;
}

// The rewrite of one drawing: to run.nCodePageIndex, or with `restore`
// back to the record's original code page (see RestoreDrawing).
DrawingOutcome RewriteDrawing(const std::u16string& path, const ConversionRun& run, const RestoreRecord* restore,
                              const ListedEntry& listed, RecordKeeper* keeper, DrawingClaims* claims) {
  if (run.bPreview) claims = nullptr;
  int32_t nCodePageIndex = run.nCodePageIndex;
  DrawingIo& io = *run.pIo;
  DrawingOutcome outcome;
  // An empty reason stands for "out of memory": the failure is kept even
  // when there is no memory for its text.
  const auto fail = [&](int result, std::u16string_view reason) {
    outcome.result = result;
    outcome.failed = true;
    try {
      outcome.reason = reason;
    } catch (const std::bad_alloc&) {
      outcome.reason.clear();
    }
    return std::move(outcome);
  };

  platform::CFileException openError;
  std::unique_ptr<platform::CFile> file;
  try {
    if (listed.type == platform::EntryType::other) {
      // The listing says what the open would find: no regular file.
      const platform::CFileException notRegular(platform::CFileException::notRegularFile,
                                                platform::OsErrorNumber(platform::FileError::notRegularFile), path);
      return fail(0, notRegular.GetErrorText());
    }
    platform::DrawingEntry entry;
    entry.listedRegular = listed.type == platform::EntryType::regularFile;
    entry.folderKnown = listed.folderKnown;
    entry.folder = listed.folder;
    entry.cache = listed.cache;
    entry.folderHandle = listed.folderHandle;
    platform::DrawingReached reached;
    file = io.OpenDrawing(path, entry, reached, openError);
    if (file && reached.throughLink && !run.searchedFolder.empty() && !reached.target.empty() &&
        !platform::IsSameOrBelow(run.searchedFolder, reached.target))
      outcome.leavesSearched = std::move(reached.target);
  } catch (const std::bad_alloc&) {
    return fail(0, {});
  }
  if (!file) {
    outcome.busy = openError.m_cause == platform::CFileException::sharingViolation;
    outcome.outOfHandles = openError.m_cause == platform::CFileException::tooManyOpenFiles;
    return fail(0, openError.GetErrorText());
  }

  // Closes a file that an error left open; that close cannot be reported
  // again.
  const auto closeQuietly = [&] {
    try {
      file->Close();
    } catch (const platform::CFileException&) {
    }
  };
  int result = -1;
  Stage stage = Stage::reading;
  try {
    if (claims && !claims->Opened(*file)) {
      file->Close();
      outcome.deferred = true;
      return outcome;
    }
    // The tag and the code-page byte in one read: a file shorter than the
    // tag keeps the rest of "QV1000" (no tag of ours), one shorter than the
    // header has no code-page byte.
    unsigned char header[CODEPAGE_BYTE_OFFSET + 1];
    const uint32_t length = file->Read(header, sizeof header);
    char tag[VERSION_TAG_LENGTH + 1];
    std::memcpy(tag, "QV1000", sizeof tag);
    std::memcpy(tag, header, std::min<uint32_t>(length, VERSION_TAG_LENGTH));
    const uint32_t got = length == sizeof header ? 1 : 0;
    const unsigned char value = got ? header[CODEPAGE_BYTE_OFFSET] : 0;

    if (!IsSupportedTag(tag)) {
      outcome.mark.kind = HeaderMark::Kind::unknownVersion;
      file->Close();
      if (restore) return fail(-1, u"not a drawing");
      outcome.result = -1;
      return outcome;
    }
    if (got != 1) {
      // No code-page byte: writing one would lengthen the drawing.
      file->Close();
      return fail(-1, u"file too short");
    }
    outcome.mark = {HeaderMark::Kind::drawing, value};
    if (restore) {
      // Only what the record says the run left is set back; a drawing that
      // already holds its original code page (a second record of it) is
      // left alone like one that holds the selection.
      const char16_t* label = GetReleaseLabel(tag);
      if (label != restore->lpszVersion || (value != static_cast<unsigned char>(restore->nConvertedCodePage) &&
                                            value != static_cast<unsigned char>(restore->nOriginalCodePage))) {
        file->Close();
        return fail(-1, ChangedSince(label, static_cast<int32_t>(value)));
      }
      nCodePageIndex = restore->nOriginalCodePage;
    }
    const int takenOver = claims ? claims->Found(value, nCodePageIndex) : -1;
    const int32_t found = static_cast<signed char>(takenOver >= 0 ? static_cast<unsigned char>(takenOver) : value);
    if (found == nCodePageIndex) {
      result = 0;
      file->Close();
      outcome.result = result;
      return outcome;
    }

    // The record first, kept where the caller keeps it: a byte written
    // without one would be a change that no report could show.
    bool kept = false;
    try {
      ZNFCODEPAGEINFO& record = outcome.record;
      record.strFileName = path;
      record.strConvertedCodePage = GetCodePageName(nCodePageIndex);
      record.strOriginalCodePage = GetCodePageName(found);
      record.strFileVersion = GetReleaseLabel(tag);
      kept = !keeper || keeper->Keep(record);
    } catch (const std::bad_alloc&) {
    }
    if (!kept) {
      closeQuietly();
      outcome.record = ZNFCODEPAGEINFO();
      return fail(-1, {});
    }

    if (run.bPreview) {
      outcome.identity = file->GetIdentity();
    } else if (takenOver < 0) {
      file->Seek(CODEPAGE_BYTE_OFFSET, platform::CFile::begin);
      const unsigned char written = static_cast<unsigned char>(nCodePageIndex & 0xFF);
      stage = Stage::writing;
      file->Write(&written, 1);
      stage = Stage::written;
    }
    outcome.changed = true;
    result = 1;

    file->Close();
    outcome.result = result;
    return outcome;
  } catch (const platform::CFileException& e) {
    // A write that failed may still have reached the drawing, and a close
    // that failed after the write may have lost it: the byte on disk says
    // which, so that a record is kept exactly when the change was made.
    if (stage == Stage::writing) {
      const Holds holds = HoldsByte(*file, nCodePageIndex);
      closeQuietly();
      // Only a byte read back unchanged shows that the change was not
      // made; one that cannot be read keeps its record.
      if (holds != Holds::no) {
        outcome.changed = true;
        return fail(1, e.GetErrorText());
      }
      outcome.record = ZNFCODEPAGEINFO();
      return fail(-1, e.GetErrorText());
    }
    closeQuietly();
    if (stage == Stage::written && ReopenedHoldsByte(path, io, nCodePageIndex) == Holds::no) {
      outcome.changed = false;
      outcome.record = ZNFCODEPAGEINFO();
      return fail(-1, e.GetErrorText());
    }
    return fail(result, e.GetErrorText());
  } catch (const std::bad_alloc&) {
    closeQuietly();
    return fail(-1, {});
  }
}

}  // namespace

DrawingOutcome ConvertDrawing(const std::u16string& path, const ConversionRun& run, const ListedEntry& listed,
                              RecordKeeper* keeper, DrawingClaims* claims) {
  return RewriteDrawing(path, run, nullptr, listed, keeper, claims);
}

namespace {

// Whether something may stand at `path`: anything but an open that found
// no file there.
enum class Found { yes, no, outOfHandles };

// Whether a file stands at `path`; outOfHandles, with the system's text in
// `reason`, when the process had no handle left to tell.
Found SomethingAt(const std::u16string& path, DrawingIo& io, std::u16string& reason) {
  platform::CFileException error;
  std::unique_ptr<platform::CFile> file = io.Open(path, error);
  if (!file) {
    if (error.m_cause == platform::CFileException::tooManyOpenFiles) {
      reason = error.GetErrorText();
      return Found::outOfHandles;
    }
    return error.m_cause != platform::CFileException::fileNotFound && error.m_cause != platform::CFileException::badPath
               ? Found::yes
               : Found::no;
  }
  try {
    file->Close();
  } catch (const platform::CFileException&) {
  }
  return Found::yes;
}

}  // namespace

DrawingOutcome RestoreDrawing(const RestoreRecord& record, const ConversionRun& run, const ListedEntry& listed,
                              RecordKeeper* keeper) {
  if (!record.strLiteralName.empty()) {
    try {
      std::u16string reason;
      const Found literal = SomethingAt(record.strLiteralName, *run.pIo, reason);
      const Found written = literal == Found::yes ? SomethingAt(record.strFileName, *run.pIo, reason) : Found::no;
      if (literal == Found::outOfHandles || written == Found::outOfHandles) {
        // Nothing was read or written: the run's shortage, which it waits
        // out, as for the open of a drawing.
        DrawingOutcome outcome;
        outcome.failed = true;
        outcome.outOfHandles = true;
        outcome.reason = std::move(reason);
        return outcome;
      }
      if (written == Found::yes) {
        DrawingOutcome outcome;
        outcome.result = -1;
        outcome.failed = true;
        outcome.reason = u"the name fits two files (its escapes read as characters, and as written)";
        return outcome;
      }
      if (literal == Found::yes)
        return RewriteDrawing(record.strLiteralName, run, &record, ListedEntry(), keeper, nullptr);
    } catch (const std::bad_alloc&) {
      DrawingOutcome outcome;
      outcome.result = -1;
      outcome.failed = true;
      return outcome;
    }
  }
  return RewriteDrawing(record.strFileName, run, &record, listed, keeper, nullptr);
}

void ForgetRecordedAgain(DrawingOutcome& outcome, RecordedDrawings& recorded) {
  if (!outcome.changed || !outcome.identity.Known() || recorded.insert(outcome.identity).second) return;
  outcome.changed = false;
  outcome.record = ZNFCODEPAGEINFO();
  outcome.result = 0;
}

std::u16string FailureReason(const DrawingOutcome& outcome) {
  return outcome.reason.empty() ? std::u16string(u"out of memory") : outcome.reason;
}

void CommitOutcome(const std::u16string& path, DrawingOutcome& outcome, ChangeRecords& records, FileList& failures,
                   const FailureObserver& onFailure) {
  if (outcome.changed) records.push_back(std::move(outcome.record));
  if (outcome.failed) {
    failures.push_back(path);
    if (onFailure) onFailure(path, FailureReason(outcome));
  }
}

int ConvertDrawingFile(const std::u16string& path, int32_t nCodePageIndex, ChangeRecords& records, FileList& failures,
                       DrawingIo& io, RecordedDrawings* pPreview, const FailureObserver& onFailure) {
  ConversionRun run;
  run.nCodePageIndex = nCodePageIndex;
  run.bPreview = pPreview != nullptr;
  run.pIo = &io;
  DrawingOutcome outcome = ConvertDrawing(path, run);
  if (pPreview) ForgetRecordedAgain(outcome, *pPreview);
  CommitOutcome(path, outcome, records, failures, onFailure);
  return outcome.result;
}

void ConvertDrawingFiles(const FileList& files, int32_t nCodePageIndex, ChangeRecords& records, FileList& failures,
                         const BatchOptions& options) {
  records.clear();
  records.shrink_to_fit();
  failures.clear();
  RecordedDrawings recorded;
  ConversionRun run;
  run.nCodePageIndex = nCodePageIndex;
  run.bPreview = options.bPreview;
  run.pIo = options.pIo;
  if (options.leavesSearched) run.searchedFolder = options.searchedFolder;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].empty()) {
      DrawingOutcome outcome = ConvertDrawing(files[i], run);
      if (!outcome.leavesSearched.empty()) options.leavesSearched(files[i], outcome.leavesSearched);
      if (options.bPreview) ForgetRecordedAgain(outcome, recorded);
      CommitOutcome(files[i], outcome, records, failures, options.onFailure);
    }
    if (options.observer) options.observer(i + 1, files.size());
  }
}

void RestoreDrawingFiles(const RestoreList& restores, ChangeRecords& records, FileList& failures,
                         const BatchOptions& options) {
  records.clear();
  records.shrink_to_fit();
  failures.clear();
  ConversionRun run;
  run.bPreview = options.bPreview;
  run.pIo = options.pIo;
  RecordedDrawings recorded;
  for (size_t i = 0; i < restores.size(); ++i) {
    DrawingOutcome outcome = RestoreDrawing(restores[i], run);
    if (options.bPreview) ForgetRecordedAgain(outcome, recorded);
    CommitOutcome(restores[i].strFileName, outcome, records, failures, options.onFailure);
    if (options.observer) options.observer(i + 1, restores.size());
  }
}

}  // namespace convert
