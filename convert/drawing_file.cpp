#include "convert/drawing_file.h"

#include <algorithm>
#include <new>
#include <utility>

#include "convert/code_pages.h"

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
    std::unique_ptr<platform::CFile> file = platform::TakeClosedFile();
    if (!file) file = std::make_unique<platform::CFile>();
    if (!file->OpenDrawing(path, entry, reached, &error)) {
      GiveBack(std::move(file));
      return nullptr;
    }
    return file;
  }

  void GiveBack(std::unique_ptr<platform::CFile> file) override { platform::KeepClosedFile(std::move(file)); }
};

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

ZNFCODEPAGEINFO MakeRecord(const std::u16string& path, const Decision& decision) {
  ZNFCODEPAGEINFO record;
  record.strFileName = path;
  record.strConvertedCodePage = GetCodePageName(decision.to);
  record.strOriginalCodePage = GetCodePageName(decision.from);
  record.strFileVersion = decision.label;
  return record;
}

DrawingOutcome DrawingFile::Fail(int result, std::u16string_view reason) {
  // An empty reason stands for "out of memory": the failure is kept even
  // when there is no memory for its text.
  outcome_.result = result;
  outcome_.failed = true;
  try {
    outcome_.reason = reason;
  } catch (const std::bad_alloc&) {
    outcome_.reason.clear();
  }
  return std::move(outcome_);
}

DrawingFile::~DrawingFile() {
  if (file_) run_.pIo->GiveBack(std::move(file_));
}

void DrawingFile::CloseQuietly() {
  // A close after an error cannot be reported again.
  try {
    file_->Close();
  } catch (const platform::CFileException&) {
  }
}

bool DrawingFile::Open(const ListedEntry& listed) {
  platform::CFileException openError;
  try {
    if (listed.type == platform::EntryType::other) {
      // The listing says what the open would find: no regular file.
      const platform::CFileException notRegular(platform::CFileException::notRegularFile,
                                                platform::OsErrorNumber(platform::FileError::notRegularFile), path_);
      outcome_ = Fail(0, notRegular.GetErrorText());
      return false;
    }
    platform::DrawingEntry entry;
    entry.listedRegular = listed.type == platform::EntryType::regularFile;
    entry.folderKnown = listed.folderKnown;
    entry.folder = listed.folder;
    entry.cache = listed.cache;
    entry.folderHandle = listed.folderHandle;
    platform::DrawingReached reached;
    file_ = run_.pIo->OpenDrawing(path_, entry, reached, openError);
    if (file_ && reached.throughLink && !run_.searchedFolder.empty() && !reached.target.empty() &&
        !platform::IsSameOrBelow(run_.searchedFolder, reached.target))
      outcome_.leavesSearched = std::move(reached.target);
  } catch (const std::bad_alloc&) {
    outcome_ = Fail(0, {});
    return false;
  }
  if (file_) return true;
  outcome_.busy = openError.m_cause == platform::CFileException::sharingViolation;
  outcome_.outOfHandles = openError.m_cause == platform::CFileException::tooManyOpenFiles;
  outcome_ = Fail(0, openError.GetErrorText());
  return false;
}

std::optional<DrawingHeader> DrawingFile::ReadHeader(std::span<unsigned char> head) {
  DrawingHeader header;
  try {
    if (!head.empty()) {
      header.read = file_->Read(head.data(), static_cast<uint32_t>(head.size()));
      header.length = std::min<uint32_t>(header.read, sizeof header.bytes);
      std::copy_n(head.data(), header.length, header.bytes);
    } else {
      header.length = file_->Read(header.bytes, sizeof header.bytes);
      header.read = header.length;
    }
  } catch (const platform::CFileException& e) {
    CloseQuietly();
    outcome_ = Fail(-1, e.GetErrorText());
    return std::nullopt;
  }
  outcome_.mark = MarkOf(header);
  return header;
}

DrawingOutcome DrawingFile::Defer() {
  try {
    file_->Close();
  } catch (const platform::CFileException& e) {
    return Fail(-1, e.GetErrorText());
  }
  outcome_.deferred = true;
  return std::move(outcome_);
}

DrawingOutcome DrawingFile::Leave(const Decision& decision) {
  try {
    file_->Close();
  } catch (const platform::CFileException& e) {
    return Fail(decision.result, e.GetErrorText());
  }
  if (decision.kind == Decision::Kind::fail) return Fail(decision.result, decision.reason);
  outcome_.result = decision.result;
  return std::move(outcome_);
}

DrawingOutcome DrawingFile::Abandon() {
  CloseQuietly();
  return Fail(-1, {});
}

DrawingOutcome DrawingFile::Rewrite(const Decision& decision) {
  if (!run_.bPreview && decision.write) return Write(decision);
  try {
    if (run_.bPreview) outcome_.identity = file_->GetIdentity();
    outcome_.changed = true;
    file_->Close();
  } catch (const platform::CFileException& e) {
    CloseQuietly();
    return Fail(outcome_.changed ? 1 : -1, e.GetErrorText());
  }
  outcome_.result = 1;
  return std::move(outcome_);
}

DrawingOutcome DrawingFile::Write(const Decision& decision) {
  const unsigned char written = static_cast<unsigned char>(decision.to & 0xFF);
  try {
    file_->Seek(CODEPAGE_BYTE_OFFSET, platform::CFile::begin);
  } catch (const platform::CFileException& e) {
    CloseQuietly();
    return Fail(-1, e.GetErrorText());
  }
  try {
    file_->Write(&written, 1);
  } catch (const platform::CFileException& e) {
    return WriteFailed(decision, e);
  }
  outcome_.changed = true;
  try {
    file_->Close();
  } catch (const platform::CFileException& e) {
    // A close that failed after the write may have lost it: the byte on
    // disk says whether the change was made.
    CloseQuietly();
    if (ReopenedHoldsByte(path_, *run_.pIo, decision.to) != Holds::no) return Fail(1, e.GetErrorText());
    outcome_.changed = false;
    return Fail(-1, e.GetErrorText());
  }
  outcome_.result = 1;
  return std::move(outcome_);
}

DrawingOutcome DrawingFile::WriteFailed(const Decision& decision, const platform::CFileException& error) {
  // A write that failed may still have reached the drawing: only a byte
  // read back unchanged shows that the change was not made; one that cannot
  // be read keeps its record.
  const Holds holds = HoldsByte(*file_, decision.to);
  CloseQuietly();
  if (holds != Holds::no) {
    outcome_.changed = true;
    return Fail(1, error.GetErrorText());
  }
  return Fail(-1, error.GetErrorText());
}

}  // namespace convert
