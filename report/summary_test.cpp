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

}  // namespace
}  // namespace report
