// Interrupts on Windows: the console's control events.
//
// The system calls the handler on a thread of its own, so the handler may
// lock, wait and call the waker directly. Ctrl-C and Ctrl-Break are handled
// and the process goes on. After the handler of a closed console (or of a
// log-off or shut-down) returns, the system ends the process, and it ends it
// anyway after about five seconds: the handler waits for NotifyRunFinished
// within that time.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/interrupt.h"

namespace platform {

namespace {

// The system allows a handler of a closing console 5 seconds; leave room for
// the process to end after the wait.
constexpr DWORD kCloseWaitMs = 4500;

std::atomic<bool> g_requested{false};
HANDLE g_runFinished = nullptr;  // a manual-reset event

std::mutex g_wakerMutex;
std::function<void()> g_waker;
std::atomic<size_t> g_statusLine{0};

// "\r", a blank over each unit of the status line shown, "\r".
void BlankShownLine() {
  size_t left = g_statusLine.load();
  if (left == 0) return;
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  static const char kBlanks[] = "\r                                                               ";
  DWORD written = 0;
  WriteFile(err, kBlanks, 1, &written, nullptr);
  while (left > 0) {
    const DWORD part = static_cast<DWORD>(left < sizeof kBlanks - 2 ? left : sizeof kBlanks - 2);
    if (!WriteFile(err, kBlanks + 1, part, &written, nullptr) || written == 0) return;
    left -= written;
  }
  WriteFile(err, kBlanks, 1, &written, nullptr);
}

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  if (g_requested.exchange(true)) {
    BlankShownLine();
    TerminateProcess(GetCurrentProcess(), kInterruptedExitCode);
  }
  {
    std::lock_guard<std::mutex> lock(g_wakerMutex);
    if (g_waker) g_waker();
  }
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Returning lets the system end the process: first let the run finish.
  if (g_runFinished != nullptr) WaitForSingleObject(g_runFinished, kCloseWaitMs);
  return TRUE;
}

}  // namespace

bool InstallInterruptHandlers() {
  g_runFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0 && g_runFinished != nullptr;
}

bool InterruptRequested() { return g_requested.load(std::memory_order_acquire); }

const std::atomic<bool>& InterruptFlag() { return g_requested; }

void SetInterruptWaker(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(g_wakerMutex);
  g_waker = std::move(wake);
}

void NotifyRunFinished() {
  if (g_runFinished != nullptr) SetEvent(g_runFinished);
}

void SetStatusLineShown(size_t units) { g_statusLine.store(units); }

void BlankStatusLine() {
  BlankShownLine();
  g_statusLine.store(0);
}

}  // namespace platform
