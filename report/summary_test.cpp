/*
 * Pins the exact bytes that PrintSummary hands to its sink: header, rows, escaped names and
 * totals. Tests join the pieces into one string and compare it whole, so a lost tab or blank line
 * fails them. The last test outgrows one output block and also counts the sink calls.
 */
#include "report/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace report {
namespace {

// The sink must copy what it gets: the view points into a block that PrintSummaryRows clears and
// refills after the call.
std::string Summary(const convert::ChangeRecords& records, int32_t total) {
  std::string out;
  PrintSummary(records, total, [&](std::string_view bytes) { out += bytes; });
  return out;
}

TEST(PrintSummary, NoRecords) {
  EXPECT_EQ(Summary({}, 0),
            "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n"
            "\nTotal Drawing files\t\t\t\t\t: 0 files\n"
            "Drawing files With Codepage changes\t\t\t: 0 files\n");
  // The first total is the caller's number, not derived from the records: 7 tried, none changed.
  EXPECT_EQ(Summary({}, 7),
            "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n"
            "\nTotal Drawing files\t\t\t\t\t: 7 files\n"
            "Drawing files With Codepage changes\t\t\t: 0 files\n");
}

TEST(PrintSummary, RowsInRecordOrderWithTheNameFirst) {
  // A record's initializer starts with the version, then the file name; the row swaps them. The
  // comma in the second name goes out unquoted.
  const convert::ChangeRecords records = {
      {u"Cedar", u"/d/a.znf", u"ANSI_1252", u"ANSI_932"},
      {u"Alder", u"/d/b, c.znf", u"gb2312_m", u"ANSI_932"},
  };
  EXPECT_EQ(Summary(records, 3),
            "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n"
            "/d/a.znf, Cedar, ANSI_1252, ANSI_932\n"
            "/d/b, c.znf, Alder, gb2312_m, ANSI_932\n"
            "\nTotal Drawing files\t\t\t\t\t: 3 files\n"
            "Drawing files With Codepage changes\t\t\t: 2 files\n");
}

// Control characters of a name, DEL (U+007F) among them, go out as escapes,
// so that a name cannot forge a row or reach the terminal raw; the
// printable ASCII around them, and the other columns, as they are.
TEST(PrintSummary, ControlCharactersAndDelOfANameAreEscaped) {
  // An escape has four hex digits here, so in U+000Ab the b is already the name's next letter.
  const struct {
    std::u16string name;
    std::string shown;
  } cases[] = {
      {u"/d/a\x7F.znf", "/d/a\\U+007F.znf"},
      {u"\x7F\x7F", "\\U+007F\\U+007F"},
      {u"/d/~\x7F ", "/d/~\\U+007F "},
      {u"/d/a\nb.znf", "/d/a\\U+000Ab.znf"},
      {u"/d/\x1B[2J\x01\x1F.znf", "/d/\\U+001B[2J\\U+0001\\U+001F.znf"},
  };
  const std::string header = "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n";
  const std::string totals =
      "\nTotal Drawing files\t\t\t\t\t: 1 files\n"
      "Drawing files With Codepage changes\t\t\t: 1 files\n";
  for (const auto& c : cases) {
    const convert::ChangeRecords records = {{u"Larch", c.name, u"ANSI_1252", u"ANSI_932"}};
    EXPECT_EQ(Summary(records, 1), testsupport::Concat({header, c.shown, ", Larch, ANSI_1252, ANSI_932\n", totals}));
  }
}

// A long summary goes out in blocks; every row arrives once, in order.
TEST(PrintSummary, LongSummaryArrivesWholeInSeveralBlocks) {
  convert::ChangeRecords records;
  std::string rows;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "/plans/level-" + std::to_string(i) + ".znf";
    // Copying char by char into UTF-16 is right only because these names are ASCII.
    records.push_back({u"Birch", std::u16string(name.begin(), name.end()), u"ANSI_1252", u"ANSI_932"});
    rows += name + ", Birch, ANSI_1252, ANSI_932\n";
  }
  std::string out;
  int calls = 0;
  // 3001 against 3000 records, so that swapped totals would show.
  PrintSummary(records, 3001, [&](std::string_view bytes) {
    out += bytes;
    ++calls;
  });
  EXPECT_EQ(out, "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n" + rows +
                     "\nTotal Drawing files\t\t\t\t\t: 3001 files\n"
                     "Drawing files With Codepage changes\t\t\t: 3000 files\n");
  // The rows come to 148,890 bytes: two cuts of just under 64 KiB and a remainder with the totals,
  // so three calls. The loose bounds still rule out one write per row.
  EXPECT_GT(calls, 1);
  EXPECT_LT(calls, 10);
}

}  // namespace
}  // namespace report
