// Names that no file of the system can have, so that a name read back from
// a log is never opened as another, shorter one.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The first unit of `path` that no file name of this system can hold, or
// npos: a NUL (the system would read the name up to it); an unpaired
// surrogate (on POSIX one that stands for no byte of a name, U+DC80 to
// U+DCFF standing for the bytes 0x80 to 0xFF that are no UTF-8); on Windows
// also a character that it forbids in names (< > : " | ? * and U+0001 to
// U+001F), a colon after a drive letter and the "\\?\" prefix apart.
size_t FindImpossibleNameUnit(std::u16string_view path);

}  // namespace platform
