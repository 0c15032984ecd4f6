// A reading of the steady clock for deadlines of a tenth of a second and
// more, at a fraction of the cost of a precise one.
#pragma once

#include <chrono>

namespace platform {

// std::chrono::steady_clock::now(), a few milliseconds behind at most where
// the system keeps a coarse reading of the same clock (Linux), which costs
// no read of the processor's time counter; the precise reading elsewhere.
std::chrono::steady_clock::time_point CoarseSteadyNow();

}  // namespace platform
