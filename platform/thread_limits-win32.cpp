#include <algorithm>

#include "platform/thread_limits.h"

namespace platform {

// A 64-bit Windows process has no address-space limit that threads run into.
unsigned AffordableThreads(unsigned wanted) {
  return std::max(1u, wanted);
}

}  // namespace platform
