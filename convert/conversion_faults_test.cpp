// Errors of the file layer on an open drawing: a read, seek, write or close
// that fails. The drawing lands on the failure list and is reported, the
// batch goes on, and nothing else changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/drawing_conversion.h"
#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace convert {
namespace {

namespace fs = std::filesystem;
using platform::CFile;
using platform::CFileException;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

enum class Op { None, Read, Seek, Write, Identity, Close };

const char* OpName(Op op) {
  switch (op) {
    case Op::None:
      return "none";
    case Op::Read:
      return "read";
    case Op::Seek:
      return "seek";
    case Op::Write:
      return "write";
    case Op::Identity:
      return "identity";
    case Op::Close:
      return "close";
  }
  return "?";
}

// The system's error number that the failing operations carry.
constexpr long kOsError = 5;

// A real drawing whose operations fail where `faults` say: {Read, 2} makes
// the second read fail, before it does anything; {Write, 1, true} makes the
// first write fail after it has written (a share that stores the byte and
// then reports an error), and {Close, 1, true} makes the first close fail
// and lose what was written (the drawing gets its bytes `lost` back). Every
// other operation is the real one. A failing close closes the file all the
// same, as the real one does. Each operation is logged by name.
struct Fault {
  Op op;
  int nth;
  bool afterDoing = false;
};

class FaultyFile : public CFile {
 public:
  FaultyFile(std::vector<Fault> faults, std::vector<std::string>* log, std::string lost = {})
      : faults_(std::move(faults)), log_(log), lost_(std::move(lost)) {}

  uint32_t Read(void* buffer, uint32_t count) override {
    Enter(Op::Read);
    return CFile::Read(buffer, count);
  }
  void Write(const void* buffer, uint32_t count) override {
    const Fault* fault = Match(Op::Write);
    if (fault && !fault->afterDoing) Raise();
    CFile::Write(buffer, count);
    if (fault) Raise();
  }
  uint64_t Seek(int64_t offset, int from) override {
    Enter(Op::Seek);
    return CFile::Seek(offset, from);
  }
  platform::FileIdentity GetIdentity() const override {
    Enter(Op::Identity);
    return CFile::GetIdentity();
  }
  void Close() override {
    if (!IsOpen()) return;
    const Fault* fault = Match(Op::Close);
    const std::u16string path = GetFilePath();
    CFile::Close();
    if (fault && fault->afterDoing) WriteBytes(fs::path(path), lost_);
    if (fault) throw CFileException(CFileException::hardIO, kOsError, path);
  }

 private:
  // Logs and counts `op`; the fault it meets, or null.
  const Fault* Match(Op op) const {
    log_->push_back(OpName(op));
    const int n = ++counts_[static_cast<int>(op)];
    for (const Fault& f : faults_)
      if (f.op == op && f.nth == n) return &f;
    return nullptr;
  }
  bool Count(Op op) const { return Match(op) != nullptr; }
  void Enter(Op op) const {
    if (Count(op)) Raise();
  }
  [[noreturn]] void Raise() const { throw CFileException(CFileException::hardIO, kOsError, GetFilePath()); }

  std::vector<Fault> faults_;
  mutable int counts_[6] = {};
  std::vector<std::string>* log_;
  std::string lost_;
};

// Opens real drawings; the drawing at `faulty` gets the faults.
class FaultyIo : public DrawingIo {
 public:
  std::unique_ptr<CFile> Open(const std::u16string& path, CFileException& error) override {
    const bool hit = path == faulty;
    auto file = std::make_unique<FaultyFile>(hit ? faults : std::vector<Fault>{}, hit ? &log : &otherLog, lost);
    if (!file->Open(path, CFile::modeReadWrite | CFile::shareDenyWrite, &error)) return nullptr;
    return file;
  }
  // Keeps each failure report, in the order they come.
  FailureObserver Observer() {
    return
        [this](const std::u16string& path, const std::u16string& reason) { reports.push_back(path + u": " + reason); };
  }
  BatchOptions Options(bool preview = false) {
    BatchOptions options;
    options.pIo = this;
    options.bPreview = preview;
    options.onFailure = Observer();
    return options;
  }

