/*
 * Checks the pure decision functions on headers built in memory, so no drawing is opened. Byte
 * strings become headers through HeaderOf, rules come from ConvertTo or RestoreLarch, and one
 * table runs each pairing through Decide. A second test feeds the same kind of headers to MarkOf,
 * which takes no rule.
 */
#include "convert/drawing_decision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/test_support.h"

namespace convert {
namespace {

using testsupport::MakeDrawing;

// Cuts the bytes to what a header can hold, as a bounded read would; shorter input leaves a
// smaller length and zeros behind it. The field `read` stays 0, since neither Decide nor MarkOf
// looks at it.
DrawingHeader HeaderOf(const std::string& bytes) {
  DrawingHeader header;
  header.length = static_cast<uint32_t>(std::min(bytes.size(), sizeof header.bytes));
  std::copy_n(bytes.begin(), header.length, header.bytes);
  return header;
}

DrawingRule ConvertTo(int32_t target) {
  DrawingRule rule;
  rule.target = target;
  return rule;
}

// The undo of a record that says a Larch drawing went from 30 to 38.
DrawingRule RestoreLarch() {
  DrawingRule rule;
  rule.kind = DrawingRule::Kind::restore;
  rule.target = 30;
  // Decide compares this pointer by address, not by text, so it has to come from GetReleaseLabel
  // and not from a literal.
  rule.release = GetReleaseLabel("QV1021");
  rule.converted = 38;
  return rule;
}

using Kind = Decision::Kind;

// Every rule of the conversion and of the undo, from the header alone.
TEST(Decide, HoldsEveryRuleOfTheConversionAndTheUndo) {
  const struct {
    const char* name;
    std::string bytes;
    DrawingRule rule;
    // -1 means no earlier entry rewrote the drawing. With 30 here and 38 in the header, the change
    // is recorded as 30 to 38 and `write` is false.
    int heldBefore;
    Kind kind;
    int result;
    std::u16string reason;
    // Signed: byte 200 becomes 200 - 256 = -56.
    int32_t from;
    bool write;
  } cases[] = {
      {"another tag", MakeDrawing("QV1099", 30), ConvertTo(38), -1, Kind::skip, -1, u"", 0, true},
      {"shorter than the tag", "QV10", ConvertTo(38), -1, Kind::skip, -1, u"", 0, true},
      {"a tag that ends in a zero byte", std::string("QV102\0", 6) + MakeDrawing("QV1021", 30).substr(6), ConvertTo(38),
       -1, Kind::skip, -1, u"", 0, true},
      {"no code-page byte", MakeDrawing("QV1021", 30).substr(0, 19), ConvertTo(38), -1, Kind::fail, -1,
       u"file too short", 0, true},
      {"holds the target", MakeDrawing("QV1021", 38), ConvertTo(38), -1, Kind::skip, 0, u"", 38, true},
      {"rewritten", MakeDrawing("QV1014", 30), ConvertTo(38), -1, Kind::rewrite, 1, u"", 30, true},
      {"a byte above 127 is a negative value", MakeDrawing("QV1018", 200), ConvertTo(38), -1, Kind::rewrite, 1, u"",
       -56, true},
      {"held before another entry rewrote it", MakeDrawing("QV1021", 38), ConvertTo(38), 30, Kind::rewrite, 1, u"", 30,
       false},
      {"held the target before", MakeDrawing("QV1021", 38), ConvertTo(38), 38, Kind::skip, 0, u"", 38, false},
      {"undo: another tag", MakeDrawing("QV1099", 38), RestoreLarch(), -1, Kind::fail, -1, u"not a drawing", 0, true},
      {"undo: no code-page byte", MakeDrawing("QV1021", 38).substr(0, 19), RestoreLarch(), -1, Kind::fail, -1,
       u"file too short", 0, true},
      {"undo: another release", MakeDrawing("QV1015", 38), RestoreLarch(), -1, Kind::fail, -1,
       u"changed since the log (now Birch, ANSI_932)", 0, true},
      {"undo: another byte", MakeDrawing("QV1021", 32), RestoreLarch(), -1, Kind::fail, -1,
       u"changed since the log (now Larch, ANSI_1253)", 0, true},
      {"undo: set back", MakeDrawing("QV1021", 38), RestoreLarch(), -1, Kind::rewrite, 1, u"", 38, true},
      {"undo: holds the original already", MakeDrawing("QV1021", 30), RestoreLarch(), -1, Kind::skip, 0, u"", 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decision decision = Decide(HeaderOf(c.bytes), c.rule, c.heldBefore);
    EXPECT_EQ(decision.kind, c.kind);
    EXPECT_EQ(decision.result, c.result);
    EXPECT_EQ(decision.reason, c.reason);
    EXPECT_EQ(decision.Reaches(), c.kind == Kind::rewrite || c.result == 0);
    // Decide returns early for the other rows, before it sets these fields, so their `from` and
    // `write` columns are only fillers.
    if (!decision.Reaches()) continue;
    EXPECT_EQ(decision.from, c.from);
    EXPECT_EQ(decision.to, c.rule.target);
    EXPECT_EQ(decision.write, c.write);
    // Compares addresses, so it also holds the whole-tag lookup in HeaderLabel to the same pointer
    // GetReleaseLabel gives.
    EXPECT_EQ(decision.label, GetReleaseLabel(c.bytes.substr(0, 6).c_str()));
  }
}

// The survey's mark: the byte of a drawing of ours, a file of another tag,
// or nothing for a drawing too short to hold the byte.
TEST(Decide, TheMarkIsWhatTheHeaderShows) {
  EXPECT_EQ(MarkOf(HeaderOf(MakeDrawing("QV1021", 200))).kind, HeaderMark::Kind::drawing);
  // The mark keeps the byte unsigned, unlike Decision::from.
  EXPECT_EQ(MarkOf(HeaderOf(MakeDrawing("QV1021", 200))).byte, 200);
  EXPECT_EQ(MarkOf(HeaderOf(MakeDrawing("QV9999", 30))).kind, HeaderMark::Kind::unknownVersion);
  // The tag is judged before the length: "QV" is filled up to "QV1000", which has no label, so the
  // result is not notRead.
  EXPECT_EQ(MarkOf(HeaderOf("QV")).kind, HeaderMark::Kind::unknownVersion);
  EXPECT_EQ(MarkOf(HeaderOf(MakeDrawing("QV1021", 30).substr(0, 19))).kind, HeaderMark::Kind::notRead);
}

}  // namespace
}  // namespace convert
