// ASCII case: only the letters A to Z and a to z have a case here. Names
// that the program compares in any case (switches, code-page selections,
// locale names, the ".znf" ending) are ASCII, and folding only A-Z keeps the
// comparison the same whatever the locale. File names are matched with
// platform/case_fold.h instead.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// `c` with A-Z turned into a-z; every other unit, letters beyond ASCII
// included, unchanged.
constexpr char16_t AsciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// `c` with A-Z turned into a-z; every other byte (also those of UTF-8
// sequences) unchanged.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `a` and `b` have the same length and, unit by unit, the same
// AsciiLower.
constexpr bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// True when `text` holds `part` with the letters in any ASCII case.
constexpr bool ContainsIgnoringAsciiCase(std::u16string_view text, std::u16string_view part) {
  for (size_t i = 0; i + part.size() <= text.size(); ++i)
    if (EqualsIgnoringAsciiCase(text.substr(i, part.size()), part)) return true;
  return false;
}

// True when `a` and `b` have the same length and, byte by byte, the same
// AsciiLower.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace platform
