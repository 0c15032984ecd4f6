// Directory enumeration on POSIX: a directory stream (opendir/readdir) read
// in the order the file system delivers it. The entry's type comes from
// d_type; only where that is unknown, or the entry is a symbolic link, does
// a stat (fstatat, following links) say whether it is a directory. The
// last component of the search spec filters the names through MatchSpec.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>

#include "platform/current_dir.h"
#include "platform/file.h"
#include "platform/find_file.h"
#include "platform/path_match.h"
#include "platform/utf.h"

namespace platform {

struct FileFinder::State {
  DIR* dir = nullptr;
  std::u16string filter;    // last component of the search spec
  bool matchesAll = false;  // the filter is "*.*", which every name matches
  std::u16string name;      // the current entry's name
  std::u16string path;      // the absolute folder, then the current name
  size_t folderLength = 0;
  bool isDirectory = false;
  DirectoryId entryId;            // the current entry's file
  uint64_t folderDevice = 0;      // set by GetFolderId
  bool entryDeviceKnown = false;  // entryId.volume came from a stat of the entry
  bool entryIdKnown = false;      // the listing gave the entry an inode number
  bool lookKnown = false;         // `look` came from a stat of the entry
  EntryLook look;
  int error = 0;             // why the last FindFirst opened nothing; 0 for no failure
  int entryError = 0;        // why the current entry's stat failed; 0 for none
  bool throughLink = false;  // the folder's own name is a link
  EntryType type = EntryType::unknown;
  bool keepFolder = false;  // KeepFolder
  int kept = -1;            // the folder's handle kept for TakeFolder
};

namespace {

// The absolute form of `folder` ("" for the current directory): the current
// directory in front of a relative one, empty and "." segments dropped, each
// ".." removing the segment before it (never the root), one '/' between
// segments and one at the end. No link is resolved. False, with the
// system's error number in `error`, when the current directory is needed and
// cannot be read.
bool AbsoluteFolder(std::u16string_view folder, std::u16string& out, int& error) {
  std::u16string text;
  if (folder.empty() || folder[0] != u'/') {
    long osError = 0;
    if (!GetCurrentDir(text, osError)) {
      error = static_cast<int>(osError);
      return false;
    }
    text += u'/';
  }
  text.append(folder);
  out.assign(u"/");
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(u'/', i);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string_view segment = std::u16string_view(text).substr(i, end - i);
    if (segment == u"..") {
      if (out.size() > 1) {
        out.pop_back();
        out.resize(out.rfind(u'/') + 1);
      }
    } else if (!segment.empty() && segment != u".") {
      out.append(segment);
      out += u'/';
    }
    i = end + 1;
  }
  return true;
}

EntryLook LookOf(const struct stat& st) {
  EntryLook look;
  look.size = static_cast<uint64_t>(st.st_size);
  look.time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return look;
}

}  // namespace

FileFinder::FileFinder() : m_state(std::make_unique<State>()) {}

FileFinder::~FileFinder() {
  Close();
  CloseFolder(m_state->kept);
}

void FileFinder::Close() {
  if (m_state->dir) ::closedir(m_state->dir);
  m_state->dir = nullptr;
}

bool FileFinder::FindFirst(std::u16string_view spec) { return FindFirstBelow(spec, nullptr); }

namespace {

// The folder error that no system number names.
constexpr int kChangedSinceListed = -1;

int OpenDirectory(int at, const char* name, int extra) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the folder `name` from its parent's descriptor `up`, without
// following a link unless its name is one by then (`throughLink`). -1 with
// the error in `error` when it cannot be opened.
int OpenNamed(int up, const char* name, bool& throughLink, int& error) {
  throughLink = false;
  int fd = OpenDirectory(up, name, O_NOFOLLOW);
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    // Its own name is a link: followed, and told as one.
    fd = OpenDirectory(up, name, 0);
    throughLink = fd >= 0;
  }
  error = fd < 0 ? errno : 0;
  return fd;
}

