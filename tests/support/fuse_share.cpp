/*
 * Runs a FUSE server program over a backing folder for a test and takes it down again. Mount finds
 * the program, settles the mount point, spawns the program with its standard error on a pipe, then
 * waits until the mount shows, the program ends or time runs out. A failed step puts its reason in
 * whyNot_ and returns without setting mounted_, and the constructor then calls the same Unmount as
 * the destructor. Unmount reads from the fields how far Mount got and undoes just that much.
 */
#include "tests/support/fuse_share.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testsupport {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kMountTime{20};  // for the share to mount
constexpr std::chrono::seconds kEndTime{10};    // for it to end once unmounted

// The environment variable wins over the path compiled in, and one set to nothing counts as unset.
// An empty result means there is no program to run.
std::string SharePath() {
  if (const char* set = std::getenv("TESSARO_SLOW_SHARE"); set && *set) return set;
#ifdef TESSARO_SLOW_SHARE_PATH
  return TESSARO_SLOW_SHARE_PATH;
#else
  return {};
#endif
}

// Milliseconds left until `deadline` (0 when it has passed), for poll().
int MillisecondsLeft(Clock::time_point deadline) {
  // The cast drops fractions: with 0.9 ms left this gives 0, so poll() returns at once and the
  // caller sees the time as up.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Runs `args` (found on PATH) with no input or output, and waits for it;
// whether it ended with exit code 0.
bool RunQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal can interrupt the wait. Leaving then would keep `status` at 0, which reads as
  // success, and leave the child unreaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

FuseShare::FuseShare(const fs::path& backing, const ShareOptions& options) {
  Mount(backing, options);
  if (!mounted_) Unmount();
}

FuseShare::~FuseShare() { Unmount(); }

void FuseShare::Mount(const fs::path& backing, const ShareOptions& options) {
  const std::string share = SharePath();
  if (share.empty()) {
    whyNot_ = "the slow share was not built (it needs FUSE 3: fuse3, libfuse3-dev and pkg-config; scripts/setup --all)";
    return;
  }
  if (access(share.c_str(), X_OK) != 0) {
    whyNot_ = share + ": " + std::strerror(errno);
    return;
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot_ = std::string("no FUSE on this machine (/dev/fuse: ") + std::strerror(errno) + ")";
    return;
  }
  if (!options.at.empty()) {
    // A directory given by the caller stays the caller's: Unmount removes only one made here.
    mountPoint_ = options.at;
    ownMountPoint_ = false;
  } else {
    // mkdtemp writes the chosen name over the X's, so it needs a string it can change.
    std::string pattern = (fs::temp_directory_path() / "tessaro-share-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      whyNot_ = std::string("no mount point: ") + std::strerror(errno);
      return;
    }
    mountPoint_ = pattern;
  }
  // The parent's device number is the yardstick for the wait below: a mounted file system has a
  // device number of its own.
  struct stat parent;
  if (stat(mountPoint_.parent_path().c_str(), &parent) != 0) {
    whyNot_ = std::string("no mount point: ") + std::strerror(errno);
    return;
  }

  // -P: should the test be killed before it unmounts, the share unmounts
  // itself.
  std::vector<std::string> args = {share, "-P", "-w", std::to_string(options.waitMicroseconds), "-k"};
  args.push_back(options.kind == ShareKind::inodes     ? "inodes"
                 : options.kind == ShareKind::noInodes ? "noinodes"
                 : options.kind == ShareKind::noTypes  ? "notypes"
                                                       : "names");
  if (options.noLinkCounts) args.push_back("-L");
  if (options.serverFollowsLinks) args.push_back("-S");
  if (!options.trace.empty()) {
    args.push_back("-T");
    args.push_back(options.trace.string());
  }
  for (const std::string& fault : options.faults) {
    args.push_back("-f");
    args.push_back(fault);
  }
  args.push_back(backing.string());
  args.push_back(mountPoint_.string());
  // These pointers reach into the strings of `args`, which must not change from here until the
  // spawn.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int err[2];
  // Close-on-exec keeps stray copies of the pipe out of child processes. The copy made as
  // descriptor 2 does not carry the flag, so the share keeps that one.
  if (pipe2(err, O_CLOEXEC) != 0) {
    whyNot_ = std::string("no pipe: ") + std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const int spawned = posix_spawn(&share_, share.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, the read end would never report the end of the share.
  close(err[1]);
  shareErr_ = err[0];
  if (spawned != 0) {
    share_ = -1;
    whyNot_ = share + ": " + std::strerror(spawned);
    return;
  }

  // The mount table signals each change (POLLPRI); the share's standard
  // error ends when the share does.
  const int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  const auto deadline = Clock::now() + kMountTime;
  std::string said;
  for (;;) {
    struct stat here;
    // The mount is looked at before each wait, with the table already open: a mount made before
    // this look is found here, and a later one wakes poll().
    if (stat(mountPoint_.c_str(), &here) == 0 && here.st_dev != parent.st_dev) {
      mounted_ = true;
      break;
    }
    pollfd waits[2] = {{shareErr_, POLLIN, 0}, {mounts, POLLPRI, 0}};
    const int left = MillisecondsLeft(deadline);
    // Without the mount table to watch, the mount is looked at every 10 ms.
    const int ready = poll(waits, mounts >= 0 ? 2 : 1, mounts >= 0 ? left : std::min(left, 10));
    if (ready < 0 && errno == EINTR) continue;
    // Both tests are needed: without the mount table poll() also returns 0 after each 10 ms slice,
    // with time still left.
    if (ready == 0 && left == 0) {
      whyNot_ = "the share did not mount within 20 s: " + said;
      break;
    }
    // A hang-up counts too, not only POLLIN: read() then returns 0, which tells that the share has
    // ended. Text read before that is kept for the failure message.
    if (waits[0].revents != 0) {
      char buffer[512];
      const ssize_t n = read(shareErr_, buffer, sizeof buffer);
      if (n > 0) {
        said.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        whyNot_ = "the share ended without mounting: " + said;
        break;
      }
    }
  }
  if (mounts >= 0) close(mounts);
}

void FuseShare::Unmount() {
  if (mounted_) {
    // The lazy unmount is the fallback: it detaches the mount point even while something still
    // uses it.
    if (!RunQuietly({"fusermount3", "-u", mountPoint_.string()})) RunQuietly({"umount", "-l", mountPoint_.string()});
    mounted_ = false;
  }
  if (share_ > 0) {
    // Unmounted, the share ends; one that did not mount is stopped. Its
    // standard error ends with it.
    if (!whyNot_.empty()) kill(share_, SIGTERM);
    const auto deadline = Clock::now() + kEndTime;
    for (;;) {
      pollfd wait = {shareErr_, POLLIN, 0};
      const int left = MillisecondsLeft(deadline);
      const int ready = poll(&wait, 1, left);
      if (ready < 0 && errno == EINTR) continue;
      char buffer[512];
      // Output still coming is read and dropped, so that a full pipe cannot hold up the share's
      // exit. End of file or the deadline ends the loop.
      if (ready == 0 || (ready > 0 && read(shareErr_, buffer, sizeof buffer) <= 0)) break;
    }
    // Without this, the waitpid below could block for good on a share that outlives its 10 s.
    if (MillisecondsLeft(deadline) == 0) kill(share_, SIGKILL);
    while (waitpid(share_, nullptr, 0) < 0 && errno == EINTR) {
    }
    share_ = -1;
  }
  if (shareErr_ >= 0) {
    close(shareErr_);
    shareErr_ = -1;
  }
  // rmdir takes only an empty directory, so if the share is still mounted here, its files are not
  // touched.
  if (!mountPoint_.empty() && ownMountPoint_) {
    rmdir(mountPoint_.c_str());
  }
}

}  // namespace testsupport
