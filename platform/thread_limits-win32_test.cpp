// The processor count on Windows, from the process affinity mask, with the
// system's answer stood in for through the seam of system_calls-win32.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/system_calls-win32.h"
#include "platform/thread_limits.h"

namespace platform {
namespace {

// Restores the system's calls when it goes.
class ScopedCalls {
 public:
  ScopedCalls() : saved_(win32::Calls()) {}
  ~ScopedCalls() { win32::Calls() = saved_; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  win32::SystemCalls saved_;
};

// What the stand-in answers: its result, and the process mask it reports.
BOOL g_answer = TRUE;
DWORD_PTR g_processMask = 0;
HANDLE g_askedFor = nullptr;

BOOL WINAPI FakeAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask) {
  g_askedFor = process;
  // A failed call may leave anything in its outputs: they are filled all
  // the same, and must not be read.
  *processMask = g_processMask;
  *systemMask = ~DWORD_PTR{0};
  if (!g_answer) SetLastError(ERROR_ACCESS_DENIED);
  return g_answer;
}

TEST(AvailableProcessorsWin32, CountsTheBitsOfTheProcessAffinityMask) {
  ScopedCalls calls;
  win32::Calls().getProcessAffinityMask = FakeAffinityMask;
  const struct {
    DWORD_PTR mask;
    unsigned processors;
  } cases[] = {
      {0b1, 1}, {0b1011, 3}, {DWORD_PTR{1} << 63, 1}, {0xF0F0, 8}, {~DWORD_PTR{0}, 64},
  };
  g_answer = TRUE;
  for (const auto& c : cases) {
    g_processMask = c.mask;
    g_askedFor = nullptr;
    EXPECT_EQ(AvailableProcessors(), c.processors) << std::hex << c.mask;
    EXPECT_EQ(g_askedFor, GetCurrentProcess());
  }
}

// A mask of no processor, or a call that fails, leaves the count the
// system gives otherwise, and never 0.
TEST(AvailableProcessorsWin32, AnEmptyMaskOrAFailedCallGivesAtLeastOne) {
  ScopedCalls calls;
  win32::Calls().getProcessAffinityMask = FakeAffinityMask;
  const unsigned fallback = std::max(1u, std::thread::hardware_concurrency());
  g_answer = TRUE;
  g_processMask = 0;
  EXPECT_EQ(AvailableProcessors(), fallback);
  g_answer = FALSE;
  g_processMask = fallback == 3 ? 0b1 : 0b1011;  // a count other than the fallback's
  EXPECT_EQ(AvailableProcessors(), fallback);
  EXPECT_GE(fallback, 1u);
}

// Without a stand-in, the system's own mask.
TEST(AvailableProcessorsWin32, TheSystemsOwnMaskByDefault) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  ASSERT_NE(process, 0u);
  unsigned bits = 0;
  for (DWORD_PTR m = process; m != 0; m &= m - 1) ++bits;
  EXPECT_EQ(AvailableProcessors(), bits);
}

}  // namespace
}  // namespace platform