  std::u16string faulty;
  std::vector<Fault> faults;
  std::string lost;                   // the bytes a close that loses the write leaves
  std::vector<std::string> log;       // the operations on the faulty drawing
  std::vector<std::string> otherLog;  // those on every other drawing
  std::vector<std::u16string> reports;
};

std::u16string U16(const fs::path& path) { return platform::Utf8ToUtf16Lossless(path.string()); }

struct FaultCase {
  const char* what;
  unsigned char byteBefore;  // 38 is the index asked for: then there is nothing to write
  std::vector<Fault> faults;
  int result;
  bool written;   // the drawing holds the new byte afterwards
  bool recorded;  // a change record was made for it
  std::vector<std::string> operations;
};

using Ops = std::vector<std::string>;
const Ops kAllOps = {"read", "seek", "read", "seek", "write", "close"};
const Ops kWriteReadBack = {"read", "seek", "read", "seek", "write", "seek", "read", "close"};
// The second open's operations follow the first's: its close meets the
// same fault, and is not told again.
const Ops kCloseReadBack = {"read", "seek", "read", "seek", "write", "close", "seek", "read", "close"};

const FaultCase kCases[] = {
    {"tag read", 30, {{Op::Read, 1}}, -1, false, false, Ops{"read", "close"}},
    {"seek to the byte", 30, {{Op::Seek, 1}}, -1, false, false, Ops{"read", "seek", "close"}},
    {"byte read", 30, {{Op::Read, 2}}, -1, false, false, Ops{"read", "seek", "read", "close"}},
    {"seek before the write", 30, {{Op::Seek, 2}}, -1, false, false, Ops{"read", "seek", "read", "seek", "close"}},
    // A failed write: the byte is read back, still the old one.
    {"write", 30, {{Op::Write, 1}}, -1, false, false, kWriteReadBack},
    // The close that the error path makes fails too: still one failure.
    {"write, then its close", 30, {{Op::Write, 1}, {Op::Close, 1}}, -1, false, false, kWriteReadBack},
    // A write that is done and then reported as failed: the byte read back
    // is the new one, so the change is recorded and the error still told.
    {"write done, then an error", 30, {{Op::Write, 1, true}}, 1, true, true, kWriteReadBack},
    // The byte is written and recorded before the close fails: opened
    // again, the drawing holds it, so the record and the result stay.
    {"close after the write", 30, {{Op::Close, 1}}, 1, true, true, kCloseReadBack},
    // A close that fails and loses the write (a share that could not store
    // it): opened again, the drawing holds the old byte, so no record.
    {"close that loses the write", 30, {{Op::Close, 1, true}}, -1, false, false, kCloseReadBack},
    {"close with nothing to write", 38, {{Op::Close, 1}}, 0, true, false, Ops{"read", "seek", "read", "close"}},
};

TEST(ConversionFaults, AnErrorOnTheOpenDrawingPutsItOnTheFailureList) {
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string before = MakeDrawing("QV1018", c.byteBefore, 256);
    std::string after = before;
    after[19] = 38;
    const fs::path faulty = dir.path() / "faulty.znf";
    WriteBytes(faulty, before);

    FaultyIo io;
    io.faulty = U16(faulty);
    io.faults = c.faults;
    io.lost = before;
    ChangeRecords records;
    FileList failures;
    EXPECT_EQ(ConvertDrawingFile(U16(faulty), 38, records, failures, io, nullptr, io.Observer()), c.result);

    EXPECT_EQ(io.log, c.operations);
    EXPECT_EQ(ReadBytes(faulty), c.written ? after : before);
    EXPECT_EQ(failures, FileList{U16(faulty)});
    EXPECT_EQ(io.reports, std::vector<std::u16string>{U16(faulty) + u": " + platform::SystemErrorText(kOsError)});
    ASSERT_EQ(records.size(), c.recorded ? 1u : 0u);
    if (c.recorded) {
      EXPECT_EQ(records[0].strFileName, U16(faulty));
      EXPECT_EQ(records[0].strOriginalCodePage, u"ANSI_1252");
      EXPECT_EQ(records[0].strConvertedCodePage, u"ANSI_932");
    }
  }
}

