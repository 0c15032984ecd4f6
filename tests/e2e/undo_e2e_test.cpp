// End-to-end tests of the undo (-u): a tree converted and undone with the
// run's own log comes back byte for byte; what cannot be restored is named
// and left alone; a log that does not read as one, or that would be the
// undo's own log too, ends the undo before any drawing is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConsoleText;
using e2e::kLogHeader;
using e2e::kSummaryHeader;
using e2e::LogTotals;
using e2e::RunTool;
using e2e::Sep;
using e2e::SummaryTotals;
using e2e::ToolPath;
using testsupport::Concat;
using testsupport::MakeDrawing;
using testsupport::Numbered;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::Utf8Path;
using testsupport::WriteBytes;

const char* const kTags[] = {"QV1014", "QV1015", "QV1018", "QV1021"};
const char* const kLabels[] = {"Alder", "Birch", "Cedar", "Larch"};
const char* const kNames[] = {"undefined", "ascii",     "iso8859-1", "iso8859-2", "iso8859-3", "iso8859-4", "iso8859-5",
                              "iso8859-6", "iso8859-7", "iso8859-8", "iso8859-9", "dos437",    "dos850",    "dos852",
                              "dos855",    "dos857",    "dos860",    "dos861",    "dos863",    "dos864",    "dos865",
                              "dos869",    "dos932_m",  "mac-roman", "big5_m",    "ksc5601_m", "johab_m",   "dos866",
                              "ANSI_1250", "ANSI_1251", "ANSI_1252", "gb2312_m",  "ANSI_1253", "ANSI_1254", "ANSI_1255",
                              "ANSI_1256", "ANSI_1257", "ANSI_874",  "ANSI_932",  "ANSI_936",  "ANSI_949",  "ANSI_950",
                              "ANSI_1361", "ANSI_1200", "ANSI_1258"};
const char* Name(int byte) { return byte < 45 ? kNames[byte] : "ANSI_1252"; }

std::string NotFoundText() { return e2e::IsWindowsProgram() ? "File not found." : "No such file or directory"; }
std::string AccessDeniedText() { return e2e::IsWindowsProgram() ? "Access denied." : "Permission denied"; }

// What happens to a drawing between the conversion and the undo.
enum class After { kNothing, kReadOnly, kChanged, kRemoved };

// A drawing of the tree: its name below plans (UTF-8, '/' between folders),
// as the log shows it, its version and code-page byte, and what becomes of
// it before the undo.
struct Drawing {
  std::string name;
  std::string shown;
  int version = 0;
  int byte = 0;
  After after = After::kNothing;
};

class UndoTest : public ::testing::Test {
 protected:
  fs::path Plans() const { return dir_.path() / "plans"; }
  std::string Shown(const Drawing& d) const { return ToolPath(Plans()) + Sep() + d.shown; }
  // The name with '/' as the program's separator.
  static std::string Native(std::string name) {
    for (char& c : name)
      if (c == '/') c = Sep()[0];
    return name;
  }

  void Write(const Drawing& d) { WriteBytes(Plans() / Utf8Path(d.name), MakeDrawing(kTags[d.version], d.byte)); }

  TempDir dir_;
};

