// FileFinder on Windows: FindFirstFileW and FindNextFileW on the absolute
// form of the search spec that GetFullPathNameW gives, and the folder's
// identity by volume serial number and file index.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/find_file.h"
#include "platform/system_calls-win32.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::DirectoryId;
using platform::FileFinder;
using testsupport::Concat;
using testsupport::TempDir;
using testsupport::WriteBytes;

std::u16string U16(const fs::path& path) {
  const std::wstring wide = path.wstring();
  return std::u16string(wide.begin(), wide.end());
}

struct Entry {
  std::u16string name;
  std::u16string path;
  bool isDirectory;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << fs::path(e.name).string() << ", " << fs::path(e.path).string() << ", "
      << (e.isDirectory ? "dir" : "file") << "}";
}

std::vector<Entry> Enumerate(const std::u16string& spec) {
  std::vector<Entry> entries;
  FileFinder finder;
  for (bool more = finder.FindFirst(spec); more; more = finder.FindNext())
    entries.push_back({finder.GetFileName(), finder.GetFilePath(), finder.IsDirectory()});
  return entries;
}

class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCurrentDir() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(FileFinderWin32, DeliversTheSystemsOrderWithHiddenAndSystemEntriesAndWithoutDots) {
  TempDir tmp;
  for (int i = 0; i < 30; ++i) WriteBytes(tmp.path() / Concat({"f", std::to_string(i * 7 % 30)}), "x");
  WriteBytes(tmp.path() / "hidden.znf", "x");
  WriteBytes(tmp.path() / "system.znf", "x");
  ASSERT_TRUE(SetFileAttributesW((tmp.path() / "hidden.znf").wstring().c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW((tmp.path() / "system.znf").wstring().c_str(), FILE_ATTRIBUTE_SYSTEM));
  fs::create_directory(tmp.path() / "sub");

  // The order of the system's own enumeration, as the standard library reads
  // it, never sorted.
  std::vector<Entry> expected;
  for (const fs::directory_entry& e : fs::directory_iterator(tmp.path()))
    expected.push_back({U16(e.path().filename()), U16(e.path()), e.is_directory()});
  const std::vector<Entry> entries = Enumerate(U16(tmp.path()) + u"\\*.*");
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(entries.size(), 33u);
}

TEST(FileFinderWin32, BuildsTheAbsoluteFolder) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "rel");
  WriteBytes(tmp.path() / "rel" / "a.znf", "x");
  ScopedCurrentDir cwd(tmp.path());
  const std::u16string root = U16(tmp.path());
  const std::vector<Entry> expected = {{u"a.znf", root + u"\\rel\\a.znf", false}};
  for (const std::u16string& spec : std::vector<std::u16string>{
           u"rel\\*.*", u".\\rel\\*.*", u"rel\\.\\*.*", u"rel/*.*", u"nowhere\\..\\rel\\*.*", root + u"\\rel\\*.*",
           root + u"/rel/*.znf", root + u"\\rel\\..\\rel\\a.znf",
           root.substr(0, 2) + u"rel\\*.*",  // drive-relative: the current folder of that drive
       })
    EXPECT_EQ(Enumerate(spec), expected) << fs::path(spec).string();

  std::vector<Entry> here = Enumerate(u"*.*");
  EXPECT_EQ(here, (std::vector<Entry>{{u"rel", root + u"\\rel", true}}));
  EXPECT_TRUE(Enumerate(u"rel\\").empty());  // an empty last component matches nothing
  EXPECT_TRUE(Enumerate(u"missing\\*.*").empty());
}

TEST(FileFinderWin32, MatchesTheLastComponentWithoutRegardToCase) {
  TempDir tmp;
  for (const char* name : {"A.ZNF", "b.znf", "c.txt", "d.znf.bak"}) WriteBytes(tmp.path() / name, "x");
  std::set<std::u16string> names;
  for (const Entry& e : Enumerate(U16(tmp.path()) + u"\\*.znf")) names.insert(e.name);
  EXPECT_EQ(names, (std::set<std::u16string>{u"A.ZNF", u"b.znf"}));
}

