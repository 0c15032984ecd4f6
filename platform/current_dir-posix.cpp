#include <unistd.h>

#include <memory>

#include "platform/current_dir.h"
#include "platform/utf.h"

namespace platform {

bool GetCurrentDir(std::u16string& dir) {
  std::unique_ptr<char, decltype(&free)> cwd(::getcwd(nullptr, 0), &free);
  if (!cwd) return false;
  std::u16string text = Utf8ToUtf16Lossless(cwd.get());
  if (text.size() >= 260) return false;
  dir = std::move(text);
  return true;
}

}  // namespace platform
