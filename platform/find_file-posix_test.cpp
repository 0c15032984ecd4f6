/*
 * Exercises the POSIX build of FileFinder, and the functions that resolve links to folders, on
 * real trees made in temporary folders. The simpler tests drain a finder into a list of entries
 * through a helper and compare it with literal values or with what readdir gives for the same
 * folder. Tests of identity, entry types, failures and kept folders drive a finder themselves,
 * because they read state between calls or after a listing has ended. Some tests change the
 * current folder or the descriptor limit, which belong to the whole process, so they cannot share
 * it with tests running in parallel threads.
 */
#include "platform/find_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::FileFinder;
using platform::Utf16ToUtf8Lossless;
using platform::Utf8ToUtf16Lossless;
using testsupport::Concat;
using testsupport::ScopedCurrentDir;
using testsupport::TempDir;
using testsupport::WriteBytes;

// The defaulted comparison covers the three fields, so comparing two vectors of entries also
// checks their order.
struct Entry {
  std::string name;
  std::string path;
  bool isDirectory;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the namespace of Entry.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.name << ", " << e.path << ", " << (e.isDirectory ? "dir" : "file") << "}";
}

// FindFirst already stands on the first match, so the getters are read before FindNext moves on. A
// search that fails and one that matches nothing both come back as an empty vector; a test that
// must tell them apart asks the finder for its error.
std::vector<Entry> Enumerate(const std::string& spec) {
  std::vector<Entry> entries;
  FileFinder finder;
  for (bool more = finder.FindFirst(Utf8ToUtf16Lossless(spec)); more; more = finder.FindNext())
    entries.push_back(
        {Utf16ToUtf8Lossless(finder.GetFileName()), Utf16ToUtf8Lossless(finder.GetFilePath()), finder.IsDirectory()});
  return entries;
}

// The names of `dir` as readdir delivers them, "." and ".." left out.
std::vector<std::string> ReaddirNames(const fs::path& dir) {
  std::vector<std::string> names;
  DIR* stream = opendir(dir.c_str());
  // An ASSERT macro returns without a value and would not compile in a function that returns a
  // vector, hence the expectation followed by an explicit return.
  EXPECT_NE(stream, nullptr);
  if (!stream) return names;
  while (const dirent* e = readdir(stream)) {
    // Copied at once, since the next readdir on the stream may overwrite the entry.
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(stream);
  return names;
}

TEST(FileFinder, DeliversTheFileSystemsOrderWithHiddenEntriesAndWithoutDots) {
  TempDir tmp;
  // 7919 leaves 39 when divided by 40, which shares no factor with 40, so the 40 names are
  // distinct: f0, f39, f38 and so on down to f1. Creation order therefore differs from numeric
  // order.
  for (int i = 0; i < 40; ++i) WriteBytes(tmp.path() / Concat({"f", std::to_string(i * 7919 % 40)}), "x");
  WriteBytes(tmp.path() / ".hidden", "x");
  fs::create_directory(tmp.path() / "sub");

  std::vector<std::string> names;
  for (const Entry& e : Enumerate(tmp.Join("*.*"))) names.push_back(e.name);
  // Neither side is sorted: the finder must keep the order of readdir, and nothing changes the
  // folder between the two reads.
  EXPECT_EQ(names, ReaddirNames(tmp.path()));
  // 40 numbered files, the hidden one and the subfolder.
  EXPECT_EQ(names.size(), 42u);
}

TEST(FileFinder, TellsDirectoriesByWhatALinkPointsTo) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "d";
  fs::create_directory(dir);
  WriteBytes(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "file", dir / "link-to-file");
  fs::create_symlink(dir / "missing", dir / "dangling");
  // Opening a FIFO for reading normally blocks until a writer comes, so a finder that opened
  // entries to learn their kind would hang here.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

  const std::string prefix = dir.string() + "/";
  std::vector<Entry> expected;
  const std::pair<const char*, bool> kinds[] = {{"file", false},         {"folder", true},    {"link-to-folder", true},
                                                {"link-to-file", false}, {"dangling", false}, {"fifo", false}};
  // Walking the names in readdir order puts the expected entries in the order the finder must
  // give. A name missing from the folder makes the count below differ from 6.
  for (const std::string& name : ReaddirNames(dir))
    for (const auto& [kindName, isDirectory] : kinds)
      if (name == kindName) expected.push_back({name, prefix + name, isDirectory});
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(Enumerate(prefix + "*.*"), expected);
}

