// One folder of a folder search, on its own: what the folder contributes to
// the file list itself, and the subfolders to search after it. Searches
// that list many folders at once (on worker threads) are built from it; put
// together in the order below, the listings give exactly the file list of
// FindDrawingFiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "discover/folder_search.h"
#include "platform/find_file.h"

namespace discover {

// An entry of the file list, with what the listing told of its file.
struct ListedFile {
  // Its path: `pathSize` units at `pathAt` of its listing's `paths`
  // (PathOf), one block for the whole folder rather than one per entry.
  size_t pathAt = 0;
  size_t pathSize = 0;
  // The identity of the file (two entries with equal known identities are
  // the same drawing); idKnown is false when the listing did not tell.
  platform::DirectoryId id;
  bool idKnown = false;
  // What the listing said the entry is.
  platform::EntryType type = platform::EntryType::unknown;
  // Where the listing told no identity: the file's size and last write,
  // lookKnown when the system told them (see platform::EntryLook).
  platform::EntryLook look;
  bool lookKnown = false;
  // The identity of the folder listed, when told: the drawing is opened
  // from that folder.
  platform::DirectoryId folder;
  bool folderKnown = false;
};

// A subfolder of a listing, to be searched after it.
struct Subfolder {
  std::u16string spec;  // its path and "*.*"
  // Its stat failed (FolderEnumeration::GetEntryError): it is not searched
  // but told as a folder that cannot be searched, with `error`.
  bool statFailed = false;
  std::u16string error;
};

// Where a listing stands in its search, beyond its spec.
struct ListPlace {
  // The identity of the folder whose listing delivered this one (null for
  // the start folder, or when unknown).
  const platform::DirectoryId* parent = nullptr;
  // That folder's handle, when it is held open (FolderEnumeration::
  // TakeFolder), else -1: this one is opened from it.
  intptr_t parentHandle = -1;
  // The start folder's real path, when a folder entered through a link out
  // of it is to be told (null otherwise), and the disk asked where the
  // enumeration tells no links.
  const std::u16string* startReal = nullptr;
  SearchDisk* disk = nullptr;
  // The start folder, never told as a link out of itself.
  bool isStart = true;
};

// What a folder's listing shows where the system gives no identities: its
// entries' names, types, sizes and times, folded into a digest that does
// not depend on their order. Unknown where an entry has an identity (the
// identities then tell a folder reached again) or a look cannot be had.
struct ListingPrint {
  uint64_t digest = 0;
  uint64_t entries = 0;
  bool known = true;
};

// A 64-bit mix of `x` whose every output bit depends on every input bit,
// for digests and keys built from several fields.
uint64_t MixBits(uint64_t x);

// Adds an entry (not "." or "..") of the listing to `print`.
void AddToPrint(ListingPrint& print, std::u16string_view name, bool isDirectory, const platform::EntryLook& look);

// Adds the current entry of `entries` to `print`, or makes it unknown. The
// last write of a file that matches one of `patterns` is left out: the run
// itself may write it between two listings of its folder.
void PrintEntry(const FolderEnumeration& entries, const std::vector<std::u16string>& patterns, ListingPrint& print);

// A folder above in the search (outermost first), with its listing's print.
struct PrintedFolder {
  ListingPrint print;
  std::u16string path;  // as the search's lines name it
};

// The folder of `above` whose listing a folder's listing (`print`)
// repeats, as a share that follows a link to a parent shows it again under
// a new name; null when none (or the print is unknown). A pure function.
const PrintedFolder* RepeatedAncestor(const ListingPrint& print, const std::vector<PrintedFolder>& above);

// What one enumeration of a folder's search spec gives.
struct FolderListing {
  // The folder's own entries, in the order of the file list: for each
  // entry of the enumeration, in its order, the entry once per matching
  // pattern (SEARCH_FILES), or a subfolder itself (SEARCH_FOLDERS).
  std::vector<ListedFile> files;
  // The paths of `files`, one after another.
  std::u16string paths;
  // Its subfolders, in enumeration order; only when the search recurses.
  std::vector<Subfolder> subfolders;
  // The folder's identity, when the system tells it.
  platform::DirectoryId id;
  bool idKnown = false;
  // The folder could not be entered (missing, unreadable, too long for a
  // search spec; a folder in which nothing matches is no failure), and the
  // system's reason.
  bool searchFailed = false;
  std::u16string searchError;
  // The listing failed part way: `files` and `subfolders` hold what it
  // gave before the fault; the failure is told after the files, before the
  // subfolders' entries.
  bool failedPartWay = false;
  // The folder could not be entered because the process had no handle
  // left to open it with (searchFailed is set as well).
  bool outOfHandles = false;
  // The folder was entered: listed, whole or part way (not refused as one
  // above it or on a file system of the system's own).
  bool entered = false;
  // Where the folder leads, when it was entered through a link out of the
  // start folder (with ListPlace::startReal), as the folder listed tells.
  std::u16string linkTarget;
  // Its listing's print (entries of every name), and, when a search found
  // it to repeat a folder above (RepeatedAncestor), that folder's path: its
  // entries are then dropped.
  ListingPrint print;
  std::u16string repeats;
};

// The path of `file`, an entry of `listing` (valid while its `paths` are).
inline std::u16string_view PathOf(const FolderListing& listing, const ListedFile& file) {
  return std::u16string_view(listing.paths).substr(file.pathAt, file.pathSize);
}

// Lists the folder that `spec` searches (a search spec, as FindDrawingFiles
// builds it) through `entries`, appending to `out` (expected empty). A
// folder that cannot be read (out.searchFailed), or whose identity is one of
// `ancestors` (the folders above it in this search, outermost first: a link
// back up the tree), contributes nothing. `patterns` are the split pattern list and
// `mode` the search mode, as FindDrawingFiles takes them; `place` where the
// folder stands (a subfolder is opened from its parent).
void ListFolder(FolderEnumeration& entries, const std::u16string& spec, const std::vector<std::u16string>& patterns,
                int mode, bool recurse, const std::vector<platform::DirectoryId>& ancestors, FolderListing& out,
                const ListPlace& place = {});

// Whether the folder whose listing `entries` holds open (searched by
// `spec`, a subfolder's) was entered through a link out of the start
// folder, whose real path is `startReal`: true with the real path of the
// folder listed in `target`. Told by the enumeration where it tells links,
// else asked of `disk` by path (LeadsOutOfStart).
bool ListedThroughLinkOut(const FolderEnumeration& entries, const std::u16string& spec, const std::u16string& startReal,
                          SearchDisk& disk, std::u16string& target);

// The identities of the folders that contain `folder` (the folder a search
// starts with, or the current folder when it is empty): its parent, the
// parent's parent, up to the root, as far as the system tells them. A
// search enters none of them, nor the start folder again, so that a link to
// one of them (to "/", to "..") adds nothing.
std::vector<platform::DirectoryId> FoldersAbove(const std::u16string& folder, SearchDisk& disk);

// Whether a folder whose listing `entries` holds open, with the identity
// `id`, is not to be entered: it is one of `ancestors` (the folders above it
// in this search and above the start folder: a link back up the tree), or
// it lies on a file system of the system's own that holds no drawings
// (asked only where its device differs from its parent's).
bool IsOutOfBounds(const FolderEnumeration& entries, const platform::DirectoryId& id,
                   const std::vector<platform::DirectoryId>& ancestors);

// The real path of the folder that a search starts with, from its search
// spec (`startSpec`, as StartSpec gives it: the folder joined with "*.*",
// so that "C:" is the root of drive C:); empty when it cannot be told, and
// for a spec that is no folder's (it finds at most a file, no subfolder).
std::u16string StartRealPath(const std::u16string& startSpec, SearchDisk& disk);

// Whether the subfolder that `spec` searches (its path and "*.*") is itself
// a link to a folder outside the start folder, whose real path is
// `startReal`: true, with the real path it leads to in `target` (left
// alone otherwise). False as well when `startReal` is empty.
bool LeadsOutOfStart(const std::u16string& spec, const std::u16string& startReal, SearchDisk& disk,
                     std::u16string& target);

// The search spec of the folder that FindDrawingFiles starts with: `folder`
// unquoted, and "*.*" joined to it when it is a directory or a network path.
std::u16string StartSpec(const std::u16string& folder, SearchDisk& disk);

// The folder that a failure to search `spec` names, as FindDrawingFiles's
// cannotSearch observer hears it: `startFolder` unquoted for the first
// spec of a search (`isStart`), else the subfolder's path without the
// "*.*" that was joined to it.
std::u16string SearchedFolder(const std::u16string& spec, bool isStart, const std::u16string& startFolder);

}  // namespace discover
