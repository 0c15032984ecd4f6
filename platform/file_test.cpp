// What the system tells of a file's identity, on every platform: equal for
// two names of one file, told while another holder keeps the file, and
// with the number of names the file has.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::CFile;
using platform::FileIdentity;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr unsigned kDrawingFlags = CFile::modeReadWrite | CFile::shareDenyWrite | CFile::osRegularOnly;

struct Opened {
  FileIdentity id;
  uint32_t links = 0;
};

Opened IdentityOfOpen(const fs::path& path, unsigned flags) {
  CFile file;
  Opened opened;
  EXPECT_TRUE(file.Open(path.u16string(), flags)) << path;
  EXPECT_TRUE(file.GetIdentityAndLinks(opened.id, opened.links)) << path;
  // Asked again, the same (from what was asked before).
  FileIdentity again;
  uint32_t links = 0;
  EXPECT_TRUE(file.GetIdentityAndLinks(again, links));
  EXPECT_EQ(again, opened.id);
  EXPECT_EQ(links, opened.links);
  return opened;
}

TEST(FileIdentity, TwoNamesOfOneFileHaveOneIdentityAndTwoLinks) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", "QV1018");
  WriteBytes(dir.path() / "b.znf", "QV1018");
  fs::create_hard_link(dir.path() / "a.znf", dir.path() / "h.znf");
  // The drawing's open (which may learn the identity itself) and a plain
  // one for reading.
  for (const unsigned flags : {kDrawingFlags, static_cast<unsigned>(CFile::modeRead)}) {
    const Opened a = IdentityOfOpen(dir.path() / "a.znf", flags);
    const Opened h = IdentityOfOpen(dir.path() / "h.znf", flags);
    const Opened b = IdentityOfOpen(dir.path() / "b.znf", flags);
    EXPECT_EQ(a.id, h.id);
    EXPECT_FALSE(a.id == b.id);
    EXPECT_EQ(a.links, 2u);
    EXPECT_EQ(h.links, 2u);
    EXPECT_EQ(b.links, 1u);
  }
}

TEST(FileIdentity, APathsIdentityIsToldWhileAnotherHolderKeepsTheFile) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", "QV1018");
  fs::create_hard_link(dir.path() / "a.znf", dir.path() / "h.znf");
  CFile holder;
  ASSERT_TRUE(holder.Open((dir.path() / "a.znf").u16string(), kDrawingFlags));
  FileIdentity held;
  uint32_t links = 0;
  ASSERT_TRUE(holder.GetIdentityAndLinks(held, links));
  // The drawing cannot be opened as a drawing meanwhile, but its identity
  // is told, by either name.
  CFile second;
  EXPECT_FALSE(second.Open((dir.path() / "h.znf").u16string(), kDrawingFlags));
  for (const char* name : {"a.znf", "h.znf"}) {
    FileIdentity id;
    EXPECT_TRUE(platform::GetPathIdentity((dir.path() / name).u16string(), id)) << name;
    EXPECT_EQ(id, held) << name;
  }
  FileIdentity none;
  EXPECT_FALSE(platform::GetPathIdentity((dir.path() / "missing.znf").u16string(), none));
}

}  // namespace
