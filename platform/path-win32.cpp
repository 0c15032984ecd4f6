// Path tests on Windows: the shell's path functions and file attributes.
#include <shlwapi.h>
#include <windows.h>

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

// The text test itself: the shell's PathIsUNCW differs between systems on
// \\?\ names.
bool IsUncPath(std::u16string_view path) { return path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\'; }

size_t PathLengthForLimit(std::u16string_view path) {
  constexpr std::u16string_view kLong = u"\\\\?\\";
  constexpr std::u16string_view kLongUnc = u"\\\\?\\UNC\\";
  if (path.substr(0, kLongUnc.size()) == kLongUnc) return path.size() - (kLongUnc.size() - 2);
  if (path.substr(0, kLong.size()) == kLong) return path.size() - kLong.size();
  return path.size();
}

bool IsSwitchArgument(std::u16string_view arg) { return !arg.empty() && (arg[0] == u'-' || arg[0] == u'/'); }

bool HoldsSwallowedQuote(std::u16string_view arg) { return arg.find(u'"') != std::u16string_view::npos; }

void UnquoteSpaces(std::u16string& path) {
  std::wstring buffer = ToWide(path);
  PathUnquoteSpacesW(buffer.data());
  path = FromWide(buffer.c_str());
}

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

// Our own join rather than PathAppendW, which also folds "." and ".."
// segments and refuses results of 260 characters or more: the folder search
// joins only a folder it was given or found with one more component, and
// must keep that folder as it is.
void AppendPath(std::u16string& path, std::u16string_view more) {
  while (!more.empty() && IsSeparator(more.front())) more.remove_prefix(1);
  if (path.empty()) {
    path.append(more);
    return;
  }
  size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  path.resize(end);
  path += u'\\';
  path.append(more);
}

}  // namespace platform
