/*
 * Turns one folder's enumeration into a FolderListing, and supplies the specs, ancestor chains and
 * checks that a search needs around it. ListFolder opens the enumeration, refuses a folder that
 * IsOutOfBounds rejects before any entry is added, then passes the entries one by one to the print
 * and to `files` or `subfolders`. StartSpec and ListFolder join "*.*" to a folder's path;
 * StartRealPath, SearchedFolder and LeadsOutOfStart cut it off again, so they must agree on that
 * form. Nothing is kept between calls except in the caller's enumeration, disk and listing.
 */
#include "discover/folder_listing.h"

#include <algorithm>
#include <functional>

#include "platform/find_file.h"
#include "platform/path.h"
#include "platform/path_match.h"

namespace discover {

// Each step can be undone modulo 2^64 (an added constant, a shift folded in by xor, an odd
// factor), so two different inputs never give the same result. The addition comes first because
// the later steps alone would leave 0 at 0.
uint64_t MixBits(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

namespace {

bool MatchesAny(const std::u16string& name, const std::vector<std::u16string>& patterns) {
  for (const std::u16string& pattern : patterns)
    if (platform::MatchSpec(name, pattern)) return true;
  return false;
}

// Makes `path` the path of `file`, an entry of `out`.
void AddPath(FolderListing& out, ListedFile& file, const std::u16string& path) {
  // An offset, not a pointer, since `paths` may move as it grows. With 10 units already there, a
  // path of 7 gets pathAt 10 and the next one starts at 17.
  const size_t at = out.paths.size();
  out.paths += path;
  file.pathAt = at;
  file.pathSize = path.size();
}

// Appends the current entry of `entries`, no directory, to `out`.
void ListEntry(FolderEnumeration& entries, const std::vector<std::u16string>& patterns, int mode, bool recurse,
               FolderListing& out) {
  const std::u16string& name = entries.GetFileName();
  if (mode & SEARCH_FILES) {
    // The identity, or failing that the look, is asked for at the first matching pattern only: a
    // name that matches nothing costs no query, and repeated entries of one file share the answer.
    bool asked = false;
    platform::DirectoryId id;
    bool idKnown = false;
    platform::EntryLook look;
    bool lookKnown = false;
    // No break after a match: a.znf under the patterns "*.znf" and "a*" is listed twice.
    for (const std::u16string& pattern : patterns) {
      if (!platform::MatchSpec(name, pattern)) continue;
      if (!asked) {
        asked = true;
        idKnown = entries.GetEntryId(id);
        lookKnown = !idKnown && entries.GetEntryLook(look);
      }
      ListedFile& file = out.files.emplace_back();
      AddPath(out, file, entries.GetFilePath());
      file.id = id;
      file.idKnown = idKnown;
      file.type = entries.GetEntryType();
      file.look = look;
      file.lookKnown = lookKnown;
      file.folder = out.id;
      file.folderKnown = out.idKnown;
    }
  }
  std::u16string reason;
  // An entry whose stat failed may have been a folder, so a recursing search reports it, unless
  // its name already put it in `files`.
  if (recurse && entries.GetEntryError(reason) && !((mode & SEARCH_FILES) && MatchesAny(name, patterns))) {
    Subfolder& sub = out.subfolders.emplace_back();
    sub.spec = entries.GetFilePath();
    platform::AppendPath(sub.spec, u"*.*");
    sub.statFailed = true;
    sub.error = std::move(reason);
  }
}

}  // namespace

void PrintEntry(const FolderEnumeration& entries, const std::vector<std::u16string>& patterns, ListingPrint& print) {
  // Once unknown, a print stays unknown for the rest of the listing.
  if (!print.known) return;
  platform::DirectoryId id;
  platform::EntryLook look;
  if (entries.GetEntryId(id) || !entries.GetEntryLook(look)) {
    print.known = false;
    return;
  }
  if (!entries.IsDirectory())
    for (const std::u16string& pattern : patterns)
      if (platform::MatchSpec(entries.GetFileName(), pattern)) look.time = 0;
  AddToPrint(print, entries.GetFileName(), entries.IsDirectory(), look);
}

void AddToPrint(ListingPrint& print, std::u16string_view name, bool isDirectory, const platform::EntryLook& look) {
  uint64_t h = MixBits(std::hash<std::u16string_view>{}(name) ^ (isDirectory ? 0x5bd1e995ull : 0));
  h = MixBits(h ^ look.size);
  h = MixBits(h ^ static_cast<uint64_t>(look.time));
  // The sum wraps modulo 2^64; unlike an xor, it does not let two equal hashes cancel out.
  print.digest += h;  // a sum: the order of the entries does not count
  ++print.entries;
}

const PrintedFolder* RepeatedAncestor(const ListingPrint& print, const std::vector<PrintedFolder>& above) {
  // Empty folders all have the same print, so a match between them would prove nothing.
  if (!print.known || print.entries == 0) return nullptr;
  for (const PrintedFolder& folder : above)
    if (folder.print.known && folder.print.entries == print.entries && folder.print.digest == print.digest)
      return &folder;
  return nullptr;
}

void ListFolder(FolderEnumeration& entries, const std::u16string& spec, const std::vector<std::u16string>& patterns,
                int mode, bool recurse, const std::vector<platform::DirectoryId>& ancestors, FolderListing& out,
                const ListPlace& place) {
  if (!(place.parentHandle >= 0 ? entries.FindFirstFrom(spec, place.parentHandle)
                                : entries.FindFirstBelow(spec, place.parent))) {
    // A false return without a search error means that nothing matched; the listing then stays
    // empty and is no failure.
    out.searchFailed = entries.GetSearchError(out.searchError);
    out.outOfHandles = out.searchFailed && entries.IsOutOfHandles();
    return;
  }
  out.idKnown = entries.GetFolderId(out.id);
  if (out.idKnown && IsOutOfBounds(entries, out.id, ancestors)) {
    entries.Close();
    return;
  }
  out.entered = true;
  if (place.startReal && place.disk && !place.isStart)
    ListedThroughLinkOut(entries, spec, *place.startReal, *place.disk, out.linkTarget);
  mode &= 0xFF;
  do {
    const std::u16string& name = entries.GetFileName();
    if (name == u"." || name == u"..") continue;
    // Comes before any test of mode or pattern, so that the print covers names that are not listed
    // too.
    PrintEntry(entries, patterns, out.print);
    if (entries.IsDirectory()) {
      if (mode & SEARCH_FOLDERS) {
        ListedFile& folder = out.files.emplace_back();
        AddPath(out, folder, entries.GetFilePath());
        folder.type = platform::EntryType::other;
      }
      if (recurse) {
        std::u16string& sub = out.subfolders.emplace_back().spec;
        sub = entries.GetFilePath();
        platform::AppendPath(sub, u"*.*");
      }
    } else {
      ListEntry(entries, patterns, mode, recurse, out);
    }
  } while (entries.FindNext());
  // FindNext ends the loop at the last entry and on a fault alike; only the search error tells
  // them apart.
  if (entries.GetSearchError(out.searchError)) {
    out.searchFailed = true;
    out.failedPartWay = true;
  }
}

bool ListedThroughLinkOut(const FolderEnumeration& entries, const std::u16string& spec, const std::u16string& startReal,
                          SearchDisk& disk, std::u16string& target) {
  if (!entries.TellsLinks()) return LeadsOutOfStart(spec, startReal, disk, target);
  std::u16string leadsTo;
  if (startReal.empty() || !entries.ReachedThroughLink(leadsTo) || platform::IsSameOrBelow(startReal, leadsTo))
    return false;
  target = std::move(leadsTo);
  return true;
}

std::vector<platform::DirectoryId> FoldersAbove(const std::u16string& folder, SearchDisk& disk) {
  std::vector<platform::DirectoryId> above;
  std::u16string path = folder.empty() ? std::u16string(u".") : folder;
  platform::UnquoteSpaces(path);
  platform::DirectoryId start;
  if (!disk.GetDirectoryId(path, start)) return above;
  // Up through "..", until the root (whose parent is itself); a bound for
  // a system that never says so.
  for (int depth = 0; depth < 4096; ++depth) {
    platform::AppendPath(path, u"..");
    platform::DirectoryId parent;
    // Stops where no new folder turns up. From /a/b the walk adds /a and /, then meets / again;
    // from / itself the first parent equals `start` and the result is empty.
    if (!disk.GetDirectoryId(path, parent) || parent == start ||
        std::find(above.begin(), above.end(), parent) != above.end())
      break;
    above.push_back(parent);
  }
  std::reverse(above.begin(), above.end());  // outermost first, as a search's chain
  return above;
}

bool IsOutOfBounds(const FolderEnumeration& entries, const platform::DirectoryId& id,
                   const std::vector<platform::DirectoryId>& ancestors) {
  if (id.mayBeAncestor && std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) return true;
  // `ancestors` runs outermost first, so back() is the folder directly above. Without ancestors
  // there is no volume to compare, and the folder is accepted.
  return !ancestors.empty() && ancestors.back().volume != id.volume && entries.OnPseudoFileSystem();
}

std::u16string SearchedFolder(const std::u16string& spec, bool isStart, const std::u16string& startFolder) {
  if (!isStart) return spec.substr(0, spec.size() - 4);
  std::u16string folder = startFolder;
  platform::UnquoteSpaces(folder);
  return folder;
}

std::u16string StartRealPath(const std::u16string& startSpec, SearchDisk& disk) {
  std::u16string real;
  const std::u16string_view all = u"*.*";
  // Only the three units of "*.*" go and the separator stays, so "C:\*.*" becomes "C:\" and not
  // "C:", which would mean the current folder of that drive. A bare "*.*" gives an empty result.
  if (startSpec.size() <= all.size() || std::u16string_view(startSpec).substr(startSpec.size() - all.size()) != all)
    return real;
  if (!disk.GetRealPath(startSpec.substr(0, startSpec.size() - all.size()), real)) real.clear();
  return real;
}

bool LeadsOutOfStart(const std::u16string& spec, const std::u16string& startReal, SearchDisk& disk,
                     std::u16string& target) {
  // The size check also keeps size() - 4 below from wrapping round.
  if (startReal.empty() || spec.size() < 4) return false;
  std::u16string leadsTo;
  if (!disk.GetFolderLinkTarget(spec.substr(0, spec.size() - 4), leadsTo) ||
      platform::IsSameOrBelow(startReal, leadsTo))
    return false;
  target = std::move(leadsTo);
  return true;
}

std::u16string StartSpec(const std::u16string& folder, SearchDisk& disk) {
  std::u16string spec = folder;
  platform::UnquoteSpaces(spec);
  // A spec that is neither stays as it is and is searched as a file's name or pattern.
  if (disk.IsDirectory(spec) || disk.IsUncPath(spec)) platform::AppendPath(spec, u"*.*");
  return spec;
}

}  // namespace discover
