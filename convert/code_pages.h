// What Tessaro knows of a drawing header and of code pages: the header
// layout, the four supported version tags with their release labels, the
// 45-row drawing code-page table and the fourteen code-page selections.
#pragma once

#include <cstdint>
#include <string_view>

namespace convert {

constexpr int VERSION_TAG_LENGTH = 6;       // bytes of the version tag at offset 0
constexpr int CODEPAGE_BYTE_OFFSET = 19;    // offset of the code-page byte
constexpr int CODEPAGE_COUNT = 45;          // rows of g_CodePageTable
constexpr int DEFAULT_CODEPAGE_INDEX = 30;  // "ANSI_1252", the name of any value outside 0..44

// One row of the drawing code-page table.
struct CODEPAGEENTRY {
  int32_t nDigit;            // '0', '1'..'5' for the double-byte code pages, else '?'
  const char16_t* lpszName;  // the name that reports print
  int32_t nCodePage;         // the corresponding Windows code page, 0 where none
};

// The drawing code-page table; the row number is the header byte's value.
extern const CODEPAGEENTRY g_CodePageTable[CODEPAGE_COUNT];

// The release label of a version tag (six bytes and a terminator, compared
// up to the terminator): "Alder" for "QV1014", "Birch" for "QV1015", "Cedar"
// for "QV1018", "Larch" for "QV1021", and the empty string for anything
// else. A tag holding a zero byte ends there and matches none.
const char16_t* GetReleaseLabel(const char* tag);

// GetReleaseLabel of the VERSION_TAG_LENGTH bytes at `tag`, which need no
// terminator: a tag holding a zero byte matches none.
const char16_t* GetReleaseLabelOfBytes(const unsigned char* tag);

// The name of a code-page value: the row's name for 0..44, "ANSI_1252" for
// any other value.
const char16_t* GetCodePageName(int32_t value);

// The row whose name is `name`, exactly (case included); -1 for none.
// "ANSI_1252" gives its own row, DEFAULT_CODEPAGE_INDEX, although the name
// also stands for every value outside the table.
int32_t FindCodePageByName(std::u16string_view name);

// The release label that equals `label` exactly, as GetReleaseLabel returns
// it (the same pointer); null for none.
const char16_t* FindReleaseLabel(std::u16string_view label);

// Turns a selection text ("Japanese", "932", ...; whole strings, only A-Z
// folded to a-z) into a row of the table. Returns 1 and stores the row in
// `index` when recognised; returns 0 and leaves `index` alone otherwise,
// also for a null `selection`.
int LookupCodePageSelection(const char16_t* selection, int32_t& index);

// Compares two strings whole, folding only the letters A to Z to a to z.
bool EqualsFoldingAsciiLetters(const char16_t* a, const char16_t* b);

}  // namespace convert
