#include "platform/coarse_clock.h"

namespace platform {

// The system's tick count runs on a base of its own: the precise reading.
std::chrono::steady_clock::time_point CoarseSteadyNow() { return std::chrono::steady_clock::now(); }

}  // namespace platform
