// The process's current directory.
#pragma once

#include <string>

namespace platform {

// Reads the current directory into `dir`, as it would fit a buffer of 260
// characters with its terminator. Returns false, leaving `dir` untouched,
// when it is 260 characters or longer or cannot be read.
bool GetCurrentDir(std::u16string& dir);

}  // namespace platform
