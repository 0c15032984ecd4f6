/*
 * Reads the working directory as UTF-16; the short overload delegates and drops the error code.
 */
#include <errno.h>
#include <unistd.h>

#include <memory>

#include "platform/current_dir.h"
#include "platform/utf.h"

namespace platform {

bool GetCurrentDir(std::u16string& dir, long& osError) {
  std::unique_ptr<char, decltype(&free)> cwd(::getcwd(nullptr, 0), &free);
  if (!cwd) {
    osError = errno;
    return false;
  }
  std::u16string text = Utf8ToUtf16Lossless(cwd.get());
  // Counts UTF-16 units, not bytes: 259 pass, 260 fail and leave dir untouched.
  if (text.size() >= 260) {
    osError = ENAMETOOLONG;
    return false;
  }
  dir = std::move(text);
  return true;
}

bool GetCurrentDir(std::u16string& dir) {
  long osError = 0;
  return GetCurrentDir(dir, osError);
}

}  // namespace platform
