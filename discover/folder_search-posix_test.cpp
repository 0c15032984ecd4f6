// The folder search on real folders.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "discover/folder_search.h"
#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using discover::FindDrawingFiles;
using discover::SEARCH_FILES;
using platform::Utf16ToUtf8Lossless;
using platform::Utf8ToUtf16Lossless;
using testsupport::ScopedCurrentDir;
using testsupport::TempDir;
using testsupport::WriteBytes;

using Paths = std::vector<std::string>;

Paths Search(const std::string& folder, const std::string& patterns, bool recurse) {
  std::vector<std::u16string> files;
  EXPECT_TRUE(
      FindDrawingFiles(Utf8ToUtf16Lossless(folder), Utf8ToUtf16Lossless(patterns), recurse, files, SEARCH_FILES));
  Paths out;
  for (const std::u16string& f : files) out.push_back(Utf16ToUtf8Lossless(f));
  return out;
}

Paths Sorted(Paths paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(FolderSearch, FindsHiddenFilesAndDescendsIntoAFolderNamedLikeADrawing) {
  TempDir tmp;
  const std::string r = tmp.path().string();
  WriteBytes(tmp.path() / ".hidden.znf", "x");
  WriteBytes(tmp.path() / "plan.ZNF", "x");
  WriteBytes(tmp.path() / "notes.txt", "x");
  WriteBytes(tmp.path() / "old.znf" / "inner.znf", "x");
  WriteBytes(tmp.path() / "old.znf" / ".deep" / "x.Znf", "x");

  EXPECT_EQ(Sorted(Search(r, "*.znf", false)), (Paths{r + "/.hidden.znf", r + "/plan.ZNF"}));
  EXPECT_EQ(Sorted(Search(r, "*.znf", true)),
            (Paths{r + "/.hidden.znf", r + "/old.znf/.deep/x.Znf", r + "/old.znf/inner.znf", r + "/plan.ZNF"}));
}

TEST(FolderSearch, EverySpellingOfAFolderGivesTheSameAbsolutePaths) {
  TempDir tmp;
  const std::string r = tmp.path().string();
  WriteBytes(tmp.path() / "plans" / "a.znf", "x");
  WriteBytes(tmp.path() / "plans" / "sub" / "b.znf", "x");
  const Paths expected = {r + "/plans/a.znf", r + "/plans/sub/b.znf"};

  ScopedCurrentDir cwd(tmp.path());
  const std::string spellings[] = {
      r + "/plans", r + "/plans/", r + "/plans//", "\"" + r + "/plans\"", r + "/./plans/sub/..",
      "plans",      "plans/",      "./plans",      "plans/sub/../",       "\"plans/\"",
  };
  for (const std::string& folder : spellings) EXPECT_EQ(Sorted(Search(folder, "*.znf", true)), expected) << folder;

  ScopedCurrentDir inner(tmp.path() / "plans");
  EXPECT_EQ(Sorted(Search(".", "*.znf", true)), expected);
}

TEST(FolderSearch, MissingOrHalfQuotedFoldersAddNothing) {
  TempDir tmp;
  const std::string r = tmp.path().string();
  WriteBytes(tmp.path() / "plans" / "a.znf", "x");
  WriteBytes(tmp.path() / "plans" / "b.znf", "x");

  const struct {
    std::string folder;
    Paths files;
  } cases[] = {
      {r + "/missing", {}},
      {r + "/missing/", {}},
      {"\"" + r + "/plans", {}},
      {r + "/plans\"", {}},
      {"", {}},
      // Not a directory: the text is itself the search spec.
      {r + "/plans/a.znf", {r + "/plans/a.znf"}},
      {r + "/plans/B.ZNF", {r + "/plans/b.znf"}},
      {r + "/plans/b*", {r + "/plans/b.znf"}},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> files = {u"kept"};
    FindDrawingFiles(Utf8ToUtf16Lossless(c.folder), u"*.znf", true, files, SEARCH_FILES);
    Paths got;
    for (size_t i = 1; i < files.size(); ++i) got.push_back(Utf16ToUtf8Lossless(files[i]));
    EXPECT_TRUE(files[0] == u"kept");
    EXPECT_EQ(got, c.files) << c.folder;
  }
}

TEST(FolderSearch, LinksBackUpTheTreeAreNotFollowed) {
  TempDir tmp;
  const fs::path a = tmp.path() / "a";
  const std::string r = a.string();
  WriteBytes(a / "x.znf", "x");
  WriteBytes(a / "b" / "y.znf", "x");
  // Two links from b to its parent: followed, they would double the work
  // at every level until paths grow too long.
  fs::create_directory_symlink("..", a / "b" / "p1");
  fs::create_directory_symlink("..", a / "b" / "p2");
  fs::create_directory_symlink(".", a / "b" / "self");
  // Links to the folders above the search start (its parent, the root):
  // they contain the start, so they are not entered at all, and nothing
  // outside the folder named is searched through them.
  fs::create_directory_symlink(tmp.path(), a / "b" / "top");
  fs::create_directory_symlink("/", a / "b" / "root");
  WriteBytes(tmp.path() / "above.znf", "x");
  // A link to a sibling is no cycle: the sibling comes twice.
  fs::create_directory_symlink(a / "b", a / "twin");

  EXPECT_EQ(Sorted(Search(r, "*.znf", true)), (Paths{r + "/b/y.znf", r + "/twin/y.znf", r + "/x.znf"}));
}

// A link into the system's own file systems (proc, sysfs) is not entered:
// through /proc/self a search would never end.
TEST(FolderSearch, LinksIntoProcAndSysAreNotFollowed) {
  if (!fs::exists("/proc/self") || !fs::exists("/sys/kernel")) GTEST_SKIP() << "needs Linux's /proc and /sys";
  TempDir tmp;
  const fs::path a = tmp.path() / "a";
  const std::string r = a.string();
  WriteBytes(a / "x.znf", "x");
  fs::create_directory_symlink("/proc/self", a / "p");
  fs::create_directory_symlink("/sys/kernel", a / "s");
  EXPECT_EQ(Sorted(Search(r, "*.znf", true)), (Paths{r + "/x.znf"}));
}

TEST(FolderSearch, KeepsNamesThatAreNotUtf8) {
  TempDir tmp;
  const std::string r = tmp.path().string();
  const std::string name = "plan-\xe9\xff.znf";  // Latin-1 bytes, not UTF-8
  WriteBytes(tmp.path() / name, "x");
  WriteBytes(tmp.path() /
                 ("\xc9"
                  "dir") /
                 "in.znf",
             "x");
  EXPECT_EQ(Sorted(Search(r, "*.znf", true)), (Paths{r + "/" + name, r + "/\xc9"
                                                                         "dir/in.znf"}));
}

TEST(FolderSearch, RepeatedPatternsRepeatEachMatchInPlace) {
  TempDir tmp;
  const std::string r = tmp.path().string();
  for (const char* n : {"a1.znf", "a2.znf", "b1.znf", "c.txt"}) WriteBytes(tmp.path() / n, "x");
  // The folder's order, as the system delivers it.
  Paths order;
  DIR* dir = opendir(r.c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* e = readdir(dir))
    if (e->d_name[0] != '.') order.push_back(e->d_name);
  closedir(dir);

  const struct {
    std::string patterns;
    int (*times)(const std::string& name);
    // clang-format off
  } cases[] = {
      {"*.znf;*.znf", [](const std::string& n) { return n == "c.txt" ? 0 : 2; }},
      {";*.znf;;;*.ZNF;", [](const std::string& n) { return n == "c.txt" ? 0 : 2; }},
      {"a*;*.znf", [](const std::string& n) { return n[0] == 'a' ? 2 : n == "b1.znf" ? 1 : 0; }},
      {"*1.znf;a*;*.txt", [](const std::string& n) { return n == "a1.znf" ? 2 : 1; }},
  };
  // clang-format on
  for (const auto& c : cases) {
    Paths expected;
    for (const std::string& n : order)
      for (int k = 0; k < c.times(n); ++k) expected.push_back(r + "/" + n);
    EXPECT_EQ(Search(r, c.patterns, false), expected) << c.patterns;
  }
}

}  // namespace

