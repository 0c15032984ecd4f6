#include "platform/system_calls-win32.h"

namespace platform::win32 {

namespace {

// The function `name` of ntdll, which every process has loaded; null when
// this system has none of that name.
void* FromNtdll(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<void*>(GetProcAddress(ntdll, name)) : nullptr;
}

}  // namespace

NtCreateFileCall SystemNtCreateFile() { return reinterpret_cast<NtCreateFileCall>(FromNtdll("NtCreateFile")); }

NtStatusToErrorCall SystemNtStatusToError() {
  return reinterpret_cast<NtStatusToErrorCall>(FromNtdll("RtlNtStatusToDosError"));
}

SystemCalls& Calls() {
  static SystemCalls calls;
  return calls;
}

}  // namespace platform::win32
