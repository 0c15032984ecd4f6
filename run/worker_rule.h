// How many worker threads a run uses: the program's own choice, from what
// the system tells of the machine and what the run measures of its drawings.
#pragma once

#include <chrono>

namespace run {

// The threads a run starts with, the calling thread among them: a worker
// for each processor the process may run on, and the calling thread, which
// mostly waits while it keeps the order of the records. On a local disk
// more only add to the kernel's locks.
unsigned WorkersToStart(unsigned processors);

// The threads a run may grow to where drawings are slow to reach: a file
// server answers each call late but many at once, so a share needs some 32
// to 64 calls in flight on any machine. Twice the processors, at least 32,
// at most 64.
unsigned WorkersWhenSlow(unsigned processors);

// A run grows from the first count towards the second while one drawing
// takes at least this long on its thread: a local drawing takes tens of
// microseconds, one on a share a few round trips of some hundred each.
inline constexpr std::chrono::microseconds kSlowDrawing{400};

// Whether a run whose drawings take `perDrawing` each should have more
// threads in flight.
inline bool WantsMoreWorkers(std::chrono::nanoseconds perDrawing) { return perDrawing >= kSlowDrawing; }

// WorkersToStart and WorkersWhenSlow for this process: its processors, and
// no more threads than its address space affords.
unsigned DefaultWorkersToStart();
unsigned DefaultWorkersWhenSlow();

}  // namespace run
