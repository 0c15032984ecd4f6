// Process start-up: the entry point of the program and what the platform
// needs before anything else runs.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Prepares the process: on POSIX, takes the user's locale for character
// conversions and ignores SIGPIPE, so that a closed standard output ends no
// run. Returns false when the process cannot run.
bool InitializeFramework();

}  // namespace platform

// The program itself, called by the platform's entry point with every
// argument in UTF-16, the program name first. Its result is the exit code.
// Defined by the application, not by the platform.
int TessaroMain(const std::vector<std::u16string>& args);

// The line on standard error of a program that cannot have the memory that
// every run needs; the entry point ends with it where the C++ runtime could
// not even raise std::bad_alloc (platform::EndWithLineWhenMemoryRunsOut).
// Defined by the application.
extern const char kNoMemoryToRunLine[];
