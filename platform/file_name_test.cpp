// Names that no file can have: read back from a log, such a name must never
// reach the system, which would open it cut short at its NUL.
#include "platform/file_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "tests/support/test_support.h"

namespace {

constexpr size_t npos = std::u16string_view::npos;

TEST(FileName, FindsWhatNoNameOfAFileHolds) {
  const struct {
    std::u16string path;
    size_t at;
  } cases[] = {
      {u"/u/t/a.znf", npos},    {u"/u/\U0001F600.znf", npos}, {std::u16string(u"/u/t/a.znf\0/../../x.znf", 23), 10},
      {u"/u/t/a\xD800.znf", 6}, {u"/u/t/a\xDE00.znf", 6},     {u"/u/t/\xDE00\xD800.znf", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FindImpossibleNameUnit(c.path), c.at);
}

// A NUL ends the name the system reads: the open refuses the whole name
// instead of opening the file named up to it.
TEST(FileName, AnOpenRefusesANameHoldingANul) {
  testsupport::TempDir dir;
  testsupport::WriteBytes(dir.path() / "a.znf", "QV1018");
  std::u16string name = (dir.path() / "a.znf").u16string();
  name += u'\0';
  name += u"x";
  platform::CFile file;
  platform::CFileException error;
  EXPECT_FALSE(file.Open(name, platform::CFile::modeReadWrite, &error));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_NE(error.m_lOsError, 0);
  // The same for the drawing's open from its folder, whatever the listing
  // told of the entry.
  for (const bool listedRegular : {false, true}) {
    platform::DrawingEntry entry;
    entry.listedRegular = listedRegular;
    platform::DrawingReached reached;
    error = platform::CFileException();
    EXPECT_FALSE(file.OpenDrawing(name, entry, reached, &error)) << listedRegular;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_NE(error.m_lOsError, 0);
  }
}

}  // namespace
