#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"
#include "platform/utf.h"

namespace platform {
namespace {

// A pipe has no positions: writes to it must still arrive, in order.
TEST(CFilePosix, WritesToAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::u16string name = AsciiToUtf16("/proc/self/fd/" + std::to_string(fds[1]));
  {
    CFile file;
    CFileException error;
    ASSERT_TRUE(file.Open(name, CFile::modeReadWrite | CFile::modeCreate, &error)) << error.m_lOsError;
    file.Write("ab", 2);
    file.Write("cd", 2);
    EXPECT_EQ(file.GetPosition(), 4u);
    file.Close();
  }
  close(fds[1]);
  char buffer[8] = {};
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer), "abcd");
  close(fds[0]);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Two holders of /dev/null at once, both asking that nobody else write: a
// device is no file to keep to oneself.
TEST(CFilePosix, DevicesAreNotLocked) {
  CFile first, second;
  const unsigned flags = CFile::modeReadWrite | CFile::shareDenyWrite | CFile::modeCreate;
  ASSERT_TRUE(first.Open(u"/dev/null", flags));
  CFileException error;
  EXPECT_TRUE(second.Open(u"/dev/null", flags, &error)) << error.m_lOsError;
}

}  // namespace
}  // namespace platform
