// The folder search over an enumeration that the test supplies: the order
// of results, the modes, the number of enumerations and the guard against
// links back up the tree.
#include "discover/folder_search.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/utf.h"

namespace {

using discover::FindDrawingFiles;
using discover::SEARCH_FILES;
using discover::SEARCH_FOLDERS;

struct FakeEntry {
  std::u16string name;
  bool isDirectory;
};

// Folders by path (without a trailing '/'), each with its entries in the
// order in which they are to be delivered. A search spec is a folder and
// "/*.*".
class FakeDisk final : public discover::SearchDisk {
 public:
  std::map<std::u16string, std::vector<FakeEntry>> folders;
  std::map<std::u16string, uint64_t> ids;               // a folder's identity; by default its own
  std::set<std::u16string> noLinks;                     // folders that say they cannot lead back up the tree
  std::vector<std::u16string> enumerated;               // every search spec enumerated, in order
  std::map<std::u16string, std::u16string> unreadable;  // folders that fail, with the reason
  // Folders whose listing fails part way: after so many entries, with the
  // reason.
  std::map<std::u16string, std::pair<size_t, std::u16string>> failsAfter;
  // Entries (by path) whose stat fails, with the reason: a link or an
  // untyped entry whose type cannot be told.
  std::map<std::u16string, std::u16string> statFails;

  bool IsDirectory(const std::u16string& path) override {
    std::u16string folder = path;
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    return folders.count(folder) != 0;
  }
  bool IsUncPath(const std::u16string& path) override { return platform::IsUncPath(path); }
  std::unique_ptr<discover::FolderEnumeration> NewEnumeration() override;
};

class FakeEnumeration final : public discover::FolderEnumeration {
 public:
  explicit FakeEnumeration(FakeDisk& disk) : disk_(disk) {}

  bool FindFirst(std::u16string_view joined) override {
    // The search joins "*.*" with the platform's separator, a backslash on
    // Windows; the fake's folders are written with '/' alone.
    std::u16string copy(joined);
    if (copy.size() >= 4 && copy.compare(copy.size() - 4, 4, u"\\*.*") == 0) copy[copy.size() - 4] = u'/';
    const std::u16string_view spec = copy;
    disk_.enumerated.push_back(copy);
    entries_ = nullptr;
    // A guard for a broken search: no tree here is this big.
    if (disk_.enumerated.size() > 1000) return false;
    if (spec.size() < 4 || spec.substr(spec.size() - 4) != u"/*.*") return false;
    folder_ = spec.substr(0, spec.size() - 4);
    failure_.clear();
    if (const auto failing = disk_.unreadable.find(folder_); failing != disk_.unreadable.end()) {
      failure_ = failing->second;
      return false;
    }
    const auto found = disk_.folders.find(folder_);
    if (found == disk_.folders.end() || found->second.empty()) return false;
    entries_ = &found->second;
    next_ = 0;
    return FindNext();
  }
  bool FindNext() override {
    if (const auto failing = disk_.failsAfter.find(folder_);
        entries_ && failing != disk_.failsAfter.end() && next_ == failing->second.first) {
      failure_ = failing->second.second;
      entries_ = nullptr;
      return false;
    }
    if (!entries_ || next_ == entries_->size()) {
      entries_ = nullptr;
      return false;
    }
    current_ = (*entries_)[next_++];
    path_ = folder_ + u"/" + current_.name;
    return true;
  }
  void Close() override { entries_ = nullptr; }
  const std::u16string& GetFileName() const override { return current_.name; }
  const std::u16string& GetFilePath() const override { return path_; }
  bool IsDirectory() const override { return current_.isDirectory; }
  bool GetSearchError(std::u16string& reason) const override {
    if (failure_.empty()) return false;
    reason = failure_;
    return true;
  }
  bool GetEntryError(std::u16string& reason) const override {
    const auto failing = disk_.statFails.find(path_);
    if (!entries_ || failing == disk_.statFails.end()) return false;
    reason = failing->second;
    return true;
  }
  bool GetFolderId(platform::DirectoryId& id) const override {
    if (!entries_) return false;
    const auto own = disk_.ids.find(folder_);
    id.volume = 7;
    id.mayBeAncestor = disk_.noLinks.count(folder_) == 0;
    id.index = own != disk_.ids.end()
                   ? own->second
                   : 1000 + static_cast<uint64_t>(std::distance(disk_.folders.begin(), disk_.folders.find(folder_)));
    return true;
  }

