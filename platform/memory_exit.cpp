#include "platform/memory_exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "platform/interrupt.h"

namespace platform {

namespace {

std::atomic<const char*> g_line{nullptr};
std::atomic<bool> g_allocationFailed{false};
std::terminate_handler g_previous = nullptr;

// Notes the failure, then lets the allocation raise std::bad_alloc as it
// would with no handler (operator new tries once more, finds none, and
// throws).
void NoteFailedAllocation() {
  g_allocationFailed.store(true, std::memory_order_release);
  std::set_new_handler(nullptr);
}

[[noreturn]] void EndOnTerminate() {
  const char* line = g_line.load(std::memory_order_acquire);
  if (line && g_allocationFailed.load(std::memory_order_acquire)) {
    // Standard error is unbuffered: fputs asks for no memory. A status line
    // shown is blanked first, so that the line stands on a line of its own.
    BlankStatusLine();
    std::fputs(line, stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (g_previous) g_previous();
  std::abort();
}

}  // namespace

void EndWithLineWhenMemoryRunsOut(const char* line) {
  g_line.store(line, std::memory_order_release);
  std::set_new_handler(NoteFailedAllocation);
  g_previous = std::set_terminate(EndOnTerminate);
}

}  // namespace platform
