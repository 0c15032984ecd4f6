// Case folding for file names: the ASCII letters and the one-to-one case
// pairs beyond ASCII.
//
// The table covers the Basic Multilingual Plane (Latin, Greek, Coptic,
// Cyrillic, Armenian, Georgian, Glagolitic, fullwidth forms and more); it is
// generated data (scripts/gen-case-table), so the result never depends on
// the user's locale. A character belongs to a pair when its lower case is a
// single character whose upper case is that character again. Characters
// without such a pair (the dotted capital I, the long s, the Kelvin sign,
// the final sigma, title-case digraphs) fold to themselves, as do units of
// surrogate pairs.
#pragma once

namespace platform {

// The lower-case partner of an upper-case character of a pair; any other
// unit unchanged. Two units match without regard to case exactly when
// their folds are equal.
char16_t FoldCase(char16_t unit);

}  // namespace platform
