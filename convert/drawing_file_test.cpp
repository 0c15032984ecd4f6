// The real drawings' files: the closed file a thread keeps for its next
// open serves that open as a new file would, with nothing of the one before.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/drawing_file.h"
#include "tests/support/test_support.h"

namespace convert {
namespace {

namespace fs = std::filesystem;

TEST(RealDrawingIo, AFileGivenBackServesTheNextOpenAsANewOne) {
  testsupport::TempDir dir;
  const fs::path first = dir.path() / "first.znf";
  const fs::path second = dir.path() / "second.znf";
  testsupport::WriteBytes(first, testsupport::MakeDrawing("QV1018", 30));
  testsupport::WriteBytes(second, testsupport::MakeDrawing("QV1021", 38));
  // Two names for the first: a link count the second must not take over.
  fs::create_hard_link(first, dir.path() / "other.znf");
  DrawingIo& io = RealDrawingIo();
  platform::CFileException error;

  std::unique_ptr<platform::CFile> file = io.Open(first.u16string(), error);
  ASSERT_TRUE(file);
  unsigned char byte = 0;
  file->Seek(19, platform::CFile::begin);
  ASSERT_EQ(file->Read(&byte, 1), 1u);
  file->Close();
  io.GiveBack(std::move(file));

  file = io.Open(second.u16string(), error);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetFilePath(), second.u16string());
  EXPECT_EQ(file->GetPosition(), 0u);
  platform::FileIdentity id;
  uint32_t links = 0;
  ASSERT_TRUE(file->GetIdentityAndLinks(id, links));
  platform::CFile fresh;
  ASSERT_TRUE(fresh.Open(second.u16string(), platform::CFile::modeRead));
  EXPECT_EQ(id, fresh.GetIdentity());
  EXPECT_EQ(links, 1u);
  unsigned char head[20] = {};
  ASSERT_EQ(file->Read(head, sizeof head), sizeof head);
  EXPECT_EQ(head[19], 38);
}

}  // namespace
}  // namespace convert
