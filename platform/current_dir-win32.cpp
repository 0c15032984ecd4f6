#include <windows.h>

#include "platform/current_dir.h"
#include "platform/wide-win32.h"

namespace platform {

bool GetCurrentDir(std::u16string& dir, long& osError) {
  wchar_t buffer[260];
  // The result is the length without the terminator when the directory
  // fits, else the size the buffer would need, and 0 on failure.
  const DWORD length = GetCurrentDirectoryW(260, buffer);
  if (length == 0) {
    osError = static_cast<long>(GetLastError());
    return false;
  }
  if (length >= 260) {
    osError = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  dir = FromWide(std::wstring_view(buffer, length));
  return true;
}

bool GetCurrentDir(std::u16string& dir) {
  long osError = 0;
  return GetCurrentDir(dir, osError);
}

}  // namespace platform
