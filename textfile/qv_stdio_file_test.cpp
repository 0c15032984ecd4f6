/*
 * Checks QvCStdioFile on real files in a temporary folder, mostly from tables of rows. One group
 * writes text through the class and compares the raw bytes, another writes raw bytes and compares
 * the lines read, and a round trip of random text joins the two. Written and Lines carry most of
 * the first two groups; they set the encoding and options right after opening, before any text
 * passes. The ANSI code page is a setting outside the file object, so tests that depend on it hold
 * a CodePageScope while they write and read.
 */
#include "textfile/qv_stdio_file.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/ansi_codepage.h"
#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace textfile {
namespace {

using platform::CFile;
using platform::CFileException;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// 0x4000 selects text mode and 0x8000 binary mode; 0x1000 creates or empties the file and 0x0002
// opens it for reading and writing. The 0x5022 used for logs further down is kCreateText plus
// 0x0020, which lets others only read.
constexpr uint32_t kCreateBinary = 0x1000 | 0x0002 | 0x8000;
constexpr uint32_t kCreateText = 0x1000 | 0x0002 | 0x4000;
constexpr uint32_t kReadBinary = 0x8000;
constexpr uint32_t kReadText = 0x4000;

// Holds an ANSI code page for the length of a block. The destructor sets 0 and not the page that
// was set before, so scopes must not be nested: the end of an inner one would take the page away
// from the outer one.
class CodePageScope {
 public:
  explicit CodePageScope(uint32_t codePage) { platform::SetAnsiCodePage(codePage); }
  ~CodePageScope() { platform::SetAnsiCodePage(0); }
};

// The defaults match what the constructor of QvCStdioFile sets, so a row that says {A} reads with
// escapes on and CR LF off. The encoding has no default and is named in each row.
struct Options {
  int32_t encoding;
  bool escape = true;
  bool crlf = false;
};

class QvCStdioFileTest : public ::testing::Test {
 protected:
  std::u16string Name(const std::string& relative) const { return platform::Utf8ToUtf16Lossless(dir_.Join(relative)); }

  // The bytes a file holds after `text` was written with `options`.
  std::string Written(uint32_t flags, Options options, const std::u16string& text) {
    {
      // The kCreate flags empty the file at each call, so what comes back belongs to this text
      // alone.
      QvCStdioFile file(Name("out.txt"), flags);
      file.m_nEncoding = options.encoding;
      file.m_bEscapeUnicode = options.escape;
      file.m_bCrLf = options.crlf;
      file.WriteString(text.c_str());
      // Closing comes before ReadBytes because the stream buffers: bytes still held in the buffer
      // would be missing from the result.
      file.Close();
    }
    return ReadBytes(dir_.path() / "out.txt");
  }

  // Every line that ReadString (string form) gives for a file of `bytes`.
  std::vector<std::u16string> Lines(uint32_t flags, Options options, const std::string& bytes) {
    // The bytes go to the disk without passing through QvCStdioFile, so a mistake shared by its
    // writer and its reader cannot hide here.
    WriteBytes(dir_.path() / "in.txt", bytes);
    QvCStdioFile file(Name("in.txt"), flags);
    file.m_nEncoding = options.encoding;
    file.m_bEscapeUnicode = options.escape;
    file.m_bCrLf = options.crlf;
    std::vector<std::u16string> lines;
    std::u16string line;
    while (file.ReadString(line)) lines.push_back(line);
    // ReadString clears `line` before it reads, so the call that returns false must leave nothing
    // of the last line behind.
    EXPECT_EQ(line, u"");
    return lines;
  }