// The record lines of a log, without its header and totals.
std::vector<std::string> RecordLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t pos = kLogHeader.size();
  while (true) {
    const size_t end = log.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    lines.push_back(log.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

TEST_F(UndoTest, AConvertedTreeComesBackByteForByteFromItsLog) {
  std::vector<Drawing> drawings;
  // Every original code page but the selection's, and a mark outside the
  // table, over the four versions.
  for (int byte = 0; byte < 45; ++byte) {
    if (byte != 38) drawings.push_back({Numbered("cp", byte, ".znf"), Numbered("cp", byte, ".znf"), byte % 4, byte});
  }
  drawings.push_back({"out-of-range.znf", "out-of-range.znf", 1, 200});
  // Names with commas, blanks, controls, other scripts; one that holds an
  // escape's text itself (on Windows a folder "lit" and a file "U+009B.znf").
  const std::string literal = e2e::IsWindowsProgram() ? "lit/U+009B.znf" : "lit\\U+009B.znf";
  const std::vector<Drawing> named = {
      {"a, b,c.znf", "a, b,c.znf", 2, 28},
      {"sub/with blanks .znf", Native("sub/with blanks .znf"), 3, 44},
      {"sub/c1-\xC2\x9B"
       "2J.znf",
       Native("sub/c1-\\U+009B2J.znf"), 0, 39},
      {"bidi-\xE2\x80\xAE"
       "fdp.znf",
       "bidi-\\U+202Efdp.znf", 1, 41},
      {"\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0-\xE4\xB8\xAD-\xF0\x9F\x98\x80.znf",
       "\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0-\xE4\xB8\xAD-\xF0\x9F\x98\x80.znf", 2, 22},
      {literal, Native(literal), 3, 12},
      {"read-only.znf", "read-only.znf", 0, 33, After::kReadOnly},
      {"changed.znf", "changed.znf", 2, 29, After::kChanged},
      {"removed.znf", "removed.znf", 1, 35, After::kRemoved},
  };
  drawings.insert(drawings.end(), named.begin(), named.end());
  if (!e2e::IsWindowsProgram()) {
    drawings.push_back({"tab\tx.znf", "tab\\U+0009x.znf", 3, 2});
    drawings.push_back({"raw-\x9B.znf", "raw-\\U+DC9B.znf", 0, 3});
  }
  // Enough drawings beside them for the undo to use its workers.
  for (int i = 0; i < 150; ++i)
    drawings.push_back({Numbered("bulk/b", i, ".znf"), Numbered(Native("bulk/b"), i, ".znf"), i % 4, 30});
  for (const Drawing& d : drawings) Write(d);
  // A second name of the first drawing: converted, and restored, once.
  fs::create_hard_link(Plans() / "cp0.znf", Plans() / "hard-link.znf");
  std::map<fs::path, std::string> before;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(Plans()))
    if (e.is_regular_file()) before[e.path()] = ReadBytes(e.path());

  const auto converted = RunTool({"plans", "-s", "Japanese", "run.log"}, dir_.path());
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  const std::string runLog = ReadBytes(dir_.path() / "run.log");
  const std::vector<std::string> records = RecordLines(runLog);
  ASSERT_EQ(records.size(), drawings.size()) << runLog;

  for (const Drawing& d : drawings) {
    const fs::path path = Plans() / Utf8Path(d.name);
    if (d.after == After::kReadOnly) fs::permissions(path, fs::perms::owner_read);
    if (d.after == After::kChanged) WriteBytes(path, MakeDrawing(kTags[d.version], 36));
    if (d.after == After::kRemoved) fs::remove(path);
  }

  const auto undone = RunTool({"-u", "run.log", "undo.log"}, dir_.path());
  EXPECT_EQ(undone.exitCode, 0);
  EXPECT_EQ(undone.out, "");

  // The undo's log and its failures, in the order of the run's records.
  std::string undoRecords, failures, tally;  // tally: one line per reason, in the order they come
  int restored = 0;
  const std::string hardLink = ToolPath(Plans() / "hard-link.znf");
  for (const std::string& line : records) {
    const Drawing* found = nullptr;
    std::string name;  // as the log shows it: the hard link's name may stand for the first drawing's
    for (const Drawing& d : drawings) {
      const std::string fields = Concat({",", kLabels[d.version], ",", Name(d.byte), ",ANSI_932"});
      for (const std::string& shown : {Shown(d), &d == &drawings[0] ? hardLink : Shown(d)}) {
        if (line == shown + fields) {
          found = &d;
          name = shown;
        }
      }
    }
    ASSERT_NE(found, nullptr) << line;
    const Drawing& d = *found;
    switch (d.after) {
      case After::kNothing:
        undoRecords += Concat({name, ",", kLabels[d.version], ",ANSI_932,", Name(d.byte), "\r\n"});
        ++restored;
        break;
      case After::kReadOnly:
        failures += Concat({"Cannot restore '", name, "': ", AccessDeniedText(), "\n"});
        tally += "1 drawing: " + AccessDeniedText() + "\n";
        break;
      case After::kChanged:
        failures +=
            Concat({"Cannot restore '", name, "': changed since the log (now ", kLabels[d.version], ", ANSI_1257)\n"});
        tally += "1 drawing: changed since the log\n";
        break;
      case After::kRemoved:
        failures += Concat({"Cannot restore '", name, "': ", NotFoundText(), "\n"});
        tally += "1 drawing: " + NotFoundText() + "\n";
        break;
    }
  }
  int ansi1252 = 0;
  for (const Drawing& d : drawings) ansi1252 += std::string(Name(d.byte)) == "ANSI_1252";
  const int total = static_cast<int>(records.size());
  EXPECT_EQ(ReadBytes(dir_.path() / "undo.log"), kLogHeader + undoRecords + LogTotals(total, restored));
  EXPECT_EQ(undone.err, ConsoleText(Numbered("", ansi1252,
                                             Numbered(" of ", total,
                                                      " records name ANSI_1252 as the original code page, "
                                                      "which the log writes for a mark outside the table too: "
                                                      "they cannot be told apart, and those drawings are "
                                                      "restored to ANSI_1252\n")) +
                                    failures + Numbered("3 of ", total, " drawings could not be restored\n") + tally));

  // Every drawing as it was, but the mark outside the table (now that of
  // ANSI_1252) and those the undo left alone.
  for (const Drawing& d : drawings) {
    const fs::path path = Plans() / Utf8Path(d.name);
    if (d.after == After::kRemoved) {
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    const int now = d.after == After::kReadOnly ? 38 : d.after == After::kChanged ? 36 : d.byte == 200 ? 30 : d.byte;
    EXPECT_EQ(ReadBytes(path), MakeDrawing(kTags[d.version], static_cast<unsigned char>(now))) << d.name;
    if (d.after == After::kNothing && d.byte != 200) {
      EXPECT_EQ(ReadBytes(path), before[path]) << d.name;
    }
  }
  EXPECT_EQ(ReadBytes(Plans() / "hard-link.znf"), before[Plans() / "hard-link.znf"]);

  // Undone again: each drawing already holds its original code page, and
  // is left alone as a run leaves one that holds the selection.
  const auto again = RunTool({"-u", "run.log", "again.log"}, dir_.path());
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir_.path() / "again.log"), kLogHeader + LogTotals(total, 0));
}

