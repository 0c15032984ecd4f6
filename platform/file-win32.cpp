// CFile on Windows: CreateFileW, ReadFile, WriteFile and CloseHandle on a
// file handle. Reads and writes go to our own position through the offset of
// an OVERLAPPED block, so the system's file pointer is never consulted. A
// drawing whose folder is held is opened by its name from that folder's
// handle (NtCreateFile, looked up at run time), else by its full path.
#include <windows.h>

#include <cstring>
#include <mutex>

#include "platform/file.h"
#include "platform/find_file.h"
#include "platform/path.h"
#include "platform/system_calls-win32.h"
#include "platform/wide-win32.h"

namespace platform {

using win32::FolderOpen;
using win32::OpenInFolder;
using win32::TakenAsItStands;

namespace {

HANDLE Handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\..." or "\\server\..." (which includes "\\?\..."): a path that the
// system takes as it stands. Anything else is completed first, against the
// current directory or the current directory of its drive.
bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) ||
         (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
}

// True when the open handle is a regular disk file: GetFileType says disk
// (not a character device such as NUL, CON or COM1, nor a pipe) and the
// handle is no directory. The same call tells the file's identity and its
// number of names, kept in `info`.
bool IsRegularDiskFile(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  const win32::SystemCalls& calls = win32::Calls();
  if (calls.getFileType(h) != FILE_TYPE_DISK) return false;
  if (!calls.getFileInformationByHandle(h, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The volumes seen so far whose files need their 128-bit identity
// (FILE_ID_INFO) because the 64-bit index is not it (ReFS, whose 64-bit
// index may repeat); NTFS gives the one as the other widened. Asked of the
// system once per volume.
class VolumeIdentities {
 public:
  enum Kind { unknown, widened, full };
  Kind Find(DWORD serial) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count_; ++i)
      if (serials_[i] == serial) return kinds_[i];
    return unknown;
  }
  void Remember(DWORD serial, Kind kind) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kMax) return;  // asked again for each file beyond these
    serials_[count_] = serial;
    kinds_[count_++] = kind;
  }

 private:
  static constexpr size_t kMax = 64;
  std::mutex mutex_;
  DWORD serials_[kMax] = {};
  Kind kinds_[kMax] = {};
  size_t count_ = 0;
};

VolumeIdentities& Volumes() {
  static VolumeIdentities volumes;
  return volumes;
}

// The identity of the open `h`, whose `info` is at hand: the volume serial
// number and the file index, or the 128-bit identity where the volume's
// index is not it. False when the system tells none (an index of 0).
bool IdentityOf(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info, FileIdentity& id) {
  FileIdentity found{info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                     0};
  const VolumeIdentities::Kind kind = Volumes().Find(info.dwVolumeSerialNumber);
  if (kind != VolumeIdentities::widened) {
    FILE_ID_INFO idInfo = {};
    uint64_t low = 0, high = 0;
    if (win32::Calls().getFileInformationByHandleEx(h, FileIdInfo, &idInfo, sizeof idInfo)) {
      std::memcpy(&low, idInfo.FileId.Identifier, sizeof low);
      std::memcpy(&high, idInfo.FileId.Identifier + sizeof low, sizeof high);
    }
    const bool widens = (low == 0 && high == 0) || (high == 0 && low == found.index);
    if (kind == VolumeIdentities::unknown)
      Volumes().Remember(info.dwVolumeSerialNumber, widens ? VolumeIdentities::widened : VolumeIdentities::full);
    if (!widens) {
      found.index = low;
      found.indexHigh = high;
    }
  }
  if (found.index == 0 && found.indexHigh == 0) return false;
  id = found;
  return true;
}

OVERLAPPED At(uint64_t position) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  return at;
}

}  // namespace

int FileExceptionCauseFromOsError(long osError) {
  switch (static_cast<DWORD>(osError)) {
    case NO_ERROR:
      return CFileException::none;
    case ERROR_FILE_NOT_FOUND:
      return CFileException::fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return CFileException::badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return CFileException::tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return CFileException::accessDenied;
    case ERROR_INVALID_HANDLE:
      return CFileException::invalidFile;
    case ERROR_CURRENT_DIRECTORY:
      return CFileException::removeCurrentDir;
    case ERROR_CANNOT_MAKE:
      return CFileException::directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
      return CFileException::badSeek;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
      return CFileException::hardIO;
    case ERROR_SHARING_VIOLATION:
      return CFileException::sharingViolation;
    case ERROR_LOCK_VIOLATION:
      return CFileException::lockViolation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return CFileException::diskFull;
    case ERROR_HANDLE_EOF:
      return CFileException::endOfFile;
    default:
      return CFileException::genericException;
  }
}

