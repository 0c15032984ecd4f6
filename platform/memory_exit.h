// The end of a process that runs out of memory where not even an exception
// can be had: the C++ runtime then ends the program (std::terminate), which
// would be an abort. With this guard it is one line and exit code 1.
#pragma once

namespace platform {

// Called by the entry point before anything else. From then on, once an
// allocation has failed, an end through std::terminate writes `line` (kept,
// not copied: a literal) to standard error, asking for no memory, and ends
// the process with exit code 1. An end through std::terminate with no
// allocation failed before it goes on as without the guard (an abort, with
// the runtime's own message). Allocations that fail still raise
// std::bad_alloc where an exception can be had, as without the guard.
void EndWithLineWhenMemoryRunsOut(const char* line);

}  // namespace platform