 private:
  FakeDisk& disk_;
  const std::vector<FakeEntry>* entries_ = nullptr;
  size_t next_ = 0;
  std::u16string folder_;
  FakeEntry current_;
  std::u16string path_;
  std::u16string failure_;
};

std::unique_ptr<discover::FolderEnumeration> FakeDisk::NewEnumeration() {
  return std::make_unique<FakeEnumeration>(*this);
}

std::vector<std::string> Utf8(const std::vector<std::u16string>& list) {
  std::vector<std::string> out;
  for (const std::u16string& s : list) out.push_back(platform::Utf16ToUtf8Lossless(s));
  return out;
}

// /r delivers a subfolder S, a drawing A and a subfolder Z (and the two dot
// entries); S delivers a subfolder D, which holds C, before a drawing B; Z
// holds E.
FakeDisk SazTree() {
  FakeDisk disk;
  disk.folders[u"/r"] = {{u".", true}, {u"..", true}, {u"S", true}, {u"A.znf", false}, {u"Z", true}};
  disk.folders[u"/r/S"] = {{u"D", true}, {u"B.znf", false}};
  disk.folders[u"/r/S/D"] = {{u"C.znf", false}};
  disk.folders[u"/r/Z"] = {{u"E.znf", false}, {u"notes.txt", false}};
  return disk;
}

TEST(FindDrawingFiles, OwnResultsFirstThenSubfoldersDepthFirst) {
  FakeDisk disk = SazTree();
  std::vector<std::u16string> files = {u"given before"};
  EXPECT_TRUE(FindDrawingFiles(u"/r", u"*.znf", true, files, SEARCH_FILES, disk));
  EXPECT_EQ(Utf8(files),
            (std::vector<std::string>{"given before", "/r/A.znf", "/r/S/B.znf", "/r/S/D/C.znf", "/r/Z/E.znf"}));
  // Two enumerations of a folder with subfolders, one of a folder without.
  EXPECT_EQ(Utf8(disk.enumerated),
            (std::vector<std::string>{"/r/*.*", "/r/*.*", "/r/S/*.*", "/r/S/*.*", "/r/S/D/*.*", "/r/Z/*.*"}));
}

TEST(FindDrawingFiles, NamesEachFolderThatCannotBeSearchedOnce) {
  FakeDisk disk = SazTree();
  disk.unreadable[u"/r/S"] = u"Permission denied";
  disk.unreadable[u"/r/Z"] = u"No such file or directory";
  disk.folders[u"/gone"] = {};
  disk.unreadable[u"/gone"] = u"No such file or directory";
  std::vector<std::string> failures;
  const discover::SearchFailureObserver observer = [&](const std::u16string& folder, const std::u16string& reason) {
    failures.push_back(platform::Utf16ToUtf8Lossless(folder + u": " + reason));
  };
  std::vector<std::u16string> files;
  FindDrawingFiles(u"/r", u"*.znf", true, files, SEARCH_FILES, disk, {}, observer);
  EXPECT_EQ(Utf8(files), std::vector<std::string>{"/r/A.znf"});
  EXPECT_EQ(failures, (std::vector<std::string>{"/r/S: Permission denied", "/r/Z: No such file or directory"}));

  // The starting folder is named as given, without its quotes.
  failures.clear();
  FindDrawingFiles(u"\"/gone\"", u"*.znf", true, files, SEARCH_FILES, disk, {}, observer);
  EXPECT_EQ(failures, std::vector<std::string>{"/gone: No such file or directory"});

  // A folder in which nothing matches is no failure.
  failures.clear();
  FakeDisk readable = SazTree();
  FindDrawingFiles(u"/r", u"*.none", true, files, SEARCH_FILES, readable, {}, observer);
  EXPECT_EQ(failures, std::vector<std::string>{});
}

// An entry whose stat failed, so that whether it is a folder cannot be
// told: one whose name matches no pattern is named at its place among the
// subfolders; one named like a drawing stays a drawing of the list (its
// open names it). Without recursion neither is a folder to name.
TEST(FindDrawingFiles, AnEntryWhoseStatFailsIsNamedAtItsPlace) {
  for (const bool recurse : {true, false}) {
    FakeDisk disk = SazTree();
    disk.folders[u"/r"] = {{u"S", true}, {u"L", false}, {u"A.znf", false}, {u"K.znf", false}, {u"Z", true}};
    disk.statFails[u"/r/L"] = u"Permission denied";
    disk.statFails[u"/r/K.znf"] = u"Input/output error";
    std::vector<std::u16string> files;
    std::vector<std::string> failures;
    FindDrawingFiles(u"/r", u"*.znf", recurse, files, SEARCH_FILES, disk, {},
                     [&](const std::u16string& folder, const std::u16string& reason) {
                       failures.push_back(std::to_string(files.size()) + " " +
                                          platform::Utf16ToUtf8Lossless(folder + u": " + reason));
                     });
    if (recurse) {
      EXPECT_EQ(Utf8(files),
                (std::vector<std::string>{"/r/A.znf", "/r/K.znf", "/r/S/B.znf", "/r/S/D/C.znf", "/r/Z/E.znf"}));
      EXPECT_EQ(failures, std::vector<std::string>{"4 /r/L: Permission denied"});
    } else {
      EXPECT_EQ(Utf8(files), (std::vector<std::string>{"/r/A.znf", "/r/K.znf"}));
      EXPECT_EQ(failures, std::vector<std::string>{});
    }
  }
}

// A listing that fails part way keeps what it gave, is told right after
// the files it gave, and the subfolders it gave before the fault are
// searched after that line; the search goes on with the next folder.
TEST(FindDrawingFiles, AListingThatFailsPartWayIsToldAfterWhatItGave) {
  const struct {
    const char16_t* folder;
    size_t after;
    std::vector<std::string> events;
  } cases[] = {
      // /r gives ".", "..", S, A.znf, then fails: S is searched, Z is not
      // known.
      {u"/r", 4, {"/r/A.znf", "/r: Input/output error", "/r/S/B.znf", "/r/S/D/C.znf"}},
      // /r/S gives D alone: no file of it, and D is searched.
      {u"/r/S", 1, {"/r/A.znf", "/r/S: Input/output error", "/r/S/D/C.znf", "/r/Z/E.znf"}},
      // /r/Z gives E.znf, then fails before notes.txt.
      {u"/r/Z", 1, {"/r/A.znf", "/r/S/B.znf", "/r/S/D/C.znf", "/r/Z/E.znf", "/r/Z: Input/output error"}},
  };
  for (const auto& c : cases) {
    FakeDisk disk = SazTree();
    disk.failsAfter[c.folder] = {c.after, u"Input/output error"};
    std::vector<std::u16string> files;
    std::vector<std::string> events;
    const discover::FoundObserver found = [&](size_t listed) {
      events.push_back(platform::Utf16ToUtf8Lossless(files[listed - 1]));
    };
    const discover::SearchFailureObserver failed = [&](const std::u16string& folder, const std::u16string& reason) {
      events.push_back(platform::Utf16ToUtf8Lossless(folder + u": " + reason));
    };
    FindDrawingFiles(u"/r", u"*.znf", true, files, SEARCH_FILES, disk, found, failed);
    EXPECT_EQ(events, c.events) << platform::Utf16ToUtf8Lossless(c.folder);
  }
}

TEST(FindDrawingFiles, ModesAndRecursion) {
  const struct {
    int mode;
    bool recurse;
    std::vector<std::string> files;
    // clang-format off
  } cases[] = {
      {SEARCH_FILES, false, {"/r/A.znf"}},
      {SEARCH_FOLDERS, false, {"/r/S", "/r/Z"}},
      {SEARCH_FILES | SEARCH_FOLDERS, false, {"/r/S", "/r/A.znf", "/r/Z"}},
      {SEARCH_FILES | SEARCH_FOLDERS, true,
       {"/r/S", "/r/A.znf", "/r/Z", "/r/S/D", "/r/S/B.znf", "/r/S/D/C.znf", "/r/Z/E.znf"}},
      {SEARCH_FOLDERS, true, {"/r/S", "/r/Z", "/r/S/D"}},
      {0, true, {}},
      {0x100 | SEARCH_FILES, false, {"/r/A.znf"}},  // only the low byte counts
      {0x100, false, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    FakeDisk disk = SazTree();
    std::vector<std::u16string> files;
    FindDrawingFiles(u"/r", u"*.znf", c.recurse, files, c.mode, disk);
    EXPECT_EQ(Utf8(files), c.files) << "mode " << c.mode << " recurse " << c.recurse;
  }
}

TEST(FindDrawingFiles, WithoutRecursionEnumeratesOnce) {
  FakeDisk disk = SazTree();
  std::vector<std::u16string> files;
  FindDrawingFiles(u"/r/", u"*.znf", false, files, SEARCH_FILES, disk);
  EXPECT_EQ(Utf8(disk.enumerated), (std::vector<std::string>{"/r/*.*"}));
}

TEST(FindDrawingFiles, EmptyPatternListStillVisitsSubfolders) {
  FakeDisk disk = SazTree();
  std::vector<std::u16string> files;
  FindDrawingFiles(u"/r", u";;", true, files, SEARCH_FILES, disk);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(Utf8(disk.enumerated),
            (std::vector<std::string>{"/r/*.*", "/r/*.*", "/r/S/*.*", "/r/S/*.*", "/r/S/D/*.*", "/r/Z/*.*"}));
}

TEST(FindDrawingFiles, DoesNotDescendIntoAFolderOfItsOwnChain) {
  FakeDisk disk = SazTree();
  // /r/S/up is /r again and /r/S/D/self is /r/S/D: both lead back up the
  // tree. /r/Z/twin is the same folder as /r/S, which is not on Z's chain:
  // it is searched, and its drawing comes twice.
  disk.folders[u"/r/S"].push_back({u"up", true});
  disk.folders[u"/r/S/up"] = disk.folders[u"/r"];
  disk.folders[u"/r/S/D"].push_back({u"self", true});
  disk.folders[u"/r/S/D/self"] = disk.folders[u"/r/S/D"];
  disk.folders[u"/r/Z"].push_back({u"twin", true});
  disk.folders[u"/r/Z/twin"] = {{u"B.znf", false}};
  disk.ids[u"/r"] = disk.ids[u"/r/S/up"] = 1;
  disk.ids[u"/r/S/D"] = disk.ids[u"/r/S/D/self"] = 2;
  disk.ids[u"/r/S"] = disk.ids[u"/r/Z/twin"] = 3;

  std::vector<std::u16string> files;
  FindDrawingFiles(u"/r", u"*.znf", true, files, SEARCH_FILES, disk);
  EXPECT_EQ(Utf8(files),
            (std::vector<std::string>{"/r/A.znf", "/r/S/B.znf", "/r/S/D/C.znf", "/r/Z/E.znf", "/r/Z/twin/B.znf"}));
  // A folder met again is looked at once and left at once.
  EXPECT_EQ(Utf8(disk.enumerated),
            (std::vector<std::string>{"/r/*.*", "/r/*.*", "/r/S/*.*", "/r/S/*.*", "/r/S/D/*.*", "/r/S/D/*.*",
                                      "/r/S/D/self/*.*", "/r/S/up/*.*", "/r/Z/*.*", "/r/Z/*.*", "/r/Z/twin/*.*"}));
}

// A folder that cannot lead back up the tree (on Windows, one that is no
// reparse point) is searched even when its identity matches a folder of its
// chain: a file system without unique indexes must not lose a subtree.
TEST(FindDrawingFiles, AFolderThatIsNoLinkIsSearchedWhateverItsIdentity) {
  FakeDisk disk = SazTree();
  disk.ids[u"/r"] = disk.ids[u"/r/S"] = disk.ids[u"/r/S/D"] = 1;
  disk.noLinks = {u"/r", u"/r/S", u"/r/S/D"};
  std::vector<std::u16string> files;
  FindDrawingFiles(u"/r", u"*.znf", true, files, SEARCH_FILES, disk);
  EXPECT_EQ(Utf8(files), (std::vector<std::string>{"/r/A.znf", "/r/S/B.znf", "/r/S/D/C.znf", "/r/Z/E.znf"}));
}

TEST(FindDrawingFiles, FolderIsUnquotedAndJoinedWithOneSlash) {
  const struct {
    const char16_t* folder;
    std::string spec;
    size_t files;
  } cases[] = {
      {u"/r", "/r/*.*", 1},
      {u"/r/", "/r/*.*", 1},
      {u"/r//", "/r/*.*", 1},
      {u"\"/r\"", "/r/*.*", 1},
      {u"\"/r", "\"/r", 0},  // one quote stays: no directory, so the text is the search spec
      {u"/r\"", "/r\"", 0},
      {u"\\\\server\\share", "\\\\server\\share/*.*", 0},  // a network path always gets "*.*"
      {u"/nowhere", "/nowhere", 0},
  };
  for (const auto& c : cases) {
    FakeDisk disk = SazTree();
    std::vector<std::u16string> files;
    FindDrawingFiles(c.folder, u"*.znf", false, files, SEARCH_FILES, disk);
    EXPECT_EQ(Utf8(disk.enumerated), std::vector<std::string>{c.spec});
    EXPECT_EQ(files.size(), c.files) << c.spec;
  }
}

TEST(SplitPatternList, RunsOfSemicolonsOnlySeparate) {
  const struct {
    const char16_t* list;
    std::vector<std::u16string> patterns;
  } cases[] = {
      {u"*.znf", {u"*.znf"}},
      {u"a*.znf;b*.znf", {u"a*.znf", u"b*.znf"}},
      {u";;a*.znf;;;b*.znf;", {u"a*.znf", u"b*.znf"}},
      {u"*.znf;*.znf", {u"*.znf", u"*.znf"}},
      {u" a.znf ; b.znf", {u" a.znf ", u" b.znf"}},
      {u"", {}},
      {u";", {}},
      {u";;;", {}},
      {u" ", {u" "}},
  };
  for (const auto& c : cases) EXPECT_TRUE(discover::SplitPatternList(c.list) == c.patterns) << (&c - cases);
}

TEST(FindDrawingFiles, AFileMatchingSeveralPatternsComesOncePerPattern) {
  const struct {
    const char16_t* list;
    std::vector<std::string> files;
  } cases[] = {
      {u"*.znf;*.znf", {"/r/A.znf", "/r/A.znf"}},
      {u"*.znf;;*.ZNF", {"/r/A.znf", "/r/A.znf"}},
      {u"a*;*.znf;b*", {"/r/A.znf", "/r/A.znf"}},
      {u"b*;*.txt", {}},
  };
  for (const auto& c : cases) {
    FakeDisk disk = SazTree();
    std::vector<std::u16string> files;
    FindDrawingFiles(u"/r", c.list, false, files, SEARCH_FILES, disk);
    EXPECT_EQ(Utf8(files), c.files);
  }
}

}  // namespace
