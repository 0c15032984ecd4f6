#include <sys/stat.h>

#include "platform/path.h"
#include "platform/utf.h"

namespace platform {

namespace {

bool Stat(std::u16string_view path, struct stat* st) {
  if (path.empty()) return false;
  return ::stat(Utf16ToUtf8Lossless(path).c_str(), st) == 0;
}

}  // namespace

bool IsDirectory(std::u16string_view path) {
  struct stat st;
  return Stat(path, &st) && S_ISDIR(st.st_mode);
}

bool PathExists(std::u16string_view path) {
  struct stat st;
  return Stat(path, &st);
}

bool IsUncPath(std::u16string_view path) {
  return path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\';
}

bool IsSwitchArgument(std::u16string_view arg) {
  if (arg.empty()) return false;
  if (arg[0] == u'-') return true;
  if (arg[0] != u'/') return false;
  return arg.find(u'/', 1) == std::u16string_view::npos && !PathExists(arg);
}

}  // namespace platform
