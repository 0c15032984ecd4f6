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
    if (!file->Open(path, CFile::modeReadWrite | CFile::shareDenyWrite | CFile::osRegularOnly, &error))
      return nullptr;
    return file;
  }

  void ReportFailure(const std::u16string& path, const std::u16string& reason) override {
    platform::WriteErr(u"Cannot convert '" + platform::EscapeControlCharacters(path) + u"': " + reason + u"\n");
  }
};

bool IsSupportedTag(const char* tag) {
  return GetReleaseLabel(tag)[0] != 0;
}

}  // namespace

DrawingIo& RealDrawingIo() {
  static RealIo io;
  return io;
}

int ConvertDrawingFile(const std::u16string& path, int32_t nCodePageIndex, ChangeRecords& records,
                       FileList& failures, DrawingIo& io) {
  const auto fail = [&](const std::u16string& reason) {
    failures.push_back(path);
    io.ReportFailure(path, reason);
  };

  platform::CFileException openError;
  std::unique_ptr<platform::CFile> file = io.Open(path, openError);
  if (!file) {
    fail(openError.GetErrorText());
    return 0;
  }

  int result = -1;
  try {
    char tag[VERSION_TAG_LENGTH + 1];
    std::memcpy(tag, "QV1000", sizeof tag);
    file->Read(tag, VERSION_TAG_LENGTH);

    file->Seek(CODEPAGE_BYTE_OFFSET, platform::CFile::begin);
    unsigned char value = 0;
    const uint32_t got = file->Read(&value, 1);

    if (!IsSupportedTag(tag)) {
      file->Close();
      return -1;
    }
    if (got != 1) {
      // No code-page byte: writing one would lengthen the drawing.
      file->Close();
      fail(u"file too short");
      return -1;
    }
    const int32_t found = static_cast<signed char>(value);
    if (found == nCodePageIndex) {
      result = 0;
      file->Close();
      return result;
    }

    file->Seek(CODEPAGE_BYTE_OFFSET, platform::CFile::begin);
    const unsigned char written = static_cast<unsigned char>(nCodePageIndex & 0xFF);
    file->Write(&written, 1);

    ZNFCODEPAGEINFO record;
    record.strFileName = path;
    record.strConvertedCodePage = GetCodePageName(nCodePageIndex);
    record.strOriginalCodePage = GetCodePageName(found);
    record.strFileVersion = GetReleaseLabel(tag);
    records.push_back(std::move(record));
    result = 1;

    file->Close();
    return result;
  } catch (const platform::CFileException& e) {
    // The close of a file that is still open here cannot be reported again.
    try {
      file->Close();
    } catch (const platform::CFileException&) {
    }
    fail(e.GetErrorText());
    return result;
  } catch (const std::bad_alloc&) {
    try {
      file->Close();
    } catch (const platform::CFileException&) {
    }
    fail(u"out of memory");
    return -1;
  }
}

void ConvertDrawingFiles(const FileList& files, int32_t nCodePageIndex, ChangeRecords& records,
                         FileList& failures, DrawingIo& io, const ConvertObserver& observer) {
  records.clear();
  records.shrink_to_fit();
  failures.clear();
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].empty()) ConvertDrawingFile(files[i], nCodePageIndex, records, failures, io);
    if (observer) observer(i + 1, files.size());
  }
}

}  // namespace convert
