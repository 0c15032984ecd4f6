#include "app/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

using std::chrono::milliseconds;

// A line driven by a clock the test moves; the sink keeps every write.
class ProgressLineTest : public ::testing::Test {
 protected:
  ProgressLine Make(bool enabled) {
    return ProgressLine(
        enabled, [this](std::u16string_view text) { written_.push_back(std::u16string(text)); },
        [this] { return now_; });
  }
  // One count per drawing, as the search reports them.
  void Find(ProgressLine& line, size_t from, size_t to) {
    for (size_t n = from; n <= to; ++n) line.Found(n);
  }

  std::chrono::steady_clock::time_point now_{};
  std::vector<std::u16string> written_;
};

TEST_F(ProgressLineTest, ShowsNothingInTheFirstSecond) {
  ProgressLine line = Make(true);
  now_ += milliseconds(999);
  Find(line, 1, 100);
  line.Converted(ProgressLine::kStride, 100);
  line.Erase();
  EXPECT_TRUE(written_.empty());
}

// While the search goes on, the line shows both counts moving, then the
// conversion's alone once the search is done.
TEST_F(ProgressLineTest, CountsFoundAndConvertedWhileTheSearchGoesOn) {
  ProgressLine line = Make(true);
  now_ += milliseconds(1000);
  for (size_t done = 1; done <= 16; ++done) line.FoundAndConverted(5000, done);
  now_ += milliseconds(100);
  for (size_t done = 17; done <= 32; ++done) line.FoundAndConverted(5004, done);
  now_ += milliseconds(100);
  for (size_t done = 33; done <= 48; ++done) line.Converted(done, 5004);
  const std::vector<std::u16string> expected = {
      u"\r5000 drawings found, 16 converted",
      u"\r5004 drawings found, 32 converted",
      u"\r48 of 5004 converted" + std::u16string(13, u' '),
  };
  EXPECT_EQ(written_, expected);
}

TEST_F(ProgressLineTest, CountsTheSearchThenTheConversionAndErasesItself) {
  ProgressLine line = Make(true);
  now_ += milliseconds(1000);
  Find(line, 1, 32);  // the clock is read on the 16th and the 32nd count
  ASSERT_EQ(written_, std::vector<std::u16string>{u"\r16 drawings found"});

  now_ += milliseconds(100);
  Find(line, 33, 48);
  now_ += milliseconds(50);  // too soon after the last showing
  Find(line, 49, 64);
  now_ += milliseconds(50);
  for (size_t done = 1; done <= 16; ++done) line.Converted(done, 2000);
  line.Erase();
  line.Erase();  // nothing left to erase
  const std::vector<std::u16string> expected = {
      u"\r16 drawings found",
      u"\r48 drawings found",
      u"\r16 of 2000 converted",
      u"\r" + std::u16string(20, u' ') + u"\r",
  };
  EXPECT_EQ(written_, expected);
}

TEST_F(ProgressLineTest, AShorterLineBlanksWhatIsLeftOfTheLongerOne) {
  ProgressLine line = Make(true);
  now_ += milliseconds(2000);
  Find(line, 99985, 100000);
  now_ += milliseconds(100);
  for (size_t n = 1; n <= 16; ++n) line.Converted(n, 20);
  const std::vector<std::u16string> expected = {u"\r100000 drawings found", u"\r16 of 20 converted   "};
  EXPECT_EQ(written_, expected);
}

TEST_F(ProgressLineTest, ShowsAgainAfterAnErase) {
  ProgressLine line = Make(true);
  now_ += milliseconds(1500);
  Find(line, 1, 16);
  line.Erase();  // a failure is reported here
  now_ += milliseconds(100);
  Find(line, 17, 32);
  const std::vector<std::u16string> expected = {u"\r16 drawings found", u"\r                 \r",
                                                u"\r32 drawings found"};
  EXPECT_EQ(written_, expected);
}

TEST_F(ProgressLineTest, ADisabledLineNeverWrites) {
  ProgressLine line = Make(false);
  now_ += milliseconds(60000);
  Find(line, 1, 1000);
  for (size_t n = 1; n <= 1000; ++n) line.Converted(n, 1000);
  line.Erase();
  EXPECT_TRUE(written_.empty());
}

}  // namespace
}  // namespace app
