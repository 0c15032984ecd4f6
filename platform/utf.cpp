#include "platform/utf.h"

#include <cstdint>
#include <cstring>

namespace platform {

Utf8Decoder::Step Utf8Decoder::Feed(unsigned char byte) {
  if (need_ == 0) {
    if (byte < 0x80) {
      cp_ = byte;
      return Step::done;
    }
    low_ = 0x80;
    high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      need_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      need_ = 2;
      if (byte == 0xE0) low_ = 0xA0;
      if (byte == 0xED) high_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      need_ = 3;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;
    } else {
      return Step::invalid;
    }
    cp_ = byte & (0x7F >> (need_ + 1));
    return Step::more;
  }
  if (byte < low_ || byte > high_) {
    need_ = 0;
    return Step::stray;
  }
  low_ = 0x80;
  high_ = 0xBF;
  cp_ = (cp_ << 6) | (byte & 0x3F);
  return --need_ == 0 ? Step::done : Step::more;
}

namespace {

// Widens the 16 bytes at `from` to the units at `to`; whether all were
// ASCII. Of a fixed size, through arrays of its own (which nothing else can
// reach), so that it is made of a few vector steps.
bool Widen16(const char* from, char16_t* to) {
  unsigned char bytes[16];
  char16_t units[16];
  std::memcpy(bytes, from, sizeof bytes);
  unsigned any = 0;
  for (size_t i = 0; i < 16; ++i) {
    any |= bytes[i];
    units[i] = bytes[i];
  }
  std::memcpy(to, units, sizeof units);
  return any < 0x80;
}

// Narrows the 16 units at `from` to the bytes at `to`; a word that is not
// 0 when `outside` held for one of them. Of a fixed size, through arrays of
// its own, so that it is made of a few vector steps.
template <typename Outside>
unsigned Narrow16(const char16_t* from, char* to, Outside outside) {
  char16_t units[16];
  unsigned char bytes[16];
  std::memcpy(units, from, sizeof units);
  uint16_t any = 0;
  for (size_t i = 0; i < 16; ++i) {
    any |= static_cast<uint16_t>(outside(units[i]));
    bytes[i] = static_cast<unsigned char>(units[i]);
  }
  std::memcpy(to, bytes, sizeof bytes);
  return any;
}

// The units Narrow16 looks for, as types of their own so that each test is
// made part of the vector steps.
struct NotAscii {
  bool operator()(char16_t unit) const { return unit >= 0x80; }
};
struct NotPrintableAscii {
  bool operator()(char16_t unit) const { return static_cast<uint16_t>(unit - 0x20) > 0x7E - 0x20; }
};

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when the
// first bytes do not make one.
size_t WellFormedLength(std::string_view s, char32_t* cp) {
  Utf8Decoder decoder;
  for (size_t i = 0; i < s.size(); ++i) {
    const Utf8Decoder::Step step = decoder.Feed(static_cast<unsigned char>(s[i]));
    if (step == Utf8Decoder::Step::done) {
      *cp = decoder.CodePoint();
      return i + 1;
    }
    if (step != Utf8Decoder::Step::more) return 0;
  }
  return 0;  // cut short
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The escape "\U+XXXX" of `unit`, appended to `out` (a UTF-16 or an 8-bit
// string: the escape is ASCII).
template <typename String>
void AppendEscape(String& out, char16_t unit) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += static_cast<typename String::value_type>('\\');
  out += static_cast<typename String::value_type>('U');
  out += static_cast<typename String::value_type>('+');
  for (const int shift : {12, 8, 4, 0}) out += static_cast<typename String::value_type>(kDigits[(unit >> shift) & 0xF]);
}

}  // namespace

std::u16string Utf8ToUtf16Lossless(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  AppendUtf8ToUtf16Lossless(bytes, out);
  return out;
}

void AppendUtf8ToUtf16Lossless(std::string_view bytes, std::u16string& out) {
  // Names and paths are mostly ASCII: that run is widened first, into room
  // for every byte (none gives more than one unit).
  const size_t at = out.size();
  out.resize(at + bytes.size());
  char16_t* to = out.data() + at;
  size_t ascii = 0;
  while (bytes.size() - ascii >= 16 && Widen16(bytes.data() + ascii, to + ascii)) ascii += 16;
  for (; ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80; ++ascii)
    to[ascii] = static_cast<char16_t>(bytes[ascii]);
  out.resize(at + ascii);
  bytes.remove_prefix(ascii);
  while (!bytes.empty()) {
    char32_t c = 0;
    const size_t len = WellFormedLength(bytes, &c);
    if (len == 0) {
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[0]));
      bytes.remove_prefix(1);
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    bytes.remove_prefix(len);
  }
}