// Both readings of a name whose escape may be literal name a drawing: the
// undo cannot tell which one the run changed, and touches neither.
TEST_F(UndoTest, ANameThatFitsTwoFilesIsLeftAlone) {
  const std::string literal = e2e::IsWindowsProgram() ? "amb/U+009Bx.znf" : "amb\\U+009Bx.znf";
  const std::vector<Drawing> drawings = {{"amb\xC2\x9Bx.znf", "amb\\U+009Bx.znf", 2, 30},
                                         {literal, Native(literal), 2, 30}};
  for (const Drawing& d : drawings) Write(d);
  ASSERT_EQ(RunTool({"plans", "-s", "Japanese", "run.log"}, dir_.path()).exitCode, 0);
  const auto undone = RunTool({"-u", "run.log", "undo.log"}, dir_.path());
  EXPECT_EQ(undone.exitCode, 0);
  const std::string line = Concat({"Cannot restore '", Shown(drawings[0]),
                                   "': the name fits two files (its escapes read as characters, and as written)\n"});
  EXPECT_EQ(undone.err, ConsoleText(Concat({"2 of 2 records name ANSI_1252 as the original code page, which the log "
                                            "writes for a mark outside the table too: they cannot be told apart, and "
                                            "those drawings are restored to ANSI_1252\n",
                                            line, line, "2 of 2 drawings could not be restored\n",
                                            "2 drawings: the name fits two files (its escapes read as characters, and "
                                            "as written)\n"})));
  for (const Drawing& d : drawings)
    EXPECT_EQ(ReadBytes(Plans() / Utf8Path(d.name)), MakeDrawing(kTags[d.version], 38)) << d.name;
}

// A preview of an undo shows what it would restore and writes nothing; the
// arguments an undo does not take are each named.
TEST_F(UndoTest, APreviewShowsTheUndoAndTheArgumentsItIgnores) {
  const Drawing d = {"a.znf", "a.znf", 2, 29};
  Write(d);
  ASSERT_EQ(RunTool({"plans", "Japanese", "run.log"}, dir_.path()).exitCode, 0);
  const std::string runLog = ReadBytes(dir_.path() / "run.log");
  const auto r = RunTool({"plans", "-u", "Greek", "run.log", "-n", "*.znf", "own.log", "third.log"}, dir_.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, ConsoleText(kSummaryHeader + Shown(d) + ", Cedar, ANSI_932, ANSI_1251\n" + SummaryTotals(1, 1)));
  EXPECT_EQ(r.err, ConsoleText("Ignored 'plans': an undo takes its drawings from the log\n"
                               "Ignored 'Greek': an undo takes its drawings from the log\n"
                               "Ignored '*.znf': an undo takes its drawings from the log\n"
                               "Ignored 'third.log': an undo takes two log files, the log to undo and its own\n"
                               "Preview: nothing was written\n"));
  EXPECT_EQ(ReadBytes(Plans() / "a.znf"), MakeDrawing(kTags[d.version], 38));
  EXPECT_FALSE(fs::exists(dir_.path() / "own.log"));
  EXPECT_EQ(ReadBytes(dir_.path() / "run.log"), runLog);
}

