#include "app/survey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"

namespace app {
namespace {

using Kind = convert::HeaderMark::Kind;

std::vector<std::string> Lines(const ArchiveSurvey& survey) {
  std::vector<std::string> lines;
  for (const std::u16string& line : survey.Lines()) lines.push_back(platform::Utf16ToUtf8Lossless(line));
  return lines;
}

void CountTimes(ArchiveSurvey& survey, convert::HeaderMark mark, size_t times) {
  for (size_t i = 0; i < times; ++i) survey.Count(mark);
}

// The most frequent first, equal counts by their byte; a byte above the
// table by its number, never as the ANSI_1252 that the log names it; the
// files of no known version last; what was not read nowhere.
TEST(ArchiveSurvey, CountsEachMarkMostFrequentFirst) {
  ArchiveSurvey survey;
  CountTimes(survey, {Kind::drawing, 30}, 45120);  // ANSI_1252
  CountTimes(survey, {Kind::drawing, 200}, 7);
  CountTimes(survey, {Kind::drawing, 38}, 7);  // ANSI_932, ties with byte 200 and comes first
  CountTimes(survey, {Kind::drawing, 0}, 1);   // undefined
  CountTimes(survey, {Kind::drawing, 45}, 1);
  CountTimes(survey, {Kind::unknownVersion, 0}, 1234);
  CountTimes(survey, {Kind::notRead, 30}, 99);
  EXPECT_EQ(Lines(survey), (std::vector<std::string>{
                               "ANSI_1252: 45,120 drawings\n",
                               "ANSI_932: 7 drawings\n",
                               "byte 200 (outside the table): 7 drawings\n",
                               "undefined: 1 drawing\n",
                               "byte 45 (outside the table): 1 drawing\n",
                               "no known version: 1,234 files\n",
                           }));
}

TEST(ArchiveSurvey, SaysNothingWhenNothingWasRead) {
  ArchiveSurvey survey;
  survey.Count({Kind::notRead, 0});
  EXPECT_TRUE(survey.Lines().empty());
  survey.Count({Kind::unknownVersion, 0});
  EXPECT_EQ(Lines(survey), std::vector<std::string>{"no known version: 1 file\n"});
}

}  // namespace
}  // namespace app
