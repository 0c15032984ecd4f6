// CFile on Windows: the open flags as CreateFileW modes, the share rule, the
// read-only attribute, the 260-unit rule and the system's error texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

std::u16string U16(const fs::path& path) {
  const std::wstring wide = path.wstring();
  return std::u16string(wide.begin(), wide.end());
}

// Another holder of the file, opened straight through the system.
HANDLE OpenDirectly(const fs::path& path, DWORD access, DWORD share) {
  return CreateFileW(path.wstring().c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

TEST(FileWin32, OpenModesCreateEmptyOrKeepTheFile) {
  TempDir dir;
  const fs::path path = dir.path() / "a.znf";
  CFile file;
  CFileException error;

  EXPECT_FALSE(file.Open(U16(path), CFile::modeReadWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, static_cast<long>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(error.m_strFileName, U16(path));
  EXPECT_FALSE(fs::exists(path));

  WriteBytes(path, "0123456789");
  ASSERT_TRUE(file.Open(U16(path), CFile::modeReadWrite | CFile::shareDenyWrite));
  EXPECT_EQ(file.GetLength(), 10u);
  file.Close();
  EXPECT_EQ(ReadBytes(path), "0123456789");

  ASSERT_TRUE(file.Open(U16(path), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite));
  EXPECT_EQ(file.GetLength(), 0u);
  file.Write("new", 3);
  file.Close();
  EXPECT_EQ(ReadBytes(path), "new");
}

TEST(FileWin32, ReadsAndWritesAtItsOwnPosition) {
  TempDir dir;
  const fs::path path = dir.path() / "a.znf";
  WriteBytes(path, "QV1018abcdefghijklmZnopq");
  CFile file;
  ASSERT_TRUE(file.Open(U16(path), CFile::modeReadWrite | CFile::shareDenyWrite));

  char tag[7] = {};
  EXPECT_EQ(file.Read(tag, 6), 6u);
  EXPECT_STREQ(tag, "QV1018");
  EXPECT_EQ(file.Seek(19, CFile::begin), 19u);
  char byte = 0;
  EXPECT_EQ(file.Read(&byte, 1), 1u);
  EXPECT_EQ(byte, 'Z');
  file.Seek(-1, CFile::current);
  file.Write("&", 1);
  EXPECT_EQ(file.GetPosition(), 20u);

  // Past the end a read delivers nothing and raises nothing.
  char rest[16];
  file.Seek(0, CFile::end);
  EXPECT_EQ(file.Read(rest, sizeof rest), 0u);
  file.Seek(100, CFile::begin);
  EXPECT_EQ(file.Read(rest, sizeof rest), 0u);
  file.Close();
  EXPECT_EQ(ReadBytes(path), "QV1018abcdefghijklm&nopq");
}

TEST(FileWin32, ShareDenyWriteLetsOthersReadOnly) {
  TempDir dir;
  const fs::path path = dir.path() / "a.znf";
  WriteBytes(path, "bytes");
  CFile ours;
  ASSERT_TRUE(ours.Open(U16(path), CFile::modeReadWrite | CFile::shareDenyWrite));

  const HANDLE reader = OpenDirectly(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  EXPECT_EQ(OpenDirectly(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  CFile second;
  CFileException error;
  EXPECT_FALSE(second.Open(U16(path), CFile::modeReadWrite | CFile::shareDenyWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  ours.Close();
  EXPECT_TRUE(second.Open(U16(path), CFile::modeReadWrite | CFile::shareDenyWrite));
}

TEST(FileWin32, OpenFailsWhileAnotherHolderWrites) {
  TempDir dir;
  const fs::path path = dir.path() / "a.znf";
  WriteBytes(path, "bytes");
  const HANDLE writer = OpenDirectly(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(U16(path), CFile::modeReadWrite | CFile::shareDenyWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  CloseHandle(writer);
}

// Windows refuses write access to a read-only file; so must we where the
// system would not (Wine run by the superuser opens it all the same).
TEST(FileWin32, TheReadOnlyAttributeRefusesWriting) {
  TempDir dir;
  const fs::path path = dir.path() / "ro.znf";
  WriteBytes(path, "keep");
  ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_READONLY));

  for (unsigned flags : {CFile::modeReadWrite | CFile::shareDenyWrite, CFile::modeWrite + 0u,
                         CFile::modeCreate | CFile::modeWrite}) {
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(U16(path), flags, &error)) << flags;
    EXPECT_EQ(error.m_cause, CFileException::accessDenied) << flags;
  }
  CFile reader;
  EXPECT_TRUE(reader.Open(U16(path), CFile::modeRead | CFile::shareDenyWrite));
  reader.Close();
  EXPECT_EQ(ReadBytes(path), "keep");
  SetFileAttributesW(path.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileWin32, APathOf260UnitsFails) {
  TempDir dir;
  const std::u16string folder = U16(dir.path()) + u"\\";
  ASSERT_LT(folder.size(), 200u);
  const std::u16string longest = folder + std::u16string(259 - folder.size(), u'x');
  const std::u16string tooLong = longest + u"x";
  WriteBytes(fs::path(std::wstring(longest.begin(), longest.end())), "ok");

  CFile file;
  EXPECT_TRUE(file.Open(longest, CFile::modeReadWrite | CFile::shareDenyWrite));
  file.Close();
  CFileException error;
  EXPECT_FALSE(file.Open(tooLong, CFile::modeCreate | CFile::modeReadWrite, &error));
  EXPECT_EQ(error.m_lOsError, static_cast<long>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(error.m_cause, CFileException::badPath);
}

TEST(FileWin32, OpeningAFolderIsRefused) {
  TempDir dir;
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(U16(dir.path()), CFile::modeReadWrite | CFile::shareDenyWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::accessDenied);
}

TEST(FileWin32, ErrorNumbersMapToCauses) {
  const struct {
    DWORD osError;
    int cause;
  } cases[] = {
      {NO_ERROR, CFileException::none},
      {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
      {ERROR_PATH_NOT_FOUND, CFileException::badPath},
      {ERROR_INVALID_NAME, CFileException::badPath},
      {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
      {ERROR_ACCESS_DENIED, CFileException::accessDenied},
      {ERROR_INVALID_HANDLE, CFileException::invalidFile},
      {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
      {ERROR_CRC, CFileException::hardIO},
      {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
      {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
      {ERROR_DISK_FULL, CFileException::diskFull},
      {ERROR_HANDLE_EOF, CFileException::endOfFile},
      {ERROR_NOT_ENOUGH_MEMORY, CFileException::genericException},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileExceptionCauseFromOsError(static_cast<long>(c.osError)), c.cause) << c.osError;
}

TEST(FileWin32, ErrorTextsComeWithoutLineEnd) {
  const std::u16string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of(u"\r\n"), std::u16string::npos);
  EXPECT_NE(text.back(), u' ');
  EXPECT_EQ(SystemErrorText(0x12345), u"Unknown error 74565");
}

}  // namespace
}  // namespace platform
