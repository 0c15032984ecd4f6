// Conversions between UTF-16 text and the 8-bit forms the system hands us.
//
// Tessaro keeps every string as UTF-16 (std::u16string). On POSIX the system
// speaks bytes, usually UTF-8, but a file name may be any byte string. The
// "lossless" pair below maps every byte string to UTF-16 and back exactly:
// valid UTF-8 becomes its characters, and each byte that is not part of a
// valid sequence becomes one unit U+DC80..U+DCFF that turns back into that
// same byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The one UTF-8 decoder, fed a byte at a time: well-formed sequences only
// (no overlong forms, no surrogates, nothing beyond U+10FFFF).
class Utf8Decoder {
 public:
  enum class Step : uint8_t {
    more,     // the byte continues a sequence that needs more
    done,     // the byte ends a sequence: CodePoint() is its character
    invalid,  // the byte begins no sequence (taken)
    stray,    // the byte cannot continue the sequence begun (not taken: it may begin the next)
  };
  // Takes the next byte; after `invalid` or `stray` the next byte begins anew.
  Step Feed(unsigned char byte);
  // The character of the sequence that the last `done` ended.
  char32_t CodePoint() const { return cp_; }

 private:
  char32_t cp_ = 0;
  uint8_t need_ = 0;                        // bytes still to come
  unsigned char low_ = 0x80, high_ = 0xBF;  // the range of the next byte
};

// Decodes bytes as UTF-8; each byte of an ill-formed sequence becomes the unit
// 0xDC00 + byte. Never fails.
std::u16string Utf8ToUtf16Lossless(std::string_view bytes);

// Utf8ToUtf16Lossless, appended to `out` (whose buffer is reused: nothing is
// allocated while its capacity suffices).
void AppendUtf8ToUtf16Lossless(std::string_view bytes, std::u16string& out);

// Inverse of Utf8ToUtf16Lossless: surrogate pairs become four-byte sequences,
// a lone unit U+DC80..U+DCFF becomes the byte it stands for, and any other
// lone surrogate becomes EF BF BD (U+FFFD). For every byte string b,
// Utf16ToUtf8Lossless(Utf8ToUtf16Lossless(b)) == b.
std::string Utf16ToUtf8Lossless(std::u16string_view text);

// Utf16ToUtf8Lossless, appended to `out` (whose buffer is reused: nothing is
// allocated while its capacity suffices).
void AppendUtf16ToUtf8Lossless(std::u16string_view text, std::string& out);

// Writes each unit of `text` as one byte at `to` (room for text.size());
// whether every unit is printable ASCII (0x20-0x7E), so that the bytes
// stand for the text as they are.
bool NarrowPrintableAscii(std::u16string_view text, char* to);

// Widens ASCII text (string literals, numbers) unit by unit.
std::u16string AsciiToUtf16(std::string_view ascii);

// The decimal form of a number, as UTF-16.
std::u16string DecimalToUtf16(long long value);

// Whether the unit at `i` of `text` is shown as an escape wherever a name is
// shown or written: a control character (below U+0020, U+007F, and the C1
// controls U+0080-U+009F), a bidirectional control (U+061C, U+200E,
// U+200F, U+202A-U+202E, U+2066-U+2069), or a surrogate that is not half
// of a pair (on POSIX a byte of a name that is no UTF-8, U+DC80-U+DCFF).
// Such a unit could forge a line, send a sequence to a terminal, or make a
// name read otherwise than it is.
bool IsShownAsEscape(std::u16string_view text, size_t i);

// `text` with each unit that IsShownAsEscape names written as the escape of
// the encoded text file, "\U+" and four capital hex digits (a line feed
// becomes "\U+000A"); every other unit unchanged. A path shown on the
// console or written to the log goes through it.
std::u16string EscapeControlCharacters(std::u16string_view text);

// EscapeControlCharacters(text), appended to `out`.
void AppendEscapedControlCharacters(std::u16string& out, std::u16string_view text);

// EscapeControlCharacters(text) in UTF-8, appended to `out` in one pass: a
// surrogate pair as its four bytes (no lone surrogate is left: each is
// escaped). Nothing is allocated while `out` has room.
void AppendEscapedUtf8(std::string& out, std::u16string_view text);

// Reads back what EscapeControlCharacters wrote: `text` with each escape
// ("\U+" and four capital hex digits) that stands for a unit
// IsShownAsEscape names on its own (a control character, a bidirectional
// control, a surrogate) replaced by that unit, appended to `out`; every
// other unit, and an escape of any other unit (never written as one), kept
// as it stands. Returns the number of escapes decoded. The same text may
// have been written for a name that holds such an escape literally (a
// backslash, "U+" and four digits): the caller decides which it takes.
size_t AppendDecodedEscapes(std::u16string& out, std::u16string_view text);

}  // namespace platform