// The last component of `folder` (absolute, ending in '/'), and its parent.
std::string NameOf(const std::string& folder) {
  const size_t slash = folder.rfind('/', folder.size() - 2);
  return folder.substr(slash + 1, folder.size() - slash - 2);
}

// Opens the folder `folder` (absolute, ending in '/') from its parent,
// which must be `parent` when given; `throughLink` tells whether its own
// name is a link. -1 with the error in `error` when it cannot be opened.
int OpenBelow(const std::string& folder, const DirectoryId* parent, bool& throughLink, int& error) {
  throughLink = false;
  if (!parent || folder.size() < 2) {
    const int fd = OpenDirectory(AT_FDCWD, folder.c_str(), 0);
    error = fd < 0 ? errno : 0;
    return fd;
  }
  const std::string parentPath = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
#ifdef O_PATH
  const int up = OpenDirectory(AT_FDCWD, parentPath.c_str(), O_PATH);
#else
  const int up = OpenDirectory(AT_FDCWD, parentPath.c_str(), 0);
#endif
  if (up < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(up, &st) != 0 || static_cast<uint64_t>(st.st_dev) != parent->volume ||
      static_cast<uint64_t>(st.st_ino) != parent->index) {
    ::close(up);
    error = kChangedSinceListed;
    return -1;
  }
  const int fd = OpenNamed(up, NameOf(folder).c_str(), throughLink, error);
  ::close(up);
  return fd;
}

// Opens the enumeration of `spec` in `s` (a FileFinder's state, none
// open), its folder opened by `open(folder, throughLink, error)`; false,
// with the error kept, when it cannot be.
template <typename State, typename Open>
bool OpenEnumeration(State& s, std::u16string_view spec, Open&& open) {
  CloseFolder(s.kept);
  s.kept = -1;
  s.error = 0;
  s.throughLink = false;
  const auto fail = [&](int error) {
    s.error = error;
    return false;
  };
  if (spec.size() > FileFinder::kMaxSpec) return fail(ENAMETOOLONG);
  const size_t slash = spec.rfind(u'/');
  const size_t filterStart = slash == std::u16string_view::npos ? 0 : slash + 1;
  s.filter.assign(spec.substr(filterStart));
  if (s.filter.empty()) return false;
  s.matchesAll = s.filter == u"*.*";
  int error = 0;
  if (!AbsoluteFolder(spec.substr(0, filterStart), s.path, error)) return fail(error);
  if (s.path.size() + s.filter.size() > FileFinder::kMaxSpec) return fail(ENAMETOOLONG);
  s.folderLength = s.path.size();
  const int fd = open(Utf16ToUtf8Lossless(s.path), s.throughLink, error);
  if (fd < 0) return fail(error);
  s.dir = ::fdopendir(fd);
  if (!s.dir) {
    error = errno;
    ::close(fd);
    return fail(error);
  }
  // A second descriptor of the same folder, which the listing's end does
  // not close; none when the process has none to spare.
  if (s.keepFolder) s.kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return true;
}

}  // namespace

bool FileFinder::FindFirstBelow(std::u16string_view spec, const DirectoryId* parent) {
  Close();
  return OpenEnumeration(*m_state, spec,
                         [&](const std::string& folder, bool& throughLink, int& error) {
                           return OpenBelow(folder, parent, throughLink, error);
                         }) &&
         FindNext();
}

bool FileFinder::FindFirstFrom(std::u16string_view spec, intptr_t parentHandle) {
  Close();
  return OpenEnumeration(*m_state, spec,
                         [&](const std::string& folder, bool& throughLink, int& error) {
                           if (folder.size() < 2) return OpenBelow(folder, nullptr, throughLink, error);
                           return OpenNamed(static_cast<int>(parentHandle), NameOf(folder).c_str(), throughLink, error);
                         }) &&
         FindNext();
}

void FileFinder::KeepFolder(bool keep) { m_state->keepFolder = keep; }

intptr_t FileFinder::TakeFolder() {
  const int kept = m_state->kept;
  m_state->kept = -1;
  return kept;
}

