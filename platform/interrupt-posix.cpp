// Interrupts on POSIX: SIGINT, SIGTERM and SIGHUP.
//
// The handler only does what a signal handler may: it swaps an atomic flag,
// ends the process with _exit on the second signal (after blanking the
// status line with write), and writes one byte to a pipe on the first. A helper thread, started by the first
// SetInterruptWaker, blocks on that pipe and calls the waker outside the signal's context.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/interrupt.h"

namespace platform {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is read and written inside a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the pipe is read inside a signal handler");
static_assert(std::atomic<size_t>::is_always_lock_free, "the status line is read inside a signal handler");

std::atomic<bool> g_requested{false};
std::atomic<int> g_wakeWrite{-1};
int g_wakeRead = -1;

std::mutex g_wakerMutex;
std::function<void()> g_waker;
bool g_helperStarted = false;

std::atomic<size_t> g_statusLine{0};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// "\r", a blank over each unit of the status line shown, "\r"; only write,
// which a signal handler may call.
void BlankShownLine() {
  size_t left = g_statusLine.load();
  if (left == 0) return;
  static const char kBlanks[] = "\r                                                               ";
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, kBlanks, 1);
  while (left > 0) {
    const size_t part = left < sizeof kBlanks - 2 ? left : sizeof kBlanks - 2;
    n = write(STDERR_FILENO, kBlanks + 1, part);
    if (n <= 0) return;
    left -= static_cast<size_t>(n);
  }
  n = write(STDERR_FILENO, kBlanks, 1);
}

void OnSignal(int) {
  if (g_requested.exchange(true)) {
    BlankShownLine();
    _exit(kInterruptedExitCode);
  }
  const int fd = g_wakeWrite.load();
  if (fd >= 0) {
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    errno = saved;
  }
}

void WaitAndWake() {
  char byte;
  for (;;) {
    const ssize_t n = read(g_wakeRead, &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;  // the pipe is gone: nothing will come
  }
  std::lock_guard<std::mutex> lock(g_wakerMutex);
  if (g_waker) g_waker();
}

bool SetCloseOnExec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace

bool InstallInterruptHandlers() {
  int fds[2];
  if (pipe(fds) == 0) {
    const int flags = fcntl(fds[1], F_GETFL);
    if (SetCloseOnExec(fds[0]) && SetCloseOnExec(fds[1]) && flags >= 0 &&
        fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) == 0) {
      g_wakeRead = fds[0];
      g_wakeWrite.store(fds[1]);
    } else {
      close(fds[0]);
      close(fds[1]);
    }
  }

  bool ok = true;
  for (const int signal : kSignals) {
    struct sigaction old = {};
    if (sigaction(signal, nullptr, &old) != 0) {
      ok = false;
      continue;
    }
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    // A drawing's open, read or write in progress goes on instead of failing
    // with EINTR: the first interrupt lets the drawings already open finish.
    action.sa_flags = SA_RESTART;
    if (sigaction(signal, &action, nullptr) != 0) ok = false;
  }
  return ok && g_wakeRead >= 0;
}

bool InterruptRequested() { return g_requested.load(std::memory_order_acquire); }

const std::atomic<bool>& InterruptFlag() { return g_requested; }

void SetInterruptWaker(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(g_wakerMutex);
  g_waker = std::move(wake);
  if (g_waker && !g_helperStarted && g_wakeRead >= 0) {
    std::thread(WaitAndWake).detach();
    g_helperStarted = true;
  }
}

void NotifyRunFinished() {}

void SetStatusLineShown(size_t units) { g_statusLine.store(units); }

void BlankStatusLine() {
  BlankShownLine();
  g_statusLine.store(0);
}

}  // namespace platform
