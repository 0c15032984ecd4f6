#include "discover/folder_search.h"

#include <algorithm>

#include "discover/folder_listing.h"
#include "platform/path.h"
#include "platform/path_match.h"

namespace discover {

namespace {

class RealEnumeration final : public FolderEnumeration {
 public:
  bool FindFirst(std::u16string_view spec) override { return finder_.FindFirst(spec); }
  bool FindNext() override { return finder_.FindNext(); }
  void Close() override { finder_.Close(); }
  const std::u16string& GetFileName() const override { return finder_.GetFileName(); }
  const std::u16string& GetFilePath() const override { return finder_.GetFilePath(); }
  bool IsDirectory() const override { return finder_.IsDirectory(); }
  bool GetFolderId(platform::DirectoryId& id) const override { return finder_.GetFolderId(id); }
  bool FindFirstBelow(std::u16string_view spec, const platform::DirectoryId* parent) override {
    return finder_.FindFirstBelow(spec, parent);
  }
  bool FindFirstFrom(std::u16string_view spec, intptr_t parentHandle) override {
    return finder_.FindFirstFrom(spec, parentHandle);
  }
  void KeepFolder(bool keep) override { finder_.KeepFolder(keep); }
  intptr_t TakeFolder() override { return finder_.TakeFolder(); }
  bool TellsLinks() const override { return true; }
  bool ReachedThroughLink(std::u16string& target) const override { return finder_.ReachedThroughLink(target); }
  bool GetEntryError(std::u16string& reason) const override { return finder_.GetEntryError(reason); }
  bool GetEntryId(platform::DirectoryId& id) const override { return finder_.GetEntryId(id); }
  bool GetEntryLook(platform::EntryLook& look) const override { return finder_.GetEntryLook(look); }
  platform::EntryType GetEntryType() const override { return finder_.GetEntryType(); }
  bool GetSearchError(std::u16string& reason) const override { return finder_.GetSearchError(reason); }
  bool IsOutOfHandles() const override { return finder_.IsOutOfHandles(); }
  bool OnPseudoFileSystem() const override { return finder_.IsOnPseudoFileSystem(); }

 private:
  platform::FileFinder finder_;
};

class RealDisk final : public SearchDisk {
 public:
  bool IsDirectory(const std::u16string& path) override { return platform::IsDirectory(path); }
  bool IsUncPath(const std::u16string& path) override { return platform::IsUncPath(path); }
  std::unique_ptr<FolderEnumeration> NewEnumeration() override { return std::make_unique<RealEnumeration>(); }
  bool GetDirectoryId(const std::u16string& path, platform::DirectoryId& id) override {
    return platform::GetDirectoryId(path, id);
  }
  bool GetRealPath(const std::u16string& path, std::u16string& real) override {
    return platform::GetRealPath(path, real);
  }
  bool GetFolderLinkTarget(const std::u16string& path, std::u16string& target) override {
    return platform::GetFolderLinkTarget(path, target);
  }
};

bool IsDots(const std::u16string& name) { return name == u"." || name == u".."; }

// One search: the patterns, split once, and per level of depth one
// enumeration and one spec buffer, reused for every folder at that depth.
class Search {
 public:
  Search(std::vector<std::u16string> patterns, bool recurse, std::vector<std::u16string>& fileList, int mode,
         SearchDisk& disk, const FoundObserver& observer, const SearchFailureObserver& cannotSearch,
         const LinkObserver& leavesStart, const LinkObserver& repeatsAncestor)
      : patterns_(std::move(patterns)),
        recurse_(recurse),
        fileList_(fileList),
        mode_(mode & 0xFF),
        disk_(disk),
        observer_(observer),
        cannotSearch_(cannotSearch),
        leavesStart_(leavesStart),
        repeatsAncestor_(repeatsAncestor) {}

  // The search spec buffer of `depth`, created on first use.
  std::u16string& SpecAt(size_t depth) { return LevelAt(depth).spec; }

  // The folder as given, which a failure at depth 0 names (unquoted); after
  // the start's spec is in SpecAt(0).
  void SetStartFolder(const std::u16string& folder) {
    startFolder_ = folder;
    if (leavesStart_) startReal_ = StartRealPath(SpecAt(0), disk_);
  }
  // The folders containing the start folder, which the search never enters.
  void SetFoldersAbove(std::vector<platform::DirectoryId> above) { chain_ = std::move(above); }

  // Searches the search spec that SpecAt(depth) holds, a subfolder of the
  // folder whose identity is `parent` when that is known.
  void Run(size_t depth, const platform::DirectoryId* parent = nullptr);
  // Tells cannotSearch of the folder at `depth` when its listing through
  // `entries` failed; whether it did.
  bool TellFailure(FolderEnumeration& entries, size_t depth);

 private:
  struct Level {
    std::unique_ptr<FolderEnumeration> enumeration;
    std::u16string spec;
  };

  // Whether the current entry of `entries` may be a folder that its stat
  // could not tell: searched for, it is told as one that cannot be.
  bool UntoldFolder(const FolderEnumeration& entries) const {
    std::u16string reason;
    if (!recurse_ || !entries.GetEntryError(reason)) return false;
    if (!(mode_ & SEARCH_FILES)) return true;
    for (const std::u16string& pattern : patterns_)
      if (platform::MatchSpec(entries.GetFileName(), pattern)) return false;
    return true;
  }

  void Append(const std::u16string& path) {
    fileList_.push_back(path);
    if (observer_) observer_(fileList_.size());
  }

  Level& LevelAt(size_t depth) {
    while (levels_.size() <= depth) {
      levels_.push_back(std::make_unique<Level>());
      levels_.back()->enumeration = disk_.NewEnumeration();
    }
    return *levels_[depth];
  }

