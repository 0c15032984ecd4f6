// What the system allows a process in threads.
#pragma once

namespace platform {

// The processors this process may run on (its affinity: taskset on POSIX,
// the process affinity mask on Windows), at least 1.
unsigned AvailableProcessors();

// `wanted` worker threads, or fewer when the process's address space is
// limited (ulimit -v on POSIX): each thread takes address space for its
// stack and its heap, far beyond the memory it uses, so a process limited
// to a few hundred MiB gets a few threads and keeps the rest for its data.
// At least 1.
unsigned AffordableThreads(unsigned wanted);

}  // namespace platform
