// CFile on Windows: the open flags as CreateFileW modes, the share rule, the
// read-only attribute, the 260-unit rule and the system's error texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/find_file.h"
#include "platform/system_calls-win32.h"
#include "platform/wide-win32.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::ScopedCurrentDir;
using testsupport::TempDir;
using testsupport::WriteBytes;

std::u16string U16(const fs::path& path) {
  const std::wstring wide = path.wstring();
  return std::u16string(wide.begin(), wide.end());
}

// Another holder of the file, opened straight through the system.
HANDLE OpenDirectly(const fs::path& path, DWORD access, DWORD share) {
  return CreateFileW(path.wstring().c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

  for (unsigned flags :
       {CFile::modeReadWrite | CFile::shareDenyWrite, CFile::modeWrite + 0u, CFile::modeCreate | CFile::modeWrite}) {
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

constexpr unsigned kDrawingFlags = CFile::modeReadWrite | CFile::shareDenyWrite | CFile::osRegularOnly;

void ExpectNotRegular(const std::u16string& path) {
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(path, kDrawingFlags, &error));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(error.m_cause, CFileException::notRegularFile);
  EXPECT_EQ(error.m_lOsError, static_cast<long>(ERROR_BAD_FILE_TYPE));
  EXPECT_EQ(error.GetErrorText(), u"not a regular file");
}

// Stands in for the system's type and attribute calls for the life of the
// object, as a device or a folder behind a file's name would answer them.
class ScopedCalls {
 public:
  ScopedCalls() : saved_(win32::Calls()) {}
  ~ScopedCalls() { win32::Calls() = saved_; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  win32::SystemCalls saved_;
};

// A device name in any folder and with any extension opens the device:
// refused, whatever a search or the command line hands over. And a folder
// named like a drawing. (CON.znf, the console, does not open at all under
// Wine without a console: refused either way, never read.)
TEST(FileWin32, DeviceNamesAndFoldersAreNoRegularFiles) {
  TempDir dir;
  fs::create_directory(dir.path() / "x.znf");
  ExpectNotRegular(U16(dir.path() / "x.znf"));
  for (const char16_t* name : {u"nul.znf", u"NUL", u"Nul.txt.znf"}) {
    SCOPED_TRACE(fs::path(std::u16string(name)).string());
    ExpectNotRegular(U16(dir.path()) + u"\\" + name);
  }
  CFile console;
  EXPECT_FALSE(console.Open(U16(dir.path()) + u"\\CON.znf", kDrawingFlags));
  EXPECT_FALSE(console.IsOpen());
}

// What Wine cannot show: a serial port or a pipe behind a name (GetFileType
// other than disk), and a handle that is a directory. The file is left as
// it was.
TEST(FileWin32, AHandleThatIsNoRegularDiskFileIsClosedUnread) {
  TempDir dir;
  const fs::path path = dir.path() / "a.znf";
  WriteBytes(path, "QV1018");
  {
    ScopedCalls calls;
    for (DWORD type : {FILE_TYPE_CHAR, FILE_TYPE_PIPE, FILE_TYPE_UNKNOWN}) {
      static DWORD answer;
      answer = type;
      win32::Calls().getFileType = [](HANDLE) -> DWORD { return answer; };
      ExpectNotRegular(U16(path));
    }
  }
  {
    ScopedCalls calls;
    win32::Calls().getFileInformationByHandle = [](HANDLE, LPBY_HANDLE_FILE_INFORMATION info) -> BOOL {
      *info = {};
      info->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
      return TRUE;
    };
    ExpectNotRegular(U16(path));
  }
  EXPECT_EQ(ReadBytes(path), "QV1018");
  // Nothing stands in any more: the same file opens.
  CFile file;
  EXPECT_TRUE(file.Open(U16(path), kDrawingFlags));
}

// A file system that gives no file index (0, and no 128-bit identity): the
// file is known by none, so two such files are never taken for one.
TEST(FileWin32, AFileIndexOf0IsNoIdentity) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", "QV1018");
  WriteBytes(dir.path() / "b.znf", "QV1018");
  ScopedCalls calls;
  win32::Calls().getFileInformationByHandle = [](HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) -> BOOL {
    if (!GetFileInformationByHandle(h, info)) return FALSE;
    info->nFileIndexHigh = info->nFileIndexLow = 0;
    return TRUE;
  };
  win32::Calls().getFileInformationByHandleEx = [](HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) -> BOOL {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  };
  CFile a, b;
  DrawingReached reached;
  ASSERT_TRUE(a.OpenDrawing(U16(dir.path() / "a.znf"), DrawingEntry(), reached));
  ASSERT_TRUE(b.OpenDrawing(U16(dir.path() / "b.znf"), DrawingEntry(), reached));
  FileIdentity idA, idB;
  uint32_t links = 0;
  EXPECT_FALSE(a.GetIdentityAndLinks(idA, links));
  EXPECT_FALSE(b.GetIdentityAndLinks(idB, links));
  EXPECT_FALSE(a.GetIdentity().Known());
  EXPECT_FALSE(b.GetIdentity().Known());
}

// A reparse point named like a drawing that leads to a pipe or a device
// (which Wine cannot make): examined through a handle for no access, and
// never opened for reading or writing.
TEST(FileWin32, AReparsePointToAPipeIsNeverOpenedForWriting) {
  TempDir dir;
  const fs::path path = dir.path() / "a.znf";
  WriteBytes(path, "QV1018");
  static std::vector<DWORD> accesses;
  accesses.clear();
  ScopedCalls calls;
  win32::Calls().getFileAttributesW = [](LPCWSTR name) -> DWORD {
    return GetFileAttributesW(name) | FILE_ATTRIBUTE_REPARSE_POINT;
  };
  win32::Calls().createFileW = [](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD creation, DWORD flags, HANDLE templ) -> HANDLE {
    accesses.push_back(access);
    return CreateFileW(name, access, share, security, creation, flags, templ);
  };
  win32::Calls().getFileType = [](HANDLE) -> DWORD { return FILE_TYPE_PIPE; };
  CFile file;
  DrawingReached reached;
  CFileException error;
  EXPECT_FALSE(file.OpenDrawing(U16(path), DrawingEntry(), reached, &error));
  EXPECT_EQ(error.m_cause, CFileException::notRegularFile);
  EXPECT_EQ(accesses, std::vector<DWORD>{0});
  EXPECT_EQ(ReadBytes(path), "QV1018");
}

// The 260-unit rule counts the absolute form, as the system does: a short
// relative name in a deep current folder is too long.
TEST(FileWin32, TheRuleOf260CountsTheAbsoluteForm) {
  TempDir dir;
  std::u16string deep = U16(dir.path());
  while (deep.size() < 240) deep += u"\\dddddddddd";
  fs::create_directories(fs::path(std::wstring(deep.begin(), deep.end())));
  const std::u16string name = u"aaaaaaaaaaaaaaaaaaaa.znf";
  ASSERT_GE(deep.size() + 1 + name.size(), 260u);
  ScopedCurrentDir cwd{fs::path(std::wstring(deep.begin(), deep.end()))};
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(name, CFile::modeCreate | CFile::modeReadWrite, &error));
  EXPECT_EQ(error.m_lOsError, static_cast<long>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_FALSE(fs::exists(fs::path(std::wstring(deep.begin(), deep.end())) / "aaaaaaaaaaaaaaaaaaaa.znf"));
  // A name whose absolute form fits opens.
  EXPECT_TRUE(file.Open(u"a.znf", CFile::modeCreate | CFile::modeReadWrite, &error)) << error.m_lOsError;
}

// At the limit: a relative name whose absolute form has 259 units opens,
// and one unit more is refused before the system is asked, with nothing
// created.
TEST(FileWin32, ARelativeNameWhoseAbsoluteFormHas259UnitsOpens) {
  TempDir dir;
  std::u16string deep = U16(dir.path());
  while (deep.size() < 220) deep += u"\\dddddddddd";
  const fs::path deepPath(std::wstring(deep.begin(), deep.end()));
  fs::create_directories(deepPath);
  ScopedCurrentDir cwd{deepPath};
  // The folder as the system gives the absolute form of a name in it.
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(L"x", MAX_PATH, full, nullptr);
  ASSERT_GT(length, 1u);
  ASSERT_LT(length, 240u);
  const size_t folderUnits = length - 1;  // without the name "x"
  const std::u16string longest = std::u16string(259 - folderUnits - 4, u'l') + u".znf";
  const std::u16string tooLong = u"m" + longest;
  ASSERT_EQ(folderUnits + longest.size(), 259u);
  ASSERT_LT(longest.size(), 100u);  // short as typed: only its absolute form is at the limit

  CFile file;
  CFileException error;
  EXPECT_TRUE(file.Open(longest, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite, &error))
      << error.m_lOsError;
  file.Close();
  EXPECT_TRUE(fs::exists(deepPath / fs::path(std::wstring(longest.begin(), longest.end()))));
  EXPECT_TRUE(file.Open(longest, CFile::modeReadWrite | CFile::shareDenyWrite, &error)) << error.m_lOsError;
  file.Close();

  EXPECT_FALSE(file.Open(tooLong, CFile::modeCreate | CFile::modeReadWrite, &error));
  EXPECT_EQ(error.m_lOsError, static_cast<long>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(error.m_cause, CFileException::badPath);
  EXPECT_FALSE(fs::exists(deepPath / fs::path(std::wstring(tooLong.begin(), tooLong.end()))));
}

// Windows' own rule, which Wine does not keep: CREATE_ALWAYS refuses an
// existing hidden or system file unless given the same attributes.
HANDLE WINAPI CreateFileAsWindowsDoes(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                      DWORD creation, DWORD flags, HANDLE templateFile) {
  const DWORD existing = GetFileAttributesW(name);
  const DWORD rule = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (creation == CREATE_ALWAYS && existing != INVALID_FILE_ATTRIBUTES && (existing & rule & ~flags) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, access, share, security, creation, flags, templateFile);
}

// An existing log with the hidden or system attribute is emptied, and keeps
// its attributes; a read-only one still refuses.
TEST(FileWin32, CreateEmptiesAHiddenOrSystemFileAndKeepsItsAttributes) {
  TempDir dir;
  ScopedCalls calls;
  win32::Calls().createFileW = CreateFileAsWindowsDoes;
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                           DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    const fs::path path = dir.path() / ("log" + std::to_string(attributes) + ".txt");
    WriteBytes(path, "an old log");
    ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), attributes));
    CFile file;
    CFileException error;
    ASSERT_TRUE(file.Open(U16(path), CFile::modeReadWrite | CFile::shareDenyWrite | CFile::modeCreate, &error))
        << attributes << " " << error.m_lOsError;
    file.Write("new", 3);
    file.Close();
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_EQ(GetFileAttributesW(path.wstring().c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), attributes);
  }
  const fs::path readOnly = dir.path() / "read-only.txt";
  WriteBytes(readOnly, "keep");
  ASSERT_TRUE(SetFileAttributesW(readOnly.wstring().c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(U16(readOnly), CFile::modeReadWrite | CFile::modeCreate, &error));
  EXPECT_EQ(error.m_lOsError, static_cast<long>(ERROR_ACCESS_DENIED));
  SetFileAttributesW(readOnly.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadBytes(readOnly), "keep");
}

