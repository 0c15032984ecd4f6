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
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#endif

#include <type_traits>

#include "platform/file.h"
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
  return error == FileError::invalidHandle ? EBADF : EINVAL;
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

bool CFile::Open(const std::u16string& fileName, unsigned flags, CFileException* error) {
  const auto fail = [&](long osError) {
    if (error) *error = CFileException(FileExceptionCauseFromOsError(osError), osError, fileName);
    return false;
  };
  if (IsOpen()) return fail(EBUSY);
  if (fileName.size() > kMaxPath) return fail(ENAMETOOLONG);
  if (fileName.empty()) return fail(ENOENT);

  const unsigned access = flags & 3;
  const bool writing = access != modeRead;
  int oflags = O_CLOEXEC | (access == modeRead ? O_RDONLY : access == modeWrite ? O_WRONLY : O_RDWR);
  if (flags & modeCreate) oflags |= O_CREAT;  // emptied below, once we hold the lock

  const std::string native = Utf16ToUtf8Lossless(fileName);
  int fd;
  do {
    fd = ::open(native.c_str(), oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);

  const auto failClose = [&](long osError) {
    ::close(fd);
    return fail(osError);
  };
  bool regular = true;
  // Creating needs to know whether there is a length to empty; the
  // read-only mark needs checking only where the system would not refuse.
  if (writing && ((flags & modeCreate) || MayOverridePermissions())) {
    // The read-only mark: no write permission bit at all. It holds even for
    // a privileged user, as the read-only attribute does on Windows.
    struct stat st;
    if (::fstat(fd, &st) != 0) return failClose(errno);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return failClose(EACCES);
    regular = S_ISREG(st.st_mode);
  }
  // A device or pipe is shared by every process of the system: a lock on it
  // (on /dev/null, say) would only make other runs fail.
  if ((flags & shareDenyWrite) && regular) {
    struct flock lock = {};
    lock.l_type = writing ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const int e = errno;
      return failClose(e == EAGAIN || e == EACCES ? EBUSY : e);
    }
  }
  // Only a regular file has a length to empty; a device (a terminal,
  // /dev/null) is written as it is.
  if ((flags & modeCreate) && regular && ::ftruncate(fd, 0) != 0) return failClose(errno);

  m_hFile = fd;
  m_nPosition = 0;
  // A file being created may be a device or a pipe (a log sent to one);
  // anything else is read and written at positions, so a pipe fails at
  // once (ESPIPE) instead of waiting for bytes that never come.
  m_bSequential = (flags & modeCreate) && !regular;
  m_strFileName = fileName;
  return true;
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  if (!IsOpen()) ThrowOsError(EBADF);
  uint32_t done = 0;
  while (done < count) {
    char* at = static_cast<char*>(buffer) + done;
    const ssize_t n = m_bSequential ? ::read(static_cast<int>(m_hFile), at, count - done)
                                    : ::pread(static_cast<int>(m_hFile), at, count - done,
                                              static_cast<off_t>(m_nPosition + done));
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
    const ssize_t n = m_bSequential ? ::write(static_cast<int>(m_hFile), at, count - done)
                                    : ::pwrite(static_cast<int>(m_hFile), at, count - done,
                                               static_cast<off_t>(m_nPosition + done));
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

void CFile::Close() {
  if (!IsOpen()) return;
  const int fd = static_cast<int>(m_hFile);
  m_hFile = kInvalidHandle;
  // After close(2) fails the descriptor is gone all the same (Linux, and
  // POSIX for EINTR in practice), so it is never retried.
  if (::close(fd) != 0) ThrowOsError(errno);
}

}  // namespace platform
