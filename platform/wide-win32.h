// Our UTF-16 strings and the wide-character text of the Win32 API, where
// wchar_t is a UTF-16 unit: the conversion copies the units unchanged.
// Used only by the -win32.cpp files of this folder.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` as a zero-terminated wide string for a Win32 call.
inline std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Wide text from a Win32 call as one of our strings.
inline std::u16string FromWide(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace platform
