/*
 * Turns UTF-16 units into the bytes of the chosen encoding and back, over the base class's Write,
 * Read, Seek and GetPosition. WriteString gathers what EncodeChar yields in a local block; both
 * ReadString forms pull units from ReadChar, which picks a reader by m_nEncoding. The readers look
 * ahead by reading and undo it by seeking back. The options are looked up anew for each unit, so
 * they must be set before the text they concern.
 */
#include "textfile/qv_stdio_file.h"

#include "platform/ansi_codepage.h"
#include "platform/log_target.h"
#include "platform/utf.h"

namespace textfile {

namespace {

constexpr char16_t kLineFeed = 0x0A;
constexpr char16_t kCarriageReturn = 0x0D;
constexpr char16_t kBackslash = 0x5C;
constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-8 of a code point up to U+10FFFF that is no surrogate; returns the count.
uint32_t PutUtf8(char32_t c, unsigned char* out) {
  // The range picks the shortest form, and each byte after the first carries six bits under 0x80.
  // U+00E9 gives C3 A9, U+4E2D gives E4 B8 AD, U+1F600 gives F0 9F 98 80.
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

// The base opens the file first, so a failure raises before these members are set. In text mode
// the base puts in a CR of its own; m_bCrLf on as well gives CR CR LF.
QvCStdioFile::QvCStdioFile(const std::u16string& fileName, uint32_t flags)
    : CStdioFile(fileName, flags), m_nEncoding(ENCODING_ANSI), m_bEscapeUnicode(1), m_bCrLf(0) {}

QvCStdioFile::~QvCStdioFile() = default;

// The tests run left to right, so m_hFile is not used for a closed or sequential file. Nothing is
// flushed here: the caller sees to it that the buffer is empty.
bool QvCStdioFile::CutBack(uint64_t length) {
  return IsOpen() && !IsSequential() && platform::CutFileBack(m_hFile, length);
}

// ---- Writing ----

void QvCStdioFile::WriteString(const char16_t* text) {
  // The bytes of many characters go to the stream in one Write: a log line
  // costs one call, not one per character.
  unsigned char bytes[1024];
  uint32_t used = 0;
  for (const char16_t* p = text; *p != 0; ++p) {
    // The longest output of one step is the seven-byte escape. With 1016 bytes used, eight are
    // still free; from 1017 on the block is written out first.
    if (used > sizeof bytes - 8) {
      Write(bytes, used);
      used = 0;
    }
    // p[0] is not zero here, so p[1] is at worst the terminator, which is no low surrogate. D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of p skips the low half, which
    // would otherwise be written again as EF BF BD.
    if (m_nEncoding == ENCODING_UTF8 && IsHighSurrogate(p[0]) && IsLowSurrogate(p[1])) {
      const char32_t c = 0x10000 + ((static_cast<char32_t>(p[0]) - 0xD800) << 10) + (p[1] - 0xDC00);
      used += PutUtf8(c, bytes + used);
      ++p;
    } else {
      used += EncodeChar(*p, bytes + used);
    }
  }
  if (used > 0) Write(bytes, used);
}

uint32_t QvCStdioFile::EncodeChar(char16_t unit, unsigned char* scratch) const {
  switch (m_nEncoding) {
    case ENCODING_ANSI:
    case ENCODING_UTF8: {
      if (unit <= 0x7F) {
        if (unit == kLineFeed && m_bCrLf) {
          scratch[0] = 0x0D;
          scratch[1] = 0x0A;
          return 2;
        }
        scratch[0] = static_cast<unsigned char>(unit);
        return 1;
      }
      if (m_nEncoding == ENCODING_UTF8) {
        return PutUtf8(IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacement : unit, scratch);
      }
      // Escapes on: only an exact mapping will do, anything else is escaped.
      const platform::AnsiBytes ansi = platform::UnitToAnsi(unit, m_bEscapeUnicode == 0);
      if (ansi.usedDefault && m_bEscapeUnicode) {
        FormatUnicodeEscape(unit, scratch);
        return 7;
      }
      for (uint32_t i = 0; i < ansi.count; ++i) scratch[i] = ansi.bytes[i];
      return ansi.count;
    }
    case ENCODING_UTF16LE:
    case ENCODING_UTF16BE: {
      const bool little = m_nEncoding == ENCODING_UTF16LE;
      uint32_t n = 0;
      const auto put = [&](char16_t u) {
        const auto low = static_cast<unsigned char>(u & 0xFF);
        const auto high = static_cast<unsigned char>(u >> 8);
        scratch[n++] = little ? low : high;
        scratch[n++] = little ? high : low;
      };
      if (unit == kLineFeed && m_bCrLf) put(kCarriageReturn);
      put(unit);
      return n;
    }
    default:
      return 0;
  }
}

void QvCStdioFile::FormatUnicodeEscape(char16_t unit, unsigned char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  out[0] = 0x5C;
  out[1] = 0x55;
  out[2] = 0x2B;
  for (int i = 0; i < 4; ++i) out[3 + i] = static_cast<unsigned char>(kDigits[(unit >> (12 - 4 * i)) & 0xF]);
}

// ---- Escapes ----

bool QvCStdioFile::IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int QvCStdioFile::HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

bool QvCStdioFile::IsUnicodeEscape(const unsigned char* text) {
  // The && stops at the first byte that does not fit, so a text cut short by its zero byte is not
  // read beyond it.
  return text[0] == 0x5C && text[1] == 0x55 && text[2] == 0x2B && IsHexDigit(text[3]) && IsHexDigit(text[4]) &&
         IsHexDigit(text[5]) && IsHexDigit(text[6]);
}

char16_t QvCStdioFile::ParseUnicodeEscape(const unsigned char* text) {
  unsigned value = 0;
  // The digits 4E2D build up as 4, 78, 1250 and 20013, which is 0x4E2D.
  for (int i = 3; i < 7; ++i) value = value * 16 + static_cast<unsigned>(HexDigitValue(text[i]));
  return static_cast<char16_t>(value);
}

// ---- Reading ----

bool QvCStdioFile::ReadChar(char16_t& unit) {
  switch (m_nEncoding) {
    case ENCODING_ANSI:
      return ReadAnsiChar(unit);
    case ENCODING_UTF8:
      return ReadUtf8Char(unit);
    case ENCODING_UTF16LE:
    case ENCODING_UTF16BE:
      return ReadUtf16Char(unit);
    default:
      return false;
  }
}

void QvCStdioFile::FoldCrLf(char16_t& unit) {
  const uint64_t position = GetPosition();
  unsigned char next;
  // At the end of the file the CR stands as it is. A byte other than LF is given back: in CR CR LF
  // the first CR stays and the second is folded.
  if (Read(&next, 1) != 1) return;
  if (next == 0x0A) {
    unit = kLineFeed;
  } else {
    Seek(static_cast<int64_t>(position), begin);
  }
}

bool QvCStdioFile::ReadAnsiChar(char16_t& unit) {
  unit = 0;
  unsigned char bytes[2];
  if (Read(bytes, 1) != 1) return false;
  // Bytes from 0x80 up are settled before the backslash test, together with their trail byte. In
  // code page 932 the character 95 5C ends in the value of a backslash, which must not start an
  // escape.
  if (bytes[0] >= 0x80) {
    uint32_t count = 1;
    if (platform::IsDBCSLeadByte(bytes[0])) {
      if (Read(bytes + 1, 1) != 1) return false;  // a lead byte at the end is dropped
      count = 2;
    }
    unit = platform::AnsiToUnit(bytes, count);
    return true;
  }
  unit = bytes[0];
  if (unit == kCarriageReturn && m_bCrLf) {
    FoldCrLf(unit);
  } else if (unit == kBackslash && m_bEscapeUnicode) {
    ReadUnicodeEscape(unit);
  }
  return true;
}

bool QvCStdioFile::ReadUnicodeEscape(char16_t& unit) {
  const uint64_t position = GetPosition();
  // The backslash, the letter, up to six more bytes and a zero byte.
  unsigned char scratch[9];
  scratch[0] = 0x5C;
  if (Read(scratch + 1, 1) == 1) {
    uint32_t more = 0;
    // The five bytes after U are the plus sign and four digits. IsUnicodeEscape accepts the
    // upper-case U alone, so u, M and m end in the Seek below and stay plain text.
    if (scratch[1] == 'U' || scratch[1] == 'u') {
      more = 5;
    } else if (scratch[1] == 'M' || scratch[1] == 'm') {
      more = 6;
    }
    if (more != 0) {
      const uint32_t got = Read(scratch + 2, more);
      // Read may give fewer bytes than asked for; the zero goes right behind them, at index 8 at
      // most, so unset bytes are not taken for digits.
      scratch[2 + got] = 0;
      if (IsUnicodeEscape(scratch)) {
        unit = ParseUnicodeEscape(scratch);
        return true;
      }
    }
  }
  Seek(static_cast<int64_t>(position), begin);
  return false;
}

bool QvCStdioFile::ReadUtf8Char(char16_t& unit) {
  unit = 0;
  if (m_chPendingLow != 0) {
    const char16_t low = m_chPendingLow;
    m_chPendingLow = 0;
    // The kept half is dropped if the position has moved, say by a Seek between two calls; the
    // bytes at the new place are then decoded instead.
    if (GetPosition() == m_nPendingLowPosition) {
      unit = low;
      return true;
    }
  }
  unsigned char b;
  if (Read(&b, 1) != 1) return false;
  if (b <= 0x7F) {
    unit = b;
    if (unit == kCarriageReturn && m_bCrLf) FoldCrLf(unit);
    return true;
  }
  // A byte that cannot continue the sequence is given back, so that it
  // starts the next unit.
  platform::Utf8Decoder decoder;
  platform::Utf8Decoder::Step step = decoder.Feed(b);
  while (step == platform::Utf8Decoder::Step::more) {
    const uint64_t position = GetPosition();
    unsigned char next;
    if (Read(&next, 1) != 1) {  // cut short by the end of the file
      unit = kReplacement;
      return true;
    }
    step = decoder.Feed(next);
    // C3 41 thus gives U+FFFD and then A. The first byte of a sequence is not given back, so
    // reading moves on even through ill-formed text.
    if (step == platform::Utf8Decoder::Step::stray) Seek(static_cast<int64_t>(position), begin);
  }
  if (step != platform::Utf8Decoder::Step::done) {
    unit = kReplacement;
    return true;
  }
  const char32_t c = decoder.CodePoint();
  if (c < 0x10000) {
    unit = static_cast<char16_t>(c);
    return true;
  }
  // 0x1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  unit = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
  m_chPendingLow = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  m_nPendingLowPosition = GetPosition();
  return true;
}

bool QvCStdioFile::ReadUtf16Char(char16_t& unit) {
  unit = 0;
  const bool little = m_nEncoding == ENCODING_UTF16LE;
  const auto combine = [little](const unsigned char* b) {
    return static_cast<char16_t>(little ? b[0] | (b[1] << 8) : (b[0] << 8) | b[1]);
  };
  unsigned char bytes[2];
  if (Read(bytes, 2) != 2) return false;  // a single odd byte at the end is consumed
  unit = combine(bytes);
  // FoldCrLf would not do here, as it looks at one byte and a line feed takes two. A single byte
  // left after the CR is consumed and the CR kept.
  if (unit == kCarriageReturn && m_bCrLf) {
    const uint64_t position = GetPosition();
    if (Read(bytes, 2) == 2) {
      if (combine(bytes) == kLineFeed) {
        unit = kLineFeed;
      } else {
        Seek(static_cast<int64_t>(position), begin);
      }
    }
  }
  return true;
}

char16_t* QvCStdioFile::ReadString(char16_t* buffer, uint32_t max) {
  if (max == 0) return nullptr;
  uint32_t stored = 0;
  if (max > 1) {
    char16_t unit;
    while (ReadChar(unit)) {
      buffer[stored++] = unit;
      // The test follows the store, so the line feed is kept and a long line goes on in the next
      // call: abcd with max 3 gives ab, then cd.
      if (unit == kLineFeed || stored == max - 1) break;
    }
  }
  buffer[stored] = 0;
  return stored > 0 ? buffer : nullptr;
}

bool QvCStdioFile::ReadString(std::u16string& line) {
  line.clear();
  // Tells an empty line from the end of the file, as both leave `line` empty.
  bool readSomething = false;
  char16_t unit;
  while (ReadChar(unit)) {
    readSomething = true;
    if (unit == kLineFeed) break;
    line += unit;
  }
  return readSomething;
}

}  // namespace textfile
