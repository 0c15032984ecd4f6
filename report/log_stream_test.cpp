#include "report/log_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>

#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testsupport::ReadBytes;
using testsupport::TempDir;

const std::string kHeader = "File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n";

convert::ZNFCODEPAGEINFO Record(int i) {
  return {u"Cedar",
          u"/plans/folder" + platform::DecimalToUtf16(i / 100) + u"/drawing" + platform::DecimalToUtf16(i) + u".znf",
          u"ANSI_1252", u"ANSI_932"};
}

std::string Line(int i) {
  return "/plans/folder" + std::to_string(i / 100) + "/drawing" + std::to_string(i) +
         ".znf,Cedar,ANSI_1252,ANSI_932\r\n";
}

class LogStreamTest : public ::testing::Test {
 protected:
  std::unique_ptr<LogStream> Open(const fs::path& path, LogStream::RecordFormatter format = FormatLogRecord) {
    return std::make_unique<LogStream>(
        platform::Utf8ToUtf16Lossless(path.string()), [this](std::u16string_view text) { errors_ += text; },
        [this] { return now_; }, format);
  }
  fs::path Path(const std::string& name) const { return dir_.path() / name; }

  TempDir dir_;
  LogStream::TimePoint now_{};
  std::u16string errors_;
};

// The same records through WriteLogFile, which writes the whole log at once.
std::string WholeLog(const fs::path& path, const convert::ChangeRecords& records, int total) {
  WriteLogFile(platform::Utf8ToUtf16Lossless(path.string()), records, total, {}, [](std::u16string_view) {});
  return ReadBytes(path);
}

TEST_F(LogStreamTest, TheFinalBytesAreThoseOfTheWholeLog) {
  const struct {
    convert::ChangeRecords records;
    int total;
  } cases[] = {
      {{}, 0},
      {{{u"Cedar", u"C:\\d\\a.znf", u"ANSI_1252", u"ANSI_932"}}, 3},
      {{{u"Alder", u"/plans/caf\u00E9, 2.znf", u"undefined", u"ANSI_1250"},
        {u"Birch", u"/plans/\u4E2D\u6587.znf", u"gb2312_m", u"ANSI_936"},
        {u"Larch", u"/plans/\U0001F600.znf", u"ANSI_1252", u"ANSI_1258"}},
       5},
  };
  for (const auto& c : cases) {
    {
      auto log = Open(Path("stream.log"));
      for (const auto& record : c.records) log->Add(record);
      log->Finish(c.total);
    }
    EXPECT_EQ(ReadBytes(Path("stream.log")), WholeLog(Path("whole.log"), c.records, c.total));
  }
  EXPECT_EQ(ReadBytes(Path("stream.log")).substr(0, kHeader.size()), kHeader);
  EXPECT_EQ(errors_, u"");
}

TEST_F(LogStreamTest, AnEmptyNameWritesTessaroLogInTheCurrentFolder) {
  testsupport::ScopedCurrentDir cwd(dir_.path());
  {
    LogStream log(u"", [this](std::u16string_view text) { errors_ += text; });
    log.Add(Record(1));
    log.Finish(2);
  }
  EXPECT_EQ(ReadBytes(Path("Tessaro.log")), WholeLog(Path("whole.log"), {Record(1)}, 2));
}

TEST_F(LogStreamTest, WhatIsWrittenReachesTheFileWithinHalfASecond) {
  const LogStream::TimePoint start = now_;
  auto log = Open(Path("run.log"));
  log->Add(Record(1));
  EXPECT_EQ(ReadBytes(Path("run.log")), "");  // header and line still wait
  EXPECT_EQ(log->HandOverDue(), start + milliseconds(500));
  now_ = start + milliseconds(499);
  log->HandOverIfDue();
  EXPECT_EQ(ReadBytes(Path("run.log")), "");
  now_ = start + milliseconds(500);
  log->HandOverIfDue();
  EXPECT_EQ(ReadBytes(Path("run.log")), kHeader + Line(1));
  EXPECT_EQ(log->HandOverDue(), LogStream::TimePoint::max());  // nothing waits

  // Records that keep coming hand themselves over.
  now_ = start + milliseconds(700);
  log->Add(Record(2));
  EXPECT_EQ(log->HandOverDue(), start + milliseconds(1200));
  now_ = start + milliseconds(1199);
  log->Add(Record(3));
  EXPECT_EQ(ReadBytes(Path("run.log")), kHeader + Line(1));
  now_ = start + milliseconds(1200);
  log->Add(Record(4));
  EXPECT_EQ(ReadBytes(Path("run.log")), kHeader + Line(1) + Line(2) + Line(3) + Line(4));
  log->Finish(4);
  EXPECT_EQ(errors_, u"");

  // A line added with the time of its change keeps the bound of the bytes
  // already waiting: the header, written at the open, goes with the line
  // half a second after the open, not a quarter of a second after the
  // line's change.
  now_ = start + milliseconds(2000);
  auto second = Open(Path("second.log"));
  now_ = start + milliseconds(2400);
  std::string line;
  AppendLogLine(line, Record(1));
  second->AddLine(line, start + milliseconds(2390));
  EXPECT_EQ(second->HandOverDue(), start + milliseconds(2500));
  now_ = start + milliseconds(2500);
  second->HandOverIfDue();
  EXPECT_EQ(ReadBytes(Path("second.log")), kHeader + Line(1));
  second->Finish(1);
  EXPECT_EQ(errors_, u"");
}

