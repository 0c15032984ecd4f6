// Interrupts: a request from outside to stop the run.
//
// POSIX: SIGINT, SIGTERM and SIGHUP. Windows: Ctrl-C, Ctrl-Break, and the
// console being closed (or the user logging off, or the system shutting
// down). The first interrupt only sets a flag that the run reads between
// drawings; the run then ends as a run ends, with what it has done so far. A
// second interrupt ends the process at once with kInterruptedExitCode,
// after blanking the status line (see SetStatusLineShown).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace platform {

// The exit code of a run that an interrupt stopped, and of a process that a
// second interrupt ended.
inline constexpr int kInterruptedExitCode = 130;

// Installs the handlers for the interrupts above; call it once, at start-up,
// before any other thread is started. A signal that the process ignores when
// it starts (for example SIGHUP under nohup, or SIGINT in a background job)
// stays ignored. Returns false when a handler, or what SetInterruptWaker
// needs, cannot be set up; an interrupt without a handler keeps the system's
// behaviour (it ends the process).
bool InstallInterruptHandlers();

// True once the first interrupt has come. An atomic load: cheap enough to be
// read by every worker between drawings and by any thread at any time.
bool InterruptRequested();

// The flag that InterruptRequested reads, for code that takes a stop flag
// of its own kind; only the handlers write it.
const std::atomic<bool>& InterruptFlag();

// Registers `wake`, which is called once, on a thread of the platform's own
// (never inside a signal handler), when the first interrupt comes, so that a
// thread that waits for something else can be woken without polling. A
// `wake` registered after the first interrupt may not be called, so a waiter
// tests InterruptRequested() in its wait condition. A typical `wake` takes the
// waiter's mutex and notifies its condition variable. An empty `wake`
// unregisters; on return, no call of the earlier one is still running.
// Throws std::system_error when the platform's thread cannot be started.
void SetInterruptWaker(std::function<void()> wake);

// Tells the platform that the run has written everything (the log closed,
// the report printed). On Windows, the handler of a console being closed
// holds the process open until this is called, or until the system's limit
// of about five seconds is near; on POSIX it does nothing.
void NotifyRunFinished();

// Tells the handlers that a status line of `units` characters now stands on
// standard error, the cursor at its end (0: none does). A second interrupt
// writes a carriage return, that many blanks and a carriage return before it
// ends the process, so that the terminal is left with an empty line. Any
// thread; a few atomic stores.
void SetStatusLineShown(size_t units);

// Writes at once what a second interrupt writes for the status line shown
// (nothing when none is), asking for no memory: for an end of the process
// that no destructor sees.
void BlankStatusLine();

}  // namespace platform