std::string Utf16ToUtf8Lossless(std::u16string_view text) {
  std::string out;
  AppendUtf16ToUtf8Lossless(text, out);
  return out;
}

void AppendUtf16ToUtf8Lossless(std::u16string_view text, std::string& out) {
  // The ASCII run at the start (most paths are ASCII throughout) is
  // narrowed first, into room for every unit (append() from char16_t
  // iterators would build a temporary string); the rest unit by unit.
  const size_t at = out.size();
  out.resize(at + text.size());
  char* to = out.data() + at;
  size_t ascii = 0;
  while (text.size() - ascii >= 16 && Narrow16(text.data() + ascii, to + ascii, NotAscii()) == 0) ascii += 16;
  for (; ascii < text.size() && text[ascii] < 0x80; ++ascii) to[ascii] = static_cast<char>(text[ascii]);
  out.resize(at + ascii);
  if (ascii == text.size()) return;
  out.reserve(out.size() + text.size() - ascii + 8);
  for (size_t i = ascii; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out += static_cast<char>(u - 0xDC00);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
}

bool NarrowPrintableAscii(std::u16string_view text, char* to) {
  const char16_t* from = text.data();
  const size_t size = text.size();
  unsigned outside = 0;
  if (size >= 16) {
    size_t i = 0;
    for (; i + 16 <= size; i += 16) outside |= Narrow16(from + i, to + i, NotPrintableAscii());
    // The last units in a block that ends with them: some are narrowed
    // again, to the same bytes.
    if (i < size) outside |= Narrow16(from + size - 16, to + size - 16, NotPrintableAscii());
    return outside == 0;
  }
  for (size_t i = 0; i < size; ++i) {
    outside |= NotPrintableAscii()(from[i]) ? 1 : 0;
    to[i] = static_cast<char>(from[i]);
  }
  return outside == 0;
}

std::u16string AsciiToUtf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string DecimalToUtf16(long long value) { return AsciiToUtf16(std::to_string(value)); }

std::u16string EscapeControlCharacters(std::u16string_view text) {
  std::u16string out;
  AppendEscapedControlCharacters(out, text);
  return out;
}

bool IsShownAsEscape(std::u16string_view text, size_t i) {
  const char16_t u = text[i];
  if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return true;
  if (u < 0x061C) return false;
  if (u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
    return true;
  if (u >= 0xD800 && u <= 0xDBFF) return i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF;
  if (u >= 0xDC00 && u <= 0xDFFF) return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
  return false;
}

void AppendEscapedControlCharacters(std::u16string& out, std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && !IsShownAsEscape(text, i)) ++i;
  out.append(text.substr(0, i));
  for (; i < text.size(); ++i) {
    if (IsShownAsEscape(text, i)) {
      AppendEscape(out, text[i]);
    } else {
      out += text[i];
    }
  }
}

void AppendEscapedUtf8(std::string& out, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0x20 && u < 0x7F) {
      out += static_cast<char>(u);
    } else if (IsShownAsEscape(text, i)) {
      AppendEscape(out, u);
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      // Half of a pair (IsShownAsEscape said so): one four-byte sequence.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);
    }
  }
}

size_t AppendDecodedEscapes(std::u16string& out, std::u16string_view text) {
  const auto hexDigit = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;  // the escape writes capitals only
  };
  size_t decoded = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && text.size() - i >= 7 && text[i + 1] == u'U' && text[i + 2] == u'+') {
      char16_t unit = 0;
      bool hex = true;
      for (size_t d = 3; d < 7 && hex; ++d) {
        const int digit = hexDigit(text[i + d]);
        hex = digit >= 0;
        unit = static_cast<char16_t>(unit * 16 + (hex ? digit : 0));
      }
      if (hex && IsShownAsEscape(std::u16string_view(&unit, 1), 0)) {
        out += unit;
        ++decoded;
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return decoded;
}

}  // namespace platform