TEST(FileFinderWin32, SpecOf260UnitsOrMoreDeliversNothing) {
  TempDir tmp;
  const std::u16string root = U16(tmp.path());
  ASSERT_LT(root.size(), 200u);
  // root + "\" + name + "\*.*" is 259 units for `fits`, 260 for `over`.
  const std::u16string fits(259 - root.size() - 5, u'f');
  const std::u16string over(fits.size() + 1, u'o');
  for (const std::u16string& name : {fits, over}) {
    fs::create_directory(tmp.path() / fs::path(std::wstring(name.begin(), name.end())));
    WriteBytes(tmp.path() / fs::path(std::wstring(name.begin(), name.end())) / "a", "x");
  }
  EXPECT_EQ(Enumerate(root + u"\\" + fits + u"\\*.*").size(), 1u);
  EXPECT_TRUE(Enumerate(root + u"\\" + over + u"\\*.*").empty());

  // The \\?\ prefix does not count.
  EXPECT_EQ(Enumerate(u"\\\\?\\" + root + u"\\" + fits + u"\\*.*").size(), 1u);
  EXPECT_TRUE(Enumerate(u"\\\\?\\" + root + u"\\" + over + u"\\*.*").empty());

  // Short as typed, 260 units in its absolute form.
  ScopedCurrentDir cwd(tmp.path());
  EXPECT_EQ(Enumerate(fits + u"\\*.*").size(), 1u);
  EXPECT_TRUE(Enumerate(over + u"\\*.*").empty());
}

// A name that ends in a dot or a space comes in the \\?\ form, which opens
// that file and not its plain twin; other names keep the plain form.
TEST(FileFinderWin32, ANameEndingInADotOrASpaceComesInItsExactForm) {
  TempDir tmp;
  const std::u16string root = U16(tmp.path());
  const std::vector<std::u16string> names = {u"a.znf", u"a.znf.", u"b.znf ", u"c.znf. ."};
  const auto exactPath = [&](const std::u16string& name) {
    return L"\\\\?\\" + std::wstring(root.begin(), root.end()) + L"\\" + std::wstring(name.begin(), name.end());
  };
  // The folder's own removal would take each such name for its twin.
  struct RemoveExact {
    std::function<void()> remove;
    ~RemoveExact() { remove(); }
  } removeExact{[&] {
    for (const std::u16string& name : names) DeleteFileW(exactPath(name).c_str());
  }};
  for (const std::u16string& name : names) {
    const std::wstring exact = exactPath(name);
    const HANDLE h = CreateFileW(exact.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << fs::path(name).string();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, name.data(), static_cast<DWORD>(name.size() * 2), &written, nullptr));
    CloseHandle(h);
  }
  std::set<std::pair<std::u16string, std::u16string>> found;
  for (const Entry& e : Enumerate(root + u"\\*")) found.emplace(e.name, e.path);
  EXPECT_EQ(found, (std::set<std::pair<std::u16string, std::u16string>>{
                       {u"a.znf", root + u"\\a.znf"},
                       {u"a.znf.", u"\\\\?\\" + root + u"\\a.znf."},
                       {u"b.znf ", u"\\\\?\\" + root + u"\\b.znf "},
                       {u"c.znf. .", u"\\\\?\\" + root + u"\\c.znf. ."},
                   }));
  // Each path opens its own file: the bytes it holds are its own name.
  for (const auto& [name, path] : found) {
    const HANDLE h = CreateFileW(std::wstring(path.begin(), path.end()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << fs::path(path).string();
    char16_t buffer[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    CloseHandle(h);
    EXPECT_EQ(std::u16string(buffer, read / 2), name) << fs::path(path).string();
  }
}

TEST(FileFinderWin32, GivesTheIdentityOfTheFolderBeingRead) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "a");
  fs::create_directories(tmp.path() / "b");
  WriteBytes(tmp.path() / "a" / "x", "x");
  WriteBytes(tmp.path() / "b" / "y", "x");
  ScopedCurrentDir cwd(tmp.path());

  FileFinder first, second, other;
  DirectoryId idFirst, idSecond, idOther;
  ASSERT_TRUE(first.FindFirst(U16(tmp.path()) + u"\\a\\*.*"));
  ASSERT_TRUE(second.FindFirst(u"b\\..\\a\\*.*"));
  ASSERT_TRUE(other.FindFirst(u"b\\*.*"));
  ASSERT_TRUE(first.GetFolderId(idFirst));
  ASSERT_TRUE(second.GetFolderId(idSecond));
  ASSERT_TRUE(other.GetFolderId(idOther));
  EXPECT_EQ(idFirst, idSecond);
  EXPECT_NE(idFirst, idOther);

  // Closed at the end of the enumeration: no identity, no further entry.
  EXPECT_FALSE(first.FindNext());
  EXPECT_FALSE(first.GetFolderId(idFirst));
  EXPECT_FALSE(first.FindNext());
}

