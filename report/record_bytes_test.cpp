#include "report/record_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/drawing_file.h"
#include "report/log_file.h"
#include "report/summary.h"

namespace report {
namespace {

// The bytes made from the decision are those that the record made of it
// gives, for every part and for names that need escapes, other scripts,
// pairs and lone halves of pairs, with code pages in and out of the table.
TEST(AppendRecordBytes, GivesTheBytesOfTheRecordMadeFromTheDecision) {
  const std::u16string names[] = {
      u"/plans/a.znf",
      u"",
      u"C:\\plans\\b.znf",
      u"/plans/line\nend\x1B.znf",
      u"/\x8A2D\x8A08/\x56F3.znf",
      u"/pair/\xD83D\xDE00.znf",
      u"/lone/\xD83D.znf/\xDE00",
      u"/bidi/\x202E\x7F\x9F.znf",
  };
  struct Change {
    const char16_t* label;
    int32_t from, to;
  };
  const Change changes[] = {{u"Cedar", 0, 30}, {u"Alder", 30, 0}, {u"Larch", -56, 44}, {u"", 200, 7}};
  for (const std::u16string& name : names) {
    for (const Change& change : changes) {
      convert::Decision decision;
      decision.kind = convert::Decision::Kind::rewrite;
      decision.label = change.label;
      decision.from = change.from;
      decision.to = change.to;
      const convert::ZNFCODEPAGEINFO record = convert::MakeRecord(name, decision);
      std::string line, row;
      AppendLogLine(line, record);
      AppendSummaryRow(row, record);
      SCOPED_TRACE(testing::Message() << line);
      std::string made = "kept|";
      AppendRecordBytes(made, name, decision, RecordParts::logLine);
      EXPECT_EQ(made, "kept|" + line);
      made.clear();
      AppendRecordBytes(made, name, decision, RecordParts::summaryRow);
      EXPECT_EQ(made, row);
      made.clear();
      AppendRecordBytes(made, name, decision, RecordParts::both);
      EXPECT_EQ(made, line + row);
    }
  }
}

// Long paths are narrowed in blocks: a unit to escape is found wherever it
// stands, and a plain path of any length is copied whole.
TEST(AppendRecordBytes, FindsAUnitToEscapeAtAnyPlaceOfALongPath) {
  convert::Decision decision;
  decision.kind = convert::Decision::Kind::rewrite;
  decision.label = u"Birch";
  decision.from = 3;
  decision.to = 30;
  for (size_t size = 15; size <= 41; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      std::u16string name(size, u'p');
      if (at < size) name[at] = u'\x1B';
      const convert::ZNFCODEPAGEINFO record = convert::MakeRecord(name, decision);
      std::string line, row;
      AppendLogLine(line, record);
      AppendSummaryRow(row, record);
      std::string made;
      AppendRecordBytes(made, name, decision, RecordParts::both);
      ASSERT_EQ(made, line + row) << size << " " << at;
    }
  }
}

}  // namespace
}  // namespace report
