// Runs the real Tessaro program for the end-to-end tests.
//
// TESSARO_EXE names the program. When TESSARO_RUNNER is set (for example to
// Wine's loader), the program runs under it, and the helpers below give
// paths and line ends as that program sees and writes them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct ToolResult {
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error, bytes as written
  int exitCode = -1;
  bool timedOut = false;  // killed after the time it was given
};

// Runs the program with `args` (UTF-8) in folder `cwd`, with the current
// environment plus `env` (a value of "" removes the variable). Standard input
// is empty. With `closedStdout`, standard output is a pipe whose reading end
// is already closed, so every write to it fails (EPIPE). With
// `timeoutSeconds` above 0, a program still running after that long is
// killed (timedOut), so that a run that hangs fails its test.
ToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::map<std::string, std::string>& env = {}, bool closedStdout = false,
                   int timeoutSeconds = 0);

// True when the program is the Windows build under a runner.
bool IsWindowsProgram();

// `path` as the program sees it, in UTF-8: unchanged for the POSIX program,
// Z:\... for the Windows program under Wine.
std::string ToolPath(const std::filesystem::path& path);

// The program's directory separator as text: "/" or "\\".
std::string Sep();

// `text` with each LF as the program writes it to standard output or error:
// unchanged on POSIX, CR LF for the Windows program.
std::string ConsoleText(const std::string& text);

}  // namespace e2e