long OsErrorNumber(FileError error) {
  switch (error) {
    case FileError::invalidHandle:
      return ERROR_INVALID_HANDLE;
    case FileError::negativeSeek:
      return ERROR_NEGATIVE_SEEK;
    case FileError::notRegularFile:
      return ERROR_BAD_FILE_TYPE;
    case FileError::foreignLink:
      return ERROR_CANT_ACCESS_FILE;
    case FileError::otherNames:
      return ERROR_TOO_MANY_LINKS;
  }
  return ERROR_INVALID_PARAMETER;
}

std::u16string SystemErrorText(long osError) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(osError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    if (text) LocalFree(text);
    return u"Unknown error " + FromWide(std::to_wstring(osError));
  }
  std::u16string message = FromWide(std::wstring_view(text, length));
  LocalFree(text);
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' '))
    message.pop_back();
  return message;
}

CFile::~CFile() {
  if (IsOpen()) CloseHandle(Handle(m_hFile));
}

bool CFile::Open(const std::u16string& fileName, unsigned flags, CFileException* error) {
  const auto fail = [&](DWORD osError) {
    if (error)
      *error = CFileException(FileExceptionCauseFromOsError(static_cast<long>(osError)), static_cast<long>(osError),
                              fileName);
    return false;
  };
  const auto notRegular = [&] {
    if (error)
      *error = CFileException(CFileException::notRegularFile, OsErrorNumber(FileError::notRegularFile), fileName);
    return false;
  };
  if (IsOpen()) return fail(ERROR_BUSY);
  if (PathLengthForLimit(fileName) > kMaxPath) return fail(ERROR_FILENAME_EXCED_RANGE);
  if (fileName.empty()) return fail(ERROR_FILE_NOT_FOUND);
  // The system would read the name only up to its NUL: another file.
  if (fileName.find(u'\0') != std::u16string::npos) return fail(ERROR_INVALID_NAME);

  const std::wstring native = ToWide(fileName);
  // The system counts the 260 units of its limit in the absolute form of
  // the path, so a short relative path in a deep folder is too long too.
  if (!IsAbsolute(native)) {
    const DWORD needed = GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);  // terminator included
    if (needed == 0) return fail(GetLastError());
    if (needed - 1 > kMaxPath) return fail(ERROR_FILENAME_EXCED_RANGE);
  }

  const unsigned access = flags & 3;
  const bool creating = (flags & modeCreate) != 0;
  const bool regularOnly = (flags & osRegularOnly) != 0;
  const DWORD desiredAccess = access == modeRead    ? GENERIC_READ
                              : access == modeWrite ? GENERIC_WRITE
                                                    : GENERIC_READ | GENERIC_WRITE;
  // shareDenyWrite lets others read only; without it others may also write,
  // as on POSIX, where nothing is locked then.
  const DWORD shareMode = (flags & shareDenyWrite) ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // modeCreate creates the file or empties it; otherwise it must exist and
  // keeps its bytes. A read-only file refuses write access either way.
  const DWORD creation = creating ? CREATE_ALWAYS : OPEN_EXISTING;
  DWORD attributesToKeep = FILE_ATTRIBUTE_NORMAL;

  if (access != modeRead || creating || regularOnly) {
    const DWORD attributes = win32::Calls().getFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (regularOnly && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return notRegular();
      // Windows itself refuses write access to a file with the read-only
      // attribute. Asking first keeps that rule, and keeps modeCreate from
      // emptying such a file, where the system would not enforce it: Wine
      // run by the superuser opens it for writing.
      if (access != modeRead && (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED);
      // CREATE_ALWAYS refuses to empty a hidden or system file unless it is
      // given the same attributes; given them, it keeps them.
      if (creating && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if (kept != 0) attributesToKeep = kept;
      }
    }
  }
  const HANDLE h = win32::Calls().createFileW(native.c_str(), desiredAccess, shareMode, nullptr, creation,
                                              attributesToKeep, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
  m_eIdentityTold = Told::notAsked;
  if (regularOnly) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!IsRegularDiskFile(h, info)) {
      // A device behind the name (NUL, CON, COM1 in any folder and with any
      // extension) or a pipe: closed before a byte is read or written.
      CloseHandle(h);
      return notRegular();
    }
    m_eIdentityTold = IdentityOf(h, info, m_identity) ? Told::known : Told::none;
    m_nLinks = info.nNumberOfLinks;
  }

  m_hFile = reinterpret_cast<intptr_t>(h);
  m_nPosition = 0;
  m_strFileName = fileName;
  return true;
}

