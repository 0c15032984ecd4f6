/*
 * Runs sshd, ssh-keygen, sshfs and the unmount tools as child processes and keeps the state a test
 * needs between them. The constructor calls Start(), which checks the tools, writes keys and
 * configurations into dir_ and waits for the server; a live process id in sshd_ is what ready()
 * tests. Mount() then lets sshfs reach port_ through the ssh_config written there, and mountPoint_
 * records what Unmount() has to take down. When a key, the server or the mount fails, the tool's
 * log goes into whyNot_. The mount is taken down before the server, because its requests are
 * answered by that sshd.
 */
#include "tests/support/sftp_share.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A full path, because sshd starts itself again for its connections and refuses to run when called
// by a relative name.
constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr std::chrono::seconds kUpTime{20};  // for sshd to listen, for a mount to come up

// Starts `args` (found on PATH) with standard input from /dev/null and its
// output appended to `log`; the process, or -1.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
  // The pointers borrow the strings of `args`, which outlive the spawn call; the null pointer ends
  // the list.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in the order added, so this must follow the open of descriptor 1, or errors
  // would go to the test's own output.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Runs `args` to its end; whether it ended with exit code 0.
bool Run(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t pid = Spawn(args, log);
  if (pid < 0) return false;
  int status = 0;
  // A signal can interrupt the wait; without the retry `status` would be read before the child has
  // ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A port on 127.0.0.1 that nothing listens on now (0 when none is had).
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  // The port stays 0, which asks the system to pick a free one at bind(); getsockname() then tells
  // which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

bool Listens(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool up = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return up;
}

// A file that cannot be opened reads as "", so a reason built from a log just ends after its own
// words.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the text is written out before a
// program is started to read it.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// sshfs would take a relative path from the login's home folder, not from the test's current
// directory, hence the absolute one.
SftpShare::SftpShare(const fs::path& backing) : backing_(fs::absolute(backing)) { Start(backing_); }

SftpShare::~SftpShare() {
  Unmount();
  Stop();
}

void SftpShare::Start(const fs::path& backing) {
  (void)backing;
  if (access(kSshd, X_OK) != 0 || !Run({"sh", "-c", "command -v sshfs && command -v ssh-keygen"}, "/dev/null")) {
    whyNot_ = "no sshd or sshfs (openssh-server and sshfs; scripts/setup --all)";
    return;
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot_ = "no FUSE on this machine";
    return;
  }
  // The same account goes into AllowUsers and into the client's User, as a server not run by root
  // can only log in its own user.
  const passwd* user = getpwuid(geteuid());
  if (!user) {
    whyNot_ = "no name for this user";
    return;
  }
  // sshd run by root separates privileges into the folder that the
  // package's own service makes at its start, a runtime folder emptied at
  // boot; a server run by another user needs none.
  if (geteuid() == 0 && access("/run/sshd", F_OK) != 0 && mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) {
    whyNot_ = std::string("no /run/sshd for sshd: ") + std::strerror(errno);
    return;
  }
  const fs::path d = dir_.path();
  const fs::path log = d / "server.log";
  for (const char* key : {"host_key", "user_key"}) {
    if (!Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (d / key).string()}, log)) {
      whyNot_ = "ssh-keygen failed: " + ReadAll(log);
      return;
    }
  }
  fs::copy_file(d / "user_key.pub", d / "authorized_keys");
  // Chosen before either configuration is written, since both carry the number.
  port_ = FreePort();
  // StrictModes is off because sshd would otherwise refuse authorized_keys below a folder that
  // others can write to, as temporary folders often are. internal-sftp needs no separate server
  // program.
  WriteText(d / "sshd_config", "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
                                   (d / "host_key").string() + "\nAuthorizedKeysFile " +
                                   (d / "authorized_keys").string() +
                                   "\nPidFile none\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                   "PubkeyAuthentication yes\nUsePAM no\nStrictModes no\nPermitRootLogin "
                                   "prohibit-password\nAllowUsers " +
                                   user->pw_name + "\nSubsystem sftp internal-sftp\n");
  // BatchMode makes ssh fail instead of waiting for an answer nobody types. The host key is new
  // for each object, so it is neither checked against nor added to the user's known hosts.
  WriteText(d / "ssh_config", "Host *\n  User " + std::string(user->pw_name) + "\n  Port " + std::to_string(port_) +
                                  "\n  IdentityFile " + (d / "user_key").string() +
                                  "\n  IdentitiesOnly yes\n  BatchMode yes\n  StrictHostKeyChecking no\n"
                                  "  UserKnownHostsFile /dev/null\n  LogLevel ERROR\n");
  // -D keeps sshd in the foreground, so this id is the server's own and can be waited for and
  // killed; -e sends its messages to the log.
  sshd_ = Spawn({kSshd, "-D", "-e", "-f", (d / "sshd_config").string()}, log);
  const auto deadline = Clock::now() + kUpTime;
  while (sshd_ > 0 && !Listens(port_)) {
    // WNOHANG notices a server that has already ended, so a refused configuration fails at once
    // instead of after the full 20 s.
    if (waitpid(sshd_, nullptr, WNOHANG) == sshd_ || Clock::now() > deadline) {
      whyNot_ = "sshd did not come up: " + ReadAll(log);
      Stop();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool SftpShare::Mount(const fs::path& at) {
  if (!ready()) return false;
  struct stat parent;
  if (stat(at.parent_path().c_str(), &parent) != 0) return false;
  const fs::path log = dir_.path() / "sshfs.log";
  if (!Run({"sshfs", "-F", (dir_.path() / "ssh_config").string(), "127.0.0.1:" + backing_.string(), at.string()},
           log)) {
    whyNot_ = "sshfs did not mount: " + ReadAll(log);
    return false;
  }
  // Set before the wait below, so that Unmount() has a path to work on when the mount does not
  // come up.
  mountPoint_ = at;
  const auto deadline = Clock::now() + kUpTime;
  // A mounted folder has another device number than its parent: with the parent on 40, a folder
  // still on 40 is waited for, and one on 52 is live.
  for (struct stat here; stat(at.c_str(), &here) != 0 || here.st_dev == parent.st_dev;) {
    if (Clock::now() > deadline) {
      whyNot_ = "the sshfs mount did not come up";
      Unmount();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void SftpShare::Unmount() {
  if (mountPoint_.empty()) return;
  if (!Run({"fusermount3", "-u", mountPoint_.string()}, "/dev/null"))
    Run({"umount", "-l", mountPoint_.string()}, "/dev/null");
  // Cleared whichever command was used, so a later call, such as the destructor's, does nothing.
  mountPoint_.clear();
}

void SftpShare::Stop() {
  // kill() takes 0 and -1 as whole groups of processes, so an id that is not a real child must not
  // reach it.
  if (sshd_ <= 0) return;
  kill(sshd_, SIGTERM);
  while (waitpid(sshd_, nullptr, 0) < 0 && errno == EINTR) {
  }
  sshd_ = -1;
}

}  // namespace testsupport
