#include "platform/log_target-posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/log_target.h"
#include "platform/utf.h"

namespace platform {

namespace {

// Links followed before the open gives up, as the system does (ELOOP).
constexpr int kMaxHops = 40;

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A folder's descriptor, closed when it goes.
class Folder {
 public:
  ~Folder() { Reset(-1); }
  int fd() const { return fd_; }
  // Opens `dir` (relative to this folder's descriptor when it is relative);
  // false with errno on failure, the folder unchanged.
  bool Open(const std::string& dir) {
    int fd;
    do {
      fd = ::openat(fd_ < 0 ? AT_FDCWD : fd_, dir.c_str(), kFolderFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    Reset(fd);
    return true;
  }

 private:
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int fd_ = -1;
};

// A path divided into its folder ("." for none) and its last name.
struct PathSplit {
  std::string dir;
  std::string leaf;
};

PathSplit Split(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return PathSplit{std::string(1, '.'), path};
  return PathSplit{slash == 0 ? std::string(1, '/') : path.substr(0, slash), path.substr(slash + 1)};
}

int OpenAt(int dirfd, const std::string& leaf, int oflags) {
  int fd;
  do {
    fd = ::openat(dirfd, leaf.c_str(), oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

LogTargetOpen Error(long osError) { return LogTargetOpen{-1, osError, CFileException::none}; }

LogTargetOpen Refusal(int cause, FileError error) { return LogTargetOpen{-1, OsErrorNumber(error), cause}; }

// Reads the link `leaf` of `dirfd`, examined as `examined`, into `target`;
// false with errno when it cannot be read or was replaced meanwhile.
bool ReadLink(int dirfd, const std::string& leaf, const struct stat& examined, std::string& target) {
  char buffer[4096];
  const ssize_t n = ::readlinkat(dirfd, leaf.c_str(), buffer, sizeof buffer);
  if (n < 0) return false;
  if (static_cast<size_t>(n) >= sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat again;
  if (::fstatat(dirfd, leaf.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (again.st_dev != examined.st_dev || again.st_ino != examined.st_ino || again.st_uid != examined.st_uid) {
    errno = EAGAIN;
    return false;
  }
  target.assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

LogTargetOpen OpenLogTarget(const std::string& path, int oflags) {
  PathSplit at = Split(path);
  std::string& leaf = at.leaf;
  Folder folder;
  if (!folder.Open(at.dir)) return Error(errno);
  const int base = (oflags & ~(O_CREAT | O_TRUNC | O_EXCL)) | O_NOFOLLOW;
  for (int hop = 0; hop <= kMaxHops; ++hop) {
    if (leaf.empty()) return Error(EISDIR);
    struct stat examined;
    if (::fstatat(folder.fd(), leaf.c_str(), &examined, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !(oflags & O_CREAT)) return Error(errno);
      const int fd = OpenAt(folder.fd(), leaf, base | O_CREAT | O_EXCL);
      if (fd >= 0) return LogTargetOpen{fd, 0, CFileException::none};
      if (errno != EEXIST) return Error(errno);
      continue;  // made meanwhile: examined again
    }
    if (S_ISLNK(examined.st_mode)) {
      if (examined.st_uid != ::geteuid() && examined.st_uid != 0)
        return Refusal(CFileException::foreignLink, FileError::foreignLink);
      std::string target;
      if (!ReadLink(folder.fd(), leaf, examined, target)) {
        if (errno == EAGAIN) continue;
        return Error(errno);
      }
      at = Split(target);
      if (!folder.Open(at.dir)) return Error(errno);
      continue;
    }
    const bool regular = S_ISREG(examined.st_mode);
    if (regular && examined.st_nlink > 1) return Refusal(CFileException::otherNames, FileError::otherNames);
    int flags = base;
    // A pipe or device is written only, as CFile::Open does for a log.
    if (!regular && (flags & O_ACCMODE) == O_RDWR) flags = (flags & ~O_ACCMODE) | O_WRONLY;
    const int fd = OpenAt(folder.fd(), leaf, flags);
    if (fd < 0) {
      // Replaced by a link, or gone, since it was examined.
      if (errno == ELOOP || errno == ENOENT) continue;
      return Error(errno);
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != examined.st_dev || opened.st_ino != examined.st_ino) {
      ::close(fd);
      continue;
    }
    if (regular && opened.st_nlink > 1) {
      ::close(fd);
      return Refusal(CFileException::otherNames, FileError::otherNames);
    }
    return LogTargetOpen{fd, 0, CFileException::none};
  }
  return Error(ELOOP);
}

}  // namespace platform

namespace platform {

std::u16string AbsoluteLogPath(const std::u16string& name) {
  if (!name.empty() && name[0] == u'/') return name;
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return name;
  size_t skip = 0;
  while (name.size() > skip + 2 && name.compare(skip, 2, u"./") == 0) skip += 2;
  std::u16string path = Utf8ToUtf16Lossless(buffer);
  if (path.empty() || path.back() != u'/') path.push_back(u'/');
  path.append(name, skip, std::u16string::npos);
  return path;
}

}  // namespace platform

namespace platform {

bool CutFileBack(intptr_t handle, uint64_t length) {
  int rc;
  do {
    rc = ::ftruncate(static_cast<int>(handle), static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace platform
