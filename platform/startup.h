// Process start-up: what the platform needs before anything else runs.
#pragma once

namespace platform {

// Prepares the process: on POSIX, takes the user's locale for character
// conversions and ignores SIGPIPE, so that a closed standard output ends no
// run. Returns false when the process cannot run.
bool InitializeFramework();

}  // namespace platform
