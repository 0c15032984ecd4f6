#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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

namespace platform {
namespace {

constexpr unsigned kDrawingFlags = CFile::modeReadWrite | CFile::shareDenyWrite | CFile::osRegularOnly;

void ExpectNotRegular(const std::string& path, unsigned flags = kDrawingFlags) {
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(Utf8ToUtf16Lossless(path), flags, &error)) << path;
  EXPECT_FALSE(file.IsOpen()) << path;
  EXPECT_EQ(error.m_cause, CFileException::notRegularFile) << path;
  EXPECT_EQ(error.m_lOsError, ENODEV) << path;
  EXPECT_EQ(error.GetErrorText(), u"not a regular file") << path;
  EXPECT_EQ(error.m_strFileName, Utf8ToUtf16Lossless(path)) << path;
}

// A drawing's open lets through nothing but a regular file: links to
// devices, a FIFO (whose open must not wait for a writer), a directory and a
// socket are refused, also when the caller believes the listing said
// "regular file" and the name has since become something else.
TEST(CFilePosix, RegularOnlyRefusesDevicesPipesDirectoriesAndSockets) {
  testsupport::TempDir dir;
  ASSERT_EQ(symlink("/dev/null", dir.Join("null.znf").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.Join("zero.znf").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Join("fifo.znf").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(dir.Join("dir.znf").c_str(), 0777), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.Join("socket.znf");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  alarm(20);  // an open that waits fails the test instead of hanging it
  for (const char* name : {"null.znf", "zero.znf", "fifo.znf", "dir.znf", "socket.znf"}) {
    ExpectNotRegular(dir.Join(name));
    if (std::string(name) != "dir.znf") ExpectNotRegular(dir.Join(name), kDrawingFlags | CFile::osListedRegular);
  }
  alarm(0);
  close(sock);

  // Nothing was written into the FIFO: a reader finds it empty.
  const int reader = open(dir.Join("fifo.znf").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);

  // A regular file, and a link to one, open as ever.
  testsupport::WriteBytes(dir.path() / "a.znf", "QV1018");
  ASSERT_EQ(symlink("a.znf", dir.Join("link.znf").c_str()), 0);
  for (const char* name : {"a.znf", "link.znf"}) {
    for (unsigned extra : {0u, static_cast<unsigned>(CFile::osListedRegular)}) {
      CFile file;
      CFileException error;
      ASSERT_TRUE(file.Open(AsciiToUtf16(dir.Join(name)), kDrawingFlags | extra, &error)) << error.m_lOsError;
      char tag[7] = {};
      EXPECT_EQ(file.Read(tag, 6), 6u);
      EXPECT_STREQ(tag, "QV1018");
      file.Write("!", 1);
      file.Close();
    }
  }
  EXPECT_EQ(testsupport::ReadBytes(dir.path() / "a.znf"), "QV1018!");
}

// A character device made in the folder itself (as root), and a terminal:
// refused, and the terminal never becomes the controlling terminal of a
// process that has none.
TEST(CFilePosix, RegularOnlyRefusesACharacterDeviceAndNeverTakesATerminal) {
  testsupport::TempDir dir;
  if (geteuid() == 0 && mknod(dir.Join("device.znf").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    ExpectNotRegular(dir.Join("device.znf"));
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no terminal to test with";
  ASSERT_EQ(symlink(ptsname(master), dir.Join("tty.znf").c_str()), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A new session: no controlling terminal until a terminal is opened
    // without O_NOCTTY.
    if (setsid() < 0) _exit(3);
    CFile file;
    CFileException error;
    if (file.Open(AsciiToUtf16(dir.Join("tty.znf")), kDrawingFlags, &error)) _exit(4);
    if (error.m_cause != CFileException::notRegularFile) _exit(5);
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    _exit(tty < 0 ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no session, 4: opened, 5: other cause, 6: took the terminal";
}

// A log sent to a FIFO: opened for writing only, so that with no reader the
// open fails at once, and a reader that goes away makes the writes fail
// instead of waiting for ever.
TEST(CFilePosix, AFifoCreatedForReadingAndWritingIsOnlyWritten) {
  testsupport::TempDir dir;
  const std::string fifo = dir.Join("Tessaro.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const unsigned logFlags = CFile::modeReadWrite | CFile::shareDenyWrite | CFile::modeCreate;
  alarm(20);
  {
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(AsciiToUtf16(fifo), logFlags, &error));
    EXPECT_EQ(error.m_lOsError, ENXIO);
  }
  const auto previous = signal(SIGPIPE, SIG_IGN);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  CFile file;
  CFileException error;
  ASSERT_TRUE(file.Open(AsciiToUtf16(fifo), logFlags, &error)) << error.m_lOsError;
  file.Write("abc", 3);
  char got[4] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 3);
  EXPECT_STREQ(got, "abc");
  close(reader);
  const std::string block(65536, 'x');
  try {
    for (int i = 0; i < 4; ++i) file.Write(block.data(), static_cast<uint32_t>(block.size()));
    ADD_FAILURE() << "writes without a reader succeeded";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_lOsError, EPIPE);
  }
  alarm(0);
  signal(SIGPIPE, previous);
}

// modeCreate creates the file, or empties it, whatever the access: also
// for reading alone (0x1000), and the file then reads but does not write.
TEST(CFilePosix, CreateForReadingOnlyStillEmptiesAndOnlyReads) {
  testsupport::TempDir dir;
  testsupport::WriteBytes(dir.path() / "old.txt", "old content");
  for (const char* name : {"old.txt", "new.txt"}) {
    CFile file;
    CFileException error;
    ASSERT_TRUE(file.Open(AsciiToUtf16(dir.Join(name)), CFile::modeCreate | CFile::shareDenyWrite, &error))
        << name << " " << error.m_lOsError;
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_THROW(file.Write("x", 1), CFileException);
    file.Close();
    EXPECT_EQ(testsupport::ReadBytes(dir.path() / name), "");
  }
}

// On POSIX the 260-unit rule counts the name as it is given, relative or
// not: the system has no such limit, and the current folder is not asked.
// A relative name of 259 units opens although its absolute form is longer;
// one of 260 is refused (ENAMETOOLONG) although the file exists.
TEST(CFilePosix, TheRuleOf260CountsARelativeNameAsGiven) {
  testsupport::TempDir dir;
  const std::string folder = std::string(200, 'd') + "/";
  const std::string longest = folder + std::string(259 - folder.size() - 4, 'l') + ".znf";
  const std::string tooLong = folder + "m" + longest.substr(folder.size());
  ASSERT_EQ(longest.size(), 259u);
  ASSERT_EQ(tooLong.size(), 260u);
  testsupport::WriteBytes(dir.path() / longest, "QV1018");
  testsupport::WriteBytes(dir.path() / tooLong, "QV1018");
  ASSERT_GT(dir.Join(longest).size(), 259u);
  testsupport::ScopedCurrentDir cwd(dir.path());

  CFile file;
  CFileException error;
  EXPECT_TRUE(file.Open(AsciiToUtf16(longest), CFile::modeReadWrite | CFile::shareDenyWrite, &error))
      << error.m_lOsError;
  file.Close();
  EXPECT_FALSE(file.Open(AsciiToUtf16(tooLong), CFile::modeReadWrite | CFile::shareDenyWrite, &error));
  EXPECT_EQ(error.m_lOsError, ENAMETOOLONG);
  EXPECT_EQ(error.m_cause, CFileException::badPath);
  EXPECT_EQ(testsupport::ReadBytes(dir.path() / tooLong), "QV1018");
}

// A seek before the start carries the system's number for it.
TEST(CFilePosix, ANegativeSeekCarriesEinval) {
  testsupport::TempDir dir;
  testsupport::WriteBytes(dir.path() / "a.znf", "abc");
  CFile file;
  ASSERT_TRUE(file.Open(AsciiToUtf16(dir.Join("a.znf")), CFile::modeRead));
  try {
    file.Seek(-1, CFile::begin);
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::badSeek);
    EXPECT_EQ(e.m_lOsError, EINVAL);
  }
}

// A NUL anywhere in a name refuses it (EINVAL) before the system sees it;
// units beside which a word-wise scan could err are no NUL.
TEST(CFilePosix, ANulAnywhereRefusesTheName) {
  testsupport::TempDir dir;
  const std::u16string base = AsciiToUtf16(dir.Join("x")) + u"\x0001\x8000\xFFFF\x0100\x0001\x8000\xFFFF\x0100.znf";
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(base, CFile::modeRead, &error));
  EXPECT_EQ(error.m_lOsError, ENOENT);
  for (size_t at = base.size() - 12; at < base.size(); ++at) {
    std::u16string name = base;
    name[at] = u'\0';
    EXPECT_FALSE(file.Open(name, CFile::modeRead, &error)) << at;
    EXPECT_EQ(error.m_lOsError, EINVAL) << at;
  }
}

// A drawing is reached from its folder by every way the caller may give it
// (by the folder's path, through a FolderCache, from a held handle), under
// names that are no UTF-8, and each failure names the path as given.
TEST(CFilePosix, OpenDrawingReachesItsFolderByEveryWay) {
  testsupport::TempDir dir;
  const std::string folderBytes = dir.Join("f\xE9-\xED\xA0\x80");
  ASSERT_EQ(::mkdir(folderBytes.c_str(), 0755), 0);
  testsupport::WriteBytes(folderBytes + "/d\xFF.znf", "QV1018 in stray bytes");
  const std::u16string folder = Utf8ToUtf16Lossless(folderBytes);
  const int held = ::open(folderBytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct stat folderStat;
  ASSERT_EQ(::stat(folderBytes.c_str(), &folderStat), 0);
  const FileIdentity folderId{static_cast<uint64_t>(folderStat.st_dev), static_cast<uint64_t>(folderStat.st_ino)};
  const FileIdentity otherId{folderId.volume, folderId.index + 1};
  const long notRegular = OsErrorNumber(FileError::notRegularFile);
  enum class Way { path, cache, handle };
  const struct {
    Way way;
    std::u16string name;  // below the folder
    bool folderKnown;
    FileIdentity folderIs;
    int cause;  // CFileException::none for an open
    long osError;
  } cases[] = {
      {Way::path, u"d\xDCFF.znf", false, {}, CFileException::none, 0},
      {Way::path, u"d\xDCFF.znf", true, folderId, CFileException::none, 0},
      {Way::cache, u"d\xDCFF.znf", true, folderId, CFileException::none, 0},
      {Way::cache, u"d\xDCFF.znf", false, {}, CFileException::none, 0},
      {Way::handle, u"d\xDCFF.znf", false, {}, CFileException::none, 0},
      {Way::path, u"d.znf", false, {}, CFileException::fileNotFound, ENOENT},
      {Way::handle, u"d\xDCFE.znf", false, {}, CFileException::fileNotFound, ENOENT},
      {Way::path, u"d\xDCFF.znf", true, otherId, CFileException::changedSinceListed, ESTALE},
      {Way::cache, u"d\xDCFF.znf", true, otherId, CFileException::changedSinceListed, ESTALE},
      {Way::cache, u"", false, {}, CFileException::notRegularFile, notRegular},
  };
  FolderCache cache;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const std::u16string path = folder + u"/" + c.name;
    DrawingEntry entry;
    entry.folderKnown = c.folderKnown;
    entry.folder = c.folderIs;
    if (c.way == Way::cache) entry.cache = &cache;
    if (c.way == Way::handle) entry.folderHandle = held;
    // Twice: the second open of a cached folder comes from the cache.
    for (int round = 0; round < 2; ++round) {
      CFile file;
      DrawingReached reached;
      CFileException error;
      const bool opened = file.OpenDrawing(path, entry, reached, &error);
      EXPECT_EQ(opened, c.cause == CFileException::none);
      EXPECT_EQ(error.m_cause, c.cause);
      EXPECT_EQ(error.m_lOsError, c.osError);
      EXPECT_EQ(error.m_strFileName, opened ? u"" : path);
      EXPECT_FALSE(reached.throughLink);
      if (!opened) continue;
      char bytes[6] = {};
      EXPECT_EQ(file.Read(bytes, sizeof bytes), sizeof bytes);
      EXPECT_EQ(std::string(bytes, sizeof bytes), "QV1018");
      EXPECT_EQ(file.GetFilePath(), path);
    }
  }
  ::close(held);
}

}  // namespace
}  // namespace platform
