// The program itself, as the process entry point (main-posix.cpp,
// main-win32.cpp) calls it.
#pragma once

#include <functional>
#include <string>

// Runs Tessaro as the whole process: the memory guard first, then the
// `count` arguments that `argument(i)` gives in UTF-16 (the program name
// first), and the final flush of standard output. Its result is the exit
// code.
int TessaroMain(int count, const std::function<std::u16string(int)>& argument);
