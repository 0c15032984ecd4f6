// Directory enumeration on Windows: FindFirstFileW, FindNextFileW and
// FindClose on the absolute form of the search spec, which GetFullPathNameW
// gives. The folder's identity is its volume serial number and its 128-bit
// file identity (FileIdInfo), or its 64-bit file index where the system has
// no such identity. Asked to, it keeps a handle of the folder it lists,
// from which that folder's drawings are then opened. A subfolder whose
// parent is held is opened from the parent's handle (NtCreateFile) and
// listed from its own (NtQueryDirectoryFile), where the system has those
// calls, and that open tells whether it was reached through a reparse
// point; else it is listed by its path, and its path tells.
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/case_fold.h"
#include "platform/file.h"
#include "platform/find_file.h"
#include "platform/path.h"
#include "platform/system_calls-win32.h"
#include "platform/wide-win32.h"

namespace platform {

using win32::FolderOpen;

struct FileFinder::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  std::u16string name;    // the current entry's name
  std::u16string folder;  // the absolute folder, ending in a backslash
  std::u16string path;    // the folder, then the current name (in the \\?\ form where it must be)
  bool isDirectory = false;
  EntryLook look;       // the current entry's size and last write, from the listing
  bool remote = false;  // the folder's file index may number names (IndexMayNumberNames)
  // The volume of the folder listed before, and what its file index
  // numbers: asked again only for another volume.
  std::wstring lastVolume;
  bool lastRemote = false;
  DWORD error = 0;                     // why the last listing failed (at FindFirst or part way); 0 for no failure
  bool keepFolder = false;             // KeepFolder
  HANDLE kept = INVALID_HANDLE_VALUE;  // the folder's handle kept for TakeFolder
  // A folder listed from its own handle (FindFirstFrom), and the entries
  // that the last NtQueryDirectoryFile gave: `pending` while the one at
  // byte `at` of `entries` is still to be delivered.
  HANDLE directory = INVALID_HANDLE_VALUE;
  std::vector<LONGLONG> entries;
  size_t at = 0;
  bool pending = false;
  // How the folder listed was reached: told by the open of the handle
  // listed (its own name a reparse point or not), or, for a folder listed
  // by its path, to be asked of that path.
  enum class Reached { byPath, plainFolder, throughLink };
  Reached reached = Reached::byPath;

  // True while a listing is open, by either call.
  bool Listing() const { return find != INVALID_HANDLE_VALUE || directory != INVALID_HANDLE_VALUE; }

  // Closes the handle kept and not taken.
  void DropKept();

  // Forms the absolute folder of `spec` and its `filter` (the last
  // component), with what its volume's file index numbers. False, with
  // `error` set where it is a failure, when nothing is to be listed.
  bool Begin(std::u16string_view spec, std::u16string_view& filter);

  // Lists the folder by its path with FindFirstFileW, positioned on the
  // first entry that matches `filter`, as FindFirst says.
  bool ListByPath(std::u16string_view filter);

  // Opens the folder from `parent`, its parent's handle, and asks for its
  // first entries. Unavailable where the system has no such open or
  // listing, failed (with `error`) where the folder cannot be listed.
  FolderOpen::Outcome ListFromParent(HANDLE parent);

  // Moves to the next entry of the listing from the folder's handle that is
  // no dot, asking for more as needed; at the end or on a failure (with
  // `error`) the listing is closed and false returned.
  bool NextFromHandle();

  // Takes the entry `data` as the current one.
  void Take(const WIN32_FIND_DATAW& data);
  // Takes the entry `entryName` with its `attributes` and `entryLook`.
  void TakeEntry(std::u16string entryName, DWORD attributes, const EntryLook& entryLook);
};

namespace {

EntryLook LookOf(const WIN32_FIND_DATAW& data) {
  EntryLook look;
  look.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  look.time = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                   data.ftLastWriteTime.dwLowDateTime);
  return look;
}

