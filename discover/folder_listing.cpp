#include "discover/folder_listing.h"

#include <algorithm>

#include "platform/path.h"
#include "platform/path_match.h"

namespace discover {

void ListFolder(FolderEnumeration& entries, const std::u16string& spec, const std::vector<std::u16string>& patterns,
                int mode, bool recurse, const std::vector<platform::DirectoryId>& ancestors, FolderListing& out) {
  if (!entries.FindFirst(spec)) {
    out.searchFailed = entries.GetSearchError(out.searchError);
    return;
  }
  out.idKnown = entries.GetFolderId(out.id);
  if (out.idKnown && out.id.mayBeAncestor && std::find(ancestors.begin(), ancestors.end(), out.id) != ancestors.end()) {
    entries.Close();
    return;
  }
  mode &= 0xFF;
  do {
    const std::u16string& name = entries.GetFileName();
    if (name == u"." || name == u"..") continue;
    if (entries.IsDirectory()) {
      if (mode & SEARCH_FOLDERS) out.files.push_back({entries.GetFilePath(), {}, false, platform::EntryType::other});
      if (recurse) {
        std::u16string& sub = out.subfolderSpecs.emplace_back(entries.GetFilePath());
        platform::AppendPath(sub, u"*.*");
      }
    } else if (mode & SEARCH_FILES) {
      for (const std::u16string& pattern : patterns) {
        if (!platform::MatchSpec(name, pattern)) continue;
        ListedFile& file = out.files.emplace_back();
        file.path = entries.GetFilePath();
        file.idKnown = entries.GetEntryId(file.id);
        file.type = entries.GetEntryType();
      }
    }
  } while (entries.FindNext());
  if (entries.GetSearchError(out.searchError)) {
    out.searchFailed = true;
    out.failedPartWay = true;
    out.subfolderSpecs.clear();
  }
}

std::u16string SearchedFolder(const std::u16string& spec, bool isStart, const std::u16string& startFolder) {
  if (!isStart) return spec.substr(0, spec.size() - 4);
  std::u16string folder = startFolder;
  platform::UnquoteSpaces(folder);
  return folder;
}

std::u16string StartSpec(const std::u16string& folder, SearchDisk& disk) {
  std::u16string spec = folder;
  platform::UnquoteSpaces(spec);
  if (disk.IsDirectory(spec) || disk.IsUncPath(spec)) platform::AppendPath(spec, u"*.*");
  return spec;
}

}  // namespace discover
