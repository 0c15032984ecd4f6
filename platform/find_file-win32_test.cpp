// FileFinder on Windows: FindFirstFileW and FindNextFileW on the absolute
// form of the search spec that GetFullPathNameW gives, and the folder's
// identity by volume serial number and file index.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/find_file.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::DirectoryId;
using platform::FileFinder;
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
  for (int i = 0; i < 30; ++i) WriteBytes(tmp.path() / ("f" + std::to_string(i * 7 % 30)), "x");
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
           u"rel\\*.*", u".\\rel\\*.*", u"rel\\.\\*.*", u"rel/*.*", u"nowhere\\..\\rel\\*.*",
           root + u"\\rel\\*.*", root + u"/rel/*.znf", root + u"\\rel\\..\\rel\\a.znf",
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

  // Short as typed, 260 units in its absolute form.
  ScopedCurrentDir cwd(tmp.path());
  EXPECT_EQ(Enumerate(fits + u"\\*.*").size(), 1u);
  EXPECT_TRUE(Enumerate(over + u"\\*.*").empty());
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

}  // namespace