  TempDir dir_;
};

TEST_F(QvCStdioFileTest, ConstructionSetsAnsiEscapesOnCrLfOff) {
  QvCStdioFile file(Name("new.txt"), kCreateText);
  EXPECT_EQ(file.m_nEncoding, QvCStdioFile::ENCODING_ANSI);
  EXPECT_EQ(file.m_bEscapeUnicode, 1);
  EXPECT_EQ(file.m_bCrLf, 0);
  EXPECT_TRUE(file.IsTextMode());
}

// Writes each text five times: ANSI with escapes off and on, then the three Unicode encodings.
// Binary mode keeps the base from adding a CR, so each CR in the result comes from the text or
// from m_bCrLf. A CR in the text is passed on as it is: CR LF with the option on gives CR CR LF.
TEST_F(QvCStdioFileTest, EncodesEachUnitAsTheTableSays) {
  struct Row {
    uint32_t codePage;
    std::u16string text;
    bool crlf;
    std::optional<std::string> ansiOff;  // unset where it rests on the look-alike tables
    std::string ansiOn, utf8, utf16le, utf16be;
  };
  using namespace std::string_literals;
  // clang-format off
  const std::vector<Row> rows = {
      {1252, u"A", false, "A", "A", "A", "A\0"s, "\0A"s},
      {1252, u"\n", false, "\n", "\n", "\n", "\n\0"s, "\0\n"s},
      {1252, u"\n", true, "\r\n", "\r\n", "\r\n", "\r\0\n\0"s, "\0\r\0\n"s},
      {1252, u"\r", false, "\r", "\r", "\r", "\r\0"s, "\0\r"s},
      {1252, u"\r\n", true, "\r\r\n", "\r\r\n", "\r\r\n", "\r\0\r\0\n\0"s, "\0\r\0\r\0\n"s},
      {1252, u"\u00E9", false, "\xE9", "\xE9", "\xC3\xA9", "\xE9\0"s, "\0\xE9"s},
      {1252, u"\u4E2D", false, "?", "\\U+4E2D", "\xE4\xB8\xAD", "\x2D\x4E", "\x4E\x2D"},
      {1252, u"\uFFFF", false, "?", "\\U+FFFF", "\xEF\xBF\xBF", "\xFF\xFF", "\xFF\xFF"},
      {1252, u"\\U+0041", false, "\\U+0041", "\\U+0041", "\\U+0041", "\\\0U\0+\0000\0000\0004\0001\0"s,
       "\0\\\0U\0+\0000\0000\0004\0001"s},
      {1252, u"\U0001F600", false, "??", "\\U+D83D\\U+DE00", "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s,
       "\xD8\x3D\xDE\x00"s},
      {1252, u"\xD83D" u"A", false, "?A", "\\U+D83DA", "\xEF\xBF\xBD" "A", "\x3D\xD8" "A\0"s, "\xD8\x3D\0A"s},
      {1252, u"a\xD83D", false, "a?", "a\\U+D83D", "a\xEF\xBF\xBD", "a\0\x3D\xD8"s, "\0a\xD8\x3D"s},
      {1252, u"\xDE00\xD83D", false, "??", "\\U+DE00\\U+D83D", "\xEF\xBF\xBD\xEF\xBF\xBD", "\x00\xDE\x3D\xD8"s,
       "\xDE\x00\xD8\x3D"s},
      {932, u"\u4E2D", false, "\x92\x86", "\x92\x86", "\xE4\xB8\xAD", "\x2D\x4E", "\x4E\x2D"},
      {932, u"\uFF71", false, "\xB1", "\xB1", "\xEF\xBD\xB1", "\x71\xFF", "\xFF\x71"},
      {932, u"\u00A5", false, "\\", "\\U+00A5", "\xC2\xA5", "\xA5\0"s, "\0\xA5"s},
      {932, u"\u00E9", false, std::nullopt, "\\U+00E9", "\xC3\xA9", "\xE9\0"s, "\0\xE9"s},
      {932, u"\u8868", false, "\x95\x5C", "\x95\x5C", "\xE8\xA1\xA8", "\x68\x88", "\x88\x68"},
      // UTF-8 as the ANSI code page: characters in their UTF-8 bytes, never
      // escaped; a lone surrogate as ever.
      {65001, u"\u00E9\u4E2D", false, "\xC3\xA9\xE4\xB8\xAD", "\xC3\xA9\xE4\xB8\xAD", "\xC3\xA9\xE4\xB8\xAD",
       "\xE9\0\x2D\x4E"s, "\0\xE9\x4E\x2D"s},
      {65001, u"\U0001F600", false, "??", "\\U+D83D\\U+DE00", "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s,
       "\xD8\x3D\xDE\x00"s},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Made anew for each row, so the page is back at 0 before the next row sets its own.
    CodePageScope scope(row.codePage);
    const auto show = [&](const char* what) {
      return std::string(what) + " in " + std::to_string(row.codePage) + ", text " +
             platform::Utf16ToUtf8Lossless(row.text);
    };
    // An unset value skips this one check; the row's other four still run.
    if (row.ansiOff) {
      EXPECT_EQ(Written(kCreateBinary, {QvCStdioFile::ENCODING_ANSI, false, row.crlf}, row.text), *row.ansiOff)
          << show("ANSI, escapes off");
    }
    EXPECT_EQ(Written(kCreateBinary, {QvCStdioFile::ENCODING_ANSI, true, row.crlf}, row.text), row.ansiOn)
        << show("ANSI, escapes on");
    // Escapes are on here and in the two UTF-16 runs to show that they have no effect there: the
    // text \U+0041 stays seven characters, and U+4E2D is stored as itself.
    EXPECT_EQ(Written(kCreateBinary, {QvCStdioFile::ENCODING_UTF8, true, row.crlf}, row.text), row.utf8)
        << show("UTF-8");
    EXPECT_EQ(Written(kCreateBinary, {QvCStdioFile::ENCODING_UTF16LE, true, row.crlf}, row.text), row.utf16le)
        << show("UTF-16LE");
    EXPECT_EQ(Written(kCreateBinary, {QvCStdioFile::ENCODING_UTF16BE, true, row.crlf}, row.text), row.utf16be)
        << show("UTF-16BE");
  }
}

// The base works on bytes and knows nothing of units. U+010A in UTF-16LE is 0A 01, and its first
// byte gets a CR although the text has no line feed, giving 0D 0A 01. With m_bCrLf on in text mode
// both layers add a CR, so a line feed ends up as 0D 0D 0A.
TEST_F(QvCStdioFileTest, TextModeAddsItsOwnCrBeforeEveryLineFeedByte) {
  struct Row {
    uint32_t flags;
    Options options;
    std::u16string text;
    std::string bytes;
  };
  using namespace std::string_literals;
  // The binary rows are the counterpart: the same text without the base's CR, so the difference
  // between the two modes can be read off directly.
  const std::vector<Row> rows = {
      {kCreateText, {QvCStdioFile::ENCODING_UTF8, false, false}, u"A\n", "A\r\n"},
      {kCreateText, {QvCStdioFile::ENCODING_UTF8, false, true}, u"A\n", "A\r\r\n"},
      {kCreateBinary, {QvCStdioFile::ENCODING_UTF8, false, false}, u"A\n", "A\n"},
      {kCreateBinary, {QvCStdioFile::ENCODING_UTF8, false, true}, u"\r\n", "\r\r\n"},
      {kCreateText, {QvCStdioFile::ENCODING_ANSI, true, false}, u"\\\n", "\\\r\n"},
      {kCreateText, {QvCStdioFile::ENCODING_UTF16LE, true, false}, u"\u010A", "\r\n\x01"},
      {kCreateText, {QvCStdioFile::ENCODING_UTF16BE, true, false}, u"\u0A00", "\r\n\0"s},
      {kCreateText, {QvCStdioFile::ENCODING_UTF16LE, true, false}, u"\n", "\r\n\0"s},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Written(row.flags, row.options, row.text), row.bytes) << platform::Utf16ToUtf8Lossless(row.text);
  }
}

