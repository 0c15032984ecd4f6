// The process's current directory.
#pragma once

#include <string>

namespace platform {

// Reads the current directory into `dir`, as it would fit a buffer of 260
// characters with its terminator. Returns false, leaving `dir` untouched,
// when it is 260 characters or longer or cannot be read.
bool GetCurrentDir(std::u16string& dir);

// GetCurrentDir, with the reason of a failure: when it returns false,
// `osError` holds the system's error number (the error for a name too long
// when the directory has 260 characters or more), which SystemErrorText of
// platform/file.h describes.
bool GetCurrentDir(std::u16string& dir, long& osError);

}  // namespace platform
