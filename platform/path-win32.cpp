// Path tests on Windows: the shell's path functions and file attributes.
#include <windows.h>
#include <shlwapi.h>

#include "platform/path.h"
#include "platform/wide-win32.h"

namespace platform {

bool IsDirectory(std::u16string_view path) {
  if (path.empty()) return false;
  return PathIsDirectoryW(ToWide(path).c_str()) != FALSE;
}

bool PathExists(std::u16string_view path) {
  if (path.empty()) return false;
  return GetFileAttributesW(ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsUncPath(std::u16string_view path) {
  return PathIsUNCW(ToWide(path).c_str()) != FALSE;
}

bool IsSwitchArgument(std::u16string_view arg) {
  return !arg.empty() && (arg[0] == u'-' || arg[0] == u'/');
}

}  // namespace platform