  const std::vector<std::u16string> patterns_;
  const bool recurse_;
  std::vector<std::u16string>& fileList_;
  const int mode_;
  SearchDisk& disk_;
  const FoundObserver& observer_;
  const SearchFailureObserver& cannotSearch_;
  const LinkObserver& leavesStart_;
  const LinkObserver& repeatsAncestor_;
  std::u16string startFolder_;
  std::u16string startReal_;                    // the start folder's real path, when leavesStart_ is given
  std::vector<std::unique_ptr<Level>> levels_;  // stable addresses while deeper levels are added
  std::vector<platform::DirectoryId> chain_;    // the folders being searched, outermost first
  std::vector<PrintedFolder> printed_;          // those of them whose listings told no identities
};

void Search::Run(size_t depth, const platform::DirectoryId* parent) {
  Level& level = LevelAt(depth);
  FolderEnumeration& entries = *level.enumeration;
  if (!entries.FindFirstBelow(level.spec, parent)) {
    std::u16string reason;
    if (cannotSearch_ && entries.GetSearchError(reason)) {
      cannotSearch_(SearchedFolder(level.spec, depth == 0, startFolder_), reason);
    }
    return;
  }

  // A folder already on the chain is reached again through a link: its
  // results would repeat without end.
  platform::DirectoryId id;
  const bool known = entries.GetFolderId(id);
  if (known && IsOutOfBounds(entries, id, chain_)) {
    entries.Close();
    return;
  }
  if (known) chain_.push_back(id);
  std::u16string target;
  if (depth > 0 && leavesStart_ && ListedThroughLinkOut(entries, level.spec, startReal_, disk_, target))
    leavesStart_(SearchedFolder(level.spec, false, startFolder_), target);

  bool sawFolder = false;
  const size_t before = fileList_.size();
  ListingPrint print;
  do {
    const std::u16string& name = entries.GetFileName();
    if (IsDots(name)) continue;
    PrintEntry(entries, patterns_, print);
    if (entries.IsDirectory()) {
      sawFolder = true;
      if (mode_ & SEARCH_FOLDERS) Append(entries.GetFilePath());
    } else if (UntoldFolder(entries)) {
      sawFolder = true;
    } else if (mode_ & SEARCH_FILES) {
      for (const std::u16string& pattern : patterns_)
        if (platform::MatchSpec(name, pattern)) Append(entries.GetFilePath());
    }
  } while (entries.FindNext());

  // A folder that a share shows again under a new name is not entered.
  if (const PrintedFolder* repeated = RepeatedAncestor(print, printed_)) {
    fileList_.resize(before);
    if (repeatsAncestor_) repeatsAncestor_(SearchedFolder(level.spec, false, startFolder_), repeated->path);
    if (known) chain_.pop_back();
    return;
  }
  const bool printed = print.known && recurse_ && sawFolder;
  if (printed) printed_.push_back({print, SearchedFolder(level.spec, depth == 0, startFolder_)});

  // A listing that failed part way keeps the entries it gave and is told
  // after them; the subfolders it gave before the fault are searched like
  // any others (the second listing meets the same fault, told no second
  // time).
  const bool failed = TellFailure(entries, depth);

  // The second enumeration only where the first met a subfolder. A
  // subfolder is known to be a directory, so its spec is its path and "*.*"
  // without a further directory test.
  if (recurse_ && sawFolder) {
    if (entries.FindFirst(level.spec)) {
      do {
        if (IsDots(entries.GetFileName())) continue;
        if (!entries.IsDirectory()) {
          std::u16string reason;
          if (UntoldFolder(entries) && entries.GetEntryError(reason) && cannotSearch_)
            cannotSearch_(entries.GetFilePath(), reason);
          continue;
        }
        std::u16string& spec = SpecAt(depth + 1);
        spec = entries.GetFilePath();
        platform::AppendPath(spec, u"*.*");
        Run(depth + 1, known ? &id : nullptr);
      } while (entries.FindNext());
    }
    if (!failed) TellFailure(entries, depth);
  }
  if (printed) printed_.pop_back();
  if (known) chain_.pop_back();
}

bool Search::TellFailure(FolderEnumeration& entries, size_t depth) {
  std::u16string reason;
  if (!entries.GetSearchError(reason)) return false;
  if (cannotSearch_) cannotSearch_(SearchedFolder(LevelAt(depth).spec, depth == 0, startFolder_), reason);
  return true;
}

}  // namespace

SearchDisk& RealSearchDisk() {
  static RealDisk disk;
  return disk;
}

std::vector<std::u16string> SplitPatternList(std::u16string_view patternList) {
  std::vector<std::u16string> patterns;
  size_t i = 0;
  while (true) {
    i = patternList.find_first_not_of(u';', i);
    if (i == std::u16string_view::npos) break;
    size_t end = patternList.find(u';', i);
    if (end == std::u16string_view::npos) end = patternList.size();
    patterns.emplace_back(patternList.substr(i, end - i));
    i = end;
  }
  return patterns;
}

bool FindDrawingFiles(const std::u16string& folder, const std::u16string& patternList, bool recurse,
                      std::vector<std::u16string>& fileList, int mode, SearchDisk& disk, const FoundObserver& observer,
                      const SearchFailureObserver& cannotSearch, const LinkObserver& leavesStart,
                      const LinkObserver& repeatsAncestor) {
  Search search(SplitPatternList(patternList), recurse, fileList, mode, disk, observer, cannotSearch, leavesStart,
                repeatsAncestor);
  search.SpecAt(0) = StartSpec(folder, disk);
  search.SetStartFolder(folder);
  search.SetFoldersAbove(FoldersAbove(folder, disk));
  search.Run(0);
  return true;
}

}  // namespace discover
