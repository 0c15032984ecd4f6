// The slow share (bench/slow_share.c) mounted for a test: a real FUSE file
// system over a backing folder, of the kind and with the faults a test asks.
// POSIX only.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// What the share tells of files (its -k).
enum class ShareKind {
  inodes,    // the backing files' inode numbers and each listed entry's type
  noInodes,  // no inode numbers: listed d_ino unknown, stat numbers names
  noTypes,   // as noInodes, and every listed entry's type is DT_UNKNOWN
  names,     // as SFTP and SMB clients: as noInodes, and every file's link count is 1
};

struct ShareOptions {
  ShareKind kind = ShareKind::inodes;
  bool noLinkCounts = false;        // stat gives every file a link count of 1 (-L)
  bool serverFollowsLinks = false;  // a link shows as what it leads to (-S)
  // Each one -f argument of the share (see bench/slow_share.c):
  // "opendir:NAME", "readdir:NAME:N", "write:NAME", "lostwrite:NAME",
  // "close:NAME" or "stall:NAME:MILLISECONDS", NAME being the last name of
  // the files or folders it hits.
  std::vector<std::string> faults;
  long waitMicroseconds = 0;  // the wait in every call (-w)
  // Where the share writes the trace of the requests it served once it is
  // unmounted (-T; see bench/slow_share.c); empty: none.
  std::filesystem::path trace;
  // An empty folder to mount on, which stays when unmounted (a test that
  // mounts again for every run keeps its paths); empty: a fresh one.
  std::filesystem::path at;
};

// Mounts the share over `backing` at a fresh mount point of its own in the
// system's temporary folder, and waits until the mount is live (or the
// share has ended, or 20 s have passed). The destructor unmounts
// (fusermount3 -u, else umount -l), reaps the share's process and removes
// the mount point, whatever the test did in between; should the test be
// killed first, the share unmounts itself when the thread that made this
// object ends.
//
// The program mounted is TESSARO_SLOW_SHARE from the environment, else the
// one this build made. When the share cannot be mounted (no /dev/fuse, no
// share built, the mount failed), mounted() is false and whyNot() says why,
// for GTEST_SKIP().
class FuseShare {
 public:
  explicit FuseShare(const std::filesystem::path& backing, const ShareOptions& options = {});
  ~FuseShare();
  FuseShare(const FuseShare&) = delete;
  FuseShare& operator=(const FuseShare&) = delete;

  bool mounted() const { return mounted_; }
  // Why the share is not mounted; "" when it is.
  const std::string& whyNot() const { return whyNot_; }
  // Where the share is mounted (the backing folder's files are below it).
  const std::filesystem::path& mountPoint() const { return mountPoint_; }

 private:
  void Mount(const std::filesystem::path& backing, const ShareOptions& options);
  void Unmount();

  std::filesystem::path mountPoint_;
  std::string whyNot_;
  bool mounted_ = false;
  bool ownMountPoint_ = true;  // made here, and removed when unmounted
  pid_t share_ = -1;           // the share's process while it may run
  int shareErr_ = -1;          // the reading end of its standard error
};

}  // namespace testsupport
