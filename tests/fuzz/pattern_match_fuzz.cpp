// The pattern split and the matcher on arbitrary text. The first line is a
// pattern list, the second a file name. The split gives every run of
// characters other than ';' once, in order, and nothing else; the matcher
// agrees with a plain reference matcher built here from its contract.
#include <vector>

#include "discover/folder_search.h"
#include "platform/case_fold.h"
#include "platform/path_match.h"
#include "platform/utf.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::Check;

namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The text as characters: a surrogate pair is one character.
std::vector<std::u16string_view> Characters(std::u16string_view text) {
  std::vector<std::u16string_view> out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = i + 1 < text.size() && IsHigh(text[i]) && IsLow(text[i + 1]) ? 2 : 1;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

bool SameCharacter(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() == 2) return a == b;
  return platform::FoldCase(a[0]) == platform::FoldCase(b[0]);
}

// '*' any run, '?' one character, others themselves or their case partner;
// leading spaces of the pattern ignored; "*.*" matches every name.
bool Reference(std::u16string_view name, std::u16string_view pattern) {
  while (!pattern.empty() && pattern[0] == u' ') pattern.remove_prefix(1);
  if (pattern == u"*.*") return true;
  const std::vector<std::u16string_view> n = Characters(name), p = Characters(pattern);
  // match[j]: the first i characters of the name match the first j of the pattern.
  std::vector<char> match(p.size() + 1, 0), next(p.size() + 1, 0);
  match[0] = 1;
  for (size_t j = 1; j <= p.size(); ++j) match[j] = match[j - 1] && p[j - 1] == u"*";
  for (size_t i = 1; i <= n.size(); ++i) {
    next[0] = 0;
    for (size_t j = 1; j <= p.size(); ++j) {
      if (p[j - 1] == u"*") {
        next[j] = next[j - 1] || match[j];
      } else {
        next[j] = match[j - 1] && (p[j - 1] == u"?" || SameCharacter(n[i - 1], p[j - 1]));
      }
    }
    match.swap(next);
  }
  return match[p.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // the reference matcher is quadratic
  const std::vector<std::string_view> lines = fuzz::Lines(fuzz::Bytes(data, size));
  const std::u16string list = platform::Utf8ToUtf16Lossless(lines.empty() ? "" : lines[0]);
  const std::u16string name = platform::Utf8ToUtf16Lossless(lines.size() < 2 ? "" : lines[1]);

  const std::vector<std::u16string> patterns = discover::SplitPatternList(list);
  std::u16string joined, expectedJoined;
  size_t runs = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == u';') continue;
    expectedJoined += list[i];
    if (i == 0 || list[i - 1] == u';') ++runs;
  }
  for (const std::u16string& pattern : patterns) {
    Check(!pattern.empty(), "no empty pattern");
    Check(pattern.find(u';') == std::u16string::npos, "no ';' inside a pattern");
    Check(list.find(pattern) != std::u16string::npos, "each pattern is a piece of the list");
    joined += pattern;
  }
  Check(patterns.size() == runs, "one pattern per run of characters other than ';'");
  Check(joined == expectedJoined, "the patterns, in order, are the list without its ';'");

  for (const std::u16string& pattern : patterns)
    Check(platform::MatchSpec(name, pattern) == Reference(name, pattern), "the matcher agrees with the reference");
  Check(platform::MatchSpec(name, list) == Reference(name, list), "the whole list as one pattern too");
  Check(platform::MatchSpec(name, u"*"), "'*' matches every name");
  Check(platform::MatchSpec(name, name) || name.find_first_of(u"*?") != std::u16string::npos ||
            (!name.empty() && name[0] == u' '),
        "a name without wildcards matches itself");
  return 0;
}