// A log that does not read as one ends the undo at its first line that
// does not fit, before any drawing is touched, even one that an earlier
// record names.
TEST_F(UndoTest, AMalformedLogEndsTheUndoAtItsLineBeforeAnythingIsTouched) {
  const Drawing d = {"a.znf", "a.znf", 2, 29};
  Write(d);
  ASSERT_EQ(RunTool({"plans", "Japanese", "run.log"}, dir_.path()).exitCode, 0);
  const std::string head = kLogHeader + Shown(d) + ",Cedar,ANSI_1251,ANSI_932\r\n";
  const std::string totals = LogTotals(1, 1);
  static const char kBinary[] =
      "\x7F"
      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\n";
  struct Case {
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {head + "b.znf,Cedar,ANSI_1252,ANSI_93\r\n" + totals, "line 4: unknown code page 'ANSI_93'"},
      {head + "b.znf,Cedar,ANSI_932\r\n" + totals,
       "line 4: not a record (<name>,<version>,<original code page>,<converted code page>)"},
      {head + "b.znf,Oak,ANSI_1252,ANSI_932\r\n" + totals, "line 4: unknown version 'Oak'"},
      {head + "b\tc.znf,Cedar,ANSI_1252,ANSI_932\r\n" + totals,
       "line 4: a control character in a record (the log writes an escape)"},
      {head + "b\xFF.znf,Cedar,ANSI_1252,ANSI_932\r\n" + totals, "line 4: not text (a byte that is no UTF-8)"},
      {"File Name, File Version, Original CodePage, Converted CodePage\r\r\r" + head,
       "line 1: a line that ends in CR alone (the log's lines end in CR LF or LF)"},
      {head + totals + "more\r\n", "line 7: text after the totals"},
      {"", "line 1: not a log (the file is empty)"},
      {std::string(kBinary, sizeof kBinary - 1) + head, "line 1: not a log (no header line)"},
  };
  for (const Case& c : cases) {
    WriteBytes(dir_.path() / "bad.log", c.bytes);
    const auto r = RunTool({"-u", "bad.log", "own.log"}, dir_.path());
    EXPECT_EQ(r.exitCode, 2) << c.error;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ConsoleText(Concat({"Cannot undo 'bad.log': ", c.error, "\n"})));
    EXPECT_EQ(ReadBytes(Plans() / "a.znf"), MakeDrawing(kTags[d.version], 38)) << c.error;
    EXPECT_FALSE(fs::exists(dir_.path() / "own.log")) << c.error;
  }
  const auto missing = RunTool({"-u", "none.log", "own.log"}, dir_.path());
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, ConsoleText(Concat({"Cannot undo 'none.log': ", NotFoundText(), "\n"})));
  const auto nothing = RunTool({"-u", "plans"}, dir_.path());
  EXPECT_EQ(nothing.exitCode, 2);
  EXPECT_EQ(nothing.err, ConsoleText("Ignored 'plans': an undo takes its drawings from the log\n"
                                     "Nothing to undo: name the log file of the run to undo\n"));
}

// The log to undo named again as the undo's own log, by the same name,
// another name, or by default: the undo ends, and the log stays.
TEST_F(UndoTest, TheLogToUndoCannotBeTheUndosOwnLog) {
  const Drawing d = {"a.znf", "a.znf", 2, 29};
  Write(d);
  ASSERT_EQ(RunTool({"plans", "Japanese"}, dir_.path()).exitCode, 0);
  fs::copy_file(dir_.path() / "Tessaro.log", dir_.path() / "run.log");
  const std::string log = ReadBytes(dir_.path() / "run.log");
  const std::vector<std::vector<std::string>> cases = {
      {"-u", "run.log", "run.log"}, {"run.log", "-u", "./run.log"}, {"-u", "Tessaro.log"}};
  for (const std::vector<std::string>& args : cases) {
    const std::string named = args[0] == "-u" ? args[1] : args[0];
    const auto r = RunTool(args, dir_.path());
    EXPECT_EQ(r.exitCode, 2) << named;
    EXPECT_EQ(r.err, ConsoleText(Concat({"Cannot undo '", named,
                                         "': it would be the undo's own log too (name another log file for the "
                                         "undo)\n"})));
    EXPECT_EQ(ReadBytes(dir_.path() / named), log);
    EXPECT_EQ(ReadBytes(Plans() / "a.znf"), MakeDrawing(kTags[d.version], 38));
  }
}