// A seek before the start carries the system's number for it.
TEST(FileWin32, ANegativeSeekCarriesItsErrorNumber) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", "abc");
  CFile file;
  ASSERT_TRUE(file.Open(U16(dir.path() / "a.znf"), CFile::modeRead));
  try {
    file.Seek(-1, CFile::begin);
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::badSeek);
    EXPECT_EQ(e.m_lOsError, static_cast<long>(ERROR_NEGATIVE_SEEK));
  }
}

// The handle of `folder`, kept by a listing of its drawings as the walk
// keeps it; -1 when the listing kept none.
intptr_t ListAndKeep(const fs::path& folder) {
  FileFinder finder;
  finder.KeepFolder(true);
  if (!finder.FindFirst(U16(folder / "*.znf"))) return -1;
  return finder.TakeFolder();
}

// Each NtCreateFile call: the folder's handle it was made from, the name and
// the access; then the system's own call, or `answer` when it is set.
struct NtOpen {
  HANDLE root;
  std::wstring name;
  ACCESS_MASK access;
};
std::vector<NtOpen> ntOpens;
NTSTATUS ntAnswer = 0;
std::vector<std::wstring> fullPathOpens;

NTSTATUS NTAPI RecordingNtCreateFile(PHANDLE h, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                     PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG fileAttributes, ULONG share,
                                     ULONG disposition, ULONG options, PVOID ea, ULONG eaLength) {
  const UNICODE_STRING& name = *attributes->ObjectName;
  ntOpens.push_back({attributes->RootDirectory, std::wstring(name.Buffer, name.Length / sizeof(wchar_t)), access});
  if (ntAnswer != 0) return ntAnswer;
  return win32::SystemNtCreateFile()(h, access, attributes, status, size, fileAttributes, share, disposition, options,
                                     ea, eaLength);
}

