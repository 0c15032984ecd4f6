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