// The log of a run killed outright, or stopped by a second interrupt, ends
// before its totals, at a record's end, in the middle of a line, or with
// the Interrupted line alone: the undo restores every whole record, names
// the line where the log ends, and touches nothing past it.
TEST_F(UndoTest, ALogCutShortIsUndoneAsFarAsItGoes) {
  std::vector<Drawing> drawings;
  for (int i = 0; i < 5; ++i) drawings.push_back({Concat({"d", std::to_string(i), ".znf"}), "", 2, 29});
  for (Drawing& d : drawings) {
    d.shown = d.name;
    Write(d);
  }
  ASSERT_EQ(RunTool({"plans", "Japanese", "run.log"}, dir_.path()).exitCode, 0);
  const std::vector<std::string> records = RecordLines(ReadBytes(dir_.path() / "run.log"));
  ASSERT_EQ(records.size(), 5u);
  std::string head = kLogHeader;
  std::string undone;  // the undo's records of the first three
  for (size_t i = 0; i < 3; ++i) {
    head += records[i] + "\r\n";
    undone +=
        records[i].substr(0, records[i].size() - std::string("ANSI_1251,ANSI_932").size()) + "ANSI_932,ANSI_1251\r\n";
  }
  const std::string ends = "the log ends there; the records before it are undone\n";
  const struct {
    std::string log;
    std::string line;
  } cases[] = {
      {head, "line 6: " + ends},
      {head + records[3].substr(0, 12), "line 6: the line is cut in half and not used; " + ends},
      {head + "Interrupted: 3 of 5 drawings done\r\n", "line 6: " + ends},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    for (const Drawing& d : drawings) WriteBytes(Plans() / d.name, MakeDrawing(kTags[d.version], 38));
    WriteBytes(dir_.path() / "cut.log", c.log);
    const auto r = RunTool({"-u", "cut.log", "undo.log"}, dir_.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, ConsoleText("Cut short 'cut.log': " + c.line));
    EXPECT_EQ(ReadBytes(dir_.path() / "undo.log"), kLogHeader + undone + LogTotals(3, 3));
    for (const Drawing& d : drawings) {
      const bool before = std::any_of(records.begin(), records.begin() + 3,
                                      [&](const std::string& line) { return line.rfind(Shown(d) + ",", 0) == 0; });
      EXPECT_EQ(ReadBytes(Plans() / d.name), MakeDrawing(kTags[d.version], before ? 29 : 38)) << d.name;
    }
  }
}

// A record that names a log of this undo (its own, or the log undone) is a
// failure of its own, named and counted, and the log keeps its bytes; the
// closing tally gives each reason with its count.
TEST_F(UndoTest, ARecordNamingALogOfThisUndoIsAFailure) {
  const Drawing d = {"a.znf", "a.znf", 2, 38};
  Write(d);
  const std::string own = ToolPath(dir_.path() / "undo.log");
  const std::string undone = ToolPath(dir_.path() / "hand.log");
  const std::string log = kLogHeader + Shown(d) + ",Cedar,ANSI_1251,ANSI_932\r\n" + own +
                          ",Cedar,ANSI_1251,ANSI_932\r\n" + undone + ",Cedar,ANSI_1251,ANSI_932\r\n" + LogTotals(3, 3);
  WriteBytes(dir_.path() / "hand.log", log);
  const auto r = RunTool({"-u", "hand.log", "undo.log"}, dir_.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, ConsoleText("Cannot restore '" + own + "': it is a log of this undo\nCannot restore '" + undone +
                               "': it is a log of this undo\n2 of 3 drawings could not be restored\n"
                               "2 drawings: it is a log of this undo\n"));
  EXPECT_EQ(ReadBytes(Plans() / "a.znf"), MakeDrawing(kTags[d.version], 29));
  EXPECT_EQ(ReadBytes(dir_.path() / "hand.log"), log);
  EXPECT_EQ(ReadBytes(dir_.path() / "undo.log"),
            kLogHeader + Shown(d) + ",Cedar,ANSI_932,ANSI_1251\r\n" + LogTotals(3, 1));
}

}  // namespace