// The cache holds nothing on Windows: a drawing is opened from the handle
// of its folder kept at the listing, or else by its full path.
void FolderCache::Close() { m_strPath.clear(); }

// None kept: see file.h.
std::unique_ptr<CFile> TakeClosedFile() { return nullptr; }

void KeepClosedFile(std::unique_ptr<CFile> file) { (void)file; }

bool RealPathOfDescriptor(intptr_t handle, const std::u16string& fallback, std::u16string& real) {
  const HANDLE h = Handle(handle);
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (length >= buffer.size()) {
    buffer.resize(length);
    length = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= buffer.size()) return !fallback.empty() && GetRealPath(fallback, real);
  buffer.resize(length);
  // \\?\C:\... and \\?\UNC\server\...: the forms a user writes.
  if (buffer.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    buffer.erase(2, 6);
  } else if (buffer.compare(0, 4, L"\\\\?\\") == 0) {
    buffer.erase(0, 4);
  }
  real = FromWide(buffer);
  return true;
}

namespace {

// What stands at `native`, examined through a handle opened for no access,
// which reaches a device or a pipe without acting on it: whether it is a
// regular disk file, with its identity when the system tells one. False
// with the system's error when nothing can be opened there.
bool ExamineForNoAccess(const std::wstring& native, bool& regular, FileIdentity& id, bool& idKnown, DWORD& error) {
  const HANDLE h = win32::Calls().createFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  regular = IsRegularDiskFile(h, info);
  idKnown = regular && IdentityOf(h, info, id);
  CloseHandle(h);
  return true;
}

// What the entry `name` of the held `folder` is, examined through handles
// for no access (which reach a device or a pipe without acting on it): its
// own attributes (a reparse point not followed), and the identity of the
// file it is or leads to, when the system tells one.
struct Examined {
  FolderOpen open;       // the entry's own open; its handle is closed
  DWORD attributes = 0;  // when opened
  bool regular = true;   // the file a reparse point leads to is a regular disk file
  bool idKnown = false;
  FileIdentity id;
};

Examined ExamineInFolder(HANDLE folder, const std::wstring& name) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  Examined examined;
  examined.open = OpenInFolder(folder, name, 0, kShareAll, FILE_OPEN_REPARSE_POINT);
  if (examined.open.outcome != FolderOpen::opened) return examined;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool told = win32::Calls().getFileInformationByHandle(examined.open.handle, &info);
  examined.attributes = told ? info.dwFileAttributes : 0;
  if (told && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    examined.idKnown = IdentityOf(examined.open.handle, info, examined.id);
  CloseHandle(examined.open.handle);
  examined.open.handle = INVALID_HANDLE_VALUE;
  if (!told || !(examined.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      (examined.attributes & FILE_ATTRIBUTE_DIRECTORY))
    return examined;
  // A reparse point: what it leads to, opened as the examination by the
  // full path opens it (for no access, no directory).
  const FolderOpen target = OpenInFolder(folder, name, 0, kShareAll, FILE_NON_DIRECTORY_FILE);
  if (target.outcome != FolderOpen::opened) return examined;
  BY_HANDLE_FILE_INFORMATION targetInfo = {};
  examined.regular = IsRegularDiskFile(target.handle, targetInfo);
  examined.idKnown = examined.regular && IdentityOf(target.handle, targetInfo, examined.id);
  CloseHandle(target.handle);
  return examined;
}

// The last name of the absolute `native`.
std::wstring LastName(const std::wstring& native) {
  const size_t slash = native.find_last_of(L"\\/");
  return slash == std::wstring::npos ? native : native.substr(slash + 1);
}

}  // namespace

namespace {

// A drawing opened from its folder's handle, or refused with its error set.
struct DrawingOpen {
  enum Outcome { opened, refused, unavailable };
  Outcome outcome = unavailable;  // unavailable: to be opened by the full path instead
  HANDLE handle = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info = {};  // when opened
  bool throughLink = false;              // the entry is a reparse point
};

// Opens the drawing `fileName` for reading and writing, others allowed to
// read, from the handle `folder` of the folder it was listed in, with the
// checks of the open by the full path: examined first (a reparse point
// followed only to a regular disk file), and the file opened must be the
// one examined. A name not a reparse point is opened without following one.
DrawingOpen OpenFromFolder(HANDLE folder, const std::u16string& fileName, CFileException* error) {
  DrawingOpen drawing;
  const auto refuse = [&](int cause, long osError) {
    if (error) *error = CFileException(cause, osError, fileName);
    drawing.outcome = DrawingOpen::refused;
    return drawing;
  };
  const auto failed = [&](DWORD osError) {
    return refuse(FileExceptionCauseFromOsError(static_cast<long>(osError)), static_cast<long>(osError));
  };
  const long notRegular = OsErrorNumber(FileError::notRegularFile);
  const std::wstring name = LastName(ToWide(fileName));
  const Examined examined = ExamineInFolder(folder, name);
  if (examined.open.outcome == FolderOpen::unavailable) return drawing;
  if (examined.open.outcome == FolderOpen::failed) return failed(examined.open.error);
  drawing.throughLink = (examined.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!examined.regular || (examined.attributes & FILE_ATTRIBUTE_DIRECTORY))
    return refuse(CFileException::notRegularFile, notRegular);
  if (examined.attributes & FILE_ATTRIBUTE_READONLY) return failed(ERROR_ACCESS_DENIED);  // as Open refuses it
  const FolderOpen open = OpenInFolder(folder, name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                       FILE_NON_DIRECTORY_FILE | (drawing.throughLink ? 0 : FILE_OPEN_REPARSE_POINT));
  if (open.outcome == FolderOpen::unavailable) return drawing;
  if (open.outcome == FolderOpen::failed) return failed(open.error);
  FileIdentity opened;
  const bool regular = IsRegularDiskFile(open.handle, drawing.info);
  const bool changed =
      regular && ((!drawing.throughLink && (drawing.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
                  (examined.idKnown && IdentityOf(open.handle, drawing.info, opened) && !(opened == examined.id)));
  if (!regular || changed) {
    CloseHandle(open.handle);
    return regular ? refuse(CFileException::changedSinceListed, ERROR_FILE_INVALID)
                   : refuse(CFileException::notRegularFile, notRegular);
  }
  drawing.handle = open.handle;
  drawing.outcome = DrawingOpen::opened;
  return drawing;
}

}  // namespace

bool CFile::OpenDrawing(const std::u16string& fileName, const DrawingEntry& entry, DrawingReached& reached,
                        CFileException* error) {
  reached = DrawingReached();
  const unsigned flags = modeReadWrite | shareDenyWrite | osRegularOnly;
  if (IsOpen() || fileName.empty() || fileName.size() > kMaxPath || fileName.find(u'\0') != std::u16string::npos)
    return Open(fileName, flags, error);  // which refuses these as it refuses them by the full path
  const std::wstring native = ToWide(fileName);
  // From the folder's handle where it is held and the system opens
  // relative to one; else by the full path.
  if (entry.folderHandle != -1 && IsAbsolute(native) && PathLengthForLimit(fileName) <= kMaxPath &&
      TakenAsItStands(native)) {
    const DrawingOpen drawing = OpenFromFolder(Handle(entry.folderHandle), fileName, error);
    if (drawing.outcome == DrawingOpen::refused) return false;
    if (drawing.outcome == DrawingOpen::opened) {
      m_hFile = reinterpret_cast<intptr_t>(drawing.handle);
      m_nPosition = 0;
      m_strFileName = fileName;
      m_eIdentityTold = IdentityOf(drawing.handle, drawing.info, m_identity) ? Told::known : Told::none;
      m_nLinks = drawing.info.nNumberOfLinks;
      reached.throughLink = drawing.throughLink;
      if (reached.throughLink && !RealPathOfDescriptor(m_hFile, fileName, reached.target)) reached.target.clear();
      return true;
    }
  }
  if (entry.listedRegular) return Open(fileName, flags, error);
  const DWORD attributes = win32::Calls().getFileAttributesW(native.c_str());
  reached.throughLink = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  // A reparse point may lead to a device or a pipe, and a name whose
  // attributes cannot be read may be a device's: examined before any open
  // for reading and writing.
  const bool examine = reached.throughLink || attributes == INVALID_FILE_ATTRIBUTES;
  bool regular = true, idKnown = false;
  FileIdentity examined;
  DWORD examineError = 0;
  if (examine && ExamineForNoAccess(native, regular, examined, idKnown, examineError) && !regular) {
    if (error)
      *error = CFileException(CFileException::notRegularFile, OsErrorNumber(FileError::notRegularFile), fileName);
    return false;
  }
  if (!Open(fileName, flags, error)) return false;
  FileIdentity opened;
  uint32_t links = 0;
  if (examine && idKnown && GetIdentityAndLinks(opened, links) && !(opened == examined)) {
    CloseHandle(Handle(m_hFile));
    m_hFile = kInvalidHandle;
    if (error) *error = CFileException(CFileException::changedSinceListed, ERROR_FILE_INVALID, fileName);
    return false;
  }
  if (reached.throughLink && !RealPathOfDescriptor(m_hFile, fileName, reached.target)) reached.target.clear();
  return true;
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  if (!IsOpen()) ThrowOsError(ERROR_INVALID_HANDLE);
  uint32_t done = 0;
  while (done < count) {
    OVERLAPPED at = At(m_nPosition + done);
    DWORD n = 0;
    if (!ReadFile(Handle(m_hFile), static_cast<char*>(buffer) + done, count - done, &n, &at)) {
      const DWORD e = GetLastError();
      if (e == ERROR_HANDLE_EOF) break;
      ThrowOsError(static_cast<long>(e));
    }
    if (n == 0) break;
    done += n;
  }
  m_nPosition += done;
  return done;
}

void CFile::Write(const void* buffer, uint32_t count) {
  if (!IsOpen()) ThrowOsError(ERROR_INVALID_HANDLE);
  uint32_t done = 0;
  while (done < count) {
    OVERLAPPED at = At(m_nPosition + done);
    DWORD n = 0;
    if (!WriteFile(Handle(m_hFile), static_cast<const char*>(buffer) + done, count - done, &n, &at))
      ThrowOsError(static_cast<long>(GetLastError()));
    if (n == 0) ThrowOsError(ERROR_DISK_FULL);
    done += n;
  }
  m_nPosition += done;
}

uint64_t CFile::GetLength() const {
  if (!IsOpen()) ThrowOsError(ERROR_INVALID_HANDLE);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle(m_hFile), &size)) ThrowOsError(static_cast<long>(GetLastError()));
  return static_cast<uint64_t>(size.QuadPart);
}

FileIdentity CFile::GetIdentity() const {
  if (!IsOpen()) ThrowOsError(ERROR_INVALID_HANDLE);
  BY_HANDLE_FILE_INFORMATION info;
  if (!win32::Calls().getFileInformationByHandle(Handle(m_hFile), &info))
    ThrowOsError(static_cast<long>(GetLastError()));
  FileIdentity id{info.dwVolumeSerialNumber, 0, 0};
  IdentityOf(Handle(m_hFile), info, id);  // none told: the volume alone, equal only to another without one
  return id;
}

bool CFile::GetIdentityAndLinks(FileIdentity& id, uint32_t& links) const {
  if (m_eIdentityTold == Told::notAsked && IsOpen()) {
    BY_HANDLE_FILE_INFORMATION info = {};
    m_eIdentityTold = Told::none;
    if (win32::Calls().getFileInformationByHandle(Handle(m_hFile), &info)) {
      m_eIdentityTold = IdentityOf(Handle(m_hFile), info, m_identity) ? Told::known : Told::none;
      m_nLinks = info.nNumberOfLinks;
    }
  }
  if (m_eIdentityTold != Told::known) return false;
  id = m_identity;
  links = m_nLinks;
  return true;
}

bool GetPathIdentity(const std::u16string& path, FileIdentity& id) {
  // No access right at all, every sharing allowed: the open succeeds while
  // another holder keeps the file, whatever it denies others.
  const HANDLE h =
      win32::Calls().createFileW(ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool told = win32::Calls().getFileInformationByHandle(h, &info) && IdentityOf(h, info, id);
  CloseHandle(h);
  return told;
}

void CFile::Close() {
  if (!IsOpen()) return;
  const HANDLE h = Handle(m_hFile);
  m_hFile = kInvalidHandle;
  if (!CloseHandle(h)) ThrowOsError(static_cast<long>(GetLastError()));
}

}  // namespace platform
