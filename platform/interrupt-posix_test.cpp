// Each case runs in a forked child, which installs the handlers and signals
// itself: the test process keeps its own signal handling. The child reports
// by its exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/interrupt.h"

namespace platform {
namespace {

// Runs `body` in a child process and returns its exit code, or 200 + the
// signal that ended it. The child starts with the interrupts at their
// defaults and unblocked, as a shell starts a job in the foreground, whatever
// the test inherited (nohup, a background shell ignores SIGINT or SIGHUP).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    _exit(body());
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFSIGNALED(status)) return 200 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a child reports when a check fails before the second signal.
enum Failure { kNotInstalled = 1, kSetTooEarly, kNotSet, kSurvivedSecond };

TEST(InterruptPosix, TheFirstSignalSetsTheFlagTheSecondEndsTheProcessWith130) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const int code = InChild([signal] {
      if (!InstallInterruptHandlers()) return kNotInstalled;
      if (InterruptRequested()) return kSetTooEarly;
      raise(signal);
      if (!InterruptRequested() || !InterruptFlag().load()) return kNotSet;
      raise(signal);
      return kSurvivedSecond;
    });
    EXPECT_EQ(code, kInterruptedExitCode) << strsignal(signal);
  }
}

TEST(InterruptPosix, TwoDifferentSignalsCountAsTwoInterrupts) {
  EXPECT_EQ(InChild([] {
              if (!InstallInterruptHandlers()) return kNotInstalled;
              raise(SIGTERM);
              if (!InterruptRequested()) return kNotSet;
              raise(SIGHUP);
              return kSurvivedSecond;
            }),
            kInterruptedExitCode);
}

TEST(InterruptPosix, ASignalIgnoredAtStartStaysIgnored) {
  EXPECT_EQ(InChild([] {
              signal(SIGHUP, SIG_IGN);
              if (!InstallInterruptHandlers()) return 1;
              raise(SIGHUP);
              raise(SIGHUP);
              return InterruptRequested() ? 2 : 0;
            }),
            0);
}

// The waker runs on the platform's thread and wakes a thread that waits on
// a condition variable without a timeout of its own (the child's alarm ends
// it if the wake-up never comes).
TEST(InterruptPosix, TheWakerWakesAWaitingThread) {
  EXPECT_EQ(InChild([] {
              if (!InstallInterruptHandlers()) return 1;
              std::mutex mutex;
              std::condition_variable cv;
              std::thread::id wakerThread;
              int wakes = 0;
              SetInterruptWaker([&] {
                std::lock_guard<std::mutex> lock(mutex);
                wakerThread = std::this_thread::get_id();
                ++wakes;
                cv.notify_all();
              });
              std::thread sender([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                kill(getpid(), SIGINT);
              });
              alarm(10);
              std::unique_lock<std::mutex> lock(mutex);
              cv.wait(lock, [&] { return InterruptRequested() && wakes > 0; });
              lock.unlock();
              sender.join();
              SetInterruptWaker({});
              if (wakerThread == std::this_thread::get_id()) return 2;
              return wakes == 1 ? 0 : 3;
            }),
            0);
}

}  // namespace
}  // namespace platform