// The specs below are spelled differently but name the same folder, so each must give the same
// single entry with the same clean absolute path.
TEST(FileFinder, BuildsTheAbsoluteFolderAsText) {
  TempDir tmp;
  WriteBytes(tmp.path() / "rel" / "a.znf", "x");
  // Were the link followed, "link/.." would be "elsewhere", which holds no "rel", and that spec
  // would list nothing.
  fs::create_directories(tmp.path() / "elsewhere" / "deeper");
  fs::create_directory_symlink(tmp.path() / "elsewhere" / "deeper", tmp.path() / "link");
  const std::string root = tmp.path().string();
  const std::vector<Entry> expected = {{"a.znf", root + "/rel/a.znf", false}};

  ScopedCurrentDir cwd(tmp.path());
  // clang-format off
  const std::string specs[] = {
      "rel/*.*",         "./rel/*.*",          "rel/./*.*",           "rel//*.*",
      "nowhere/../rel/*.*",  // ".." removes the segment as text: "nowhere" need not exist
      "rel/sub/../*.*",  "../" + tmp.path().filename().string() + "/rel/*.*",
      root + "/rel/*.*", root + "//rel/./*.*", "/../" + root + "/rel/*.*",
      "link/../rel/*.*",  // the link is not followed: "link/.." is the current folder
  };
  // clang-format on
  for (const std::string& spec : specs) EXPECT_EQ(Enumerate(spec), expected) << spec;

  // Without a folder part the spec is searched in the current folder, and the entry's path is
  // absolute all the same.
  ScopedCurrentDir inner(tmp.path() / "rel");
  EXPECT_EQ(Enumerate("*.*"), expected);
  EXPECT_EQ(Enumerate("a.znf"), expected);
}

// Matching ignores case in both directions, "?" stands for exactly one character ("?.znf" takes
// b.znf but not a2.znf), and folders are filtered like files. An empty last component, a file used
// as a folder and a missing folder give no entries.
TEST(FileFinder, FiltersByTheLastComponent) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "d";
  for (const char* name : {"A1.ZNF", "a2.znf", "b.znf", "a3.txt"}) WriteBytes(dir / name, "x");
  fs::create_directory(dir / "a4.znf");
  const std::string d = dir.string();

  const struct {
    std::string spec;
    std::vector<std::string> names;  // sorted
  } cases[] = {
      {d + "/a*.znf", {"A1.ZNF", "a2.znf", "a4.znf"}},
      {d + "/a2.znf", {"a2.znf"}},
      {d + "/A2.ZNF", {"a2.znf"}},
      {d + "/?.znf", {"b.znf"}},
      {d + "/*", {"A1.ZNF", "a2.znf", "a3.txt", "a4.znf", "b.znf"}},
      {d + "/c*", {}},
      {d + "/", {}},
      {d + "/a2.znf/*.*", {}},
      {d + "/missing/*.*", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const Entry& e : Enumerate(c.spec)) {
      EXPECT_EQ(e.path, d + "/" + e.name);
      names.push_back(e.name);
    }
    // The finder gives the file system's order, which the table cannot know. Sorting is by byte
    // value, so "A1.ZNF" comes before "a2.znf".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.spec;
  }
}

TEST(FileFinder, SpecOf260UnitsOrMoreDeliversNothing) {
  TempDir tmp;
  const std::string root = tmp.path().string();
  // root + "/" + name + "/*.*" is 259 units for `fits`, 260 for `over`.
  const size_t length = 259 - root.size() - 1 - 4;
  ASSERT_GT(length, 0u);
  // A root of 20 units gives 234. The bound keeps the longer name, one unit more, within the usual
  // 255-byte limit for a name, and it also catches a root so long that the unsigned subtraction
  // wrapped round.
  ASSERT_LT(length, 255u);
  const std::string fits(length, 'f');
  const std::string over(length + 1, 'o');
  WriteBytes(tmp.path() / fits / "a.znf", "x");
  WriteBytes(tmp.path() / over / "a.znf", "x");

  ASSERT_EQ((root + "/" + fits + "/*.*").size(), 259u);
  EXPECT_EQ(Enumerate(root + "/" + fits + "/*.*").size(), 1u);
  EXPECT_EQ(Enumerate(root + "/" + over + "/*.*").size(), 0u);

  ScopedCurrentDir cwd(tmp.path());
  // The limit applies to the absolute form as well, which is again 259 units here.
  EXPECT_EQ(Enumerate(fits + "/*.*").size(), 1u);
  // Short as typed, 260 units in its absolute form.
  EXPECT_EQ(Enumerate(over + "/*.*").size(), 0u);
  // 260 units as typed, short in its absolute form.
  std::string padded;
  while (padded.size() + fits.size() + 4 < 260) padded += "./";
  padded.resize(260 - fits.size() - 4, '/');
  ASSERT_EQ((padded + fits + "/*.*").size(), 260u);
  EXPECT_EQ(Enumerate(padded + fits + "/*.*").size(), 0u);
}

