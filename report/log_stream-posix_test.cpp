// Logs whose writes fail in the middle of a run, on real files: a link to
// /dev/full (every write fails) and a file that meets the process's file
// size limit (RLIMIT_FSIZE) after its first block. Every record must end up
// exactly once in the file or on the error sink, in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>

#include "platform/utf.h"
#include "report/log_stream.h"
#include "tests/support/test_support.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

convert::ZNFCODEPAGEINFO Record(int i) {
  return {u"Birch", u"/plans/drawing" + platform::DecimalToUtf16(i) + u".znf", u"dos932_m", u"ANSI_932"};
}

std::u16string Line(int i) {
  return u"/plans/drawing" + platform::DecimalToUtf16(i) + u".znf,Birch,dos932_m,ANSI_932\n";
}

class FailingLogTest : public ::testing::Test {
 protected:
  std::unique_ptr<LogStream> Open(const fs::path& path) {
    name_ = platform::Utf8ToUtf16Lossless(path.string());
    return std::make_unique<LogStream>(
        name_, [this](std::u16string_view text) { errors_ += text; }, [this] { return now_; });
  }

  testsupport::TempDir dir_;
  std::u16string name_;
  LogStream::TimePoint now_{};
  std::u16string errors_;
};

TEST_F(FailingLogTest, AFullDiskSendsTheWaitingRecordsOnceThenEachAsItComes) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fs::create_symlink("/dev/full", dir_.path() / "x.log");
  auto log = Open(dir_.path() / "x.log");
  log->Add(Record(1));
  log->Add(Record(2));
  EXPECT_EQ(errors_, u"");  // nothing handed over yet
  now_ += milliseconds(500);
  log->Add(Record(3));  // the hand-over fails
  const std::u16string message = u"Cannot write log file '" + name_ +
                                 u"': No space left on device; the records it does not hold follow on standard error\n";
  EXPECT_EQ(errors_, message + Line(1) + Line(2) + Line(3));
  log->Add(Record(4));
  EXPECT_EQ(errors_, message + Line(1) + Line(2) + Line(3) + Line(4));
  log->Finish(4);
  EXPECT_EQ(errors_, message + Line(1) + Line(2) + Line(3) + Line(4));
}

// Lowers the soft file size limit for its lifetime; a write beyond it then
// fails with EFBIG (SIGXFSZ ignored meanwhile).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
  bool ok_ = false;
};

TEST_F(FailingLogTest, AFailureAfterTheFirstBlockLosesNoRecordAndRepeatsNone) {
  const fs::path path = dir_.path() / "limited.log";
  auto log = Open(path);
  constexpr int kRecords = 3000;  // about 150 KiB: three blocks
  int i = 0;
  while (i < kRecords && fs::file_size(path) == 0) log->Add(Record(i++));
  const uintmax_t firstBlock = fs::file_size(path);
  ASSERT_GT(firstBlock, 0u);
  {
    ScopedFileSizeLimit limit(firstBlock);
    ASSERT_TRUE(limit.ok());
    while (i < kRecords) log->Add(Record(i++));
    log->Finish(kRecords);
  }
  const std::u16string message = u"Cannot write log file '" + name_ +
                                 u"': File too large; the records it does not hold follow on standard error\n";
  ASSERT_EQ(errors_.rfind(message, 0), 0u) << platform::Utf16ToUtf8Lossless(errors_.substr(0, 200));

  // The file holds the header and the first records; the sink the rest.
  std::u16string stored = platform::Utf8ToUtf16Lossless(testsupport::ReadBytes(path));
  const std::u16string header = u"File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n";
  ASSERT_EQ(stored.rfind(header, 0), 0u);
  std::u16string all;
  for (int k = 0; k < kRecords; ++k) all += Line(k);
  std::u16string inFile;
  for (size_t p = header.size(); p < stored.size(); ++p)
    if (stored[p] != u'\r') inFile += stored[p];
  const std::u16string onSink = errors_.substr(message.size());
  EXPECT_GT(inFile.size(), 0u);
  EXPECT_GT(onSink.size(), LogStream::kHandOverBytes);  // a whole block and more came back
  EXPECT_TRUE(inFile + onSink == all) << "records lost or repeated";
}

// A small tmpfs mounted for the test's lifetime (as root); mounted() is
// false where the system does not allow it.
class ScopedSmallFileSystem {
 public:
  ScopedSmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directory(at_);
    mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, size) == 0;
  }
  ~ScopedSmallFileSystem() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// The disk fills in the middle of a hand-over, which the system stores in
// part: the log is cut back to its last whole line, and the error sink gets
// exactly the records the file does not hold.
TEST_F(FailingLogTest, ADiskThatFillsPartWayLeavesWholeLinesAndRepeatsNone) {
  const fs::path mountPoint = dir_.path() / "small";
  ScopedSmallFileSystem small(mountPoint, "size=40k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << strerror(errno);
  const fs::path path = mountPoint / "run.log";
  auto log = Open(path);
  constexpr int kRecords = 1500;  // about 60 KiB
  for (int i = 0; i < kRecords; ++i) {
    if (i % 50 == 0) now_ += milliseconds(500);  // a hand-over of about 2 KiB every 50 records
    log->Add(Record(i));
  }
  log->Finish(kRecords);
  const std::u16string message = u"Cannot write log file '" + name_ +
                                 u"': No space left on device; the records it does not hold follow on standard error\n";
  ASSERT_EQ(errors_.rfind(message, 0), 0u) << platform::Utf16ToUtf8Lossless(errors_.substr(0, 200));

  const std::string stored = testsupport::ReadBytes(path);
  ASSERT_GT(stored.size(), 20000u);
  EXPECT_EQ(stored.substr(stored.size() - 2), "\r\n");
  std::u16string inFile;
  const std::string header = "File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n";
  ASSERT_EQ(stored.rfind(header, 0), 0u);
  for (const char16_t c : platform::Utf8ToUtf16Lossless(stored.substr(header.size())))
    if (c != u'\r') inFile += c;
  std::u16string all;
  for (int k = 0; k < kRecords; ++k) all += Line(k);
  EXPECT_TRUE(inFile + errors_.substr(message.size()) == all) << "records lost or repeated";
}

}  // namespace
}  // namespace report