// Stands in for the system's identity and attribute calls for the life of
// the object.
class ScopedCalls {
 public:
  ScopedCalls() : saved_(platform::win32::Calls()) {}
  ~ScopedCalls() { platform::win32::Calls() = saved_; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  platform::win32::SystemCalls saved_;
};

// The 128-bit file identity wins where the system gives one (two folders
// that share the low 64 bits stay apart); where it gives none, the 64-bit
// index serves; where both are 0, the identity is unknown.
TEST(FileFinderWin32, PrefersThe128BitIdentityAndTreatsZeroAsUnknown) {
  TempDir tmp;
  WriteBytes(tmp.path() / "a" / "x", "x");
  const auto idOf = [&](DirectoryId& id) {
    FileFinder finder;
    return finder.FindFirst(U16(tmp.path()) + u"\\a\\*.*") && finder.GetFolderId(id);
  };
  ScopedCalls calls;
  static unsigned char high;
  platform::win32::Calls().getFileInformationByHandleEx = [](HANDLE, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID out,
                                                             DWORD) -> BOOL {
    if (kind != FileIdInfo) return FALSE;
    FILE_ID_INFO* info = static_cast<FILE_ID_INFO*>(out);
    info->VolumeSerialNumber = 0x1234;
    std::fill(std::begin(info->FileId.Identifier), std::end(info->FileId.Identifier), 0);
    info->FileId.Identifier[0] = 0x42;
    info->FileId.Identifier[15] = high;
    return TRUE;
  };
  DirectoryId low, withHigh;
  high = 0;
  ASSERT_TRUE(idOf(low));
  high = 1;
  ASSERT_TRUE(idOf(withHigh));
  EXPECT_EQ(low.volume, 0x1234u);
  EXPECT_EQ(low.index, 0x42u);
  EXPECT_EQ(withHigh.indexHigh, uint64_t{1} << 56);
  EXPECT_NE(low, withHigh);

  // No FileIdInfo: the 64-bit index, the same as the system gives it.
  platform::win32::Calls().getFileInformationByHandleEx = [](HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) -> BOOL {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  };
  DirectoryId byIndex;
  ASSERT_TRUE(idOf(byIndex));
  const HANDLE h = CreateFileW((tmp.path() / "a").wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_TRUE(GetFileInformationByHandle(h, &info));
  CloseHandle(h);
  EXPECT_EQ(byIndex.index, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
  EXPECT_EQ(byIndex.indexHigh, 0u);

  // A server that gives 0 for both: unknown, so never taken for a folder
  // above it.
  platform::win32::Calls().getFileInformationByHandle = [](HANDLE, LPBY_HANDLE_FILE_INFORMATION out) -> BOOL {
    *out = {};
    out->dwVolumeSerialNumber = 0x1234;
    return TRUE;
  };
  DirectoryId unknown;
  EXPECT_FALSE(idOf(unknown));
}

// Only a reparse point (a junction, a directory link) can lead back up the
// tree: a plain folder says it cannot be one of the folders above it.
TEST(FileFinderWin32, OnlyAReparsePointMayBeAFolderAboveIt) {
  TempDir tmp;
  WriteBytes(tmp.path() / "a" / "x", "x");
  const auto idOf = [&](const std::u16string& spec, DirectoryId& id) {
    FileFinder finder;
    return finder.FindFirst(spec) && finder.GetFolderId(id);
  };
  DirectoryId plain;
  ASSERT_TRUE(idOf(U16(tmp.path()) + u"\\a\\*.*", plain));
  EXPECT_FALSE(plain.mayBeAncestor);

  std::error_code ec;
  fs::create_directory_symlink(tmp.path() / "a", tmp.path() / "link", ec);
  if (!ec && (GetFileAttributesW((tmp.path() / "link").wstring().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
    DirectoryId link;
    ASSERT_TRUE(idOf(U16(tmp.path()) + u"\\link\\*.*", link));
    EXPECT_TRUE(link.mayBeAncestor);
    EXPECT_EQ(link, plain);
  }
  // Where the system under test cannot make a junction: its attributes.
  ScopedCalls calls;
  static std::wstring asked;
  platform::win32::Calls().getFileAttributesW = [](LPCWSTR name) -> DWORD {
    asked = name;
    return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  };
  DirectoryId junction;
  ASSERT_TRUE(idOf(U16(tmp.path()) + u"\\a\\*.*", junction));
  EXPECT_TRUE(junction.mayBeAncestor);
  EXPECT_EQ(junction, plain);
  EXPECT_EQ(asked, (tmp.path() / "a").wstring()) << "the folder's own attributes, without its last backslash";
}

// A real path is below a folder past a separator, names compared without
// regard to case as the file system compares them.
TEST(FolderLinks, ARealPathIsBelowAFolderWhateverTheCase) {
  const struct {
    const char16_t* folder;
    const char16_t* path;
    bool below;
  } cases[] = {
      {u"C:\\Plans", u"c:\\plans\\a", true},  {u"C:\\Plans", u"C:\\PLANS", true},
      {u"C:\\Plans", u"C:\\Plans2", false},   {u"C:\\", u"C:\\anything", true},
      {u"C:\\Plans", u"D:\\Plans\\a", false}, {u"\\\\srv\\share", u"\\\\SRV\\Share\\x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsSameOrBelow(c.folder, c.path), c.below);
}

// The real path of a folder is its full path in the form a user writes (no
// \\?\ prefix); a folder is no link.
TEST(FolderLinks, ARealPathIsTheFolderItselfInTheUsersForm) {
  TempDir dir;
  WriteBytes(dir.path() / "plans" / "a.znf", "x");
  std::u16string real;
  ASSERT_TRUE(platform::GetRealPath(U16(dir.path() / "plans"), real));
  EXPECT_TRUE(platform::IsSameOrBelow(real, U16(fs::absolute(dir.path() / "plans"))));
  EXPECT_TRUE(platform::IsSameOrBelow(U16(fs::absolute(dir.path() / "plans")), real));
  std::u16string target;
  EXPECT_FALSE(platform::GetFolderLinkTarget(U16(dir.path() / "plans"), target));
}

// The calls a listing from a parent's handle makes, recorded: each
// NtCreateFile (the handle it was made from, the name, the options) and
// the number of NtQueryDirectoryFile calls. Each answers as the system
// does, or with the status set for it (for the listing, from its
// `queryFailsAt`-th call on); the attributes of the path `pathSaysLink`
// are those of a junction. With `junctionTo`, the name
// "s" is a junction to that folder for an open from a handle (Wine makes
// none): opened without following it, it is the folder there, marked as a
// reparse point; followed, it is the folder `junctionTo`.
struct RelativeOpen {
  HANDLE root;
  std::wstring name;
  ULONG options;
};
std::vector<RelativeOpen> relativeOpens;
NTSTATUS openAnswer = 0;
int queries = 0;
int queryFailsAt = 0;
NTSTATUS queryAnswer = 0;
std::wstring pathSaysLink;
bool attributesUntold = false;
std::wstring junctionTo;
HANDLE junctionItself = nullptr;

NTSTATUS NTAPI RecordingNtCreateFile(PHANDLE h, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                     PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG fileAttributes, ULONG share,
                                     ULONG disposition, ULONG options, PVOID ea, ULONG eaLength) {
  const UNICODE_STRING& name = *attributes->ObjectName;
  relativeOpens.push_back(
      {attributes->RootDirectory, std::wstring(name.Buffer, name.Length / sizeof(wchar_t)), options});
  if (openAnswer != 0) return openAnswer;
  const bool junction = !junctionTo.empty() && relativeOpens.back().name == L"s";
  if (junction && !(options & FILE_OPEN_REPARSE_POINT)) {
    junctionItself = nullptr;
    *h = CreateFileW(junctionTo.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return *h == INVALID_HANDLE_VALUE ? static_cast<NTSTATUS>(0xC0000034L) : 0;
  }
  const NTSTATUS result = platform::win32::SystemNtCreateFile()(h, access, attributes, status, size, fileAttributes,
                                                                share, disposition, options, ea, eaLength);
  if (junction && result >= 0) junctionItself = *h;
  return result;
}

BOOL WINAPI RecordingInformationByHandle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID out, DWORD size) {
  if (kind == FileAttributeTagInfo && attributesUntold) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (kind == FileAttributeTagInfo && h == junctionItself && junctionItself) {
    auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(out);
    tag->FileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    tag->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    return TRUE;
  }
  return GetFileInformationByHandleEx(h, kind, out, size);
}

DWORD WINAPI RecordingAttributesByPath(LPCWSTR name) {
  if (!pathSaysLink.empty() && name == pathSaysLink) return FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return GetFileAttributesW(name);
}

NTSTATUS NTAPI RecordingNtQueryDirectoryFile(HANDLE h, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                             PIO_STATUS_BLOCK status, PVOID out, ULONG length,
                                             FILE_INFORMATION_CLASS kind, BOOLEAN single, PUNICODE_STRING mask,
                                             BOOLEAN restart) {
  if (++queries >= queryFailsAt && queryAnswer != 0) return queryAnswer;
  return platform::win32::SystemNtQueryDirectoryFile()(h, event, apc, context, status, out, length, kind, single, mask,
                                                       restart);
}

constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022L);

// A folder p with a subfolder s (x.znf, y.znf), p listed with its handle
// kept, then renamed to q, and a new p/s with other.znf in its place: the
// path of the subfolder listed now names that other folder.
class SubfolderOfAHeldParent : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(dir_.path() / "p" / "s" / "x.znf", "x");
    WriteBytes(dir_.path() / "p" / "s" / "y.znf", "y");
    FileFinder parent;
    parent.KeepFolder(true);
    ASSERT_TRUE(parent.FindFirst(U16(dir_.path() / "p") + u"\\*.*"));
    held_ = parent.TakeFolder();
    ASSERT_NE(held_, -1);
    parent.Close();  // its listing's own handle shares no rename
    fs::rename(dir_.path() / "p", dir_.path() / "q");
    WriteBytes(dir_.path() / "p" / "s" / "other.znf", "o");
    relativeOpens.clear();
    openAnswer = 0;
    queries = 0;
    queryFailsAt = 0;
    queryAnswer = 0;
    pathSaysLink.clear();
    attributesUntold = false;
    junctionTo.clear();
    junctionItself = nullptr;
    platform::win32::Calls().ntCreateFile = RecordingNtCreateFile;
    platform::win32::Calls().ntQueryDirectoryFile = RecordingNtQueryDirectoryFile;
    platform::win32::Calls().getFileInformationByHandleEx = RecordingInformationByHandle;
    platform::win32::Calls().getFileAttributesW = RecordingAttributesByPath;
  }
  void TearDown() override { platform::CloseFolder(held_); }

  // The names that FindFirstFrom delivers for `filter` in the subfolder
  // listed, from `parent`, sorted.
  std::set<std::u16string> Listed(intptr_t parent, const char16_t* filter = u"*.*") {
    std::set<std::u16string> names;
    for (bool more = finder_.FindFirstFrom(U16(dir_.path() / "p" / "s") + u"\\" + filter, parent); more;
         more = finder_.FindNext())
      names.insert(finder_.GetFileName());
    return names;
  }

  ScopedCalls calls_;
  TempDir dir_;
  intptr_t held_ = -1;
  FileFinder finder_;
};

const std::set<std::u16string> kListed = {u"x.znf", u"y.znf"};
const std::set<std::u16string> kInItsPlace = {u"other.znf"};

// The subfolder is opened from its parent's handle by its name alone,
// once, without following a reparse point, and listed from that handle:
// the folder listed is the one the parent's listing delivered, its
// identity and the handle kept are that folder's, it is no link, and one
// that is gone reads as by its path.
TEST_F(SubfolderOfAHeldParent, IsOpenedAndListedFromTheParentsHandle) {
  finder_.KeepFolder(true);
  ASSERT_TRUE(finder_.FindFirstFrom(U16(dir_.path() / "p" / "s") + u"\\*.*", held_));
  DirectoryId listed, renamed;
  ASSERT_TRUE(finder_.GetFolderId(listed));
  std::u16string target;
  EXPECT_FALSE(finder_.ReachedThroughLink(target));
  EXPECT_FALSE(listed.mayBeAncestor);
  ASSERT_TRUE(platform::GetDirectoryId(U16(dir_.path() / "q" / "s"), renamed));
  EXPECT_EQ(listed, renamed);
  const intptr_t kept = finder_.TakeFolder();
  EXPECT_NE(kept, -1);
  platform::CloseFolder(kept);
  ASSERT_EQ(relativeOpens.size(), 1u);
  EXPECT_EQ(relativeOpens[0].root, reinterpret_cast<HANDLE>(held_));
  EXPECT_EQ(relativeOpens[0].name, L"s");
  EXPECT_TRUE(relativeOpens[0].options & FILE_OPEN_REPARSE_POINT);

  EXPECT_EQ(Listed(held_), kListed);
  EXPECT_GE(queries, 2);  // the entries, then the end
  EXPECT_EQ(Listed(-1), kInItsPlace);

  std::u16string byHandle, byPath;
  EXPECT_FALSE(finder_.FindFirstFrom(U16(dir_.path() / "p" / "gone") + u"\\*.*", held_));
  ASSERT_TRUE(finder_.GetSearchError(byHandle));
  FileFinder byItsPath;
  EXPECT_FALSE(byItsPath.FindFirst(U16(dir_.path() / "q" / "gone") + u"\\*.*"));
  ASSERT_TRUE(byItsPath.GetSearchError(byPath));
  EXPECT_EQ(byHandle, byPath);
}

// A subfolder swapped for a junction once its parent was listed (its path
// still names a plain folder, as a check by the path before the swap saw
// it) is told as a link by the open that is then listed, and leads where
// that open leads: the folder listed, with its real path and its identity,
// which may be one above it. A path that says "reparse point" of a plain
// folder (Wine's view of its host's links, or a junction swapped for a
// folder once its path was asked) leads to the folder listed as well.
TEST_F(SubfolderOfAHeldParent, ALinkIsToldByTheOpenListedAndLeadsWhereItLeads) {
  WriteBytes(dir_.path() / "far" / "far.znf", "f");
  // q held as it is named now: under Wine the final path of a handle opened
  // from a folder's handle keeps the name that folder had when opened.
  FileFinder parent;
  parent.KeepFolder(true);
  ASSERT_TRUE(parent.FindFirst(U16(dir_.path() / "q") + u"\\*.*"));
  const intptr_t held = parent.TakeFolder();
  ASSERT_NE(held, -1);
  parent.Close();
  struct CloseHeld {
    intptr_t handle;
    ~CloseHeld() { platform::CloseFolder(handle); }
  } closeHeld{held};
  const struct {
    const char* what;
    bool junction, pathSaysLink;
    const char* leadsTo;
    std::set<std::u16string> names;
    size_t opens;
  } cases[] = {
      {"a junction", true, false, "far", {u"far.znf"}, 2},
      {"a path that says so", false, true, "q/s", kListed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    relativeOpens.clear();
    junctionTo = c.junction ? (dir_.path() / "far").wstring() : std::wstring();
    pathSaysLink = c.pathSaysLink ? (dir_.path() / "q" / "s").wstring() : std::wstring();
    finder_.KeepFolder(true);
    ASSERT_TRUE(finder_.FindFirstFrom(U16(dir_.path() / "q" / "s") + u"\\*.*", held));
    std::u16string target, real;
    ASSERT_TRUE(finder_.ReachedThroughLink(target));
    ASSERT_TRUE(platform::GetRealPath(U16(dir_.path() / c.leadsTo), real));
    EXPECT_EQ(target, real);
    DirectoryId listed, leadsTo;
    ASSERT_TRUE(finder_.GetFolderId(listed));
    ASSERT_TRUE(platform::GetDirectoryId(U16(dir_.path() / c.leadsTo), leadsTo));
    EXPECT_EQ(listed, leadsTo);
    EXPECT_TRUE(listed.mayBeAncestor);
    std::set<std::u16string> names;
    for (bool more = true; more; more = finder_.FindNext()) names.insert(finder_.GetFileName());
    EXPECT_EQ(names, c.names);
    // One open that tells, then for a reparse point one that follows, all
    // from the parent.
    ASSERT_EQ(relativeOpens.size(), c.opens);
    for (const RelativeOpen& open : relativeOpens) {
      EXPECT_EQ(open.root, reinterpret_cast<HANDLE>(held));
      EXPECT_EQ(open.name, L"s");
    }
    EXPECT_TRUE(relativeOpens[0].options & FILE_OPEN_REPARSE_POINT);
    if (c.opens == 2) {
      EXPECT_FALSE(relativeOpens[1].options & FILE_OPEN_REPARSE_POINT);
    }
  }
}

// Where the system has no open or listing from a handle (no such call, or
// one that refuses the form), cannot tell the attributes of the folder it
// opened, or the search asks for a pattern rather than every entry, the
// subfolder is listed by its path; any other refusal is the listing's
// failure, at its start or part way.
TEST_F(SubfolderOfAHeldParent, IsListedByItsPathWhereTheHandlesCannotServe) {
  const struct {
    const char* what;
    bool openCall, queryCall;
    NTSTATUS open, query;
    bool attributesTold;
    const char16_t* filter;
  } byPath[] = {
      {"no NtCreateFile", false, true, 0, 0, true, u"*.*"},
      {"no NtQueryDirectoryFile", true, false, 0, 0, true, u"*.*"},
      {"the open not implemented", true, true, kNotImplemented, 0, true, u"*.*"},
      {"the open's form refused", true, true, kInvalidParameter, 0, true, u"*.*"},
      {"the attributes of the open untold", true, true, 0, 0, false, u"*.*"},
      {"the listing not implemented", true, true, 0, kNotImplemented, true, u"*.*"},
      {"the listing's form refused", true, true, 0, kInvalidParameter, true, u"*.*"},
      {"a pattern", true, true, 0, 0, true, u"*.znf"},
  };
  for (const auto& c : byPath) {
    SCOPED_TRACE(c.what);
    platform::win32::Calls().ntCreateFile = c.openCall ? RecordingNtCreateFile : nullptr;
    platform::win32::Calls().ntQueryDirectoryFile = c.queryCall ? RecordingNtQueryDirectoryFile : nullptr;
    openAnswer = c.open;
    queryAnswer = c.query;
    attributesUntold = !c.attributesTold;
    EXPECT_EQ(Listed(held_, c.filter), kInItsPlace);
  }
  attributesUntold = false;
  platform::win32::Calls().ntCreateFile = RecordingNtCreateFile;
  platform::win32::Calls().ntQueryDirectoryFile = RecordingNtQueryDirectoryFile;
  const std::u16string denied = platform::SystemErrorText(ERROR_ACCESS_DENIED);
  std::u16string reason;
  openAnswer = kAccessDenied;
  queryAnswer = 0;
  EXPECT_EQ(Listed(held_), std::set<std::u16string>{});
  EXPECT_TRUE(finder_.GetSearchError(reason));
  EXPECT_EQ(reason, denied);
  openAnswer = 0;
  queries = 0;
  queryFailsAt = 2;
  queryAnswer = kAccessDenied;
  EXPECT_EQ(Listed(held_), kListed);
  EXPECT_TRUE(finder_.GetSearchError(reason));
  EXPECT_EQ(reason, denied);
}

}  // namespace