TEST(FileFinder, KeepsNamesThatAreNotUtf8) {
  TempDir tmp;
  // These bytes cannot form valid UTF-8: 0xff and 0xfe never occur in it, and 0xc3 needs a
  // continuation byte after it.
  const std::string bytes = "\xff\xfe-\xc3.znf";
  WriteBytes(tmp.path() / bytes, "x");
  const std::vector<Entry> entries = Enumerate(tmp.Join("*.*"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, tmp.path().string() + "/" + bytes);

  FileFinder finder;
  ASSERT_TRUE(finder.FindFirst(Utf8ToUtf16Lossless(tmp.Join("*.*"))));
  // Each undecodable byte becomes the lone surrogate 0xDC00 plus the byte, so 0xff is 0xDCFF. That
  // is what lets the conversion back restore the exact name.
  EXPECT_TRUE(finder.GetFileName() == u"\xDCFF\xDCFE-\xDCC3.znf");
}

TEST(FileFinder, GivesTheIdentityOfTheFolderBeingRead) {
  TempDir tmp;
  WriteBytes(tmp.path() / "one" / "a", "x");
  WriteBytes(tmp.path() / "two" / "a", "x");
  fs::create_directory_symlink(tmp.path() / "one", tmp.path() / "link");

  // The identity is asked for while the listing is still open on its first entry, which is why
  // each folder needs a file in it.
  const auto idOf = [](const std::string& spec, platform::DirectoryId& id) {
    FileFinder finder;
    return finder.FindFirst(Utf8ToUtf16Lossless(spec)) && finder.GetFolderId(id);
  };
  platform::DirectoryId one, two, link;
  ASSERT_TRUE(idOf(tmp.Join("one/*.*"), one));
  ASSERT_TRUE(idOf(tmp.Join("two/*.*"), two));
  ASSERT_TRUE(idOf(tmp.Join("link/*.*"), link));
  EXPECT_EQ(one, link);
  EXPECT_NE(one, two);
  struct stat st;
  ASSERT_EQ(stat(tmp.Join("one").c_str(), &st), 0);
  // The identity is the device and inode numbers that stat reports, so it can be compared with
  // values obtained elsewhere.
  EXPECT_EQ(one.volume, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(one.index, static_cast<uint64_t>(st.st_ino));

  // Closed at the end of the enumeration: no identity, no further entry.
  FileFinder finder;
  ASSERT_TRUE(finder.FindFirst(Utf8ToUtf16Lossless(tmp.Join("one/*.*"))));
  // The folder holds one file, so this call reaches the end and closes the listing.
  EXPECT_FALSE(finder.FindNext());
  platform::DirectoryId none;
  EXPECT_FALSE(finder.GetFolderId(none));
  EXPECT_FALSE(finder.FindNext());
  // The same object serves the next enumeration.
  ASSERT_TRUE(finder.FindFirst(Utf8ToUtf16Lossless(tmp.Join("two/*.*"))));
  EXPECT_EQ(Utf16ToUtf8Lossless(finder.GetFilePath()), tmp.Join("two/a"));
}

// The listing's own word on each entry's type: regular files and other
// kinds where the file system records them, unknown for a link (whatever it
// points to). On a file system without types, nothing but unknown.
TEST(FileFinder, GivesTheEntryTypeAsTheListingHasIt) {
  TempDir tmp;
  WriteBytes(tmp.path() / "file.znf", "x");
  fs::create_directory(tmp.path() / "dir.znf");
  ASSERT_EQ(mkfifo(tmp.Join("fifo.znf").c_str(), 0666), 0);
  fs::create_symlink("file.znf", tmp.path() / "link.znf");
  fs::create_symlink("/dev/null", tmp.path() / "null.znf");

  std::map<std::string, platform::EntryType> types;
  FileFinder finder;
  for (bool more = finder.FindFirst(Utf8ToUtf16Lossless(tmp.Join("*.znf"))); more; more = finder.FindNext())
    types[Utf16ToUtf8Lossless(finder.GetFileName())] = finder.GetEntryType();
  // Checked before the lookups below, because indexing the map with an absent name would insert
  // it.
  ASSERT_EQ(types.size(), 5u);
  // The links come before the skip, as they must be unknown whether or not the file system records
  // types.
  EXPECT_EQ(types["link.znf"], platform::EntryType::unknown);
  EXPECT_EQ(types["null.znf"], platform::EntryType::unknown);
  if (types["file.znf"] == platform::EntryType::unknown) GTEST_SKIP() << "this file system lists no types";
  EXPECT_EQ(types["file.znf"], platform::EntryType::regularFile);
  EXPECT_EQ(types["dir.znf"], platform::EntryType::other);
  EXPECT_EQ(types["fifo.znf"], platform::EntryType::other);
}

}  // namespace

namespace {

TEST(FileFinder, NamesTheSystemsReasonForAFolderThatCannotBeRead) {
  TempDir dir;
  WriteBytes(dir.Join("locked/a.znf"), "x");
  fs::create_directories(dir.path() / "open");
  FileFinder finder;
  std::u16string reason;
  EXPECT_FALSE(finder.FindFirst(Utf8ToUtf16Lossless(dir.Join("missing/*.*"))));
  ASSERT_TRUE(finder.GetSearchError(reason));
  // The expected texts in this test are the English messages of glibc.
  EXPECT_EQ(reason, u"No such file or directory");
  // The name alone has 300 units, past the longest spec accepted, and the refusal must carry a
  // reason too.
  EXPECT_FALSE(finder.FindFirst(Utf8ToUtf16Lossless(dir.Join(std::string(300, 'd') + "/*.*"))));
  ASSERT_TRUE(finder.GetSearchError(reason));
  EXPECT_EQ(reason, u"File name too long");
  if (::geteuid() != 0) {
    // Without read permission the folder cannot be listed (root may list it).
    fs::permissions(dir.path() / "locked", fs::perms::owner_exec);
    EXPECT_FALSE(finder.FindFirst(Utf8ToUtf16Lossless(dir.Join("locked/*.*"))));
    ASSERT_TRUE(finder.GetSearchError(reason));
    EXPECT_EQ(reason, u"Permission denied");
    // Emptying a folder needs read and write permission on it, so they are given back before the
    // temporary folder goes out of scope.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
  }
}

}  // namespace

namespace {

// A folder that cannot be opened because the process has no descriptor
// left is told apart from a folder that cannot be read.
TEST(FileFinder, TellsAProcessOutOfDescriptorsFromAnUnreadableFolder) {
  TempDir dir;
  WriteBytes(dir.Join("plans/a.znf"), "x");
  FileFinder finder;
  EXPECT_FALSE(finder.FindFirst(Utf8ToUtf16Lossless(dir.Join("missing/*.*"))));
  // A missing folder is a failure too, but must not count as running out of descriptors.
  EXPECT_FALSE(finder.IsOutOfHandles());
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor becomes the limit: none is left below it.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit tight = saved;
  // The limit is one more than the highest number a new descriptor may have. With 0 to 4 open, dup
  // gives 5, and a limit of 5 leaves just the numbers already taken. The hard limit is untouched,
  // so the soft one may be raised again.
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Results are stored and checked after the limit is restored, so that reporting a failure does
  // not itself run short of descriptors.
  const bool found = finder.FindFirst(Utf8ToUtf16Lossless(dir.Join("plans/*.*")));
  std::u16string reason;
  const bool failed = finder.GetSearchError(reason);
  const bool outOfHandles = finder.IsOutOfHandles();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(found);
  EXPECT_TRUE(failed);
  EXPECT_EQ(reason, u"Too many open files");
  EXPECT_TRUE(outOfHandles);
  // The same finder must recover, with the earlier failure cleared by the new search.
  EXPECT_TRUE(finder.FindFirst(Utf8ToUtf16Lossless(dir.Join("plans/*.*"))));
  EXPECT_FALSE(finder.IsOutOfHandles());
}

// Where a link to a folder leads, by its real path; a folder, a link to a
// file and a dangling link are no links to folders.
// A folder kept from its listing: it outlives the listing, and its
// subfolder is opened from it, so a folder put in its place afterwards
// changes nothing (opened by path, the same subfolder is refused).
TEST(FileFinder, OpensASubfolderFromTheFolderKeptAtItsListing) {
  TempDir dir;
  const fs::path tree = dir.path() / "t";
  WriteBytes(tree / "sub" / "listed.znf", "x");
  FileFinder finder;
  // Asked for before the search, as the folder's handle is acquired when a listing starts.
  finder.KeepFolder(true);
  ASSERT_TRUE(finder.FindFirst(Utf8ToUtf16Lossless((tree / "*.*").string())));
  platform::DirectoryId id;
  ASSERT_TRUE(finder.GetFolderId(id));
  while (finder.FindNext()) {
  }
  const intptr_t kept = finder.TakeFolder();
  ASSERT_GE(kept, 0);
  // Taking the handle hands over its ownership: the finder has none left, and the caller must end
  // with CloseFolder.
  EXPECT_EQ(finder.TakeFolder(), -1);

  // The handle follows the renamed folder. Renaming rather than deleting also keeps the old inode
  // in use, so the replacement cannot receive the same identity.
  fs::rename(tree, dir.path() / "t-listed");
  WriteBytes(tree / "sub" / "other.znf", "y");
  const std::u16string spec = Utf8ToUtf16Lossless((tree / "sub" / "*.*").string());
  FileFinder below;
  ASSERT_TRUE(below.FindFirstFrom(spec, kept));
  // The contents come from the folder kept, while the reported path is still built from the spec.
  EXPECT_EQ(Utf16ToUtf8Lossless(below.GetFilePath()), (tree / "sub" / "listed.znf").string());
  EXPECT_FALSE(below.FindNext());
  // Opened by path, "sub" now lies in a folder whose identity is not the one recorded in `id`, so
  // the search is refused.
  EXPECT_FALSE(below.FindFirstBelow(spec, &id));
  std::u16string reason;
  EXPECT_TRUE(below.GetSearchError(reason));
  EXPECT_EQ(reason, u"changed since it was listed");
  platform::CloseFolder(kept);
}

TEST(FolderLinks, TellWhereALinkToAFolderLeads) {
  TempDir dir;
  WriteBytes(dir.Join("real/deep/a.znf"), "x");
  fs::create_directory_symlink("real/deep", dir.path() / "link");
  fs::create_directory_symlink("link", dir.path() / "chain");
  fs::create_symlink("real/deep/a.znf", dir.path() / "file");
  fs::create_symlink("missing", dir.path() / "dangling");
  // The temporary folder may itself lie behind a link, so the expected path is resolved as well.
  const std::u16string deep = Utf8ToUtf16Lossless(fs::canonical(dir.path() / "real" / "deep").string());
  std::u16string target;
  ASSERT_TRUE(platform::GetFolderLinkTarget(Utf8ToUtf16Lossless(dir.Join("link")), target));
  EXPECT_EQ(target, deep);
  // A chain is followed to its end: the answer is the real folder, not the intermediate link.
  ASSERT_TRUE(platform::GetFolderLinkTarget(Utf8ToUtf16Lossless(dir.Join("chain")), target));
  EXPECT_EQ(target, deep);
  for (const char* name : {"real", "file", "dangling", "missing"})
    EXPECT_FALSE(platform::GetFolderLinkTarget(Utf8ToUtf16Lossless(dir.Join(name)), target)) << name;
  std::u16string real;
  ASSERT_TRUE(platform::GetRealPath(Utf8ToUtf16Lossless(dir.Join("real/../link/")), real));
  EXPECT_EQ(real, deep);
}

// A shared prefix is not enough: in "/srv/plans2" the prefix is followed by "2", not a separator.
// The root ends in its own separator and needs no other. Case counts here, whereas the Windows
// version folds it.
TEST(FolderLinks, ARealPathIsBelowAFolderOnlyPastASeparator) {
  const struct {
    const char16_t* folder;
    const char16_t* path;
    bool below;
  } cases[] = {
      {u"/srv/plans", u"/srv/plans", true},        {u"/srv/plans", u"/srv/plans/a", true},
      {u"/srv/plans", u"/srv/plans2", false},      {u"/srv/plans", u"/srv", false},
      {u"/srv/plans", u"/srv/Plans/a", false},     {u"/", u"/anything", true},
      {u"/srv/plans", u"/other/srv/plans", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::IsSameOrBelow(c.folder, c.path), c.below) << Utf16ToUtf8Lossless(c.path);
}

}  // namespace
