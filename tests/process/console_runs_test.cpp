// The real program's console: standard error to a file on a run that
// outlasts the status line's delay, standard output to a device that
// refuses every write, and standard error on a pseudo-terminal, whose status
// line a second interrupt leaves blank.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::Concat;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::ScopedCurrentDir;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Starts TESSARO_EXE on `args` in the current folder, standard output and
// standard error going to the files named (standard error to `errFd` when it
// is set); returns its process id, or -1.
pid_t Start(const std::vector<std::string>& args, const std::string& out, const std::string& err, int errFd = -1) {
  const char* exe = std::getenv("TESSARO_EXE");
  if (!exe) return -1;
  std::vector<std::string> copies = args;
  std::string program = exe;
  std::vector<char*> argv{program.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // A process group of its own: a group left without a parent in another
  // group while one of its members is stopped gets SIGHUP from the system,
  // and the test stops this run on purpose.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for `pid` to end; returns its exit code, or 128 + the signal.
int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number of write calls the process has made (Linux's /proc/<pid>/io);
// -1 when it cannot be read. A conversion writes each drawing's byte with
// one call, so the count tells how far a run has got.
long WriteCalls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = -1;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return -1;
}

TEST(ConsoleRuns, NoStatusLineOnAFileEvenWhenTheRunOutlastsTheDelay) {
  TempDir dir;
  constexpr int kDrawings = 20000;
  for (int i = 0; i < kDrawings; ++i)
    WriteBytes(dir.path() / "tree" / Concat({"d", std::to_string(i / 500)}) / Concat({"x", std::to_string(i), ".znf"}),
               MakeDrawing("QV1018", 30));
  const std::string err = (dir.path() / "err").string();
  const pid_t pid = Start({(dir.path() / "tree").string(), "-s", "Greek", (dir.path() / "run.log").string()},
                          (dir.path() / "out").string(), err);
  ASSERT_GT(pid, 0) << "TESSARO_EXE is not set";

  // Pause the run once it converts, for longer than the status line waits.
  long calls = 0;
  while ((calls = WriteCalls(pid)) == 0) {
  }
  if (calls < 0) {
    Wait(pid);
    GTEST_SKIP() << "needs /proc/<pid>/io";
  }
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the run ended before it could be paused";
  const long pausedAt = WriteCalls(pid);
  EXPECT_LT(pausedAt, kDrawings - 1000) << "too little of the run is left after the pause";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_EQ(Wait(pid), 0);

  EXPECT_EQ(ReadBytes(err), "");
  EXPECT_EQ(ReadBytes(dir.path() / "out"), "");
  const std::string log = ReadBytes(dir.path() / "run.log");
  EXPECT_NE(log.find(": 20000 files\r\nDrawing files with Codepage changes\t\t\t: 20000 files\r\n"), std::string::npos);
}

TEST(ConsoleRuns, AFullStandardOutputIsSaidOnceAndTheRunGoesOn) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs Linux's /dev/full";
  TempDir dir;
  for (int i = 0; i < 300; ++i)
    WriteBytes(dir.path() / "plans" / ("drawing-" + std::to_string(i) + ".znf"), MakeDrawing("QV1018", 30));
  ScopedCurrentDir cwd(dir.path());
  const pid_t pid = Start({"plans", "Greek"}, "/dev/full", "err");
  ASSERT_GT(pid, 0) << "TESSARO_EXE is not set";
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(ReadBytes(dir.path() / "err"), "Cannot write standard output: No space left on device\n");
  const std::string log = ReadBytes(dir.path() / "Tessaro.log");
  EXPECT_NE(log.find(": 300 files\r\nDrawing files with Codepage changes\t\t\t: 300 files\r\n"), std::string::npos);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(ReadBytes(dir.path() / "plans" / ("drawing-" + std::to_string(i) + ".znf")), MakeDrawing("QV1018", 32));
}

// What a terminal shows of the bytes written to it: its lines, the cursor's
// column on the last, and the longest stretch written between two line
// starts (a carriage return or a line feed).
struct Screen {
  std::vector<std::string> lines{std::string()};
  size_t column = 0;
  size_t widest = 0;
  size_t stretch = 0;

  void Add(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\r' || c == '\n') {
        column = stretch = 0;
        if (c == '\n') lines.emplace_back();
        continue;
      }
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
      widest = std::max(widest, ++stretch);
    }
  }
};

// Reads what `fd` has now into `screen` and `raw`; false once it is closed.
bool Drain(int fd, Screen& screen, std::string& raw) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    screen.Add(std::string_view(buffer, static_cast<size_t>(n)));
    raw.append(buffer, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// The terminal end of the pseudo-terminal `master`, or -1. Through the
// master itself where the system can, since a container's /dev/ptmx may
// belong to another instance than the terminals its /dev/pts names.
int OpenTerminalPeer(int master) {
#ifdef TIOCGPTPEER
  const int peer = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY);
  if (peer >= 0) return peer;
#endif
  return open(ptsname(master), O_RDWR | O_NOCTTY);
}

// A run whose status line stands on a terminal 40 columns wide, held up by
// its log (a pipe that the test stops reading), ended by a second
// interrupt: the line is cut to the width and left blank, the cursor at the
// line's start, and the process ends with 130 at once.
TEST(ConsoleRuns, ASecondInterruptLeavesTheStatusLineBlank) {
  TempDir dir;
  constexpr int kDrawings = 20000;
  for (int i = 0; i < kDrawings; ++i)
    WriteBytes(dir.path() / "tree" / Concat({"d", std::to_string(i / 500)}) / Concat({"x", std::to_string(i), ".znf"}),
               MakeDrawing("QV1018", 30));
  const std::string fifo = (dir.path() / "run.log").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int log = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(log, 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = OpenTerminalPeer(master);
  ASSERT_GE(slave, 0);
  const struct winsize size = {24, 40, 0, 0};
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  const pid_t pid =
      Start({(dir.path() / "tree").string(), "-s", "Greek", fifo}, (dir.path() / "out").string(), "", slave);
  close(slave);
  ASSERT_GT(pid, 0) << "TESSARO_EXE is not set";

  // The log is read slowly (4 KiB each 10 ms) until the status line shows.
  Screen screen;
  std::string raw;
  const auto start = std::chrono::steady_clock::now();
  while (raw.find("converted") == std::string::npos &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    char buffer[4096];
    [[maybe_unused]] const ssize_t n = read(log, buffer, sizeof buffer);
    Drain(master, screen, raw);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(raw.find("converted"), std::string::npos) << "no status line within a minute: " << raw;
  // No longer read, the log holds the run up.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Drain(master, screen, raw);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Drain(master, screen, raw);
  ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the run ended after one interrupt: " << raw;
  ASSERT_EQ(kill(pid, SIGINT), 0);
  EXPECT_EQ(Wait(pid), 130);
  while (Drain(master, screen, raw)) {
  }
  close(master);
  close(log);

  EXPECT_LE(screen.widest, 39u) << raw;
  EXPECT_EQ(screen.column, 0u) << raw;
  EXPECT_EQ(screen.lines.back().find_first_not_of(' '), std::string::npos) << "left on the terminal: " << raw;
  EXPECT_EQ(raw.find("Interrupted"), std::string::npos) << raw;
}

}  // namespace
