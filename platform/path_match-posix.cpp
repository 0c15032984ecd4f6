// The matcher on POSIX: our own, with the locale-independent case folding of
// platform/case_fold.h.
#include "platform/case_fold.h"
#include "platform/path_match.h"

namespace platform {

namespace {

// Units taken by the character at `i`: 2 for a surrogate pair, else 1.
size_t CharLength(std::u16string_view text, size_t i) {
  if (i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    return 2;
  return 1;
}

// Whether `name` ends in `tail` without regard to case, the tail beginning
// where a character begins.
bool EndsInFolded(std::u16string_view name, std::u16string_view tail) {
  if (name.size() < tail.size()) return false;
  const size_t at = name.size() - tail.size();
  if (at > 0 && CharLength(name, at - 1) == 2) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (tail[i] != name[at + i] && FoldCase(tail[i]) != FoldCase(name[at + i])) return false;
  return true;
}

// Whether `pattern` holds a '*' or a '?'.
bool HasWildcard(std::u16string_view pattern) {
  for (const char16_t unit : pattern)
    if (unit == u'*' || unit == u'?') return true;
  return false;
}

}  // namespace

bool MatchSpec(std::u16string_view name, std::u16string_view pattern) {
  // Asked for every name a folder lists: plain loops over the few units of
  // the pattern rather than the general searches of a string view.
  size_t start = 0;
  while (start < pattern.size() && pattern[start] == u' ') ++start;
  pattern.remove_prefix(start);
  if (pattern == u"*.*") return true;
  // The common "*.znf": one '*' and then characters of their own, which a
  // name matches by its end alone.
  if (!pattern.empty() && pattern[0] == u'*' && !HasWildcard(pattern.substr(1)))
    return EndsInFolded(name, pattern.substr(1));

  // Greedy match with a return to the last '*': each later '*' supersedes the
  // earlier one, so the cost stays within name length times pattern length.
  constexpr size_t kNone = std::u16string_view::npos;
  size_t n = 0, p = 0;
  size_t starPattern = kNone, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starPattern = ++p;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == u'?') {
      n += CharLength(name, n);
      ++p;
    } else if (p < pattern.size() && (pattern[p] == name[n] || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++n;
      ++p;
    } else if (starPattern != kNone) {
      // Let the last '*' take one more character and try again after it.
      starName += CharLength(name, starName);
      n = starName;
      p = starPattern;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace platform