// The values lie on both sides of the range 1-4, one of them negative. An unknown encoding must
// act as an empty file in both directions and not raise.
TEST_F(QvCStdioFileTest, EncodingOutsideOneToFourWritesAndReadsNothing) {
  WriteBytes(dir_.path() / "full.txt", "abc\ndef\n");
  for (const int32_t encoding : {0, 5, -1, 1000}) {
    // CR LF and escapes are on and the text has a line feed and a character beyond code page 1252,
    // so each path that could add bytes would show.
    EXPECT_EQ(Written(kCreateBinary, {encoding, true, true}, u"text\n\u4E2D"), "") << encoding;

    QvCStdioFile file(Name("full.txt"), kReadBinary);
    file.m_nEncoding = encoding;
    std::u16string line = u"old";
    EXPECT_FALSE(file.ReadString(line)) << encoding;
    // The old content is gone although nothing was read, as `line` is cleared first. The buffer
    // form likewise stores its NUL and then returns null.
    EXPECT_EQ(line, u"");
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(file.ReadString(buffer, 4), nullptr);
    EXPECT_EQ(buffer[0], 0);
    // ReadChar turns the encoding down before any Read, so the position has not moved.
    EXPECT_EQ(file.GetPosition(), 0u);
  }
}

TEST_F(QvCStdioFileTest, ReadsLinesAsTheEncodingAndOptionsSay) {
  constexpr int32_t A = QvCStdioFile::ENCODING_ANSI, U8 = QvCStdioFile::ENCODING_UTF8,
                    LE = QvCStdioFile::ENCODING_UTF16LE, BE = QvCStdioFile::ENCODING_UTF16BE;
  struct Row {
    uint32_t codePage;
    uint32_t flags;
    Options options;
    // The raw content of the file. In text mode the base changes it before the class sees it: CR
    // CR LF arrives as CR LF, which m_bCrLf folds once more, and 0x1A ends the text.
    std::string bytes;
    std::vector<std::u16string> lines;
  };
  using namespace std::string_literals;
  using L = std::vector<std::u16string>;
  // clang-format off
  const std::vector<Row> rows = {
      {1252, kReadBinary, {A}, "", L{}},
      {1252, kReadBinary, {A}, "ab", L{u"ab"}},
      {1252, kReadBinary, {A}, "ab\n", L{u"ab"}},
      {1252, kReadBinary, {A}, "\n", L{u""}},
      {1252, kReadBinary, {A}, "\n\nx", L{u"", u"", u"x"}},
      {1252, kReadBinary, {A, true, true}, "a\r\nb", L{u"a", u"b"}},
      {1252, kReadBinary, {A, true, false}, "a\r\nb", L{u"a\r", u"b"}},
      {1252, kReadBinary, {A, true, true}, "a\rb\r", L{u"a\rb\r"}},
      {1252, kReadBinary, {A, true, true}, "a\r\r\n", L{u"a\r"}},
      {1252, kReadText, {A, true, true}, "A\r\r\n", L{u"A"}},
      {1252, kReadText, {U8, false, false}, "a\r\nb\x1A" "c\n", L{u"a", u"b"}},
      {1252, kReadBinary, {A}, "\\U+00e9\\U+00E9", L{u"\u00E9\u00E9"}},
      {1252, kReadBinary, {A}, "\\U+D83D\\U+DE00!", L{u"\U0001F600!"}},
      {1252, kReadBinary, {A}, "\\u+00E9|\\M+00E9|\\m+00E9x", L{u"\\u+00E9|\\M+00E9|\\m+00E9x"}},
      {1252, kReadBinary, {A}, "\\U+12G4", L{u"\\U+12G4"}},
      {1252, kReadBinary, {A}, "\\U+00E", L{u"\\U+00E"}},
      {1252, kReadBinary, {A}, "\\U+0000", L{std::u16string(1, u'\0')}},
      {1252, kReadBinary, {A}, "\\\\U+0041\\", L{u"\\A\\"}},
      {1252, kReadBinary, {A}, "\\U+00\n41", L{u"\\U+00", u"41"}},
      {1252, kReadBinary, {A, false}, "\\U+00E9", L{u"\\U+00E9"}},
      {1252, kReadBinary, {U8}, "\\U+00E9", L{u"\\U+00E9"}},
      {1252, kReadBinary, {A}, "caf\xE9\n\x80", L{u"caf\u00E9", u"\u20AC"}},
      {932, kReadBinary, {A}, "\x92\x86" "A\xB1", L{u"\u4E2D" u"A\uFF71"}},
      {932, kReadBinary, {A}, "\x95\x5C" "U+0041", L{u"\u8868" u"U+0041"}},
      {932, kReadBinary, {A}, "A\x92", L{u"A"}},
      {932, kReadBinary, {A}, "\\U+4E2D\n", L{u"\u4E2D"}},
      {1252, kReadBinary, {BE}, "\0A\0\n"s, L{u"A"}},
      {1252, kReadBinary, {BE, true, true}, "\0\r\0\n\0B"s, L{u"", u"B"}},
      {1252, kReadBinary, {LE, true, true}, "\r\0A\0"s, L{u"\rA"}},
      {1252, kReadBinary, {LE, true, true}, "A\0\r\0"s, L{u"A\r"}},
      {1252, kReadBinary, {LE, true, true}, "A\0\r\0\n"s, L{u"A\r"}},
      {1252, kReadBinary, {LE}, "A\0B"s, L{u"A"}},
      {1252, kReadBinary, {LE}, "\x3D\xD8\x00\xDE\n\0"s, L{u"\U0001F600"}},
      {1252, kReadBinary, {U8}, "\xC3\xA9\xE4\xB8\xAD\n", L{u"\u00E9\u4E2D"}},
      {1252, kReadBinary, {U8, false, true}, "a\r\n\r", L{u"a", u"\r"}},
      // Four-byte sequences give their pair; ill-formed bytes give U+FFFD
      // each, and a byte that cannot continue a sequence starts the next unit.
      {1252, kReadBinary, {U8}, "\xF0\x9F\x98\x80" "b", L{u"\U0001F600" u"b"}},
      {1252, kReadBinary, {U8}, "\xC3" "A", L{u"\uFFFD" u"A"}},
      {1252, kReadBinary, {U8}, "\xE9\nb", L{u"\uFFFD", u"b"}},
      {1252, kReadBinary, {U8}, "\x80\xBF" "A", L{u"\uFFFD\uFFFD" u"A"}},
      {1252, kReadBinary, {U8}, "\xC0\xAF", L{u"\uFFFD\uFFFD"}},
      {1252, kReadBinary, {U8}, "\xED\xA0\x80", L{u"\uFFFD\uFFFD\uFFFD"}},
      {1252, kReadBinary, {U8}, "\xF4\x90\x80\x80", L{u"\uFFFD\uFFFD\uFFFD\uFFFD"}},
      {1252, kReadBinary, {U8}, "\xF0\x9F\x98" "A", L{u"\uFFFD" u"A"}},
      {1252, kReadBinary, {U8}, "\xFF", L{u"\uFFFD"}},
      // Cut short by the end of the file: U+FFFD, then the end.
      {1252, kReadBinary, {U8}, "a\xE4\xB8", L{u"a\uFFFD"}},
      {1252, kReadBinary, {U8}, "\xF0\x9F", L{u"\uFFFD"}},
      {1252, kReadText, {U8}, "\xE4\xB8\x1A\xAD", L{u"\uFFFD"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Must be alive while Lines runs, since the code page is asked for as bytes are decoded and
    // not when the file is opened.
    CodePageScope scope(row.codePage);
    EXPECT_EQ(Lines(row.flags, row.options, row.bytes), row.lines)
        << "encoding " << row.options.encoding << ", bytes " << ::testing::PrintToString(row.bytes);
  }
}

// With max 3 a call stores two units, so abcd and a line feed come as ab, cd and the line feed
// alone. With max 2 a four-byte sequence comes as D83D in one call and DE00 in the next, which
// checks that the low half is kept between calls.
TEST_F(QvCStdioFileTest, BufferFormKeepsTheLineFeedAndStopsAtMaxMinusOne) {
  struct Row {
    std::string bytes;
    uint32_t max;
    std::vector<std::u16string> calls;  // what each call stores, until one returns null
  };
  using L = std::vector<std::u16string>;
  // clang-format off
  const std::vector<Row> rows = {
      {"", 8, L{}},
      {"ab", 8, L{u"ab"}},
      {"ab\n", 8, L{u"ab\n"}},
      {"\n", 8, L{u"\n"}},
      {"abcd\n", 3, L{u"ab", u"cd", u"\n"}},
      {"a\r\nb", 8, L{u"a\r\n", u"b"}},
      {"\xF0\x9F\x98\x80" "b\n", 2, L{u"\xD83D", u"\xDE00", u"b", u"\n"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    WriteBytes(dir_.path() / "in.txt", row.bytes);
    QvCStdioFile file(Name("in.txt"), kReadBinary);
    file.m_nEncoding = QvCStdioFile::ENCODING_UTF8;
    std::vector<std::u16string> calls;
    // One unit more than max, filled with x. The strings are collected up to their NUL, so a
    // missing terminator would show as extra characters.
    std::vector<char16_t> buffer(row.max + 1, u'x');
    while (file.ReadString(buffer.data(), row.max) == buffer.data()) calls.push_back(buffer.data());
    EXPECT_EQ(calls, row.calls) << ::testing::PrintToString(row.bytes);
    EXPECT_EQ(buffer[0], 0) << "the call at the end stores a NUL first";
  }
}

// With max 0 there is no room even for the NUL, so the buffer must stay as it was. With max 1 the
// NUL fits but no unit does, so null is returned as at the end of the file, although the text is
// still there.
TEST_F(QvCStdioFileTest, BufferFormWithRoomForNothing) {
  WriteBytes(dir_.path() / "in.txt", "abc\n");
  QvCStdioFile file(Name("in.txt"), kReadBinary);
  char16_t buffer[2] = {u'x', u'x'};
  EXPECT_EQ(file.ReadString(buffer, 0), nullptr);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(file.ReadString(buffer, 1), nullptr);
  EXPECT_EQ(buffer[0], 0);
  // The unit past the one allowed must be untouched.
  EXPECT_EQ(buffer[1], u'x');
  // Neither call may read: a unit taken from the file with no place to store it would be lost to
  // the next call.
  EXPECT_EQ(file.GetPosition(), 0u);
}

// The buffer of two units splits the pair over two calls, so the low half is waiting when the Seek
// comes.
TEST_F(QvCStdioFileTest, HalfOfAPairIsNotDeliveredAfterASeek) {
  WriteBytes(dir_.path() / "in.txt",
             "\xF0\x9F\x98\x80"
             "b");
  QvCStdioFile file(Name("in.txt"), kReadBinary);
  file.m_nEncoding = QvCStdioFile::ENCODING_UTF8;
  char16_t buffer[2];
  ASSERT_NE(file.ReadString(buffer, 2), nullptr);
  EXPECT_EQ(buffer[0], 0xD83D);
  // The waiting half belongs to position 4, right after the sequence. At position 0 it no longer
  // matches and must be dropped, or the next call would return DE00.
  file.Seek(0, CFile::begin);
  ASSERT_NE(file.ReadString(buffer, 2), nullptr);
  EXPECT_EQ(buffer[0], 0xD83D);  // the sequence again, from its start
  // No Seek this time: the position is still 4, so the waiting half is delivered.
  ASSERT_NE(file.ReadString(buffer, 2), nullptr);
  EXPECT_EQ(buffer[0], 0xDE00);
}

TEST_F(QvCStdioFileTest, EscapeHelpers) {
  unsigned char out[8] = {};
  QvCStdioFile::FormatUnicodeEscape(0x4E2D, out);
  // The length 7 is given because FormatUnicodeEscape writes no terminator. The second value,
  // 0x00AF, shows that leading zeros are kept.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), "\\U+4E2D");
  QvCStdioFile::FormatUnicodeEscape(0x00AF, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), "\\U+00AF");

  // clang-format off
  const std::vector<std::pair<std::string, int>> escapes = {
      {"\\U+4E2D", 0x4E2D}, {"\\U+ffff", 0xFFFF}, {"\\U+aB09", 0xAB09}, {"\\U+00E", -1},
      {"\\u+00E9", -1},     {"\\U-00E9", -1},     {"/U+00E9", -1},     {"\\U+0G00", -1},
  };
  // clang-format on
  for (const auto& [text, value] : escapes) {
    // c_str() supplies the zero byte that IsUnicodeEscape relies on: \U+00E fails at index 6,
    // where the fourth digit should be.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
    EXPECT_EQ(QvCStdioFile::IsUnicodeEscape(bytes), value >= 0) << text;
    // A value of -1 marks a text that is no escape. ParseUnicodeEscape does not check its digits,
    // so it is called only for those that are.
    if (value >= 0) {
      EXPECT_EQ(QvCStdioFile::ParseUnicodeEscape(bytes), value) << text;
    }
  }
}

// Random text of the units that `pool` picks, as lines that end with LF.
std::vector<std::u16string> RandomLines(std::mt19937& random, char16_t (*pool)(std::mt19937&)) {
  std::vector<std::u16string> lines(40);
  for (std::u16string& line : lines) {
    // From 0 to 29 units, so empty lines occur as well.
    const size_t length = random() % 30;
    while (line.size() < length) {
      const char16_t unit = pool(random);
      // A NUL would end the text early in WriteString, and a line feed would split the line in
      // two; either would upset the comparison line by line.
      if (unit == 0 || unit == u'\n') continue;
      line += unit;
      // An escape in the text itself would read back as its character.
      if (line.size() >= 3 && line.compare(line.size() - 3, 3, u"\\U+") == 0) line.back() = u'-';
    }
  }
  return lines;
}

// Picks one of eight ranges with about equal odds. A plain draw from all units would seldom hit
// the small ranges that matter here, such as the backslash, CR and surrogates.
char16_t AnyUnit(std::mt19937& random) {
  switch (random() % 8) {
    case 0:
      return static_cast<char16_t>(0x20 + random() % 0x5F);  // ASCII
    case 1: {
      static const char16_t kSpecial[] = u"\r\\U+\t";
      // The array has a sixth element, the terminator; the remainder by 5 keeps it out.
      return kSpecial[random() % 5];
    }
    case 2:
      return static_cast<char16_t>(0x80 + random() % 0x180);  // Latin
    case 3:
      return static_cast<char16_t>(0x4E00 + random() % 0x5000);  // CJK
    case 4:
      return static_cast<char16_t>(0xFF61 + random() % 0x3F);  // half-width katakana
    case 5:
      return static_cast<char16_t>(0xD800 + random() % 0x800);  // surrogates, paired or not
    case 6:
      return static_cast<char16_t>(0xE000 + random() % 0x2000);
    default:
      return static_cast<char16_t>(1 + random() % 0xFFFF);
  }
}

char16_t WellFormedUnit(std::mt19937& random) {
  const char16_t unit = AnyUnit(random);
  // A lone surrogate is written in UTF-8 as EF BF BD and would read back as U+FFFD, so surrogates
  // are replaced before they reach the text.
  return unit >= 0xD800 && unit <= 0xDFFF ? u'?' : unit;
}

char16_t Latin1Unit(std::mt19937& random) {
  const char16_t unit = static_cast<char16_t>(random() % 0x100);
  // In code page 1252 the bytes 80 to 9F stand mostly for other characters, byte 80 for U+20AC for
  // instance. U+0080 to U+009F are therefore replaced, and the rest of Latin-1 keeps its value as
  // a byte.
  return unit >= 0x80 && unit < 0xA0 ? u'~' : unit;
}

// Writes random lines and reads them back with the same settings. The pool must fit the encoding:
// AnyUnit where each surrogate survives on its own (escapes or UTF-16), WellFormedUnit for UTF-8,
// Latin1Unit for ANSI without escapes. A pool too wide for its encoding would fail through the
// text and not through the code.
TEST_F(QvCStdioFileTest, TextReadsBackEqualLineByLineInEveryEncoding) {
  struct Config {
    const char* what;
    uint32_t codePage;
    int32_t encoding;
    bool escape, crlf;
    uint32_t flags;
    char16_t (*pool)(std::mt19937&);
    std::u16string extra;  // a line written as it stands, surrogate pair split or not
  };
  const std::vector<Config> configs = {
      {"ANSI 1252 escapes", 1252, QvCStdioFile::ENCODING_ANSI, true, false, kCreateBinary, AnyUnit, u"\xD83D"},
      {"ANSI 1252 escapes CRLF text", 1252, QvCStdioFile::ENCODING_ANSI, true, true, kCreateText, AnyUnit, u"\r\r"},
      {"ANSI 932 escapes", 932, QvCStdioFile::ENCODING_ANSI, true, false, kCreateBinary, AnyUnit, u"\u8868U+0041"},
      {"ANSI 1252 plain", 1252, QvCStdioFile::ENCODING_ANSI, false, true, kCreateBinary, Latin1Unit, u"\\U+"},
      {"UTF-8", 1252, QvCStdioFile::ENCODING_UTF8, false, false, kCreateBinary, WellFormedUnit, u"\U0001F600"},
      {"UTF-8 CRLF", 1252, QvCStdioFile::ENCODING_UTF8, false, true, kCreateBinary, WellFormedUnit, u"\r"},
      {"UTF-8 text", 1252, QvCStdioFile::ENCODING_UTF8, false, false, kCreateText, WellFormedUnit, u"\r"},
      {"UTF-16LE", 1252, QvCStdioFile::ENCODING_UTF16LE, true, false, kCreateBinary, AnyUnit, u"\xDE00"},
      {"UTF-16BE CRLF", 1252, QvCStdioFile::ENCODING_UTF16BE, true, true, kCreateBinary, AnyUnit, u"\r\r"},
  };
  // The fixed seed gives the same text on each run. One generator serves all configurations in
  // turn, so a new one put in the middle changes the text of those after it.
  std::mt19937 random(20240611);
  for (const Config& config : configs) {
    CodePageScope scope(config.codePage);
    std::vector<std::u16string> lines = RandomLines(random, config.pool);
    lines.push_back(config.extra);
    // An empty last line is stored as a bare line end and must still come back as a line of its
    // own.
    lines.push_back(u"");
    {
      QvCStdioFile file(Name("round.txt"), config.flags);
      file.m_nEncoding = config.encoding;
      file.m_bEscapeUnicode = config.escape;
      file.m_bCrLf = config.crlf;
      for (const std::u16string& line : lines) file.WriteString((line + u"\n").c_str());
      file.Close();
    }
    // Keeps just the mode bits: 0x5002 becomes 0x4000 and 0x9002 becomes 0x8000. The create bit
    // has to go, or opening would empty the file that was just written.
    QvCStdioFile file(Name("round.txt"), config.flags & 0xC000);
    file.m_nEncoding = config.encoding;
    file.m_bEscapeUnicode = config.escape;
    file.m_bCrLf = config.crlf;
    std::vector<std::u16string> read;
    std::u16string line;
    while (file.ReadString(line)) read.push_back(line);
    // Stops the test on a mismatch, since the loop below indexes `read` by the size of `lines`.
    ASSERT_EQ(read.size(), lines.size()) << config.what;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(read[i], lines[i]) << config.what << ", line " << i;
  }
}

// m_bCrLf stays off and text mode alone turns each line feed into CR LF, so there is one CR per
// line end. The pair for U+1F600 stands within one call and becomes four bytes.
TEST_F(QvCStdioFileTest, LogLinesGetUtf8AndCrLfFromTextMode) {
  {
    QvCStdioFile file(Name("Tessaro.log"), 0x5022);
    file.m_nEncoding = QvCStdioFile::ENCODING_UTF8;
    file.m_bEscapeUnicode = 0;
    file.WriteString(u"File Name, File Version\n\n");
    file.WriteString(u"/d/caf\u00E9\U0001F600.znf,Cedar,ANSI_1252,ANSI_932\n");
    file.Close();
  }
  EXPECT_EQ(ReadBytes(dir_.path() / "Tessaro.log"),
            "File Name, File Version\r\n\r\n/d/caf\xC3\xA9\xF0\x9F\x98\x80.znf,Cedar,ANSI_1252,ANSI_932\r\n");
}

// A log whose write failed part way goes back to a line end it knows was
// stored, on each system.
TEST_F(QvCStdioFileTest, CutBackEndsTheFileAtAStoredLineEnd) {
  {
    QvCStdioFile file(Name("Tessaro.log"), 0x5022);
    file.WriteString(u"first\n");
    file.Flush();
    // Taken after the Flush, so it is a length that has reached the file: first and CR LF, 7
    // bytes.
    const uint64_t stored = file.GetPosition();
    file.WriteString(u"second, stored in part\n");
    // Puts the second line into the file and leaves the buffer empty, the state that CutBack
    // expects. The cut then has something to remove, and Close has nothing left to add.
    file.Flush();
    EXPECT_TRUE(file.CutBack(stored));
    file.Close();
    EXPECT_FALSE(file.CutBack(0));  // closed
  }
  EXPECT_EQ(ReadBytes(dir_.path() / "Tessaro.log"), "first\r\n");
}

// The failure comes out of the constructor, so there is no object to close. The exception has to
// carry the name as it was passed in and the system's error number.
TEST_F(QvCStdioFileTest, ConstructionInAMissingFolderRaises) {
  const std::u16string name = Name("no such folder/Tessaro.log");
  try {
    QvCStdioFile file(name, 0x5022);
    ADD_FAILURE() << "opened";
  } catch (const CFileException& e) {
    // ENOENT (fileNotFound) on POSIX; ERROR_PATH_NOT_FOUND (badPath) on
    // Windows, whose numbers platform/stdio_file_test.cpp checks.
    EXPECT_TRUE(e.m_cause == CFileException::fileNotFound || e.m_cause == CFileException::badPath) << e.m_cause;
    // Ties the cause to the error number without naming either, so the check holds on both
    // systems.
    EXPECT_EQ(e.m_cause, platform::FileExceptionCauseFromOsError(e.m_lOsError));
    EXPECT_EQ(e.m_strFileName, name);
  }
  // A failed open must not leave the missing folder behind as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "no such folder"));
}

}  // namespace
}  // namespace textfile
