// Logs whose writes fail in the middle of a run, on real files: a link to
// /dev/full (every write fails) and a file that meets the process's file
// size limit (RLIMIT_FSIZE) after its first block. Every record must end up
// exactly once in the file or on the error sink, in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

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
  const std::u16string message = u"Cannot write log file '" + name_ + u"': No space left on device\n";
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
  const std::u16string message = u"Cannot write log file '" + name_ + u"': File too large\n";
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

}  // namespace
}  // namespace report
