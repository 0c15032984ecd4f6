/*
 * Answers questions about paths from their text or from the disk, and joins or unquotes them in
 * place, with '/' as the separator. The disk tests share Stat, which converts to UTF-8 and follows
 * symbolic links. IsSwitchArgument asks PathExists last, only when the text alone leaves a path
 * possible.
 */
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

bool IsUncPath(std::u16string_view path) { return path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\'; }

size_t PathLengthForLimit(std::u16string_view path) { return path.size(); }

bool IsSwitchArgument(std::u16string_view arg) {
  if (arg.empty()) return false;
  if (arg[0] == u'-') return true;
  if (arg[0] != u'/') return false;
  return arg.find(u'/', 1) == std::u16string_view::npos && !PathExists(arg);
}

bool HoldsSwallowedQuote(std::u16string_view) { return false; }

void UnquoteSpaces(std::u16string& path) {
  if (path.empty() || path.front() != u'"' || path.back() != u'"') return;
  // A lone quote is both front and back: this empties the string, so the erase must be skipped.
  path.pop_back();
  if (!path.empty()) path.erase(0, 1);
}

void AppendPath(std::u16string& path, std::u16string_view more) {
  const size_t start = more.find_first_not_of(u'/');
  more.remove_prefix(start == std::u16string_view::npos ? more.size() : start);
  if (path.empty()) {
    path.append(more);
    return;
  }
  const size_t end = path.find_last_not_of(u'/');
  path.resize(end == std::u16string::npos ? 0 : end + 1);
  path += u'/';
  path.append(more);
}

}  // namespace platform
