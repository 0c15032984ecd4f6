// QvCStdioFile: a text file that stores UTF-16 text in one of four byte
// encodings (the ANSI code page, UTF-8, UTF-16LE, UTF-16BE) and reads it
// back line by line.
//
// With the ANSI encoding, a character that the code page cannot hold can be
// written as the seven-byte escape \U+XXXX (upper-case hexadecimal digits),
// and such escapes are decoded on reading. With m_bCrLf on, each line feed is
// written as CR LF and a CR LF pair is read as one line feed. No byte-order
// mark is written or expected.
//
// The file, its buffering, text mode and every failure (CFileException)
// belong to the base CStdioFile; this class only turns units into bytes and
// back. Characters beyond U+FFFF are surrogate pairs: UTF-16 writes both
// units as they are; UTF-8 writes a pair that stands within one WriteString
// call as one four-byte sequence, and any lone surrogate as EF BF BD; ANSI
// escapes each half on its own (\U+D83D\U+DE00), which reads back as the
// pair.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stdio_file.h"

namespace textfile {

class QvCStdioFile : public platform::CStdioFile {
 public:
  static constexpr int32_t ENCODING_ANSI = 1;
  static constexpr int32_t ENCODING_UTF8 = 2;
  static constexpr int32_t ENCODING_UTF16LE = 3;
  static constexpr int32_t ENCODING_UTF16BE = 4;

  // Opens `fileName` as CStdioFile does for `flags` (the log writer passes
  // 0x5022: read and write, others may only read, create or empty, text
  // mode), then sets ANSI, escapes on, CR LF off. Raises CFileException when
  // the file cannot be opened.
  QvCStdioFile(const std::u16string& fileName, uint32_t flags);
  ~QvCStdioFile() override;

  // Writes the units of the NUL-terminated `text` (not null) in order, each
  // encoded by EncodeChar with the members as they stand and handed to Write
  // in a call of its own; adds no line end. In UTF-8 a high surrogate
  // directly followed by a low one is written as the four bytes of their
  // character. With m_nEncoding outside 1-4 nothing is written. A failing
  // Write raises CFileException at once.
  void WriteString(const char16_t* text);

  // Reads one line into `buffer`, at most max - 1 units and a NUL after
  // them; the line keeps its line feed. Returns `buffer` when at least one
  // unit was stored, null otherwise (the end of the file, or m_nEncoding
  // outside 1-4). max 0 leaves the buffer alone; max 1 stores only the NUL.
  char16_t* ReadString(char16_t* buffer, uint32_t max);

  // Reads one line into `line`, without its line feed. Returns true when at
  // least one unit was read (a lone line feed included), false at the end of
  // the file or with m_nEncoding outside 1-4.
  bool ReadString(std::u16string& line);

  // Encodes the single unit `unit` with the members as they stand: up to
  // seven bytes into `scratch` (room for eight); returns their count, 0 for
  // an encoding outside 1-4. A surrogate in UTF-8 gives EF BF BD here; pairs
  // are WriteString's business.
  uint32_t EncodeChar(char16_t unit, unsigned char* scratch) const;

  // The seven bytes \U+XXXX of `unit`, upper-case digits, no terminator.
  static void FormatUnicodeEscape(char16_t unit, unsigned char* out);

  // True when `text` begins with \U+ and four hexadecimal digits of either
  // case. `text` ends with a zero byte, which fails the test.
  static bool IsUnicodeEscape(const unsigned char* text);
  static bool IsHexDigit(unsigned char c);
  // 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f'; only for hexadecimal digits.
  static int HexDigitValue(unsigned char c);
  // The value of the four digits of an escape that passes IsUnicodeEscape.
  static char16_t ParseUnicodeEscape(const unsigned char* text);

  // After a write of the stream failed (its buffer then holds nothing),
  // before the file is closed: cuts it back to `length` bytes, a line end
  // the caller knows was stored. False where the system does not allow it.
  bool CutBack(uint64_t length);

  int32_t m_nEncoding;
  uint8_t m_bEscapeUnicode;
  uint8_t m_bCrLf;

 protected:
  // The character readers: each sets `unit` (0 first) and returns false when
  // nothing could be read. Bytes read ahead that do not belong to the unit
  // are given back with Seek.
  bool ReadAnsiChar(char16_t& unit);
  bool ReadUtf8Char(char16_t& unit);
  bool ReadUtf16Char(char16_t& unit);

  // Called after a backslash has been read (unit holds it): decodes an
  // escape that follows into `unit` and returns true, or gives back every
  // byte after the backslash and returns false.
  bool ReadUnicodeEscape(char16_t& unit);

 private:
  // The reader for m_nEncoding; false also when there is none.
  bool ReadChar(char16_t& unit);
  // With m_bCrLf on, after a CR: reads on and folds a following LF into it.
  void FoldCrLf(char16_t& unit);

  // A four-byte UTF-8 sequence gives two units: the low one waits here for
  // the next call of ReadUtf8Char, which delivers it while the position is
  // still the one right after the sequence.
  char16_t m_chPendingLow = 0;
  uint64_t m_nPendingLowPosition = 0;
};

}  // namespace textfile
