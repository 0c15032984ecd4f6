// The folder search: the drawings of a folder that match a list of
// file-name patterns, and on request those of every folder below it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/find_file.h"

namespace discover {

// Bits of the search mode; only the low byte is tested.
constexpr int SEARCH_FILES = 1;    // append the files whose name matches a pattern
constexpr int SEARCH_FOLDERS = 2;  // append every subfolder, whatever its name

// One enumeration of a search spec, as the folder search reads it (the
// contract of platform::FileFinder). "." and ".." are skipped by name
// whether or not an enumeration delivers them.
class FolderEnumeration {
 public:
  virtual ~FolderEnumeration() = default;
  // Starts an enumeration of `spec` on its first entry; false when it has
  // none (or cannot be read).
  virtual bool FindFirst(std::u16string_view spec) = 0;
  // Moves to the next entry; false at the end.
  virtual bool FindNext() = 0;
  // FindFirst for a subfolder delivered by a listing of its parent, whose
  // identity is `parent` when known (platform::FileFinder::FindFirstBelow).
  // FindFirst by default.
  virtual bool FindFirstBelow(std::u16string_view spec, const platform::DirectoryId* parent) {
    (void)parent;
    return FindFirst(spec);
  }
  // FindFirstBelow for a subfolder whose parent is held open as
  // `parentHandle` (a handle TakeFolder gave: platform::FileFinder::
  // FindFirstFrom). FindFirst by default.
  virtual bool FindFirstFrom(std::u16string_view spec, intptr_t parentHandle) {
    (void)parentHandle;
    return FindFirst(spec);
  }
  // Whether each enumeration from now on keeps a handle of its folder for
  // TakeFolder (platform::FileFinder::KeepFolder); none by default.
  virtual void KeepFolder(bool keep) { (void)keep; }
  // The handle kept of the last enumeration's folder, the caller's to close
  // (platform::CloseFolder), or -1 (the default).
  virtual intptr_t TakeFolder() { return -1; }
  // Whether ReachedThroughLink tells links (else the search asks the disk,
  // SearchDisk::GetFolderLinkTarget, by path). False by default.
  virtual bool TellsLinks() const { return false; }
  // While an enumeration is open: whether its folder was reached through a
  // link, with the folder's real path (platform::FileFinder::
  // ReachedThroughLink). False by default.
  virtual bool ReachedThroughLink(std::u16string& target) const {
    (void)target;
    return false;
  }
  // Whether the current entry's type could not be told because its stat
  // failed, with the reason (platform::FileFinder::GetEntryError). False by
  // default.
  virtual bool GetEntryError(std::u16string& reason) const {
    (void)reason;
    return false;
  }
  // Ends the enumeration early; nothing when none is open.
  virtual void Close() = 0;
  virtual const std::u16string& GetFileName() const = 0;
  virtual const std::u16string& GetFilePath() const = 0;
  virtual bool IsDirectory() const = 0;
  // The identity of the folder being enumerated; false when unknown.
  virtual bool GetFolderId(platform::DirectoryId& id) const = 0;
  // The identity of the current entry's file (platform::FileFinder::
  // GetEntryId); false when the listing does not tell.
  virtual bool GetEntryId(platform::DirectoryId& id) const {
    (void)id;
    return false;
  }
  // The current entry's size and last write (platform::FileFinder::
  // GetEntryLook); false when unknown, the default.
  virtual bool GetEntryLook(platform::EntryLook& look) const {
    (void)look;
    return false;
  }
  // What the listing says the current entry is (platform::FileFinder::
  // GetEntryType); unknown by default.
  virtual platform::EntryType GetEntryType() const { return platform::EntryType::unknown; }
  // After a FindFirst that returned false: true, with the system's text in
  // `reason`, when the folder could not be read (missing, no permission, too
  // long for a search spec); false when nothing simply matched. After a
  // FindNext that returned false: true when the listing failed part way
  // (an I/O error), false at its end. The default knows of no failure.
  virtual bool GetSearchError(std::u16string& /*reason*/) const { return false; }
  // Whether the failure that GetSearchError tells is that the process had
  // no handle left to open the folder with (platform::FileFinder::
  // IsOutOfHandles); false by default.
  virtual bool IsOutOfHandles() const { return false; }
  // Whether the folder being enumerated lies on a file system that holds no
  // files of users (platform::FileFinder::IsOnPseudoFileSystem); false by
  // default.
  virtual bool OnPseudoFileSystem() const { return false; }
};

// What the folder search asks of the file system; tests supply their own.
class SearchDisk {
 public:
  virtual ~SearchDisk() = default;
  // The directory test: an existing directory, a relative path taken against
  // the current directory, a trailing separator accepted.
  virtual bool IsDirectory(const std::u16string& path) = 0;
  // The network-path test: the text begins with two backslashes.
  virtual bool IsUncPath(const std::u16string& path) = 0;
  // A fresh enumeration object; the search makes one per level of depth and
  // reuses it for every folder at that depth.
  virtual std::unique_ptr<FolderEnumeration> NewEnumeration() = 0;
  // The identity of the directory at `path` (platform::GetDirectoryId);
  // false when unknown, the default.
  virtual bool GetDirectoryId(const std::u16string& /*path*/, platform::DirectoryId& /*id*/) { return false; }
  // The real path of the folder `path` (platform::GetRealPath); false when
  // unknown, the default.
  virtual bool GetRealPath(const std::u16string& /*path*/, std::u16string& /*real*/) { return false; }
  // When the folder `path` (no separator at its end) is itself a link:
  // true, with the real path it leads to (platform::GetFolderLinkTarget);
  // false by default.
  virtual bool GetFolderLinkTarget(const std::u16string& /*path*/, std::u16string& /*target*/) { return false; }
};

// The real file system, through platform/.
SearchDisk& RealSearchDisk();

// Told the size of the file list after each entry the search appends.
using FoundObserver = std::function<void(size_t listed)>;

// Told of each folder that the search could not enter: the folder (as given
// for the starting one, the full path for a subfolder) and the system's
// reason.
using SearchFailureObserver = std::function<void(const std::u16string& folder, const std::u16string& reason)>;

// Told of each subfolder that the search enters through a link that leads
// out of the folder it started in: the subfolder's path and the real path
// of the folder it leads to.
using LinkObserver = std::function<void(const std::u16string& link, const std::u16string& target)>;

// The patterns of a ";"-separated list, in order: runs of ";" only separate
// (also at the start or the end), so no pattern is empty; spaces belong to
// the patterns. An empty list, or one of ";" alone, gives none.
std::vector<std::u16string> SplitPatternList(std::u16string_view patternList);

// Appends to `fileList` the full (absolute) path of every entry of `folder`
// that the mode asks for: with SEARCH_FILES each file whose name matches a
// pattern of `patternList`, once per matching pattern (so duplicates are
// kept, next to each other); with SEARCH_FOLDERS each subfolder. A folder is
// never compared with the patterns. `folder` is unquoted first (a double
// quote at both ends); when it is a directory or a network path, "*.*" is
// joined to it, otherwise it is itself the search spec (a file name, a name
// with wildcards, or a missing path that finds nothing).
//
// Order: the folder's own results in the order of its enumeration, then, when
// `recurse` is set, each subfolder's results (depth first) in the order of a
// second enumeration. Nothing is sorted; entries already in `fileList` stay
// in front. A subfolder that is the same directory as the folder being
// searched or one of its ancestors in this search (a link back up the tree)
// is not descended into. A folder that is missing, unreadable or too long
// for a search spec contributes nothing; nothing is printed. A subfolder
// is opened from the folder listed (which must still be that folder), so
// that what is decided of it is decided of the folder then listed. An
// entry that is a link or has no type, whose stat failed (not for want of
// anything there) and whose name matches no pattern, is told to
// cannotSearch at its place among the subfolders when `recurse` is set. Always returns
// true. `observer`, when given, hears of every entry appended;
// `cannotSearch`, when given, hears once of each folder whose enumeration
// failed (a folder in which nothing matches is no failure); `leavesStart`,
// when given, hears of each subfolder entered through a link whose folder
// lies outside the start folder (its real path neither the start folder's
// nor below it), before the subfolder's entries. A link to a folder that is
// not entered (one that contains the start folder, or lies on a file system
// of the system's own) is not told. Where the listings give no identities,
// a subfolder whose listing (names, types, sizes, times) repeats that of a
// folder above it in this search is not entered, and `repeatsAncestor`,
// when given, hears of it (the subfolder's path, the folder's).
bool FindDrawingFiles(const std::u16string& folder, const std::u16string& patternList, bool recurse,
                      std::vector<std::u16string>& fileList, int mode, SearchDisk& disk = RealSearchDisk(),
                      const FoundObserver& observer = {}, const SearchFailureObserver& cannotSearch = {},
                      const LinkObserver& leavesStart = {}, const LinkObserver& repeatsAncestor = {});

}  // namespace discover
