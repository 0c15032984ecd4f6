/*
 * Pins the wording of the status line and the moments at which it is written. The parameterised
 * cases call ProgressLine::Text directly with a kind, counts, time and width, so no clock is
 * involved. The fixture tests drive a whole ProgressLine through callbacks: At moves the clock and
 * sends counts, the line reads time and width back from the fixture, and its writes land in
 * written_. The expected strings include carriage returns and blanks, so covering and erasing are
 * checked to the column.
 */
#include "app/progress.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf.h"

namespace app {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The line's states: what it reads for a run's counts, by kind, time and
// terminal width.
struct TextCase {
  const char* name;
  ProgressKind kind;
  // In the order done, listed, search ended, failed, changed. The last shows only in the preview
  // kinds: {16, 5000, false, 0, 3} reads "16 converted" without the 3.
  ProgressCounts counts;
  long long elapsed;  // seconds
  // 0 sets no limit. Otherwise the text takes at most columns - 1 characters, except that a single
  // column still gets one.
  int columns;
  const char* expected;
};

// Percents round down, so 100% waits for the last entry: 48 of 5004 is 0.96% and reads 0%, 99999
// of 100000 reads 99%. A failure count of zero leaves its field out. At 28 columns 27 are usable,
// exactly the length of "250 of 1000 converted (25%)".
const TextCase kTextCases[] = {
    {"searching", ProgressKind::convert, {0, 5000, false, 0, 0}, 5, 80, "5000 drawings found, 0:05 elapsed"},
    {"searching while converting",
     ProgressKind::convert,
     {16, 5000, false, 0, 3},
     65,
     80,
     "5000 drawings found, 16 converted, 1:05 elapsed"},
    {"search ended", ProgressKind::convert, {48, 5004, true, 0, 40}, 88, 80, "48 of 5004 converted (0%), 1:28 elapsed"},
    {"search ended, whole percents",
     ProgressKind::convert,
     {99999, 100000, true, 0, 0},
     3725,
     0,
     "99999 of 100000 converted (99%), 1:02:05 elapsed"},
    {"every entry handled",
     ProgressKind::convert,
     {20, 20, true, 0, 0},
     2,
     80,
     "20 of 20 converted (100%), 0:02 elapsed"},
    {"failures so far",
     ProgressKind::convert,
     {250, 1000, true, 3, 200},
     12,
     80,
     "250 of 1000 converted (25%), 3 failed, 0:12 elapsed"},
    {"preview",
     ProgressKind::preview,
     {250, 1000, true, 0, 42},
     12,
     80,
     "250 of 1000 checked (25%), 42 would convert, 0:12 elapsed"},
    {"preview while searching",
     ProgressKind::preview,
     {16, 5000, false, 1, 2},
     1,
     80,
     "5000 drawings found, 16 checked, 2 would convert, 1 failed, 0:01 elapsed"},
    {"undo", ProgressKind::restore, {7, 70, true, 2, 5}, 4, 80, "7 of 70 restored (10%), 2 failed, 0:04 elapsed"},
    {"undo preview",
     ProgressKind::restorePreview,
     {7, 70, true, 0, 5},
     4,
     80,
     "7 of 70 checked (10%), 5 would restore, 0:04 elapsed"},
    // A narrow terminal: whole fields from the end left out, one column
    // left free; the first field cut when it alone does not fit.
    {"narrow: the time left out",
     ProgressKind::convert,
     {250, 1000, true, 3, 0},
     12,
     40,
     "250 of 1000 converted (25%), 3 failed"},
    {"narrow: the failures left out too",
     ProgressKind::convert,
     {250, 1000, true, 3, 0},
     12,
     30,
     "250 of 1000 converted (25%)"},
    {"narrow: exactly the first field",
     ProgressKind::convert,
     {250, 1000, true, 3, 0},
     12,
     28,
     "250 of 1000 converted (25%)"},
    {"narrow: the first field cut", ProgressKind::convert, {250, 1000, true, 3, 0}, 12, 20, "250 of 1000 convert"},
    {"one column", ProgressKind::convert, {250, 1000, true, 3, 0}, 12, 1, "2"},
};

class ProgressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextTest, ReadsAsTheRunStands) {
  const TextCase& c = GetParam();
  EXPECT_EQ(platform::Utf16ToUtf8Lossless(ProgressLine::Text(c.kind, c.counts, seconds(c.elapsed), c.columns)),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(States, ProgressTextTest, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique: "one column" becomes "one_column", so
                           // two cases may not differ in punctuation alone.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A line driven by a clock the test moves and a terminal of `columns_`; the
// sink keeps every write.
class ProgressLineTest : public ::testing::Test {
 protected:
  // Call it before the first At: the clock then still stands at zero, from where the elapsed time
  // counts. The callbacks hold `this`, so later changes to now_ and columns_ reach the line.
  ProgressLine Make(bool enabled) {
    return ProgressLine(
        enabled, [this](std::u16string_view text) { written_.push_back(std::u16string(text)); },
        [this] { return now_; }, [this] { return columns_; });
  }
  // The counts `counts` at `at` ms after the start.
  void At(ProgressLine& line, int at, ProgressCounts counts) {
    // Set from zero, not added to the last time, so a test passes growing values of `at`.
    now_ = std::chrono::steady_clock::time_point{} + milliseconds(at);
    line.Update(counts);
  }

  std::chrono::steady_clock::time_point now_{};
  int columns_ = 0;
  std::vector<std::u16string> written_;
};

TEST_F(ProgressLineTest, ShowsNothingInTheFirstSecond) {
  ProgressLine line = Make(true);
  // The last update comes at 100 * 9 = 900 ms, still short of the second after which the line
  // first shows.
  for (size_t done = 1; done <= 100; ++done) At(line, static_cast<int>(done * 9), {done, 100, true, 0, 0});
  line.Erase();
  EXPECT_TRUE(written_.empty());
}

TEST_F(ProgressLineTest, ShowsEveryIntervalCoversALongerLineAndErasesItself) {
  ProgressLine line = Make(true);
  At(line, 1000, {16, 5000, false, 0, 0});
  At(line, 1050, {17, 5000, false, 0, 0});  // too soon after the last showing
  At(line, 1099, {40, 5004, true, 0, 0});
  // Exactly 100 ms after the showing at 1000, so it is written, while 1099 was not. The new text
  // has 39 characters and the old one 47, hence 8 blanks; the erase then still clears all 47.
  At(line, 1100, {64, 5004, true, 0, 0});
  line.Erase();
  line.Erase();  // nothing left to erase
  const std::vector<std::u16string> expected = {
      u"\r5000 drawings found, 16 converted, 0:01 elapsed",
      u"\r64 of 5004 converted (1%), 0:01 elapsed" + std::u16string(8, u' '),
      u"\r" + std::u16string(47, u' ') + u"\r",
  };
  EXPECT_EQ(written_, expected);
}

// A terminal made narrower meanwhile: neither the line nor the blanks that
// cover or erase it reach its last column.
TEST_F(ProgressLineTest, NeverWritesIntoTheLastColumn) {
  ProgressLine line = Make(true);
  columns_ = 80;
  At(line, 1500, {16, 1000, true, 2, 0});
  // The width is asked for again at the next showing: 20 columns leave 19 for the text, and the
  // erase writes 19 blanks, not the 49 of the first line.
  columns_ = 20;
  At(line, 1600, {32, 1000, true, 2, 0});
  line.Erase();
  const std::vector<std::u16string> expected = {
      u"\r16 of 1000 converted (1%), 2 failed, 0:01 elapsed",
      u"\r32 of 1000 converte",
      u"\r" + std::u16string(19, u' ') + u"\r",
  };
  EXPECT_EQ(written_, expected);
}

TEST_F(ProgressLineTest, ShowsAgainAfterAnEraseAndIsErasedWhenItGoes) {
  {
    // The inner block ends the line's life before the check, so the last expected write comes from
    // its destructor.
    ProgressLine line = Make(true);
    line.SetKind(ProgressKind::restore);
    At(line, 1500, {16, 50, true, 0, 0});
    line.Erase();  // a failure is reported here
    At(line, 2600, {32, 50, true, 1, 0});
  }
  const std::vector<std::u16string> expected = {
      u"\r16 of 50 restored (32%), 0:01 elapsed",
      u"\r" + std::u16string(37, u' ') + u"\r",
      u"\r32 of 50 restored (64%), 1 failed, 0:02 elapsed",
      u"\r" + std::u16string(47, u' ') + u"\r",
  };
  EXPECT_EQ(written_, expected);
}

TEST_F(ProgressLineTest, ADisabledLineNeverWrites) {
  ProgressLine line = Make(false);
  // Runs to 100 seconds, far past the first second and with each update a full interval apart, so
  // only the disabled state can keep it silent.
  for (size_t done = 1; done <= 1000; ++done) At(line, static_cast<int>(done * 100), {done, 1000, true, 0, 0});
  line.Erase();
  EXPECT_TRUE(written_.empty());
}

}  // namespace
}  // namespace app
