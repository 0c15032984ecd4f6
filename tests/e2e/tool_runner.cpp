/*
 * Runs the program under test as a child process and collects what it writes, how it ends and
 * whether it ran out of time. RunTool makes one run through RunOnce and a second only when the
 * first looks like a failed start of the runner. RunOnce builds the arguments and environment,
 * spawns the child on two pipes, drains both until they close or the deadline passes, then reaps
 * it. TESSARO_RUNNER, read from the environment at each call, decides both how the child is
 * started and how the text helpers spell paths and line ends.
 */
#include "tests/e2e/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace e2e {

namespace {

// An unset variable and an empty one look the same, so an empty TESSARO_RUNNER means no runner.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

bool IsWindowsProgram() { return !Env("TESSARO_RUNNER").empty(); }

std::string ToolPath(const std::filesystem::path& path) {
  if (!IsWindowsProgram()) return path.string();
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

std::string Sep() { return IsWindowsProgram() ? "\\" : "/"; }

std::string ConsoleText(const std::string& text) {
  if (!IsWindowsProgram()) return text;
  std::string out;
  for (char c : text) {
    // The CR goes in before every LF, so "a\nb" becomes "a\r\nb"; pass text with bare LFs, or a CR
    // is doubled.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {

// One run of the program, as RunTool describes.
ToolResult RunOnce(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::map<std::string, std::string>& env, bool closedStdout, int timeoutSeconds) {
  const std::string exe = Env("TESSARO_EXE");
  if (exe.empty()) throw std::runtime_error("TESSARO_EXE is not set");

  std::vector<std::string> argv;
  const std::string runner = Env("TESSARO_RUNNER");
  if (!runner.empty()) argv.push_back(runner);
  argv.push_back(exe);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvPtrs;
  // These pointers lead into the strings of argv, which must not change or grow until the spawn.
  for (std::string& a : argv) argvPtrs.push_back(a.data());
  argvPtrs.push_back(nullptr);

  std::map<std::string, std::string> environment;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) environment[std::string(static_cast<const char*>(*e), eq)] = eq + 1;
  }
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      environment.erase(name);
    } else {
      environment[name] = value;
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envPtrs;
  for (std::string& e : envStrings) envPtrs.push_back(e.data());
  envPtrs.push_back(nullptr);

  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes as 1
  // and 2 stay open there.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (closedStdout) {
    // Closed before the spawn, so that even the child's first write finds no reader. The -1 makes
    // poll skip this entry.
    close(outPipe[0]);
    outPipe[0] = -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  const std::string dir = cwd.string();
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  pid_t pid;
  const int rc = posix_spawnp(&pid, argvPtrs[0], &actions, nullptr, argvPtrs.data(), envPtrs.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its writing ends, or the reads below would never see the end of the
  // output.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    if (outPipe[0] >= 0) close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + exe);
  }

  ToolResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = closedStdout ? 1 : 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Both pipes are read in turn as data comes; draining one to its end first could block a child
  // that has filled the other.
  while (open > 0) {
    int wait = -1;
    if (timeoutSeconds > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        result.timedOut = true;
        for (pollfd& p : fds)
          if (p.fd >= 0) close(p.fd);
        break;
      }
      wait = static_cast<int>(left.count());
    }
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // afresh.
    if (poll(fds, 2, wait) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A pipe closed with nothing left in it may report POLLHUP alone; the read then returns 0
      // and the entry is retired.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal gives 128 plus its number, as shells do: SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// True when the runner, not the program, ended the run: Wine on a loaded
// machine now and then ends the Windows program with exit code 1 before it
// has written anything, with no message (seen about once in a thousand
// starts). The program never ends with 1 without a line, so such a run is
// started once more; a program that really fails that way fails again.
bool RunnerFailedToStart(const ToolResult& result) {
  return IsWindowsProgram() && !result.timedOut && result.exitCode == 1 && result.out.empty() && result.err.empty();
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::map<std::string, std::string>& env, bool closedStdout, int timeoutSeconds) {
  ToolResult result = RunOnce(args, cwd, env, closedStdout, timeoutSeconds);
  if (RunnerFailedToStart(result)) {
    std::fprintf(stderr, "note: the runner ended the program before it wrote anything (exit code 1); started again\n");
    // The second result stands whatever it is, and its time limit starts anew.
    result = RunOnce(args, cwd, env, closedStdout, timeoutSeconds);
  }
  return result;
}

}  // namespace e2e