void CloseFolder(intptr_t handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

void LookUpName(intptr_t handle, std::u16string_view path) {
  if (handle < 0) return;
  thread_local std::string name;
  name.clear();
  const size_t slash = path.rfind(u'/');
  AppendUtf16ToUtf8Lossless(path.substr(slash == std::u16string_view::npos ? 0 : slash + 1), name);
  struct stat st;
  (void)::fstatat(static_cast<int>(handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

namespace {

// The descriptors open, as far as the lowest ones show (the system gives
// each open the lowest free number, so those open lie low), and the first
// of them (-1: none).
struct OpenDescriptors {
  size_t count = 0;
  int first = -1;
};

OpenDescriptors CountOpenDescriptors(int limit) {
  // Past this many free numbers in a row, none above is taken to be open.
  constexpr int kFreeRun = 64;
  OpenDescriptors open;
  for (int fd = 0, free = 0; fd < limit && free < kFreeRun; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) {
      ++free;
      continue;
    }
    free = 0;
    ++open.count;
    if (open.first < 0) open.first = fd;
  }
  return open;
}

int DescriptorLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX ? INT_MAX : static_cast<int>(limit.rlim_cur);
}

}  // namespace

size_t SpareHandles(size_t most) {
  const int limit = DescriptorLimit();
  const size_t open = CountOpenDescriptors(limit).count;
  return std::min(most, static_cast<size_t>(limit) > open ? static_cast<size_t>(limit) - open : 0);
}

void ReserveHandles(size_t count) {
  const int limit = DescriptorLimit();
  const OpenDescriptors open = CountOpenDescriptors(limit);
  if (open.first < 0 || count == 0) return;
  // A duplicate at the highest number needed grows the table once.
  const size_t top = std::min(open.count + count, static_cast<size_t>(limit) - 1);
  const int high = ::fcntl(open.first, F_DUPFD_CLOEXEC, static_cast<int>(top));
  if (high >= 0) ::close(high);
}

bool FileFinder::ReachedThroughLink(std::u16string& target) const {
  const State& s = *m_state;
  if (!s.dir || !s.throughLink) return false;
  std::u16string folder = s.path.substr(0, s.folderLength);
  if (folder.size() > 1) folder.pop_back();
  return RealPathOfDescriptor(::dirfd(s.dir), folder, target);
}

bool FileFinder::GetEntryError(std::u16string& reason) const {
  if (!m_state->dir || m_state->entryError == 0) return false;
  reason = SystemErrorText(m_state->entryError);
  return true;
}

bool FileFinder::FindNext() {
  State& s = *m_state;
  if (!s.dir) return false;
  // readdir tells the end from a failure (an I/O error of a share) only by
  // errno.
  errno = 0;
  while (const dirent* entry = ::readdir(s.dir)) {
    const char* raw = entry->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
    s.name.clear();
    AppendUtf8ToUtf16Lossless(raw, s.name);
    if (!s.matchesAll && !MatchSpec(s.name, s.filter)) continue;
    s.entryId.index = static_cast<uint64_t>(entry->d_ino);
    // A share that has no inode numbers gives every entry the same unknown
    // one (FUSE's 4294967295): no identity at all.
    s.entryIdKnown =
        entry->d_ino != 0 && entry->d_ino != static_cast<ino_t>(0xFFFFFFFFu) && entry->d_ino != static_cast<ino_t>(-1);
    s.entryDeviceKnown = false;
    s.lookKnown = false;
    s.entryError = 0;
    switch (entry->d_type) {
      case DT_DIR:
        s.isDirectory = true;
        s.type = EntryType::other;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        struct stat st;
        const bool found = ::fstatat(::dirfd(s.dir), raw, &st, 0) == 0;
        if (!found && errno != ENOENT) s.entryError = errno;
        s.isDirectory = found && S_ISDIR(st.st_mode);
        if (found) {
          s.entryId = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
          s.entryDeviceKnown = true;
          s.look = LookOf(st);
          s.lookKnown = true;
        }
        s.type = EntryType::unknown;
        break;
      }
      case DT_REG:
        s.isDirectory = false;
        s.type = EntryType::regularFile;
        break;
      default:
        s.isDirectory = false;
        s.type = EntryType::other;
        break;
    }
    s.path.resize(s.folderLength);
    s.path += s.name;
    return true;
  }
  if (errno != 0) s.error = errno;
  Close();
  return false;
}

bool FileFinder::GetSearchError(std::u16string& reason) const {
  if (m_state->error == 0) return false;
  reason = m_state->error == kChangedSinceListed ? std::u16string(u"changed since it was listed")
                                                 : SystemErrorText(m_state->error);
  return true;
}

bool FileFinder::IsOutOfHandles() const {
  return FileExceptionCauseFromOsError(m_state->error) == CFileException::tooManyOpenFiles;
}

const std::u16string& FileFinder::GetFileName() const { return m_state->name; }

const std::u16string& FileFinder::GetFilePath() const { return m_state->path; }

bool FileFinder::IsDirectory() const { return m_state->isDirectory; }

EntryType FileFinder::GetEntryType() const { return m_state->type; }

bool FileFinder::GetFolderId(DirectoryId& id) const {
  if (!m_state->dir) return false;
  struct stat st;
  if (::fstat(::dirfd(m_state->dir), &st) != 0) return false;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  m_state->folderDevice = id.volume;
  return true;
}

bool FileFinder::GetEntryId(DirectoryId& id) const {
  const State& s = *m_state;
  if (!s.dir || !s.entryIdKnown) return false;
  id.volume = s.entryDeviceKnown ? s.entryId.volume : s.folderDevice;
  id.index = s.entryId.index;
  return true;
}

bool FileFinder::GetEntryLook(EntryLook& look) const {
  State& s = *m_state;
  if (!s.dir) return false;
  if (!s.lookKnown) {
    struct stat st;
    if (::fstatat(::dirfd(s.dir), Utf16ToUtf8Lossless(s.name).c_str(), &st, 0) != 0) return false;
    s.look = LookOf(st);
    s.lookKnown = true;
  }
  look = s.look;
  return true;
}

bool FileFinder::IsOnPseudoFileSystem() const {
#ifdef __linux__
  if (!m_state->dir) return false;
  struct statfs fs;
  if (::fstatfs(::dirfd(m_state->dir), &fs) != 0) return false;
  // The magic numbers of the kernel's own file systems (linux/magic.h).
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x1cd1:      // devpts
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0xcafe4a11:  // bpf
    case 0x6165676c:  // pstore
    case 0x62656570:  // configfs
    case 0x19800202:  // mqueue
    case 0xf97cff8c:  // selinuxfs
    case 0x6e736673:  // nsfs
    case 0x42494e4d:  // binfmt_misc
    case 0x50494446:  // pidfs
    case 0x5a3c69f0:  // efivarfs
      return true;
    default:
      return false;
  }
#else
  return false;
#endif
}

bool UntoldIdentityMayNumberNames() { return true; }

bool GetRealPath(const std::u16string& path, std::u16string& real) {
  char* resolved = ::realpath(Utf16ToUtf8Lossless(path).c_str(), nullptr);
  if (!resolved) return false;
  real.clear();
  AppendUtf8ToUtf16Lossless(resolved, real);
  ::free(resolved);
  return true;
}

bool GetFolderLinkTarget(const std::u16string& path, std::u16string& target) {
  struct stat st;
  const std::string native = Utf16ToUtf8Lossless(path);
  if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return GetRealPath(path, target);
}

bool IsSameOrBelow(const std::u16string& folder, const std::u16string& path) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || (!folder.empty() && folder.back() == u'/') || path[folder.size()] == u'/';
}

bool GetDirectoryId(const std::u16string& path, DirectoryId& id) {
  struct stat st;
  if (::stat(Utf16ToUtf8Lossless(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  id = DirectoryId();
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace platform