HANDLE WINAPI RecordingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD creation, DWORD flags, HANDLE templ) {
  fullPathOpens.push_back(name);
  return CreateFileW(name, access, share, security, creation, flags, templ);
}

// A folder `a` with a.znf, listed with its handle kept, then renamed to `b`,
// and a new `a` with another a.znf in its place: the path listed now names
// that other file.
class HeldFolderWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path() / "a");
    WriteBytes(dir_.path() / "a" / "a.znf", "QV1018 listed");
    held_ = ListAndKeep(dir_.path() / "a");
    ASSERT_NE(held_, -1);
    fs::rename(dir_.path() / "a", dir_.path() / "b");
    fs::create_directory(dir_.path() / "a");
    WriteBytes(dir_.path() / "a" / "a.znf", "QV1018 in its place");
    entry_.folderHandle = held_;
    ntOpens.clear();
    ntAnswer = 0;
    fullPathOpens.clear();
    win32::Calls().ntCreateFile = RecordingNtCreateFile;
    win32::Calls().createFileW = RecordingCreateFileW;
  }
  void TearDown() override { CloseFolder(held_); }

  std::u16string Listed() const { return U16(dir_.path() / "a" / "a.znf"); }

  ScopedCalls calls_;
  TempDir dir_;
  intptr_t held_ = -1;
  DrawingEntry entry_;
};

