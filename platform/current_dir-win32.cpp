#include <windows.h>

#include "platform/current_dir.h"
#include "platform/wide-win32.h"

namespace platform {

bool GetCurrentDir(std::u16string& dir) {
  wchar_t buffer[260];
  // The result is the length without the terminator when the directory
  // fits, else the size the buffer would need, and 0 on failure.
  const DWORD length = GetCurrentDirectoryW(260, buffer);
  if (length == 0 || length >= 260) return false;
  dir = FromWide(std::wstring_view(buffer, length));
  return true;
}

}  // namespace platform
