// Where the log goes, on Windows. The log's open itself is CFile::Open's:
// there a symbolic link needs a right that most users lack to be made at
// all (see file.h, osOwnLinksOnly).
#include <windows.h>

#include <vector>

#include "platform/log_target.h"
#include "platform/wide-win32.h"

namespace platform {

std::u16string AbsoluteLogPath(const std::u16string& name) {
  const std::wstring wide = ToWide(name);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);  // terminator included
  if (needed == 0) return name;
  std::vector<wchar_t> buffer(needed);
  const DWORD got = GetFullPathNameW(wide.c_str(), needed, buffer.data(), nullptr);
  if (got == 0 || got >= needed) return name;
  return FromWide(std::wstring_view(buffer.data(), got));
}

}  // namespace platform

namespace platform {

bool CutFileBack(intptr_t handle, uint64_t length) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(length);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

}  // namespace platform
