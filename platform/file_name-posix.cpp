#include "platform/file_name.h"

namespace platform {

size_t FindImpossibleNameUnit(std::u16string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t u = path[i];
    if (u == 0) return i;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
        ++i;  // a pair
        continue;
      }
      return i;
    }
    // A lone low surrogate: a byte that is no UTF-8, or nothing.
    if (u >= 0xDC00 && u <= 0xDFFF && (u < 0xDC80 || u > 0xDCFF)) return i;
  }
  return std::u16string_view::npos;
}

}  // namespace platform
