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

// What a read of the code-page byte says once a write was tried (on this
// open or the next of the same drawing): what the disk holds, or, for the
// decision alone, the new byte, the old one, or an error.
enum class ReadBack { real, changed, unchanged, fails };

struct ReadBackState {
  ReadBack says = ReadBack::real;
  bool wrote = false;  // a write was tried
  unsigned char oldByte = 0;
  unsigned char newByte = 0;
};

class FaultyFile : public CFile {
 public:
  FaultyFile(std::vector<Fault> faults, std::vector<std::string>* log, std::string lost = {},
             ReadBackState* readBack = nullptr)
      : faults_(std::move(faults)), log_(log), lost_(std::move(lost)), readBack_(readBack) {}

  uint32_t Read(void* buffer, uint32_t count) override {
    Enter(Op::Read);
    const uint32_t got = CFile::Read(buffer, count);
    if (!readBack_ || !readBack_->wrote || readBack_->says == ReadBack::real) return got;
    if (readBack_->says == ReadBack::fails) Raise();
    static_cast<unsigned char*>(buffer)[0] =
        readBack_->says == ReadBack::changed ? readBack_->newByte : readBack_->oldByte;
    return got;
  }
  void Write(const void* buffer, uint32_t count) override {
    if (readBack_) readBack_->wrote = true;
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
  ReadBackState* readBack_;
};

// Opens real drawings; the drawing at `faulty` gets the faults.
class FaultyIo : public DrawingIo {
 public:
  std::unique_ptr<CFile> Open(const std::u16string& path, CFileException& error) override {
    const bool hit = path == faulty;
    auto file = std::make_unique<FaultyFile>(hit ? faults : std::vector<Fault>{}, hit ? &log : &otherLog, lost,
                                             hit ? &readBack : nullptr);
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
  ReadBackState readBack;             // what the faulty drawing's read-back says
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
// The header (tag and code-page byte) comes in one read.
const Ops kAllOps = {"read", "seek", "write", "close"};
const Ops kWriteReadBack = {"read", "seek", "write", "seek", "read", "close"};
// The second open's operations follow the first's: its close meets the
// same fault, and is not told again.
const Ops kCloseReadBack = {"read", "seek", "write", "close", "seek", "read", "close"};

const FaultCase kCases[] = {
    {"header read", 30, {{Op::Read, 1}}, -1, false, false, Ops{"read", "close"}},
    {"seek before the write", 30, {{Op::Seek, 1}}, -1, false, false, Ops{"read", "seek", "close"}},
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
    {"close with nothing to write", 38, {{Op::Close, 1}}, 0, true, false, Ops{"read", "close"}},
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
      {"identity", 30, {{Op::Identity, 1}}, -1, false, false, Ops{"read", "identity", "close"}},
      {"close after the record", 30, {{Op::Close, 1}}, 1, false, true, Ops{"read", "identity", "close"}},
      {"header read", 30, {{Op::Read, 1}}, -1, false, false, Ops{"read", "close"}},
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

// A change is recorded unless the run knows that the byte did not change:
// (the write fails or not) x (it reached the disk or not) x (the read-back
// says changed, unchanged, or cannot tell). A write that does not fail
// reaches the read-back through a close that fails (and, where it did not
// land, loses it).
TEST(ConversionFaults, AChangeIsRecordedUnlessTheReadBackShowsTheOldByte) {
  struct Row {
    bool writeFails;
    bool landed;
    ReadBack says;
    bool recorded;
  };
  const Row rows[] = {
      {true, true, ReadBack::changed, true},      {true, true, ReadBack::unchanged, false},
      {true, true, ReadBack::fails, true},        {true, false, ReadBack::changed, true},
      {true, false, ReadBack::unchanged, false},  {true, false, ReadBack::fails, true},
      {false, true, ReadBack::changed, true},     {false, true, ReadBack::unchanged, false},
      {false, true, ReadBack::fails, true},       {false, false, ReadBack::changed, true},
      {false, false, ReadBack::unchanged, false}, {false, false, ReadBack::fails, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "write fails " << row.writeFails << ", landed " << row.landed << ", read-back "
                                    << static_cast<int>(row.says));
    TempDir dir;
    const std::string before = MakeDrawing("QV1018", 30, 64);
    std::string after = before;
    after[19] = 38;
    const fs::path faulty = dir.path() / "faulty.znf";
    WriteBytes(faulty, before);
    FaultyIo io;
    io.faulty = U16(faulty);
    io.faults = row.writeFails ? std::vector<Fault>{{Op::Write, 1, row.landed}}
                               : std::vector<Fault>{{Op::Close, 1, !row.landed}};
    io.lost = before;
    io.readBack = {row.says, false, 30, 38};
    ChangeRecords records;
    FileList failures;
    const int result = ConvertDrawingFile(U16(faulty), 38, records, failures, io, nullptr, io.Observer());

    EXPECT_EQ(ReadBytes(faulty), row.landed ? after : before);
    EXPECT_EQ(records.size(), row.recorded ? 1u : 0u);
    EXPECT_EQ(result, row.recorded ? 1 : -1);
    // The failure is told whatever the record.
    EXPECT_EQ(io.reports, std::vector<std::u16string>{U16(faulty) + u": " + platform::SystemErrorText(kOsError)});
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