// Lines made ahead (AppendLogLine) give the bytes that the records give,
// for every kind of name: other scripts, a character beyond U+FFFF, a lone
// surrogate (as EF BF BD), control characters (as escapes).
TEST_F(LogStreamTest, LinesMadeAheadGiveTheBytesOfTheRecords) {
  const convert::ChangeRecords records = {
      {u"Cedar", u"C:\\d\\a.znf", u"ANSI_1252", u"ANSI_932"},
      {u"Alder", u"/plans/caf\u00E9, 2.znf", u"undefined", u"ANSI_1250"},
      {u"Birch", u"/plans/\u4E2D\u6587.znf", u"gb2312_m", u"ANSI_936"},
      {u"Larch", u"/plans/\U0001F600.znf", u"ANSI_1252", u"ANSI_1258"},
      {u"Larch", std::u16string(u"/plans/lone") + char16_t(0xDC81) + u"x" + char16_t(0xD83D) + u".znf", u"ANSI_1252",
       u"ANSI_932"},
      {u"Cedar", u"/plans/a\nb\rc\x1B\x7F.znf", u"ANSI_1252", u"ANSI_932"},
  };
  const LogStream::TimePoint start = now_;
  {
    auto log = Open(Path("lines.log"));
    for (const auto& record : records) {
      std::string line;
      AppendLogLine(line, record);
      EXPECT_LE(line.size(), MaxLogLineBytes(record.strFileName.size()));
      log->AddLine(line, start);
    }
    log->Finish(9);
  }
  EXPECT_EQ(ReadBytes(Path("lines.log")), WholeLog(Path("whole.log"), records, 9));
  EXPECT_EQ(errors_, u"");
}

// A line's hand-over is due a quarter of a second after its change, not
// after its commit: a change made long before its line comes is handed over
// at once.
TEST_F(LogStreamTest, ALineIsHandedOverAQuarterOfASecondAfterItsChange) {
  const LogStream::TimePoint start = now_ + milliseconds(500);
  auto log = Open(Path("run.log"));
  now_ = start;
  log->HandOverIfDue();  // the header
  ASSERT_EQ(ReadBytes(Path("run.log")), kHeader);
  now_ = start + milliseconds(100);
  std::string line;
  AppendLogLine(line, Record(1));
  log->AddLine(line, start + milliseconds(50));
  EXPECT_EQ(log->HandOverDue(), start + milliseconds(300));
  now_ = start + milliseconds(299);
  log->HandOverIfDue();
  EXPECT_EQ(ReadBytes(Path("run.log")), kHeader);
  now_ = start + milliseconds(300);
  log->HandOverIfDue();
  EXPECT_EQ(ReadBytes(Path("run.log")), kHeader + Line(1));

  now_ = start + milliseconds(1000);
  line.clear();
  AppendLogLine(line, Record(2));
  log->AddLine(line, start + milliseconds(600));  // committed 0.4 s after the change
  EXPECT_EQ(ReadBytes(Path("run.log")), kHeader + Line(1) + Line(2));
  log->Finish(2);
  EXPECT_EQ(errors_, u"");
}

// Lines whose changes are long past (records committed late) are handed
// over together, a hundredth of a second apart at most, not one write each.
TEST_F(LogStreamTest, LateLinesAreHandedOverTogether) {
  const LogStream::TimePoint start = now_ + milliseconds(500);
  auto log = Open(Path("run.log"));
  now_ = start;
  log->HandOverIfDue();  // the header
  std::string line;
  AppendLogLine(line, Record(1));
  now_ = start + milliseconds(900);
  log->AddLine(line, start);  // the first late line: at once
  ASSERT_EQ(ReadBytes(Path("run.log")), kHeader + Line(1));
  for (int i = 2; i <= 4; ++i) {
    now_ = start + milliseconds(900 + 3 * (i - 1));
    line.clear();
    AppendLogLine(line, Record(i));
    log->AddLine(line, start + milliseconds(i));
  }
  EXPECT_EQ(ReadBytes(Path("run.log")), kHeader + Line(1));
  EXPECT_EQ(log->HandOverDue(), start + milliseconds(910));
  now_ = start + milliseconds(910);
  log->HandOverIfDue();
  EXPECT_EQ(ReadBytes(Path("run.log")), kHeader + Line(1) + Line(2) + Line(3) + Line(4));
  log->Finish(4);
  EXPECT_EQ(errors_, u"");
}

