/*
 * Checks WriteLogFile by the exact bytes of the file and by what reaches its two sinks. The
 * fixture writes into a temporary folder and gathers the output of both sinks in members, so a
 * test can also assert that nothing was printed. Expected files are kHeader, the records and
 * Totals joined, with each CR LF spelled out.
 */
#include "report/log_file.h"

#include <gtest/gtest.h>

#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Independent of kLogHeader: a change to the header there fails these tests.
const std::string kHeader = "File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n";

// Begins with the empty line that parts the totals from the records, so Totals(3, 1) can directly
// follow the one record of a run over three files.
std::string Totals(int total, int changes) {
  return "\r\nTotal Drawing files\t\t\t\t\t: " + std::to_string(total) +
         " files\r\nDrawing files with Codepage changes\t\t\t: " + std::to_string(changes) + " files\r\n";
}

class LogFileTest : public ::testing::Test {
 protected:
  // Writes the log under `name` (relative to the test folder) and returns its bytes.
  std::string Write(const std::string& name, const convert::ChangeRecords& records, int total) {
    const fs::path path = dir_.path() / name;
    // Both sinks are given, since an empty one would print to the real standard output or standard
    // error.
    WriteLogFile(
        platform::Utf8ToUtf16Lossless(path.string()), records, total,
        [&](std::string_view bytes) { summary_ += bytes; }, [&](std::u16string_view text) { errors_ += text; });
    return ReadBytes(path);
  }

  TempDir dir_;
  std::string summary_;
  std::u16string errors_;
};

TEST_F(LogFileTest, NoRecords) {
  EXPECT_EQ(Write("a.log", {}, 0), kHeader + Totals(0, 0));
  EXPECT_EQ(summary_, "");  // a named log prints nothing on the console
  EXPECT_EQ(errors_, u"");
}

TEST_F(LogFileTest, OneRecord) {
  const convert::ChangeRecords records = {{u"Cedar", u"C:\\d\\a.znf", u"ANSI_1252", u"ANSI_932"}};
  EXPECT_EQ(Write("run.txt", records, 3), kHeader + "C:\\d\\a.znf,Cedar,ANSI_1252,ANSI_932\r\n" + Totals(3, 1));
}

// The comma in the first name stays unescaped: LogParser splits a line at its last three commas,
// so the name keeps its own.
TEST_F(LogFileTest, SeveralRecordsInUtf8) {
  const convert::ChangeRecords records = {
      {u"Alder", u"/plans/caf\u00E9, 2.znf", u"undefined", u"ANSI_1250"},
      {u"Birch", u"/plans/\u4E2D\u6587.znf", u"gb2312_m", u"ANSI_936"},
      {u"Larch", u"/plans/\U0001F600.znf", u"ANSI_1252", u"ANSI_1258"},
  };
  EXPECT_EQ(Write("x.log", records, 5), kHeader + "/plans/caf\xC3\xA9, 2.znf,Alder,undefined,ANSI_1250\r\n" +
                                            "/plans/\xE4\xB8\xAD\xE6\x96\x87.znf,Birch,gb2312_m,ANSI_936\r\n" +
                                            "/plans/\xF0\x9F\x98\x80.znf,Larch,ANSI_1252,ANSI_1258\r\n" + Totals(5, 3));
}

TEST_F(LogFileTest, ALongerOldLogIsEmptiedFirst) {
  // Far longer than the new log, so bytes left over would show after the totals.
  WriteBytes(dir_.path() / "old.log", std::string(10000, 'x'));
  EXPECT_EQ(Write("old.log", {}, 1), kHeader + Totals(1, 0));
}

TEST_F(LogFileTest, ALogThatCannotBeCreatedLosesNoRecord) {
  const convert::ChangeRecords records = {
      {u"Cedar", u"/d/a.znf", u"ANSI_1252", u"ANSI_932"},
      {u"Birch", u"/d/b\u00E9.znf", u"dos932_m", u"ANSI_932"},
  };
  // The folder "missing" is never made, so opening the log fails.
  const fs::path path = dir_.path() / "missing" / "run.log";
  const std::u16string name = platform::Utf8ToUtf16Lossless(path.string());
  WriteLogFile(
      name, records, 2, [&](std::string_view bytes) { summary_ += bytes; },
      [&](std::u16string_view text) { errors_ += text; });
  EXPECT_FALSE(fs::exists(path));
  const std::u16string firstLine = u"Cannot write log file '" + name + u"': ";
  ASSERT_EQ(errors_.rfind(firstLine, 0), 0u);
  // The reason's wording depends on the system, so only its presence is checked; the records start
  // after this first line feed.
  const size_t end = errors_.find(u'\n');
  EXPECT_GT(end, firstLine.size());  // the system's reason follows
  EXPECT_EQ(errors_.substr(end + 1), u"/d/a.znf,Cedar,ANSI_1252,ANSI_932\n/d/b\u00E9.znf,Birch,dos932_m,ANSI_932\n");
  EXPECT_EQ(summary_, "");
}

}  // namespace
}  // namespace report
