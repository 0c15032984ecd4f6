// CFile on POSIX: open(2), pread(2), pwrite(2) and close(2) on a descriptor;
// read(2) and write(2) for a device or pipe opened for writing, which has no
// position to read or write at.
//
// "Others may read, none may write" (shareDenyWrite) becomes an open-file-
// description lock (F_OFD_SETLK, taken without waiting): a write lock when we
// open for writing, a read lock otherwise. A holder that takes the same kind
// of lock (every other Tessaro, for one) conflicts, and our open then fails.
//
// The read-only mark (no write permission bit at all) is enforced by the
// system itself for a process that cannot override permission bits, so only
// a process that can (root, as a rule) pays an fstat(2) per open to check it.
// That same fstat tells whether the file is a regular one (osRegularOnly);
// for any other process the type costs an fstat of its own, unless the
// caller knows it from the directory listing (osListedRegular).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#endif

#include <optional>
#include <type_traits>

#include "platform/file.h"
#include "platform/log_target-posix.h"
#include "platform/utf.h"

namespace platform {

int FileExceptionCauseFromOsError(long osError) {
  switch (osError) {
    case 0:
      return CFileException::none;
    case ENOENT:
    case ENOTDIR:
      return CFileException::fileNotFound;
    case ENAMETOOLONG:
    case ELOOP:
      return CFileException::badPath;
    case EMFILE:
    case ENFILE:
      return CFileException::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return CFileException::accessDenied;
    case EBADF:
      return CFileException::invalidFile;
    case EBUSY:
    case EAGAIN:
      return CFileException::sharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return CFileException::diskFull;
    case EIO:
      return CFileException::hardIO;
    default:
      return CFileException::genericException;
  }
}

long OsErrorNumber(FileError error) {
  switch (error) {
    case FileError::invalidHandle:
      return EBADF;
    case FileError::negativeSeek:
      return EINVAL;
    case FileError::notRegularFile:
      return ENODEV;
    case FileError::foreignLink:
      return ELOOP;
    case FileError::otherNames:
      return EMLINK;
  }
  return EINVAL;
}

std::u16string SystemErrorText(long osError) {
  char buffer[256];
  // The GNU strerror_r returns the text (maybe not in buffer); the XSI one
  // fills buffer and returns 0.
  auto result = strerror_r(static_cast<int>(osError), buffer, sizeof buffer);
  const char* text = buffer;
  if constexpr (std::is_same_v<decltype(result), char*>) text = result;
  return Utf8ToUtf16Lossless(text);
}

namespace {

// Whether this process may write a file whose permission bits forbid it
// (the capability that overrides them on Linux; elsewhere, being root).
// Asked once: a process does not gain that right while it runs.
bool MayOverridePermissions() {
  static const bool value = [] {
#if defined(__linux__)
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return true;
    return (data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective & CAP_TO_MASK(CAP_DAC_OVERRIDE)) != 0;
#else
    return ::geteuid() == 0;
#endif
  }();
  return value;
}

}  // namespace

CFile::~CFile() {
  if (IsOpen()) ::close(static_cast<int>(m_hFile));
}

namespace {

int OpenRetrying(const char* path, int oflags) {
  int fd;
  do {
    fd = ::open(path, oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Takes the lock of shareDenyWrite: a write lock for a holder that writes,
// a read lock otherwise, without waiting. Returns 0 or the error number
// (EBUSY when another holder's lock conflicts).
int LockShared(int fd, bool writing) {
  struct flock lock = {};
  lock.l_type = writing ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  const int e = errno;
  return e == EAGAIN || e == EACCES ? EBUSY : e;
}

// The errors with which open(2) itself refuses what is no regular file: a
// directory opened for writing, a socket, a device without its driver.
bool IsNotRegularError(int e) { return e == EISDIR || e == ENXIO || e == ENODEV; }

// Whether `text` holds a NUL unit: four units at a time (a lane of a word is
// zero exactly where subtracting one borrows into a lane whose top bit was
// clear), since every open asks it of a whole path.
bool HoldsNul(std::u16string_view text) {
  constexpr uint64_t kOnes = 0x0001000100010001ull, kTops = 0x8000800080008000ull;
  size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    uint64_t word;
    ::memcpy(&word, text.data() + i, sizeof word);
    if (((word - kOnes) & ~word & kTops) != 0) return true;
  }
  for (; i < text.size(); ++i)
    if (text[i] == 0) return true;
  return false;
}

// The error with which a name is refused before the system sees it (0 for
// none): too long for an open, empty, or holding a NUL, where the system
// would read the name only up to it and open another file.
int NameRefusal(const std::u16string& fileName) {
  if (fileName.size() > CFile::kMaxPath) return ENAMETOOLONG;
  if (fileName.empty()) return ENOENT;
  if (HoldsNul(fileName)) return EINVAL;
  return 0;
}

// Why an open failed: the cause and the system's error number it carries.
struct OpenFailure {
  int cause = CFileException::none;
  long osError = 0;
};

OpenFailure FailureOf(long osError) { return {FileExceptionCauseFromOsError(osError), osError}; }

OpenFailure NotRegularFailure() { return {CFileException::notRegularFile, OsErrorNumber(FileError::notRegularFile)}; }

// How Open goes about a file: the open(2) flags of its first descriptor and
// what follows that open.
struct OpenPlan {
  bool regularOnly = false;       // osRegularOnly
  bool creating = false;          // modeCreate
  bool writing = false;           // the first descriptor writes (as it does to empty a file)
  bool reopenForReading = false;  // emptied by a writer, then opened again to be read only
  bool mayBeDevice = false;       // opened without waiting and without becoming our terminal
  int oflags = 0;
};

// The plan for opening `native` (the system's bytes) as `flags` say; a
// stat(2) of the path where a file created for reading and writing may
// exist already as a pipe or a device.
OpenPlan PlanOpen(const std::string& native, unsigned flags) {
  OpenPlan plan;
  plan.regularOnly = (flags & CFile::osRegularOnly) != 0;
  plan.creating = (flags & CFile::modeCreate) != 0;
  unsigned access = flags & 3;
  if (plan.creating && access == CFile::modeReadWrite && !plan.regularOnly) {
    // A file being created that exists already as a pipe or a device (a log
    // sent to a FIFO) is opened for writing only: opened for reading too, we
    // would be a reader of our own pipe, and a reader going away would leave
    // our writes waiting for ever once the pipe is full instead of failing.
    struct stat st;
    if (::stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) access = CFile::modeWrite;
  }
  // modeCreate empties an existing file whatever the access: a file to be
  // read only is opened for writing as well while it is emptied, then again
  // for reading alone (Settle).
  plan.reopenForReading = plan.creating && access == CFile::modeRead;
  plan.writing = access != CFile::modeRead || plan.creating;
  plan.oflags = O_CLOEXEC | (!plan.writing ? O_RDONLY : access == CFile::modeWrite ? O_WRONLY : O_RDWR);
  if (plan.creating) plan.oflags |= O_CREAT;  // emptied in Settle, once we hold the lock
  // A pipe or a device must never hold the run up in open(2): a FIFO waits
  // there for its other end, a serial line for its carrier, and a terminal
  // could become our controlling one. Non-blocking mode changes nothing for
  // a regular file, which is all that osRegularOnly lets through, so it
  // stays on there; a pipe or device created for writing (a log) gets the
  // blocking mode back once it is open.
  plan.mayBeDevice = plan.regularOnly || (plan.creating && access == CFile::modeWrite);
  if (plan.mayBeDevice) plan.oflags |= O_NONBLOCK | O_NOCTTY;
  return plan;
}

// A descriptor, or -1 and why there is none.
struct Descriptor {
  int fd = -1;
  OpenFailure failure;
};

// The first descriptor of `native` as `plan` says: by the log's own open
// for osOwnLinksOnly, else by open(2).
Descriptor OpenFirst(const std::string& native, const OpenPlan& plan, unsigned flags) {
  if (flags & CFile::osOwnLinksOnly) {
    const LogTargetOpen target = OpenLogTarget(native, plan.oflags);
    if (target.refusal != CFileException::none) return {-1, {target.refusal, target.osError}};
    if (target.fd < 0) return {-1, FailureOf(target.osError)};
    return {target.fd, {}};
  }
  const int fd = OpenRetrying(native.c_str(), plan.oflags);
  if (fd >= 0) return {fd, {}};
  const int e = errno;
  return {-1, plan.regularOnly && IsNotRegularError(e) ? NotRegularFailure() : FailureOf(e)};
}

// What an fstat(2) of the first descriptor told, made only where the open
// needs it: creating needs to know whether there is a length to empty; the
// read-only mark needs checking only where the system would not refuse;
// the type only where the caller does not know it already.
struct DescriptorFacts {
  bool asked = false;  // false: no fstat made, and the file is taken as regular
  bool regular = true;
  FileIdentity identity;
  uint32_t links = 0;
  std::optional<OpenFailure> refusal;  // the file may not be kept (the descriptor still open)
};

// The facts of `fd`, with the refusal of a file that is no regular one where
// only that will do, or that carries the read-only mark while we would write.
DescriptorFacts ExamineOpened(int fd, const OpenPlan& plan, unsigned flags) {
  DescriptorFacts facts;
  const bool checkMark = plan.writing && MayOverridePermissions();
  const bool checkType = plan.regularOnly && !(flags & CFile::osListedRegular);
  if (!plan.creating && !checkMark && !checkType) return facts;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    facts.refusal = FailureOf(errno);
    return facts;
  }
  facts.asked = true;
  facts.identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  facts.links = static_cast<uint32_t>(st.st_nlink);
  facts.regular = S_ISREG(st.st_mode);
  if (plan.regularOnly && !facts.regular) {
    facts.refusal = NotRegularFailure();
  } else if (checkMark && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    // The read-only mark: no write permission bit at all. It holds even for
    // a privileged user, as the read-only attribute does on Windows.
    facts.refusal = FailureOf(EACCES);
  }
  return facts;
}

// Takes the lock of shareDenyWrite, empties a file being created and opens
// it again to be read only where `plan` says, and gives a pipe or device
// created for writing its blocking mode back. Returns the descriptor kept
// (a new one after the reopen), or -1 and the failure, with `fd` closed.
Descriptor Settle(int fd, const std::string& native, const OpenPlan& plan, unsigned flags, bool regular) {
  const auto failClose = [&](long osError) {
    ::close(fd);
    return Descriptor{-1, FailureOf(osError)};
  };
  // A device or pipe is shared by every process of the system: a lock on it
  // (on /dev/null, say) would only make other runs fail.
  const bool locking = (flags & CFile::shareDenyWrite) && regular;
  if (locking) {
    if (const int e = LockShared(fd, plan.writing)) return failClose(e);
  }
  // Only a regular file has a length to empty; a device (a terminal,
  // /dev/null) is written as it is.
  if (plan.creating && regular && ::ftruncate(fd, 0) != 0) return failClose(errno);
  if (plan.reopenForReading && regular) {
    // Emptied; from here on the file is only read, as asked. Our own write
    // lock would conflict with the read lock of the new descriptor, so it
    // goes first.
    const int reader = OpenRetrying(native.c_str(), O_CLOEXEC | O_RDONLY);
    if (reader < 0) return failClose(errno);
    ::close(fd);
    fd = reader;
    if (locking) {
      if (const int e = LockShared(fd, false)) return failClose(e);
    }
  }
  // A pipe or device created for writing waits for its reader from here on,
  // as any writer of a pipe does; a reader that goes away makes the write
  // fail.
  if (plan.mayBeDevice && !plan.regularOnly && !regular) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return failClose(errno);
  }
  return {fd, {}};
}

}  // namespace

bool CFile::Open(const std::u16string& fileName, unsigned flags, CFileException* error) {
  const auto fail = [&](const OpenFailure& failure) {
    if (error) *error = CFileException(failure.cause, failure.osError, fileName);
    return false;
  };
  if (IsOpen()) return fail(FailureOf(EBUSY));
  if (const int refused = NameRefusal(fileName)) return fail(FailureOf(refused));

  const std::string native = Utf16ToUtf8Lossless(fileName);
  const OpenPlan plan = PlanOpen(native, flags);
  const Descriptor first = OpenFirst(native, plan, flags);
  if (first.fd < 0) return fail(first.failure);
  const DescriptorFacts facts = ExamineOpened(first.fd, plan, flags);
  if (facts.refusal) {
    ::close(first.fd);
    return fail(*facts.refusal);
  }
  const Descriptor kept = Settle(first.fd, native, plan, flags, facts.regular);
  if (kept.fd < 0) return fail(kept.failure);

  m_hFile = kept.fd;
  m_nPosition = 0;
  // A descriptor opened again for reading was never asked.
  const bool reopened = plan.reopenForReading && facts.regular;
  m_eIdentityTold = facts.asked && !reopened ? Told::known : Told::notAsked;
  m_identity = facts.identity;
  m_nLinks = facts.links;
  // A file being created may be a device or a pipe (a log sent to one);
  // anything else is read and written at positions, so a pipe fails at
  // once (ESPIPE) instead of waiting for bytes that never come.
  m_bSequential = plan.creating && !facts.regular;
  m_strFileName = fileName;
  return true;
}

namespace {

int OpenAtRetrying(int dir, const char* name, int oflags) {
  int fd;
  do {
    fd = ::openat(dir, name, oflags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder `folder` opened for the opens below it: with O_PATH where
// the system has it, which needs no right to read the folder, only to
// reach it, as a full path's open does.
int OpenFolder(const char* folder) {
#ifdef O_PATH
  const int how = O_PATH;
#else
  const int how = O_RDONLY;
#endif
  return OpenAtRetrying(AT_FDCWD, folder, how | O_DIRECTORY | O_CLOEXEC);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What the examination of a drawing's entry before its open found: the
// file it leads to (`examined`), whether the entry is a link, and why it
// may not be opened (errno in `osError`, or `notRegular`).
struct Examined {
  struct stat examined;
  bool throughLink = false;
  int osError = 0;
  bool notRegular = false;
};

// Examines `name` in the folder `dir` without opening it: a device or a
// pipe must never be opened, since opening one can act. A link is followed
// to what it leads to.
Examined ExamineEntry(int dir, const char* name) {
  Examined entry;
  int found = ::fstatat(dir, name, &entry.examined, AT_SYMLINK_NOFOLLOW);
  if (found == 0 && S_ISLNK(entry.examined.st_mode)) {
    entry.throughLink = true;
    found = ::fstatat(dir, name, &entry.examined, 0);
  }
  if (found != 0) {
    entry.osError = errno;
  } else if (!S_ISREG(entry.examined.st_mode)) {
    entry.notRegular = true;
  }
  return entry;
}

// What the open of a drawing found: its descriptor and stat, or why it is
// refused (a CFileException cause in `refusal`) or failed (`osError`); and
// whether its entry is a link.
struct OpenedDrawing {
  int fd = -1;
  struct stat st;
  int refusal = 0;
  int osError = 0;
  bool throughLink = false;
};

// Checks the drawing opened as `fd`: a regular file, the one `examined` (when
// given) found, writable where the process may override permissions, and
// locked against other writers. Closes it when it fails.
OpenedDrawing CheckOpened(int fd, const struct stat* examined) {
  OpenedDrawing opened;
  if (::fstat(fd, &opened.st) != 0) {
    opened.osError = errno;
  } else if (!S_ISREG(opened.st.st_mode) || (examined && !SameFile(opened.st, *examined))) {
    opened.refusal = S_ISREG(opened.st.st_mode) ? CFileException::changedSinceListed : CFileException::notRegularFile;
  } else if (MayOverridePermissions() && (opened.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    opened.osError = EACCES;
  } else {
    opened.osError = LockShared(fd, true);
  }
  if (opened.refusal != 0 || opened.osError != 0) {
    ::close(fd);
  } else {
    opened.fd = fd;
  }
  return opened;
}

// Opens `name` in the folder `dir` for reading and writing, following a link
// only when the entry is one (`throughLink`); not yet checked.
OpenedDrawing OpenEntry(int dir, const char* name, bool throughLink) {
  const int oflags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (throughLink ? 0 : O_NOFOLLOW);
  OpenedDrawing failed;
  failed.fd = OpenAtRetrying(dir, name, oflags);
  if (failed.fd >= 0) return failed;
  if (errno == ELOOP) {
    failed.refusal = CFileException::changedSinceListed;  // a link since it was examined
  } else if (IsNotRegularError(errno)) {
    failed.refusal = CFileException::notRegularFile;
  } else {
    failed.osError = errno;
  }
  return failed;
}

// Whether the folder a drawing is opened from is closed right after the open
// (neither the caller nor a FolderCache holds it).
enum class FolderAfter : bool { kept, closed };

// Examines `name` in the folder `dir` unless the listing showed a regular
// file, opens it, closes `dir` when `after` says so, and checks the file
// opened: the steps of CFile::OpenDrawing from its folder on.
OpenedDrawing OpenInFolder(int dir, const char* name, const DrawingEntry& entry, FolderAfter after) {
  const auto release = [&] {
    if (after == FolderAfter::closed) ::close(dir);
  };
  Examined seen;
  if (!entry.listedRegular) {
    seen = ExamineEntry(dir, name);
    if (seen.osError != 0 || seen.notRegular) {
      release();
      OpenedDrawing refused;
      refused.osError = seen.osError;
      refused.refusal = seen.osError != 0 ? 0 : CFileException::notRegularFile;
      refused.throughLink = seen.throughLink;
      return refused;
    }
  }
  OpenedDrawing opened = OpenEntry(dir, name, seen.throughLink);
  release();
  if (opened.fd >= 0) opened = CheckOpened(opened.fd, entry.listedRegular ? nullptr : &seen.examined);
  opened.throughLink = seen.throughLink;
  return opened;
}

// A drawing's path taken apart for its open from its folder, in the system's
// bytes: the last name and, when asked, the folder's path ("." for a bare
// name). Both live in buffers of this thread's, reused from drawing to
// drawing: valid until the thread's next call.
struct NativeParts {
  const char* name;
  const std::string* folder;
};

enum class FolderPath : bool { notNeeded, needed };

NativeParts NativePartsOf(std::u16string_view path, FolderPath wanted) {
  thread_local std::string name;
  thread_local std::string folder;
  // A '/' is the byte '/' in the system's form and in no other unit's, so
  // the parts convert exactly as the whole path would.
  const size_t slash = path.rfind(u'/');
  name.clear();
  AppendUtf16ToUtf8Lossless(path.substr(slash == std::u16string_view::npos ? 0 : slash + 1), name);
  folder.clear();
  if (wanted == FolderPath::needed) {
    if (slash == std::u16string_view::npos) {
      folder.push_back('.');
    } else {
      AppendUtf16ToUtf8Lossless(path.substr(0, slash == 0 ? 1 : slash), folder);
    }
  }
  return NativeParts{name.c_str(), &folder};
}

constexpr int kOtherFolder = -2;  // ReachFolder: not the folder listed

}  // namespace

bool RealPathOfDescriptor(intptr_t handle, const std::u16string& fallback, std::u16string& real) {
#ifdef __linux__
  char link[64];
  char buffer[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(handle));
  const ssize_t n = ::readlink(link, buffer, sizeof buffer);
  if (n > 0 && n < static_cast<ssize_t>(sizeof buffer) && buffer[0] == '/') {
    real.clear();
    AppendUtf8ToUtf16Lossless(std::string(buffer, static_cast<size_t>(n)).c_str(), real);
    return true;
  }
#endif
  (void)handle;
  char* resolved = ::realpath(Utf16ToUtf8Lossless(fallback).c_str(), nullptr);
  if (!resolved) return false;
  real.clear();
  AppendUtf8ToUtf16Lossless(resolved, real);
  ::free(resolved);
  return true;
}

int CFile::ReachFolder(const std::string& folder, const DrawingEntry& entry) {
  FolderCache* cache = entry.cache;
  // A folder held from the drawing before was checked when it was opened.
  if (cache && cache->m_hFolder >= 0 && cache->m_strPath == folder &&
      (!entry.folderKnown || cache->m_folder == entry.folder))
    return static_cast<int>(cache->m_hFolder);
  if (cache) cache->Close();
  const int dir = OpenFolder(folder.c_str());
  if (dir < 0) return -1;
  struct stat examined;
  if (entry.folderKnown &&
      (::fstat(dir, &examined) != 0 || static_cast<uint64_t>(examined.st_dev) != entry.folder.volume ||
       static_cast<uint64_t>(examined.st_ino) != entry.folder.index)) {
    ::close(dir);
    return kOtherFolder;
  }
  if (cache && (entry.folderKnown || ::fstat(dir, &examined) == 0)) {
    cache->m_hFolder = dir;
    cache->m_strPath = folder;
    cache->m_folder = FileIdentity{static_cast<uint64_t>(examined.st_dev), static_cast<uint64_t>(examined.st_ino)};
  }
  return dir;
}

bool CFile::OpenDrawing(const std::u16string& fileName, const DrawingEntry& entry, DrawingReached& reached,
                        CFileException* error) {
  reached = DrawingReached();
  const auto fail = [&](long osError) {
    if (error) *error = CFileException(FileExceptionCauseFromOsError(osError), osError, fileName);
    return false;
  };
  const auto refuse = [&](int cause) {
    const long osError = cause == CFileException::notRegularFile ? OsErrorNumber(FileError::notRegularFile) : ESTALE;
    if (error) *error = CFileException(cause, osError, fileName);
    return false;
  };
  if (IsOpen()) return fail(EBUSY);
  if (const int refused = NameRefusal(fileName)) return fail(refused);
  // The folder listed, held by the caller, needs no path and no check.
  const bool held = entry.folderHandle >= 0;
  const NativeParts native = NativePartsOf(fileName, held ? FolderPath::notNeeded : FolderPath::needed);
  if (*native.name == 0) return refuse(CFileException::notRegularFile);  // a folder's path, ending in '/'
  const int dir = held ? static_cast<int>(entry.folderHandle) : ReachFolder(*native.folder, entry);
  if (dir == kOtherFolder) return refuse(CFileException::changedSinceListed);
  if (dir < 0) return fail(errno);
  const bool kept = held || (entry.cache && entry.cache->m_hFolder == dir);
  const OpenedDrawing opened = OpenInFolder(dir, native.name, entry, kept ? FolderAfter::kept : FolderAfter::closed);
  reached.throughLink = opened.throughLink;
  if (opened.fd < 0) return opened.refusal != 0 ? refuse(opened.refusal) : fail(opened.osError);
  if (reached.throughLink && !RealPathOfDescriptor(opened.fd, fileName, reached.target)) reached.target.clear();
  m_hFile = opened.fd;
  m_nPosition = 0;
  m_eIdentityTold = Told::known;
  m_identity = FileIdentity{static_cast<uint64_t>(opened.st.st_dev), static_cast<uint64_t>(opened.st.st_ino)};
  m_nLinks = static_cast<uint32_t>(opened.st.st_nlink);
  m_bSequential = false;
  m_strFileName = fileName;
  return true;
}

namespace {

// The closed file this thread keeps for its next open.
std::unique_ptr<CFile>& KeptFile() {
  thread_local std::unique_ptr<CFile> kept;
  return kept;
}

}  // namespace

std::unique_ptr<CFile> TakeClosedFile() { return std::move(KeptFile()); }

void KeepClosedFile(std::unique_ptr<CFile> file) {
  std::unique_ptr<CFile>& kept = KeptFile();
  if (!kept && file && !file->IsOpen()) kept = std::move(file);
}

void FolderCache::Close() {
  if (m_hFolder >= 0) ::close(static_cast<int>(m_hFolder));
  m_hFolder = -1;
  m_strPath.clear();
  m_folder = FileIdentity();
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  if (!IsOpen()) ThrowOsError(EBADF);
  uint32_t done = 0;
  while (done < count) {
    char* at = static_cast<char*>(buffer) + done;
    const ssize_t n =
        m_bSequential ? ::read(static_cast<int>(m_hFile), at, count - done)
                      : ::pread(static_cast<int>(m_hFile), at, count - done, static_cast<off_t>(m_nPosition + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowOsError(errno);
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  m_nPosition += done;
  return done;
}

void CFile::Write(const void* buffer, uint32_t count) {
  if (!IsOpen()) ThrowOsError(EBADF);
  uint32_t done = 0;
  while (done < count) {
    const char* at = static_cast<const char*>(buffer) + done;
    const ssize_t n =
        m_bSequential ? ::write(static_cast<int>(m_hFile), at, count - done)
                      : ::pwrite(static_cast<int>(m_hFile), at, count - done, static_cast<off_t>(m_nPosition + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowOsError(errno);
    }
    if (n == 0) ThrowOsError(ENOSPC);
    done += static_cast<uint32_t>(n);
  }
  m_nPosition += done;
}

uint64_t CFile::GetLength() const {
  if (!IsOpen()) ThrowOsError(EBADF);
  struct stat st;
  if (::fstat(static_cast<int>(m_hFile), &st) != 0) ThrowOsError(errno);
  return static_cast<uint64_t>(st.st_size);
}

FileIdentity CFile::GetIdentity() const {
  if (!IsOpen()) ThrowOsError(EBADF);
  struct stat st;
  if (::fstat(static_cast<int>(m_hFile), &st) != 0) ThrowOsError(errno);
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool CFile::GetIdentityAndLinks(FileIdentity& id, uint32_t& links) const {
  if (m_eIdentityTold == Told::notAsked && IsOpen()) {
    struct stat st;
    m_eIdentityTold = Told::none;
    if (::fstat(static_cast<int>(m_hFile), &st) == 0) {
      m_eIdentityTold = Told::known;
      m_identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
      m_nLinks = static_cast<uint32_t>(st.st_nlink);
    }
  }
  if (m_eIdentityTold != Told::known) return false;
  id = m_identity;
  links = m_nLinks;
  return true;
}

bool GetPathIdentity(const std::u16string& path, FileIdentity& id) {
  struct stat st;
  if (::stat(Utf16ToUtf8Lossless(path).c_str(), &st) != 0) return false;
  id = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

void CFile::Close() {
  if (!IsOpen()) return;
  const int fd = static_cast<int>(m_hFile);
  m_hFile = kInvalidHandle;
  // After close(2) fails the descriptor is gone all the same (Linux, and
  // POSIX for EINTR in practice), so it is never retried.
  if (::close(fd) != 0) ThrowOsError(errno);
}

}  // namespace platform