// The drawing is opened from the folder listed, by its name alone: the one
// listed is changed, the file now at its path is not, and no open goes by
// the full path.
TEST_F(HeldFolderWin32, TheDrawingIsOpenedFromItsFoldersHandle) {
  CFile file;
  DrawingReached reached;
  ASSERT_TRUE(file.OpenDrawing(Listed(), entry_, reached));
  char tag[6];
  ASSERT_EQ(file.Read(tag, 6), 6u);
  file.Write("!", 1);
  file.Close();
  EXPECT_FALSE(reached.throughLink);
  EXPECT_EQ(ReadBytes(dir_.path() / "b" / "a.znf"), "QV1018!listed");
  EXPECT_EQ(ReadBytes(dir_.path() / "a" / "a.znf"), "QV1018 in its place");
  ASSERT_FALSE(ntOpens.empty());
  for (const NtOpen& open : ntOpens) {
    EXPECT_EQ(open.root, reinterpret_cast<HANDLE>(held_));
    EXPECT_EQ(open.name, L"a.znf");
  }
  EXPECT_EQ(ntOpens.back().access & (GENERIC_READ | GENERIC_WRITE), GENERIC_READ | GENERIC_WRITE);
  EXPECT_EQ(fullPathOpens, std::vector<std::wstring>{});
}

