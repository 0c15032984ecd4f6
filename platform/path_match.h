// The file-name matcher: one name against one pattern.
#pragma once

#include <string_view>

namespace platform {

// True when `name` matches `pattern` without regard to case: '*' matches any
// run of characters, none included; '?' matches exactly one character (a
// surrogate pair counts as one); every other character matches itself or
// its case partner (ASCII letters and the one-to-one pairs of
// platform/case_fold.h, so "É" matches "é"). Spaces at the start of the
// pattern are ignored; the pattern "*.*" matches every name, also one
// without a dot. An empty pattern matches only the empty name. ';' has no
// meaning here: a pattern list is split before it reaches the matcher.
bool MatchSpec(std::u16string_view name, std::u16string_view pattern);

}  // namespace platform