// A preview never seeks to write, nor writes; it asks the open drawing for
// its identity instead, and that call can fail like any other.
TEST(ConversionFaults, APreviewHasTheSameErrorsWithoutWriting) {
  // clang-format off
  const FaultCase cases[] = {
      {"identity", 30, {{Op::Identity, 1}}, -1, false, false, Ops{"read", "seek", "read", "identity", "close"}},
      {"close after the record", 30, {{Op::Close, 1}}, 1, false, true, Ops{"read", "seek", "read", "identity", "close"}},
      {"byte read", 30, {{Op::Read, 2}}, -1, false, false, Ops{"read", "seek", "read", "close"}},
  };
  // clang-format on
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string before = MakeDrawing("QV1018", c.byteBefore, 256);
    const fs::path faulty = dir.path() / "faulty.znf";
    WriteBytes(faulty, before);

    FaultyIo io;
    io.faulty = U16(faulty);
    io.faults = c.faults;
    ChangeRecords records;
    FileList failures;
    RecordedDrawings recorded;
    EXPECT_EQ(ConvertDrawingFile(U16(faulty), 38, records, failures, io, &recorded, io.Observer()), c.result);

    EXPECT_EQ(io.log, c.operations);
    EXPECT_EQ(ReadBytes(faulty), before);
    EXPECT_EQ(failures, FileList{U16(faulty)});
    EXPECT_EQ(io.reports, std::vector<std::u16string>{U16(faulty) + u": " + platform::SystemErrorText(kOsError)});
    ASSERT_EQ(records.size(), c.recorded ? 1u : 0u);
    EXPECT_EQ(recorded.size(), c.recorded ? 1u : 0u);
  }
}

TEST(ConversionFaults, TheBatchGoesOnPastAFaultyDrawing) {
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string before = MakeDrawing("QV1021", c.byteBefore, 256);
    const std::string other = MakeDrawing("QV1014", 30, 256);
    std::string otherAfter = other;
    otherAfter[19] = 38;
    const fs::path first = dir.path() / "first.znf", faulty = dir.path() / "faulty.znf";
    const fs::path last = dir.path() / "last.znf";
    WriteBytes(first, other);
    WriteBytes(faulty, before);
    WriteBytes(last, other);

    FaultyIo io;
    io.faulty = U16(faulty);
    io.faults = c.faults;
    io.lost = before;
    ChangeRecords records;
    FileList failures;
    ConvertDrawingFiles({U16(first), U16(faulty), U16(last)}, 38, records, failures, io.Options());

    EXPECT_EQ(ReadBytes(first), otherAfter);
    EXPECT_EQ(ReadBytes(last), otherAfter);
    EXPECT_EQ(io.otherLog, [] {
      Ops both = kAllOps;
      both.insert(both.end(), kAllOps.begin(), kAllOps.end());
      return both;
    }());
    EXPECT_EQ(failures, FileList{U16(faulty)});
    EXPECT_EQ(io.reports.size(), 1u);
    std::vector<std::u16string> recorded;
    for (const ZNFCODEPAGEINFO& r : records) recorded.push_back(r.strFileName);
    if (c.recorded) {
      EXPECT_EQ(recorded, (std::vector<std::u16string>{U16(first), U16(faulty), U16(last)}));
    } else {
      EXPECT_EQ(recorded, (std::vector<std::u16string>{U16(first), U16(last)}));
    }
  }
}

}  // namespace
}  // namespace convert
