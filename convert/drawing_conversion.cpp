#include "convert/drawing_conversion.h"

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
    auto file = std::make_unique<platform::CFile>();
    using platform::CFile;
    if (!file->Open(path, CFile::modeReadWrite | CFile::shareDenyWrite | CFile::osRegularOnly, &error)) return nullptr;
    return file;
  }

  std::unique_ptr<platform::CFile> OpenListedRegular(const std::u16string& path,
                                                     platform::CFileException& error) override {
    auto file = std::make_unique<platform::CFile>();
    using platform::CFile;
    if (!file->Open(path, CFile::modeReadWrite | CFile::shareDenyWrite | CFile::osRegularOnly | CFile::osListedRegular,
                    &error))
      return nullptr;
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

DrawingOutcome ConvertDrawing(const std::u16string& path, const ConversionRun& run, platform::EntryType listed,
                              RecordKeeper* keeper) {
  const int32_t nCodePageIndex = run.nCodePageIndex;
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
    if (listed == platform::EntryType::other) {
      // The listing says what the open would find: no regular file.
      const platform::CFileException notRegular(platform::CFileException::notRegularFile,
                                                platform::OsErrorNumber(platform::FileError::notRegularFile), path);
      return fail(0, notRegular.GetErrorText());
    }
    file =
        listed == platform::EntryType::regularFile ? io.OpenListedRegular(path, openError) : io.Open(path, openError);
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
    char tag[VERSION_TAG_LENGTH + 1];
    std::memcpy(tag, "QV1000", sizeof tag);
    file->Read(tag, VERSION_TAG_LENGTH);

    file->Seek(CODEPAGE_BYTE_OFFSET, platform::CFile::begin);
    unsigned char value = 0;
    const uint32_t got = file->Read(&value, 1);

    if (!IsSupportedTag(tag)) {
      file->Close();
      outcome.result = -1;
      return outcome;
    }
    if (got != 1) {
      // No code-page byte: writing one would lengthen the drawing.
      file->Close();
      return fail(-1, u"file too short");
    }
    const int32_t found = static_cast<signed char>(value);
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
    } else {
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
      if (holds == Holds::yes) {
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

void ForgetRecordedAgain(DrawingOutcome& outcome, RecordedDrawings& recorded) {
  if (!outcome.changed || recorded.insert(outcome.identity).second) return;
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
  RecordedDrawings* pPreview = options.bPreview ? &recorded : nullptr;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].empty())
      ConvertDrawingFile(files[i], nCodePageIndex, records, failures, *options.pIo, pPreview, options.onFailure);
    if (options.observer) options.observer(i + 1, files.size());
  }
}

}  // namespace convert
