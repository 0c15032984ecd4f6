// The matcher on Windows: the shell's PathMatchSpecW.
#include <shlwapi.h>
#include <windows.h>

#include "platform/path_match.h"
#include "platform/wide-win32.h"

namespace platform {

bool MatchSpec(std::u16string_view name, std::u16string_view pattern) {
  return PathMatchSpecW(ToWide(name).c_str(), ToWide(pattern).c_str()) != FALSE;
}

}  // namespace platform
