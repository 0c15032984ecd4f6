/*
 * Finds three ntdll functions by name and uses two of them to open a file relative to its folder's
 * handle. The lookups run once, when Calls() first builds its table; from then on callers share
 * that table, and a pointer replaced in it takes effect at the next call. OpenInFolder keeps "this
 * form cannot be used" apart from a real failure.
 */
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

NtQueryDirectoryFileCall SystemNtQueryDirectoryFile() {
  return reinterpret_cast<NtQueryDirectoryFileCall>(FromNtdll("NtQueryDirectoryFile"));
}

SystemCalls& Calls() {
  static SystemCalls calls;
  return calls;
}

FolderOpen OpenInFolder(HANDLE folder, const std::wstring& name, DWORD access, DWORD share, ULONG options) {
  const SystemCalls& calls = Calls();
  // The length is stored in a 16-bit count of bytes: 32767 units make 65534, while 32768 would
  // wrap to 0.
  if (!calls.ntCreateFile || !calls.ntStatusToError || name.empty() || name.size() > 32767) return FolderOpen();
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<PWSTR>(name.c_str());
  objectName.Length = objectName.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status = {};
  HANDLE h = INVALID_HANDLE_VALUE;
  const NTSTATUS result =
      calls.ntCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status, nullptr,
                         FILE_ATTRIBUTE_NORMAL, share, FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  FolderOpen open;
  // Error codes have the top bit set and so are negative as an NTSTATUS.
  if (result >= 0) {
    open.outcome = FolderOpen::opened;
    open.handle = h;
  } else if (result != kNotImplemented && result != kInvalidParameter) {
    open.outcome = FolderOpen::failed;
    open.error = calls.ntStatusToError(result);
  }
  return open;
}

bool TakenAsItStands(const std::wstring& native) {
  std::wstring full(native.size() + 1, L'\0');
  const DWORD length = GetFullPathNameW(native.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A longer result does not fit the buffer; the call then returns the size it needs, which
  // differs from native.size() and gives false.
  return length == native.size() && full.compare(0, length, native) == 0;
}

}  // namespace platform::win32
