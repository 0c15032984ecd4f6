// Starting the real program as a child process and waiting for it, for the
// tests that stop, kill or starve a run (POSIX only).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace processtest {

// Whether this build (the program's and the tests') runs under a sanitizer.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
#else
constexpr bool kThreadSanitized = false;
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif
// The sanitizers reserve far more address space than any limit of a test.
constexpr bool kSanitized = kAddressSanitized || kThreadSanitized;

// The program under test: $TESSARO_EXE, or "" when it is not set.
inline std::string Exe() {
  const char* exe = std::getenv("TESSARO_EXE");
  return exe ? exe : "";
}

// How a child is started; the defaults give standard input from /dev/null,
// output and errors thrown away, the test's folder and no limit.
struct StartOptions {
  std::filesystem::path out = "/dev/null";  // standard output, when outFd < 0
  std::filesystem::path err = "/dev/null";  // standard error
  int outFd = -1;                           // standard output, when set
  std::filesystem::path cwd;                // the current folder, when set
  rlim_t addressSpace = RLIM_INFINITY;      // RLIMIT_AS in bytes
  // RLIMIT_NOFILE; when set, the child keeps no descriptor of the test's
  // beyond its standard three below the limit.
  rlim_t openFiles = RLIM_INFINITY;
  // The user (and group of the same number) the program runs as, when set
  // (the test runs as root).
  uid_t user = static_cast<uid_t>(-1);
};

// Starts the program on `args`; returns its process id, or -1. Everything
// the child needs is made before the fork: between the fork and the exec it
// calls only what is safe there.
inline pid_t Start(const std::vector<std::string>& args, const StartOptions& options = {}) {
  const std::string exe = Exe();
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = options.out.string(), err = options.err.string(), cwd = options.cwd.string();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int in = open("/dev/null", O_RDONLY);
  const int o = options.outFd >= 0 ? options.outFd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  // As a shell starts a job in the foreground: the interrupts neither
  // ignored nor blocked, whatever the test runner inherited.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigset_t none;
  sigemptyset(&none);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &byDefault, nullptr);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.addressSpace != RLIM_INFINITY) {
    const rlimit limit{options.addressSpace, options.addressSpace};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
  }
  if (options.openFiles != RLIM_INFINITY) {
    for (int fd = 3; fd < static_cast<int>(options.openFiles); ++fd) close(fd);
    const rlimit limit{options.openFiles, options.openFiles};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
  }
  if (options.user != static_cast<uid_t>(-1) && (setgid(options.user) != 0 || setuid(options.user) != 0)) _exit(127);
  execv(exe.c_str(), argv.data());
  _exit(127);
}

inline pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& out,
                   const std::filesystem::path& err) {
  StartOptions options;
  options.out = out;
  options.err = err;
  return Start(args, options);
}

// Turns a status of waitpid into the exit code, or 128 + the signal that
// ended the process.
inline int ExitCode(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for `pid`; returns its exit code, or 128 + the signal that ended it.
inline int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitCode(status);
}

// Waits up to `limit` for `pid`; returns its code as Wait does, or -1 when it
// is still running then.
inline int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return ExitCode(status);
    if (std::chrono::steady_clock::now() >= end) return -1;
    usleep(1000);
  }
}

// Kills `pid` (SIGKILL) at `start` + `at` and waits for it. Returns its exit
// code, which is 128 + SIGKILL when the kill ended it and the run's own code
// when it had finished first.
inline int KillAt(pid_t pid, std::chrono::steady_clock::time_point start, std::chrono::microseconds at) {
  std::this_thread::sleep_until(start + at);
  kill(pid, SIGKILL);
  return Wait(pid);
}

}  // namespace processtest
