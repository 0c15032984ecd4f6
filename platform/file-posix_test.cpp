#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/utf.h"
#include "tests/support/test_support.h"

extern char** environ;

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

// A pipe opened as a drawing is (without modeCreate): reading it at a
// position fails at once instead of waiting for bytes that never come.
TEST(CFilePosix, APipeOpenedWithoutCreateFailsInsteadOfWaiting) {
  testsupport::TempDir dir;
  const std::string fifo = dir.Join("pipe.znf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  CFile file;
  ASSERT_TRUE(file.Open(AsciiToUtf16(fifo), CFile::modeReadWrite | CFile::shareDenyWrite));
  char tag[6];
  try {
    file.Read(tag, sizeof tag);
    ADD_FAILURE() << "read a pipe at a position";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_lOsError, ESPIPE);
  }
}

// What a process that cannot override permission bits sees; it skips the
// check of the read-only mark and leaves that to the system. Runs in a
// fresh process (this test program again, as user and group 65534 when we
// are root), since whether the process is privileged is asked only once.
void OpenAsUnprivilegedUser(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::u16string readOnly = AsciiToUtf16(folder + "/read-only.znf");
  const std::u16string writable = AsciiToUtf16(folder + "/writable.znf");
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(readOnly, CFile::modeReadWrite | CFile::shareDenyWrite, &error));
  EXPECT_EQ(error.m_lOsError, EACCES);
  EXPECT_EQ(error.m_cause, CFileException::accessDenied);
  ASSERT_TRUE(file.Open(writable, CFile::modeReadWrite | CFile::shareDenyWrite, &error)) << error.m_lOsError;
  file.Seek(1, CFile::begin);
  file.Write("X", 1);
  char bytes[4] = {};
  file.Seek(0, CFile::begin);
  EXPECT_EQ(file.Read(bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes), "aXc");
  file.Close();
  EXPECT_TRUE(file.Open(readOnly, CFile::modeRead, &error)) << "reading stays allowed";
}

TEST(CFilePosix, TheReadOnlyMarkHoldsForAnUnprivilegedUser) {
  if (const char* folder = std::getenv("TESSARO_UNPRIVILEGED_FOLDER")) {
    OpenAsUnprivilegedUser(folder);
    return;
  }
  testsupport::TempDir dir;
  testsupport::WriteBytes(dir.path() / "read-only.znf", "abc");
  testsupport::WriteBytes(dir.path() / "writable.znf", "abc");
  ASSERT_EQ(chmod(dir.Join("read-only.znf").c_str(), 0444), 0);
  if (geteuid() != 0) {
    OpenAsUnprivilegedUser(dir.path().string());
    return;
  }
  for (const char* name : {"", "/read-only.znf", "/writable.znf"})
    ASSERT_EQ(chown((dir.path().string() + name).c_str(), 65534, 65534), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    setenv("TESSARO_UNPRIVILEGED_FOLDER", dir.path().c_str(), 1);
    char filter[] = "--gtest_filter=CFilePosix.TheReadOnlyMarkHoldsForAnUnprivilegedUser";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter, nullptr};
    execve(self, argv, environ);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot run this program as user 65534 here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged run failed (its output is above)";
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
