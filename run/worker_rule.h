// How many worker threads a run uses: the program's own choice, from what
// the system tells of the machine and what the run measures of its drawings.
#pragma once

#include <chrono>
#include <cstddef>

namespace run {

// The threads a run starts with, the calling thread among them: a worker
// for each processor the process may run on, and the calling thread, which
// mostly waits while it keeps the order of the records. On a local disk
// more only add to the kernel's locks.
unsigned WorkersToStart(unsigned processors);

// The threads a run may grow to where drawings are slow to reach: a file
// server answers each call late but many at once, so a share needs as many
// calls in flight as it serves at once, whatever the machine: 64 (a thread
// that only waits costs little), or the threads the run starts with where
// those are more.
unsigned WorkersWhenSlow(unsigned processors);

// A run grows from the first count towards the second while one drawing
// takes at least this long on its thread before its write: a local drawing
// takes tens of microseconds to open and read, one on a share a few round
// trips of some hundred each. A local disk that holds back the writes
// while it writes out what is dirty slows the writes alone, and more
// threads would only wait beside them.
inline constexpr std::chrono::microseconds kSlowDrawing{400};

// Whether a run whose drawings take `toReach` each before their write
// should have more threads in flight.
inline bool WantsMoreWorkers(std::chrono::nanoseconds toReach) { return toReach >= kSlowDrawing; }

// The work a run keeps in flight for each of its threads (the calling
// thread among them), queued or converted, ahead of the commit: enough that
// a thread preempted, or a chunk that takes long, leaves the others work to
// go on with, while the run's thread waits or is itself preempted. A record
// waits only for the chunks dispatched before its own, which began before
// it: the window adds no wait of its own to a record's, which the length of
// a chunk (kChunkTime) bounds.
inline constexpr std::chrono::milliseconds kWindowTime{100};

// The longest the run's thread waits for a chunk after the head: a record
// done meanwhile waits for its commit no longer than that.
inline constexpr std::chrono::milliseconds kCommitLag{20};

// At most so many entries in flight, whatever their time: what their paths
// and records take stays a few MiB. On a local disk that is still tens of
// milliseconds of work for every thread, more than a preempted run's
// thread holds the workers up.
inline constexpr size_t kWindowEntries = size_t{1} << 14;

// The chunks in flight for `threads` threads, chunks of `chunkSize` entries
// of `perEntry` each (0 while unknown): kWindowTime of work for each
// thread, at least one and a half chunks a thread, and no more than
// kWindowEntries entries unless that leaves less.
size_t ChunksInFlight(size_t threads, size_t chunkSize, std::chrono::nanoseconds perEntry);

// The size of a chunk of at most `size` entries once every entry of the
// run is known and `left` of them are still to be dispatched among
// `threads` threads: no more than an even share of them, so that the
// threads end together instead of all waiting for the last full chunk.
size_t TailChunk(size_t size, size_t left, size_t threads);

// WorkersToStart and WorkersWhenSlow for this process: its processors, and
// no more threads than its address space affords.
unsigned DefaultWorkersToStart();
unsigned DefaultWorkersWhenSlow();

}  // namespace run
