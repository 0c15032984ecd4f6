#include "platform/file_name.h"

namespace platform {

namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Where the part of `path` after its prefix and drive begins: "\\?\" and
// "\\.\" are the system's own, as is the colon of "C:".
size_t RootLength(std::u16string_view path) {
  size_t at = 0;
  if (path.size() >= 4 && path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'?' || path[2] == u'.') &&
      path[3] == u'\\')
    at = 4;
  if (path.size() >= at + 2 && IsLetter(path[at]) && path[at + 1] == u':') at += 2;
  return at;
}

}  // namespace

size_t FindImpossibleNameUnit(std::u16string_view path) {
  constexpr std::u16string_view kForbidden = u"<>:\"|?*";
  for (size_t i = RootLength(path); i < path.size(); ++i) {
    const char16_t u = path[i];
    if (u < 0x20 || kForbidden.find(u) != std::u16string_view::npos) return i;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      return i;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return i;
  }
  for (size_t i = 0; i < RootLength(path); ++i)
    if (path[i] == 0) return i;
  return std::u16string_view::npos;
}

}  // namespace platform
