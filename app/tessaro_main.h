// The program itself, as the process entry point (main-posix.cpp,
// main-win32.cpp) calls it.
#pragma once

#include <string>
#include <vector>

// Runs Tessaro with every argument in UTF-16, the program name first. Its
// result is the exit code.
int TessaroMain(const std::vector<std::u16string>& args);

// The line on standard error of a program that cannot have the memory that
// every run needs; the entry point ends with it where the C++ runtime could
// not even raise std::bad_alloc (platform::EndWithLineWhenMemoryRunsOut).
extern const char kNoMemoryToRunLine[];