// With time standing still, the file grows in blocks of a little under
// 64 KiB, each ending at a line end: about one write call per 64 KiB.
TEST_F(LogStreamTest, TheFileGrowsInBlocksOf64KiB) {
  auto log = Open(Path("big.log"));
  std::string expected = kHeader;
  uintmax_t size = 0;
  int blocks = 0;
  for (int i = 0; i < 5000; ++i) {
    log->Add(Record(i));
    expected += Line(i);
    const uintmax_t now = fs::file_size(Path("big.log"));
    if (now == size) continue;
    ++blocks;
    EXPECT_LE(now - size, LogStream::kHandOverBytes);
    EXPECT_GT(now - size, LogStream::kHandOverBytes - 3 * Line(i).size());
    const std::string bytes = ReadBytes(Path("big.log"));
    EXPECT_EQ(bytes, expected.substr(0, bytes.size()));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    size = now;
  }
  EXPECT_GE(blocks, 4);  // 5000 lines, about 290 KiB
  log->Finish(5000);
  EXPECT_EQ(ReadBytes(Path("big.log")), WholeLog(
                                            Path("whole.log"),
                                            [] {
                                              convert::ChangeRecords records;
                                              for (int i = 0; i < 5000; ++i) records.push_back(Record(i));
                                              return records;
                                            }(),
                                            5000));
}

TEST_F(LogStreamTest, AMissingFolderSendsEveryRecordToTheErrorSinkAsItComes) {
  const fs::path path = dir_.path() / "missing" / "run.log";
  const std::u16string name = platform::Utf8ToUtf16Lossless(path.string());
  auto log = Open(path);
  const std::u16string firstLine = u"Cannot write log file '" + name + u"': ";
  ASSERT_EQ(errors_.rfind(firstLine, 0), 0u);
  ASSERT_EQ(errors_.back(), u'\n');
  EXPECT_GT(errors_.size(), firstLine.size() + 1);  // the system's reason
  const std::u16string message = errors_;
  log->Add(Record(1));
  EXPECT_EQ(errors_, message + u"/plans/folder0/drawing1.znf,Cedar,ANSI_1252,ANSI_932\n");  // at once
  log->Add({u"Birch", u"/d/b\u00E9.znf", u"dos932_m", u"ANSI_932"});
  // A line made ahead keeps every unit on its way to the sink; a name's
  // lone surrogate (a byte of a name that is no UTF-8) is shown escaped.
  const std::u16string odd = std::u16string(u"/d/\u4E2D") + char16_t(0xDC81) + u".znf";
  const std::u16string oddShown = u"/d/\u4E2D\\U+DC81.znf";
  std::string line;
  AppendLogLine(line, {u"Larch", odd, u"ANSI_1252", u"ANSI_936"});
  log->AddLine(line, now_);
  log->Finish(3);
  EXPECT_EQ(errors_.substr(message.size()),
            u"/plans/folder0/drawing1.znf,Cedar,ANSI_1252,ANSI_932\n/d/b\u00E9.znf,Birch,dos932_m,ANSI_932\n" +
                oddShown + u",Larch,ANSI_1252,ANSI_936\n");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(LogStreamTest, AnUnfinishedWriterKeepsItsRecords) {
  {
    auto log = Open(Path("cut.log"));
    log->Add(Record(1));
    log->Add(Record(2));
  }
  EXPECT_EQ(ReadBytes(Path("cut.log")), kHeader + Line(1) + Line(2));
  EXPECT_EQ(errors_, u"");
}

// A formatter that fails for want of memory: on its first `g_failures` calls.
int g_failures = 0;
std::u16string ShortOfMemory(const convert::ZNFCODEPAGEINFO& record) {
  if (g_failures > 0) {
    --g_failures;
    throw std::bad_alloc();
  }
  return FormatLogRecord(record);
}

TEST_F(LogStreamTest, ARecordThatCannotBeFormattedIsStillWritten) {
  const convert::ChangeRecords records = {
      Record(1), {u"Birch", u"/d/b\u00E9.znf", u"dos932_m", u"ANSI_932"}, Record(3)};
  // Once: the retry after freeing the reserve succeeds. Always: the
  // records are written field by field.
  for (const int failures : {1, 1000}) {
    g_failures = failures;
    {
      auto log = Open(Path("oom.log"), ShortOfMemory);
      for (const auto& record : records) log->Add(record);
      log->Finish(3);
    }
    EXPECT_EQ(ReadBytes(Path("oom.log")), WholeLog(Path("whole.log"), records, 3)) << failures;
  }
  EXPECT_EQ(errors_, u"");
}

}  // namespace
}  // namespace report
