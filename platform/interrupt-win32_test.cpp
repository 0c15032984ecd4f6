// The console's control events, sent for real with GenerateConsoleCtrlEvent.
// The test runs this program again as a child with a console of its own, and
// the child sends the event to every process of that console, which is itself
// alone: no other process sees it. The child reports by its exit code.
//
// A closed console cannot be sent this way (the system offers no call that
// raises it), so the wait for NotifyRunFinished is not tested here.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/interrupt.h"

namespace platform {
namespace {

constexpr const wchar_t* kChildVariable = L"TESSARO_INTERRUPT_CHILD";

// What the child reports when a step fails before the second event.
enum ChildFailure { kNotInstalled = 1, kSetTooEarly, kCannotSend, kNotDelivered, kSurvivedSecond };

TEST(InterruptWin32Child, SendsItselfTwoEvents) {
  wchar_t kind[8] = {};
  if (GetEnvironmentVariableW(kChildVariable, kind, 8) == 0) GTEST_SKIP() << "runs only as the child of the test below";
  const DWORD event = kind[0] == L'B' ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
  SetConsoleCtrlHandler(nullptr, FALSE);  // a parent's "ignore Ctrl-C" is inherited: clear it
  if (!InstallInterruptHandlers()) ExitProcess(kNotInstalled);
  if (InterruptRequested()) ExitProcess(kSetTooEarly);
  if (!GenerateConsoleCtrlEvent(event, 0)) ExitProcess(kCannotSend);
  for (int i = 0; i < 500 && !InterruptRequested(); ++i) Sleep(10);
  if (!InterruptRequested()) ExitProcess(kNotDelivered);
  GenerateConsoleCtrlEvent(event, 0);
  Sleep(5000);
  ExitProcess(kSurvivedSecond);
}

// Runs the child for the event named by `kind` ("C" or "B"); returns its exit code.
DWORD RunChild(const wchar_t* kind) {
  wchar_t self[MAX_PATH];
  EXPECT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=InterruptWin32Child.SendsItselfTwoEvents";
  SetEnvironmentVariableW(kChildVariable, kind);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                                      nullptr, &startup, &process);
  SetEnvironmentVariableW(kChildVariable, nullptr);
  if (!started) return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFE;
  if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(InterruptWin32, TheFirstCtrlCSetsTheFlagTheSecondEndsTheProcessWith130) {
  EXPECT_EQ(RunChild(L"C"), static_cast<DWORD>(kInterruptedExitCode));
}

TEST(InterruptWin32, TheFirstCtrlBreakSetsTheFlagTheSecondEndsTheProcessWith130) {
  const DWORD code = RunChild(L"B");
  if (code == kCannotSend) GTEST_SKIP() << "Ctrl-Break cannot be sent here (Wine sends only Ctrl-C to a console)";
  EXPECT_EQ(code, static_cast<DWORD>(kInterruptedExitCode));
}

}  // namespace
}  // namespace platform