// Whether the absolute folder `folder` lies on a network drive (a share,
// whose server may number names rather than files).
// The volume path of `folder` ("" when the system cannot tell it).
std::wstring VolumeOf(const std::u16string& folder) {
  wchar_t volume[MAX_PATH];
  if (!GetVolumePathNameW(ToWide(folder).c_str(), volume, MAX_PATH)) return std::wstring();
  return volume;
}

// Whether the file index of the volume `volume` may number names rather
// than files: on a network drive, and on a volume whose serial number the
// system does not tell (0), as a share mounted in the file system shows
// under Wine on a fixed drive. A local volume (NTFS, ReFS, FAT) has one.
bool IndexMayNumberNames(const std::wstring& volume) {
  if (volume.empty()) return false;
  if (GetDriveTypeW(volume.c_str()) == DRIVE_REMOTE) return true;
  const HANDLE root = CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (root == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool untold = GetFileInformationByHandle(root, &info) && info.dwVolumeSerialNumber == 0;
  CloseHandle(root);
  return untold;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDots(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }

// The absolute form of `folder` ("" for the current directory), ending in
// one backslash; a folder in the \\?\ form stays as it is. False, with the
// system's error in `error`, when it cannot be formed or has MAX_PATH
// characters or more (a \\?\ prefix not counted).
bool AbsoluteFolder(std::u16string_view folder, std::u16string& out, DWORD& error) {
  const std::wstring relative = folder.empty() ? std::wstring(L".") : ToWide(folder);
  wchar_t buffer[MAX_PATH + 8];
  const DWORD capacity = static_cast<DWORD>(sizeof buffer / sizeof buffer[0]);
  const DWORD length = GetFullPathNameW(relative.c_str(), capacity, buffer, nullptr);
  if (length == 0) {
    error = GetLastError();
    return false;
  }
  if (length >= capacity || PathLengthForLimit(FromWide(std::wstring_view(buffer, length))) >= MAX_PATH) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  out = FromWide(std::wstring_view(buffer, length));
  if (out.empty() || !IsSeparator(out.back())) out += u'\\';
  return true;
}

// The system's path rules drop the dots and spaces at the end of a name, so
// "a.znf." would open "a.znf", its twin. Such a name is given in the form
// with the \\?\ prefix, which the system takes as it is: `path` is the
// absolute folder (as AbsoluteFolder gives it) and the name.
void KeepExactName(std::u16string& path) {
  const char16_t last = path.empty() ? u'\0' : path.back();
  if (last != u'.' && last != u' ') return;
  if (path.compare(0, 4, u"\\\\?\\") == 0 || path.compare(0, 4, u"\\\\.\\") == 0) return;
  if (path.compare(0, 2, u"\\\\") == 0) {
    path.replace(0, 2, u"\\\\?\\UNC\\");
  } else {
    path.insert(0, u"\\\\?\\");
  }
}

// A handle of the absolute folder `folder`, kept while its drawings are
// opened from it: opened to list it (what an open relative to it needs),
// sharing everything, so that others may still rename or remove the folder.
// INVALID_HANDLE_VALUE when the system gives none.
HANDLE OpenFolderToKeep(const std::u16string& folder) {
  return win32::Calls().createFileW(ToWide(folder).c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

void FileFinder::State::Take(const WIN32_FIND_DATAW& data) {
  TakeEntry(FromWide(data.cFileName), data.dwFileAttributes, LookOf(data));
}

void FileFinder::State::TakeEntry(std::u16string entryName, DWORD attributes, const EntryLook& entryLook) {
  name = std::move(entryName);
  isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  look = entryLook;
  path = folder;
  path += name;
  KeepExactName(path);
}

void FileFinder::State::DropKept() {
  if (kept != INVALID_HANDLE_VALUE) CloseHandle(kept);
  kept = INVALID_HANDLE_VALUE;
}

FileFinder::FileFinder() : m_state(std::make_unique<State>()) {}

FileFinder::~FileFinder() {
  Close();
  m_state->DropKept();
}

void FileFinder::Close() {
  if (m_state->find != INVALID_HANDLE_VALUE) FindClose(m_state->find);
  m_state->find = INVALID_HANDLE_VALUE;
  if (m_state->directory != INVALID_HANDLE_VALUE) CloseHandle(m_state->directory);
  m_state->directory = INVALID_HANDLE_VALUE;
  m_state->pending = false;
}

bool FileFinder::State::Begin(std::u16string_view spec, std::u16string_view& filter) {
  DropKept();  // a handle kept of an earlier listing never passes for this one's
  error = 0;
  reached = Reached::byPath;
  const auto fail = [&](DWORD failure) {
    error = failure;
    return false;
  };
  if (PathLengthForLimit(spec) > kMaxSpec) return fail(ERROR_FILENAME_EXCED_RANGE);
  size_t filterStart = spec.size();
  while (filterStart > 0 && !IsSeparator(spec[filterStart - 1]) && spec[filterStart - 1] != u':') --filterStart;
  filter = spec.substr(filterStart);
  if (filter.empty()) return false;
  DWORD folderError = 0;
  if (!AbsoluteFolder(spec.substr(0, filterStart), folder, folderError)) return fail(folderError);
  if (PathLengthForLimit(folder) + filter.size() > kMaxSpec) return fail(ERROR_FILENAME_EXCED_RANGE);

  std::wstring volume = VolumeOf(folder);
  if (volume.empty() || volume != lastVolume) {
    lastRemote = IndexMayNumberNames(volume);
    lastVolume = std::move(volume);
  }
  remote = lastRemote;
  return true;
}

bool FileFinder::State::ListByPath(std::u16string_view filter) {
  if (keepFolder) kept = OpenFolderToKeep(folder);
  const std::wstring absoluteSpec = ToWide(folder) + ToWide(filter);
  WIN32_FIND_DATAW data;
  find = FindFirstFileW(absoluteSpec.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    // No entry that matches is no failure; a missing or unreadable folder is.
    const DWORD findError = GetLastError();
    if (findError == ERROR_FILE_NOT_FOUND || findError == ERROR_NO_MORE_FILES) return false;
    DropKept();
    error = findError;
    return false;
  }
  while (IsDots(data.cFileName)) {
    if (!FindNextFileW(find, &data)) {
      // The end of the listing, or a listing that failed part way.
      const DWORD nextError = GetLastError();
      if (nextError != ERROR_NO_MORE_FILES) error = nextError;
      FindClose(find);
      find = INVALID_HANDLE_VALUE;
      return false;
    }
  }
  Take(data);
  return true;
}

bool FileFinder::FindFirst(std::u16string_view spec) {
  Close();
  State& s = *m_state;
  std::u16string_view filter;
  return s.Begin(spec, filter) && s.ListByPath(filter);
}

bool FileFinder::FindNext() {
  State& s = *m_state;
  if (s.directory != INVALID_HANDLE_VALUE) return s.NextFromHandle();
  if (s.find == INVALID_HANDLE_VALUE) return false;
  WIN32_FIND_DATAW data;
  do {
    if (!FindNextFileW(s.find, &data)) {
      // The end of the listing, or a listing that failed part way.
      const DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_FILES) s.error = error;
      Close();
      return false;
    }
  } while (IsDots(data.cFileName));
  s.Take(data);
  return true;
}

bool FileFinder::GetSearchError(std::u16string& reason) const {
  if (m_state->error == 0) return false;
  reason = SystemErrorText(static_cast<long>(m_state->error));
  return true;
}

bool FileFinder::IsOutOfHandles() const {
  return FileExceptionCauseFromOsError(static_cast<long>(m_state->error)) == CFileException::tooManyOpenFiles;
}

const std::u16string& FileFinder::GetFileName() const { return m_state->name; }

const std::u16string& FileFinder::GetFilePath() const { return m_state->path; }

bool FileFinder::IsDirectory() const { return m_state->isDirectory; }

EntryType FileFinder::GetEntryType() const {
  // The attributes of a listing entry do not tell a device name (nul.znf)
  // from a file: only the open can.
  return EntryType::unknown;
}

namespace {

// The identity of the directory open as `h`: the 128-bit FileIdInfo
// identity where the system has one, else the 64-bit index; false when it
// tells neither. mayBeAncestor is left as it is.
bool IdentityOfHandle(HANDLE h, DirectoryId& id) {
  const win32::SystemCalls& calls = win32::Calls();
  DirectoryId found = id;
  FILE_ID_INFO idInfo = {};
  if (calls.getFileInformationByHandleEx(h, FileIdInfo, &idInfo, sizeof idInfo)) {
    found.volume = idInfo.VolumeSerialNumber;
    std::memcpy(&found.index, idInfo.FileId.Identifier, sizeof found.index);
    std::memcpy(&found.indexHigh, idInfo.FileId.Identifier + sizeof found.index, sizeof found.indexHigh);
  }
  if (found.index == 0 && found.indexHigh == 0) {
    // No 128-bit identity (an older system, some servers): the 64-bit index,
    // in the same form, since NTFS gives the one as the other widened.
    BY_HANDLE_FILE_INFORMATION info;
    if (calls.getFileInformationByHandle(h, &info)) {
      found.volume = info.dwVolumeSerialNumber;
      found.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
      found.indexHigh = 0;
    }
  }
  if (found.index == 0 && found.indexHigh == 0) return false;
  id = found;
  return true;
}

// The identity of the directory `folder` (a link followed), read from
// `held`, the folder's handle kept at its listing, when there is one (the
// folder whose drawings are opened from it); mayBeAncestor as the folder's
// own attributes, read by its path, say.
bool IdentityOf(std::wstring folder, DirectoryId& id, HANDLE held = INVALID_HANDLE_VALUE) {
  // FILE_FLAG_BACKUP_SEMANTICS opens a directory; no access right is needed
  // to read its identity. The handle reaches the folder a link points to.
  const HANDLE h = held != INVALID_HANDLE_VALUE
                       ? held
                       : CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DirectoryId found;
  const bool told = IdentityOfHandle(h, found);
  if (h != held) CloseHandle(h);
  if (!told) return false;
  // The folder's own attributes, not those of the folder it leads to: the
  // path without its last backslash (a drive's root keeps it).
  if (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const DWORD attributes = win32::Calls().getFileAttributesW(folder.c_str());
  found.mayBeAncestor = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  id = found;
  return true;
}

}  // namespace

namespace {

constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);  // the end of a listing
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);   // nothing to list at all
constexpr size_t kListingBytes = 64 * 1024;                            // asked for at a time

// What one NtQueryDirectoryFile of the listing `directory` gave into
// `entries`: entries, the end (none left), or unavailable or failed (with
// the system's error in `error`).
FolderOpen::Outcome QueryEntries(HANDLE directory, std::vector<LONGLONG>& entries, DWORD& error) {
  const win32::SystemCalls& calls = win32::Calls();
  if (!calls.ntQueryDirectoryFile) return FolderOpen::unavailable;
  entries.resize(kListingBytes / sizeof(LONGLONG));
  IO_STATUS_BLOCK status = {};
  const NTSTATUS result = calls.ntQueryDirectoryFile(directory, nullptr, nullptr, nullptr, &status, entries.data(),
                                                     static_cast<ULONG>(kListingBytes), FileFullDirectoryInformation,
                                                     FALSE, nullptr, FALSE);
  if (result >= 0 && result != kNoMoreFiles) return FolderOpen::opened;
  if (result == kNoMoreFiles || result == kNoSuchFile) {
    error = 0;
    return FolderOpen::failed;
  }
  if (result == win32::kNotImplemented || result == win32::kInvalidParameter) return FolderOpen::unavailable;
  error = calls.ntStatusToError(result);
  return FolderOpen::failed;
}

// The subfolder `name` of the folder whose handle is `parent`, opened to
// be listed, with whether its own name is a reparse point told by that
// same open: first opened without following one; a plain folder is that
// handle, a reparse point is opened again from `parent`, following it.
struct SubfolderOpen {
  FolderOpen open;  // unavailable where the system cannot open or examine it from `parent`
  bool throughLink = false;
};

SubfolderOpen OpenSubfolder(HANDLE parent, const std::wstring& name) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr ULONG kOptions = FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT;
  SubfolderOpen sub;
  sub.open = win32::OpenInFolder(parent, name, FILE_LIST_DIRECTORY, kShareAll, kOptions | FILE_OPEN_REPARSE_POINT);
  if (sub.open.outcome != FolderOpen::opened) return sub;
  FILE_ATTRIBUTE_TAG_INFO own = {};
  const bool told =
      win32::Calls().getFileInformationByHandleEx(sub.open.handle, FileAttributeTagInfo, &own, sizeof own);
  if (told && !(own.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return sub;
  CloseHandle(sub.open.handle);
  if (!told) return SubfolderOpen();
  sub.open = win32::OpenInFolder(parent, name, FILE_LIST_DIRECTORY, kShareAll, kOptions);
  sub.throughLink = true;
  return sub;
}

}  // namespace

FolderOpen::Outcome FileFinder::State::ListFromParent(HANDLE parent) {
  std::wstring native = ToWide(folder);
  if (native.size() < 2 || !win32::Calls().ntQueryDirectoryFile) return FolderOpen::unavailable;
  native.pop_back();  // its last backslash
  const size_t slash = native.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash + 1 == native.size() || native.back() == L':' ||
      !win32::TakenAsItStands(native))
    return FolderOpen::unavailable;
  const SubfolderOpen sub = OpenSubfolder(parent, native.substr(slash + 1));
  const FolderOpen& open = sub.open;
  if (open.outcome == FolderOpen::failed) {
    // A folder that is not there reads as FindFirstFileW tells it.
    error = open.error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : open.error;
    return FolderOpen::failed;
  }
  if (open.outcome != FolderOpen::opened) return FolderOpen::unavailable;
  DWORD queryError = 0;
  const FolderOpen::Outcome first = QueryEntries(open.handle, entries, queryError);
  if (first == FolderOpen::unavailable || (first == FolderOpen::failed && queryError != 0)) {
    CloseHandle(open.handle);
    error = queryError;
    return first;
  }
  directory = open.handle;
  // Wine shows its host's link to a folder as a reparse point by its path,
  // yet opens it followed even when asked not to. A path that says so as
  // well only makes the folder's real path and identity be read from the
  // handle listed, as for any link, so no swap of the path steers them.
  const DWORD byPath = sub.throughLink ? 0 : win32::Calls().getFileAttributesW(native.c_str());
  const bool pathSaysLink = byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT);
  reached = sub.throughLink || pathSaysLink ? Reached::throughLink : Reached::plainFolder;
  at = 0;
  pending = first == FolderOpen::opened;
  // The handle kept is the folder listed: a second handle of the same open.
  const HANDLE self = GetCurrentProcess();
  if (keepFolder && !DuplicateHandle(self, directory, self, &kept, 0, FALSE, DUPLICATE_SAME_ACCESS))
    kept = INVALID_HANDLE_VALUE;
  return FolderOpen::opened;
}

bool FileFinder::State::NextFromHandle() {
  while (true) {
    if (!pending) {
      DWORD queryError = 0;
      if (QueryEntries(directory, entries, queryError) != FolderOpen::opened) {
        // The end of the listing, or a listing that failed part way.
        error = queryError;
        CloseHandle(directory);
        directory = INVALID_HANDLE_VALUE;
        return false;
      }
      at = 0;
      pending = true;
    }
    const auto* entry =
        reinterpret_cast<const FILE_FULL_DIR_INFORMATION*>(reinterpret_cast<const char*>(entries.data()) + at);
    if (entry->NextEntryOffset == 0)
      pending = false;
    else
      at += entry->NextEntryOffset;
    const std::wstring_view entryName(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
    if (entryName == L"." || entryName == L"..") continue;
    EntryLook entryLook;
    entryLook.size = static_cast<uint64_t>(entry->EndOfFile.QuadPart);
    entryLook.time = entry->LastWriteTime.QuadPart;
    TakeEntry(FromWide(entryName), entry->FileAttributes, entryLook);
    return true;
  }
}

bool FileFinder::FindFirstBelow(std::u16string_view spec, const DirectoryId*) { return FindFirst(spec); }

bool FileFinder::FindFirstFrom(std::u16string_view spec, intptr_t parentHandle) {
  Close();
  State& s = *m_state;
  std::u16string_view filter;
  if (!s.Begin(spec, filter)) return false;
  // Every entry ("*.*", as every subfolder is searched) needs no pattern of
  // the system's own matching; any other goes by the path.
  if (parentHandle != -1 && filter == u"*.*") {
    switch (s.ListFromParent(reinterpret_cast<HANDLE>(parentHandle))) {
      case FolderOpen::opened:
        return s.NextFromHandle();
      case FolderOpen::failed:
        return false;
      case FolderOpen::unavailable:
        break;
    }
  }
  return s.ListByPath(filter);
}

void FileFinder::KeepFolder(bool keep) { m_state->keepFolder = keep; }

intptr_t FileFinder::TakeFolder() {
  const HANDLE kept = m_state->kept;
  m_state->kept = INVALID_HANDLE_VALUE;
  return kept == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(kept);
}

void CloseFolder(intptr_t handle) {
  if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// The listing gave every name's attributes: nothing is left to look up.
void LookUpName(intptr_t, std::u16string_view) {}

size_t SpareHandles(size_t most) { return most; }

void ReserveHandles(size_t) {}

bool FileFinder::ReachedThroughLink(std::u16string& target) const {
  const State& s = *m_state;
  if (!s.Listing() || s.folder.size() < 2) return false;
  const std::u16string folder = s.folder.substr(0, s.folder.size() - 1);  // without its backslash
  switch (s.reached) {
    case State::Reached::plainFolder:
      return false;
    case State::Reached::throughLink:
      return RealPathOfDescriptor(reinterpret_cast<intptr_t>(s.directory), folder, target);
    case State::Reached::byPath:
      break;
  }
  return GetFolderLinkTarget(folder, target);
}

bool FileFinder::GetEntryError(std::u16string&) const { return false; }

bool FileFinder::GetFolderId(DirectoryId& id) const {
  const State& s = *m_state;
  if (!s.Listing()) return false;
  const HANDLE held = s.kept != INVALID_HANDLE_VALUE ? s.kept : s.directory;
  if (s.reached == State::Reached::byPath) return IdentityOf(ToWide(s.folder), id, held);
  // Only a folder reached through a reparse point can be one above it.
  DirectoryId found;
  found.mayBeAncestor = s.reached == State::Reached::throughLink;
  if (!IdentityOfHandle(held, found)) return false;
  id = found;
  return true;
}

bool FileFinder::IsOnPseudoFileSystem() const { return false; }

bool GetDirectoryId(const std::u16string& path, DirectoryId& id) { return IdentityOf(ToWide(path), id); }

bool UntoldIdentityMayNumberNames() { return false; }

bool GetRealPath(const std::u16string& path, std::u16string& real) {
  // The handle reaches the folder every link on the way leads to; its final
  // path is that folder's.
  const HANDLE h = CreateFileW(ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool told = RealPathOfDescriptor(reinterpret_cast<intptr_t>(h), std::u16string(), real);
  CloseHandle(h);
  return told;
}

bool GetFolderLinkTarget(const std::u16string& path, std::u16string& target) {
  const DWORD attributes = win32::Calls().getFileAttributesW(ToWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  return GetRealPath(path, target);
}

bool IsSameOrBelow(const std::u16string& folder, const std::u16string& path) {
  if (path.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i)
    if (FoldCase(folder[i]) != FoldCase(path[i])) return false;
  if (path.size() == folder.size() || (!folder.empty() && IsSeparator(folder.back()))) return true;
  return IsSeparator(path[folder.size()]);
}

// FindFirstFileW tells no file index: two entries that are the same file
// cannot be told from the listing.
bool FileFinder::GetEntryId(DirectoryId&) const { return false; }

bool FileFinder::GetEntryLook(EntryLook& look) const {
  // A local volume's file index numbers files: the identity of the open
  // tells names of one drawing apart, and look-alike names need no order.
  if (!m_state->Listing() || !m_state->remote) return false;
  look = m_state->look;
  return true;
}

}  // namespace platform