// Where the system has no open relative to a folder's handle (no such
// call, or one that refuses the form), the drawing is opened by its full
// path, as where no folder is held; any other refusal is the open's error.
TEST_F(HeldFolderWin32, WithoutTheOpenFromAHandleTheFullPathIsOpened) {
  const struct {
    bool call;
    NTSTATUS answer;
  } cases[] = {{false, 0}, {true, static_cast<NTSTATUS>(0xC0000002L)}, {true, static_cast<NTSTATUS>(0xC000000DL)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    win32::Calls().ntCreateFile = c.call ? RecordingNtCreateFile : nullptr;
    ntAnswer = c.answer;
    fullPathOpens.clear();
    CFile file;
    DrawingReached reached;
    ASSERT_TRUE(file.OpenDrawing(Listed(), entry_, reached));
    char bytes[32] = {};
    file.Read(bytes, sizeof bytes - 1);
    EXPECT_STREQ(bytes, "QV1018 in its place");
    EXPECT_NE(std::find(fullPathOpens.begin(), fullPathOpens.end(), ToWide(Listed())), fullPathOpens.end());
  }
  win32::Calls().ntCreateFile = RecordingNtCreateFile;
  ntAnswer = static_cast<NTSTATUS>(0xC0000022L);  // access denied
  fullPathOpens.clear();
  CFile file;
  DrawingReached reached;
  CFileException error;
  EXPECT_FALSE(file.OpenDrawing(Listed(), entry_, reached, &error));
  EXPECT_EQ(error.m_cause, CFileException::accessDenied);
  EXPECT_EQ(error.m_lOsError, static_cast<long>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(fullPathOpens, std::vector<std::wstring>{});
}

// Every refusal reads as the open by the full path gives it: a name that is
// gone, a folder named like a drawing, a read-only drawing, a drawing
// another holder writes to.
TEST(FileWin32, AnOpenFromTheFoldersHandleFailsAsTheOpenByPathDoes) {
  TempDir dir;
  fs::create_directory(dir.path() / "x.znf");
  WriteBytes(dir.path() / "readonly.znf", "QV1018");
  SetFileAttributesW((dir.path() / "readonly.znf").wstring().c_str(), FILE_ATTRIBUTE_READONLY);
  WriteBytes(dir.path() / "held.znf", "QV1018");
  const HANDLE writer = OpenDirectly(dir.path() / "held.znf", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DrawingEntry held;
  held.folderHandle = ListAndKeep(dir.path());
  ASSERT_NE(held.folderHandle, -1);
  for (const char* name : {"gone.znf", "x.znf", "readonly.znf", "held.znf"}) {
    SCOPED_TRACE(name);
    const std::u16string path = U16(dir.path() / name);
    CFile byPath, fromFolder;
    DrawingReached reached;
    CFileException expected, error;
    EXPECT_FALSE(byPath.OpenDrawing(path, DrawingEntry(), reached, &expected));
    EXPECT_FALSE(fromFolder.OpenDrawing(path, held, reached, &error));
    EXPECT_EQ(error.m_cause, expected.m_cause);
    EXPECT_EQ(error.m_lOsError, expected.m_lOsError);
    EXPECT_EQ(error.GetErrorText(), expected.GetErrorText());
    EXPECT_NE(expected.m_cause, CFileException::none);
  }
  CloseHandle(writer);
  CloseFolder(held.folderHandle);
  SetFileAttributesW((dir.path() / "readonly.znf").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A reparse point named like a drawing that leads to a pipe, reached from
// its folder's handle: examined through opens for no access to its data
// (only what CreateFileW adds to every open), and never opened for reading
// or writing.
TEST(FileWin32, AReparsePointInAHeldFolderIsNeverOpenedForWriting) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", "QV1018");
  DrawingEntry held;
  held.folderHandle = ListAndKeep(dir.path());
  ASSERT_NE(held.folderHandle, -1);
  ntOpens.clear();
  ntAnswer = 0;
  {
    ScopedCalls calls;
    win32::Calls().ntCreateFile = RecordingNtCreateFile;
    win32::Calls().getFileInformationByHandle = [](HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) -> BOOL {
      if (!GetFileInformationByHandle(h, info)) return FALSE;
      info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      return TRUE;
    };
    win32::Calls().getFileType = [](HANDLE) -> DWORD { return FILE_TYPE_PIPE; };
    CFile file;
    DrawingReached reached;
    CFileException error;
    EXPECT_FALSE(file.OpenDrawing(U16(dir.path() / "a.znf"), held, reached, &error));
    EXPECT_EQ(error.m_cause, CFileException::notRegularFile);
  }
  ASSERT_EQ(ntOpens.size(), 2u);
  for (const NtOpen& open : ntOpens)
    EXPECT_EQ(open.access, static_cast<ACCESS_MASK>(SYNCHRONIZE | FILE_READ_ATTRIBUTES));
  EXPECT_EQ(ReadBytes(dir.path() / "a.znf"), "QV1018");
  CloseFolder(held.folderHandle);
}

}  // namespace
}  // namespace platform
