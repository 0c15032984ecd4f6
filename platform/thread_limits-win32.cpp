#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

#include "platform/system_calls-win32.h"
#include "platform/thread_limits.h"

namespace platform {

unsigned AvailableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (win32::Calls().getProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  return std::max(1u, std::thread::hardware_concurrency());
}

// A 64-bit Windows process has no address-space limit that threads run into.
unsigned AffordableThreads(unsigned wanted) { return std::max(1u, wanted); }

}  // namespace platform
