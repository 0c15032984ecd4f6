#include "report/log_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/code_pages.h"
#include "platform/file_name.h"
#include "platform/utf.h"
#include "report/log_file.h"
#include "tests/support/test_support.h"

namespace report {
namespace {

const std::string kHeader = "File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n";
const std::string kTotals =
    "\r\nTotal Drawing files\t\t\t\t\t: 9 files\r\nDrawing files with Codepage changes\t\t\t: 1 files\r\n";

// The log's bytes taken in pieces of `piece` bytes (0: all at once).
bool Parse(const std::string& bytes, convert::RestoreList& records, LogReadError& error, size_t piece = 0) {
  LogParser parser(records);
  bool fits = true;
  for (size_t at = 0; fits && at < bytes.size(); at += piece ? piece : bytes.size())
    fits = parser.Take(std::string_view(bytes).substr(at, piece ? piece : bytes.size()));
  if (fits) fits = parser.End();
  error = parser.error();
  return fits;
}

// A record as the log writer writes it, read back: name (commas, escapes,
// other scripts), version and both code pages, in the log's order, whether
// the lines end in CR LF or LF and however the bytes come.
TEST(LogParser, ReadsBackWhatTheLogWriterWrites) {
  const std::vector<convert::ZNFCODEPAGEINFO> written = {
      {u"Alder", u"C:\\d\\a.znf", u"undefined", u"ANSI_932"},
      {u"Birch", u"/p/a, b,c.znf", u"ANSI_1252", u"ANSI_1258"},
      {u"Cedar", u"/p/t\tx\u009B\u202E\U0001F600.znf", u"gb2312_m", u"ANSI_936"},
      {u"Larch", u"/p/\u043a\u0430\u0440\u0442\u0430.znf", u"mac-roman", u"ANSI_1250"},
  };
  std::string lines;
  for (const convert::ZNFCODEPAGEINFO& record : written) AppendLogLine(lines, record);
  std::string crlf;
  for (const char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string interrupted = "Interrupted: 3 of 9 drawings done\r\n";
  std::string lf = kHeader + lines + kTotals + interrupted;
  std::erase(lf, '\r');
  for (const std::string& log : {kHeader + crlf + kTotals, lf, kHeader + kTotals}) {
    for (const size_t piece : {0, 1, 5}) {
      convert::RestoreList records;
      LogReadError error;
      ASSERT_TRUE(Parse(log, records, error, piece)) << error.line << ": " << platform::Utf16ToUtf8Lossless(error.what);
      const size_t expected = log == kHeader + kTotals ? 0 : written.size();
      ASSERT_EQ(records.size(), expected);
      for (size_t i = 0; i < expected; ++i) {
        // A name that no file of this system can have (on Windows, one
        // holding a tab) is kept only as written.
        const bool possible = platform::FindImpossibleNameUnit(written[i].strFileName) == std::u16string::npos;
        EXPECT_EQ(records[i].strFileName,
                  possible ? written[i].strFileName : platform::EscapeControlCharacters(written[i].strFileName));
        EXPECT_EQ(records[i].lpszVersion, convert::FindReleaseLabel(written[i].strFileVersion));
        EXPECT_EQ(convert::GetCodePageName(records[i].nOriginalCodePage), written[i].strOriginalCodePage);
        EXPECT_EQ(convert::GetCodePageName(records[i].nConvertedCodePage), written[i].strConvertedCodePage);
        // Only a name with escapes may also be meant as written.
        EXPECT_EQ(records[i].strLiteralName.empty(), i != 2 || !possible);
      }
    }
  }
}

// Text that only looks like an escape stays as it is: an escape of a unit
// that is never escaped, small hex digits, too few digits, and a pair of
// escaped surrogates, which the writer writes as the character.
TEST(LogParser, KeepsWhatNoEscapeOfTheWriterWrote) {
  for (const std::u16string name :
       {u"/p/\\U+0041.znf", u"/p/\\U+001b.znf", u"/p/\\U+01.znf", u"/p/\\U+D83D\\U+DE00.znf", u"/p/a\\b.znf"}) {
    std::string line;
    AppendLogLine(line, {u"Cedar", name, u"ANSI_1252", u"ANSI_932"});
    convert::RestoreList records;
    LogReadError error;
    ASSERT_TRUE(Parse(kHeader + line + kTotals, records, error));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strFileName, name);
    EXPECT_TRUE(records[0].strLiteralName.empty());
  }
}

// The first line that does not fit stops the reading, with its number.
TEST(LogParser, NamesTheFirstLineThatDoesNotFit) {
  const std::string record = "/p/a.znf,Cedar,ANSI_1252,ANSI_932\r\n";
  struct Case {
    std::string log;
    size_t line;
    std::u16string what;
  };
  const std::vector<Case> cases = {
      {"", 1, u"not a log (the file is empty)"},
      {"\xEF\xBB\xBF" + kHeader + kTotals, 1, u"not a log (no header line)"},
      {"File Name, File Version\r\n", 1, u"not a log (no header line)"},
      {"File Name, File Version, Original CodePage, Converted CodePage\r\nx\r\n", 2,
       u"not the empty line after the header"},
      {kHeader + record + "/p/b.znf,Cedar,ANSI_932\r\n" + kTotals, 4,
       u"not a record (<name>,<version>,<original code page>,<converted code page>)"},
      {kHeader + ",Cedar,ANSI_1252,ANSI_932\r\n" + kTotals, 3, u"a record without a file name"},
      {kHeader + "/p/b.znf,cedar,ANSI_1252,ANSI_932\r\n" + kTotals, 3, u"unknown version 'cedar'"},
      {kHeader + "/p/b.znf,Cedar,ansi_1252,ANSI_932\r\n" + kTotals, 3, u"unknown code page 'ansi_1252'"},
      {kHeader + "/p/b.znf,Cedar,ANSI_1252,ANSI_932 \r\n" + kTotals, 3, u"unknown code page 'ANSI_932 '"},
      {kHeader + "/p/b\r.znf,Cedar,ANSI_1252,ANSI_932\r\n" + kTotals, 3,
       u"a control character in a record (the log writes an escape)"},
      {kHeader + "/p/b\xC3.znf,Cedar,ANSI_1252,ANSI_932\r\n" + kTotals, 3, u"not text (a byte that is no UTF-8)"},
      {kHeader + record + "\r\nTotal Drawing files: 1 files\r\n", 5, u"not the total line"},
      {kHeader + record + "\r\nTotal Drawing files\t\t\t\t\t: 1 files\r\nDrawing files\r\n", 6,
       u"not the line of the changes"},
      {kHeader + record + kTotals + "Interrupted: 1 of 9 drawings done\r\nInterrupted: 1 of 9 drawings done\r\n", 8,
       u"text after the totals"},
      {kHeader + record + kTotals + "\r\n", 7, u"text after the totals"},
      {"File Name, File Version, Original CodePage, Converted CodePage\r\n\r", 2, u"cut short (no line end)"},
      {"File Name, File Version, Original CodePage, Converted CodePage\r\r\r/p/a.znf,Cedar,ANSI_1252,ANSI_932\r", 1,
       u"a line that ends in CR alone (the log's lines end in CR LF or LF)"},
      // A name whose escapes give what no file's name holds: never opened
      // as the name up to it.
      {kHeader + "/u/t/a.znf\\U+0000/../../../etc/other.znf,Cedar,ANSI_1252,ANSI_932\r\n" + kTotals, 3,
       u"a name that no file can have (\\U+0000)"},
      {kHeader + record + "/p/b\\U+D800.znf,Cedar,ANSI_1252,ANSI_932\r\n" + kTotals, 4,
       u"a name that no file can have (\\U+D800)"},
      {kHeader + std::string(LogParser::kMaxLineBytes + 2, 'a') + "\r\n", 3, u"too long for a line of the log"},
      {kHeader + std::string(LogParser::kMaxLineBytes + 2, 'a'), 3, u"too long for a line of the log"},
      // A CR past the bytes that fit is not looked at: read whole or in
      // pieces, the line is only too long.
      {kHeader + std::string(LogParser::kMaxLineBytes + 2, 'a') + "\rb\r\n", 3, u"too long for a line of the log"},
      {kHeader + std::string(LogParser::kMaxLineBytes, 'a') + "\rb\r\n", 3,
       u"a line that ends in CR alone (the log's lines end in CR LF or LF)"},
  };
  for (const Case& c : cases) {
    for (const size_t piece : {0, 3}) {
      convert::RestoreList records;
      LogReadError error;
      EXPECT_FALSE(Parse(c.log, records, error, piece)) << platform::Utf16ToUtf8Lossless(c.what);
      EXPECT_EQ(error.line, c.line) << platform::Utf16ToUtf8Lossless(c.what);
      EXPECT_EQ(error.what, c.what);
    }
  }
}

// A log cut short after its header (a run killed outright, or stopped by a
// second interrupt): every whole record is read, and the line where it ends
// is named; a last line without its end is not used.
TEST(LogParser, ALogCutShortGivesItsWholeRecords) {
  const std::string a = "/p/a.znf,Cedar,ANSI_1252,ANSI_932\r\n";
  const std::string b = "/p/b.znf,Alder,ANSI_1252,ANSI_936\r\n";
  const struct {
    std::string log;
    size_t records;
    size_t cutLine;
    bool halfLine;
  } cases[] = {
      {kHeader, 0, 3, false},
      {kHeader + a + b, 2, 5, false},
      {kHeader + a + b.substr(0, 12), 1, 4, true},
      {kHeader + a + "Interrupted: 1 of 9 drawings done\r\n", 1, 4, false},
      {kHeader + a + "\r\nTotal Drawing files\t\t\t\t\t: 1 files", 1, 5, true},
      {kHeader + a + "\r\n", 1, 5, false},
      {kHeader + a + kTotals + "Interr", 1, 7, true},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {0, 3}) {
      SCOPED_TRACE(c.log);
      convert::RestoreList records;
      LogParser parser(records);
      bool fits = true;
      for (size_t at = 0; fits && at < c.log.size(); at += piece ? piece : c.log.size())
        fits = parser.Take(std::string_view(c.log).substr(at, piece ? piece : c.log.size()));
      ASSERT_TRUE(fits && parser.End()) << platform::Utf16ToUtf8Lossless(parser.error().what);
      EXPECT_EQ(records.size(), c.records);
      EXPECT_EQ(parser.end().cutLine, c.cutLine);
      EXPECT_EQ(parser.end().halfLine, c.halfLine);
    }
  }
  // A whole log is no cut one; totals that do not count its records are
  // named.
  convert::RestoreList records;
  LogParser whole(records);
  ASSERT_TRUE(whole.Take(kHeader + a + b + kTotals) && whole.End());
  EXPECT_EQ(whole.end().cutLine, 0u);
  EXPECT_EQ(whole.end().totalsLine, 7u);
  EXPECT_EQ(whole.end().statedChanges, 1u);
  records.clear();
  LogParser agreeing(records);
  ASSERT_TRUE(agreeing.Take(kHeader + a + kTotals) && agreeing.End());
  EXPECT_EQ(agreeing.end().totalsLine, 0u);
}

// The longest line a record of an openable path can have still fits.
TEST(LogParser, TakesTheLongestRecordLine) {
  const std::u16string name(platform::CFile::kMaxPath, u'\x7F');
  std::string line;
  AppendLogLine(line, {u"Cedar", name, u"ANSI_1252", u"ANSI_932"});
  convert::RestoreList records;
  LogReadError error;
  ASSERT_TRUE(Parse(kHeader + line + kTotals, records, error));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].strFileName, name);
}

TEST(ReadLogFile, ReadsAFileAndTellsWhyOneCannotBeRead) {
  testsupport::TempDir dir;
  const std::string record = "/p/a.znf,Cedar,ANSI_1252,ANSI_932\r\n";
  testsupport::WriteBytes(dir.path() / "run.log", kHeader + record + kTotals);
  convert::RestoreList records(3);
  LogReadError error;
  platform::FileIdentity identity;
  bool known = false;
  ASSERT_TRUE(ReadLogFile((dir.path() / "run.log").u16string(), records, error, identity, known));
  EXPECT_EQ(records.size(), 1u);
  EXPECT_TRUE(known);

  EXPECT_FALSE(ReadLogFile((dir.path() / "none.log").u16string(), records, error, identity, known));
  EXPECT_EQ(error.line, 0u);
  EXPECT_FALSE(error.what.empty());
  EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace report
