/*
 * Checks both functions against limits really set in the system. The address-space limit is
 * lowered in a forked child, so the test process keeps its own; the affinity mask is narrowed in
 * the test process itself and then put back.
 */
#include "platform/thread_limits.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// AffordableThreads(64) in a child process whose address space is limited
// to `bytes` (0: unlimited), as the child's exit code.
int ThreadsUnderLimit(rlim_t bytes) {
  const pid_t child = fork();
  if (child == 0) {
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = bytes == 0 ? limit.rlim_max : bytes;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(255);
    // The exit code holds one byte, enough for a result of at most 64 and distinct from the 255 of
    // a failed setrlimit.
    _exit(static_cast<int>(AffordableThreads(64)));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AffordableThreads, FewThreadsInALimitedAddressSpace) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the address space is limited already";
  EXPECT_EQ(ThreadsUnderLimit(0), 64);
  // At 144 MiB a thread, 300 MiB gives 2, 100 MiB gives 0, raised to 1, and 16 GiB gives 113, cut
  // to the 64 wanted.
  EXPECT_EQ(ThreadsUnderLimit(rlim_t{300} << 20), 2);
  EXPECT_EQ(ThreadsUnderLimit(rlim_t{100} << 20), 1);
  EXPECT_EQ(ThreadsUnderLimit(rlim_t{16} << 30), 64);
  EXPECT_EQ(AffordableThreads(0), 1u);
}

// The processors of the affinity mask, as taskset sets it.
TEST(AvailableProcessors, CountsTheProcessorsOfTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(AvailableProcessors(), static_cast<unsigned>(CPU_COUNT(&saved)));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(AvailableProcessors(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
}  // namespace platform
