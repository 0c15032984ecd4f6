#include "report/summary.h"

#include <gtest/gtest.h>

#include <string>

namespace report {
namespace {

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
  EXPECT_EQ(Summary({}, 7),
            "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n"
            "\nTotal Drawing files\t\t\t\t\t: 7 files\n"
            "Drawing files With Codepage changes\t\t\t: 0 files\n");
}

TEST(PrintSummary, RowsInRecordOrderWithTheNameFirst) {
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

// A long summary goes out in blocks; every row arrives once, in order.
TEST(PrintSummary, LongSummaryArrivesWholeInSeveralBlocks) {
  convert::ChangeRecords records;
  std::string rows;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "/plans/level-" + std::to_string(i) + ".znf";
    records.push_back({u"Birch", std::u16string(name.begin(), name.end()), u"ANSI_1252", u"ANSI_932"});
    rows += name + ", Birch, ANSI_1252, ANSI_932\n";
  }
  std::string out;
  int calls = 0;
  PrintSummary(records, 3001, [&](std::string_view bytes) {
    out += bytes;
    ++calls;
  });
  EXPECT_EQ(out, "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n" + rows +
                     "\nTotal Drawing files\t\t\t\t\t: 3001 files\n"
                     "Drawing files With Codepage changes\t\t\t: 3000 files\n");
  EXPECT_GT(calls, 1);
  EXPECT_LT(calls, 10);
}

}  // namespace
}  // namespace report
