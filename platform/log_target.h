// Where the log goes, as the user can find it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The absolute form of the log's name `name`: a relative one joined to the
// current folder (on Windows, as the system completes it). `name` itself
// when the current folder cannot be read.
std::u16string AbsoluteLogPath(const std::u16string& name);

}  // namespace platform

namespace platform {

// Cuts the open file `handle` (a CFile's) back to `length` bytes, so that a
// log whose write failed part way ends at its last whole line. False when
// the system does not allow it (a pipe, a device, a share that refuses).
bool CutFileBack(intptr_t handle, uint64_t length);

}  // namespace platform