// A link that leads out of the start folder is told as the search enters
// the folder it leads to, right before that folder's entries, with the
// folder's real path: each time it is reached, and also a link found
// outside that leads elsewhere outside. Links that stay inside, and links
// to folders the search does not enter (the root and the start's parent,
// which contain the start, a file system of the system's own, a folder it
// is inside), are not told.
TEST(FolderSearch, TellsEachLinkThatLeadsOutOfTheStartFolder) {
  TempDir tmp;
  const fs::path start = tmp.path() / "start", sibling = tmp.path() / "sibling";
  WriteBytes(start / "a" / "x.znf", "x");
  WriteBytes(sibling / "y.znf", "x");
  WriteBytes(sibling / "deeper" / "z.znf", "x");
  fs::create_directory_symlink("../../sibling", start / "a" / "out");
  fs::create_directory_symlink("a", start / "in");
  fs::create_directory_symlink("/", start / "root");
  fs::create_directory_symlink("..", start / "up");
  if (fs::exists("/proc/self")) fs::create_directory_symlink("/proc/self", start / "p");
  fs::create_directory_symlink(start / "a", sibling / "back");
  fs::create_directory_symlink(sibling / "deeper", sibling / "again");

  std::vector<std::u16string> files;
  std::vector<std::pair<size_t, std::string>> told;
  FindDrawingFiles(Utf8ToUtf16Lossless(start.string()), u"*.znf", true, files, SEARCH_FILES, discover::RealSearchDisk(),
                   {}, {}, [&](const std::u16string& link, const std::u16string& target) {
                     told.emplace_back(files.size(), Utf16ToUtf8Lossless(link) + " -> " + Utf16ToUtf8Lossless(target));
                   });
  Paths found;
  for (const std::u16string& f : files) found.push_back(Utf16ToUtf8Lossless(f));
  const std::string s = start.string();
  EXPECT_EQ(Sorted(found),
            (Paths{s + "/a/out/again/z.znf", s + "/a/out/deeper/z.znf", s + "/a/out/y.znf", s + "/a/x.znf",
                   s + "/in/out/again/z.znf", s + "/in/out/deeper/z.znf", s + "/in/out/y.znf", s + "/in/x.znf"}));
  const std::string outside = fs::canonical(sibling).string(), deeper = fs::canonical(sibling / "deeper").string();
  Paths lines;
  for (const auto& [position, line] : told) {
    lines.push_back(line);
    // Right before the entries of the folder it leads to.
    const std::string link = line.substr(0, line.find(" -> "));
    ASSERT_LT(position, found.size()) << line;
    EXPECT_EQ(found[position].rfind(link + "/", 0), 0u) << line;
    if (position > 0) {
      EXPECT_NE(found[position - 1].rfind(link + "/", 0), 0u) << line;
    }
  }
  EXPECT_EQ(Sorted(lines), (Paths{s + "/a/out -> " + outside, s + "/a/out/again -> " + deeper,
                                  s + "/in/out -> " + outside, s + "/in/out/again -> " + deeper}));
}
