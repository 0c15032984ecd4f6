/*
 * Runs CStdioFile against real files in a temporary folder and compares two views of the same
 * bytes. Data goes in through the class and is read back raw with ReadBytes, or is stored raw with
 * WriteBytes and read through the class. The conversion tables give the text and the binary result
 * side by side, so one loop covers both modes. The later tests cover positions, buffering, seeks,
 * creation and the fields of the CFileException that a refused call raises. Each test makes its
 * own TempDir and so needs nothing from another.
 */
#include "platform/stdio_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Both sets of flags empty a file that exists already, which lets a loop reuse one file name for
// every case.
constexpr unsigned kCreateBinary = CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary;
constexpr unsigned kCreateText = CFile::modeCreate | CFile::modeReadWrite | CFile::typeText;

// Bytes that are not valid UTF-8 become units of their own in the UTF-16 name instead of being
// dropped, so a temporary folder of any name can be used.
std::u16string Name(const TempDir& dir, const std::string& relative) { return Utf8ToUtf16Lossless(dir.Join(relative)); }

// Only a count of 0 ends the loop, not a short one, so `chunk` must be above 0.
std::string ReadAll(CStdioFile& file, uint32_t chunk) {
  std::string out;
  std::string buffer(chunk, '\0');
  while (const uint32_t n = file.Read(buffer.data(), chunk)) out.append(buffer, 0, n);
  return out;
}

struct ModeCase {
  std::string given;   // handed to Write, or stored in the file
  std::string text;    // the other side in text mode
  std::string binary;  // the other side in binary mode
};

// Each line feed gains a carriage return whatever stands before it, so "\r\n" is stored as
// "\r\r\n". The byte 0x1A is written like any other in both modes. Its literals are split because
// a "b" right after \x1A would count as another hex digit.
TEST(StdioFileTest, WriteStoresLineFeedsAsCrLfInTextModeOnly) {
  // clang-format off
  const std::vector<ModeCase> cases = {
      {"A\n", "A\r\n", "A\n"},
      {"\r\n", "\r\r\n", "\r\n"},
      {"\n\n", "\r\n\r\n", "\n\n"},
      {"a\x1A" "b", "a\x1A" "b", "a\x1A" "b"},
      {"", "", ""},
  };
  // clang-format on
  TempDir dir;
  for (const ModeCase& c : cases) {
    for (const bool text : {true, false}) {
      const std::u16string name = Name(dir, "out.txt");
      {
        CStdioFile file(name, text ? kCreateText : kCreateBinary);
        file.Write(c.given.data(), static_cast<uint32_t>(c.given.size()));
        // The position is asked before Close and already counts the bytes as stored: after "A\n"
        // it is 3 in text mode and 2 in binary mode.
        EXPECT_EQ(file.GetPosition(), (text ? c.text : c.binary).size());
        file.Close();
      }
      EXPECT_EQ(ReadBytes(dir.path() / "out.txt"), text ? c.text : c.binary) << "text mode " << text;
    }
  }
}

// Only a carriage return directly before a line feed is dropped; "A\r" and "\rA" keep theirs. In
// "\r\x1A\n" the carriage return must still come out, although the byte after it ends the text.
TEST(StdioFileTest, ReadFoldsCrLfAndStopsAtCtrlZInTextModeOnly) {
  // clang-format off
  const std::vector<ModeCase> cases = {
      {"A\r\nB", "A\nB", "A\r\nB"},
      {"\r\r\n", "\r\n", "\r\r\n"},
      {"A\r", "A\r", "A\r"},
      {"\rA", "\rA", "\rA"},
      {"A\x1A" "B", "A", "A\x1A" "B"},
      {"\r\x1A\n", "\r", "\r\x1A\n"},
      {"", "", ""},
  };
  // clang-format on
  TempDir dir;
  for (const ModeCase& c : cases) {
    WriteBytes(dir.path() / "in.txt", c.given);
    for (const bool text : {true, false}) {
      // With a chunk of 1 the text is asked for one character at a time, so a pair must be folded
      // with no room to spare in the caller's buffer; 100 takes each case in one call. The result
      // must be the same.
      for (const uint32_t chunk : {1u, 3u, 100u}) {
        CStdioFile file(Name(dir, "in.txt"), text ? CFile::typeText : CFile::typeBinary);
        EXPECT_EQ(ReadAll(file, chunk), text ? c.text : c.binary) << "text mode " << text << ", chunk " << chunk;
      }
    }
  }
}

TEST(StdioFileTest, CrLfAcrossTheBufferBoundaryIsFolded) {
  // The pair straddles the end of the first block the stream reads.
  TempDir dir;
  // With 65535 bytes before it, the carriage return is the last of the first 65536 bytes and the
  // line feed the first of the next. With 65536 the pair lies wholly after that point, with 65534
  // wholly before it.
  for (const size_t before : {65535u, 65536u, 65534u}) {
    const std::string stored = std::string(before, 'x') + "\r\ny";
    WriteBytes(dir.path() / "big.txt", stored);
    CStdioFile file(Name(dir, "big.txt"), CFile::typeText);
    EXPECT_EQ(ReadAll(file, 4096), std::string(before, 'x') + "\ny");
    // The folded pair still counts as two: for 65535 the position is 65538, though 65537
    // characters were returned.
    EXPECT_EQ(file.GetPosition(), stored.size());
  }
}

TEST(StdioFileTest, PositionsCountTheStoredBytes) {
  TempDir dir;
  // By offset: A 0, \r 1, \n 2, B 3, \r 4, \n 5.
  WriteBytes(dir.path() / "in.txt", "A\r\nB\r\n");
  CStdioFile file(Name(dir, "in.txt"), CFile::typeText);
  char buffer[4] = {};
  ASSERT_EQ(file.Read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "A\n");
  EXPECT_EQ(file.GetPosition(), 3u);
  // Two back from 3 is offset 1, the carriage return, so the next read folds the pair again and
  // gives "\nB". Counted in characters returned, the seek would have gone to the start of the
  // file.
  EXPECT_EQ(file.Seek(-2, CFile::current), 1u);
  ASSERT_EQ(file.Read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "\nB");
  // Offset 5 is the last line feed without its carriage return; it is read as it is.
  EXPECT_EQ(file.Seek(-1, CFile::end), 5u);
  ASSERT_EQ(file.Read(buffer, 4), 1u);
  EXPECT_EQ(buffer[0], '\n');
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  EXPECT_EQ(file.GetLength(), 6u);
}

TEST(StdioFileTest, FlushHandsTheBufferedBytesToTheSystem) {
  TempDir dir;
  CStdioFile file(Name(dir, "f.txt"), kCreateText);
  file.Write("A\n", 2);
  // ReadBytes goes by the path and not through `file`, so it shows only what has left the buffer.
  EXPECT_EQ(ReadBytes(dir.path() / "f.txt"), "");  // still in the buffer
  file.Flush();
  EXPECT_EQ(ReadBytes(dir.path() / "f.txt"), "A\r\n");
  file.Flush();  // nothing waits
  file.Write("B", 1);
  file.Flush();
  EXPECT_EQ(ReadBytes(dir.path() / "f.txt"), "A\r\nB");
  EXPECT_EQ(file.GetPosition(), 4u);
  file.Close();
  // On a closed file Flush raises, even though nothing is waiting to be written.
  EXPECT_THROW(file.Flush(), CFileException);
}

TEST(StdioFileTest, ReadingAndWritingMixWithSeeks) {
  TempDir dir;
  const std::u16string name = Name(dir, "mix.bin");
  CStdioFile file(name, kCreateBinary);
  file.Write("hello world", 11);
  EXPECT_EQ(file.GetLength(), 11u);  // still in the buffer
  file.Seek(6, CFile::begin);
  file.Write("W", 1);
  file.Seek(0, CFile::begin);
  char buffer[2];
  // Reading "he" leaves the position at 2, however much the stream has read ahead. The write that
  // follows without a seek must therefore replace "ll", which gives "heXYo World".
  ASSERT_EQ(file.Read(buffer, 2), 2u);
  file.Write("XY", 2);  // at the position after the bytes read
  file.Seek(0, CFile::begin);
  EXPECT_EQ(ReadAll(file, 5), "heXYo World");
  file.Close();
  EXPECT_EQ(ReadBytes(dir.path() / "mix.bin"), "heXYo World");
}

TEST(StdioFileTest, LargeWritesReadBackWhole) {
  TempDir dir;
  std::string data;
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
  // 1. A block stored twice or in the wrong place thus shows up.
  for (int i = 0; i < 300000; ++i) data += static_cast<char>((i * 7 + i / 251) & 0xFF);
  {
    CStdioFile file(Name(dir, "large.bin"), kCreateBinary);
    for (size_t at = 0; at < data.size(); at += 1000)
      file.Write(data.data() + at, static_cast<uint32_t>(std::min<size_t>(1000, data.size() - at)));
    file.Write(data.data(), 100000);  // one call larger than the buffer
  }                                   // the destructor stores what is still buffered
  EXPECT_EQ(ReadBytes(dir.path() / "large.bin"), data + data.substr(0, 100000));
}

TEST(StdioFileTest, CreateEmptiesAnExistingFile) {
  TempDir dir;
  WriteBytes(dir.path() / "old.txt", "old content");
  // Nothing is written: opening and closing alone must empty the file.
  CStdioFile(Name(dir, "old.txt"), kCreateText).Close();
  EXPECT_EQ(ReadBytes(dir.path() / "old.txt"), "");
}

// modeCreate creates the file or empties it whatever the access, also for
// reading alone; such a file then reads (nothing) and refuses writes.
TEST(StdioFileTest, CreateForReadingOnlyCreatesOrEmptiesTheFile) {
  for (unsigned flags : {0x1000u, 0x5000u, 0x9000u}) {
    // A new folder for each value of the flags, so that old.txt has content again and new.txt is
    // absent.
    TempDir dir;
    WriteBytes(dir.path() / "old.txt", "old content");
    for (const char* name : {"old.txt", "new.txt"}) {
      CStdioFile file(Name(dir, name), flags);
      char buffer[4];
      EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u) << flags << " " << name;
      EXPECT_THROW(file.Write("x", 1), CFileException) << flags << " " << name;
      file.Close();
      EXPECT_EQ(ReadBytes(dir.path() / name), "") << flags << " " << name;
    }
  }
}

TEST(StdioFileTest, FailedOpenRaisesWithCauseErrorAndName) {
  TempDir dir;
  WriteBytes(dir.path() / "locked.txt", "x");
  WriteBytes(dir.path() / "readonly.txt", "x");
  std::filesystem::permissions(dir.path() / "readonly.txt", std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::group_read |
                                                                std::filesystem::perms::others_read);
  // Must stay open through the loop below: its deny-write sharing is what makes the second open of
  // locked.txt fail.
  CStdioFile holder(Name(dir, "locked.txt"), CFile::modeReadWrite | CFile::shareDenyWrite);

  struct Case {
    std::string relative;
    unsigned flags;
    int cause;
    long osError;
  };
  // The system's own error numbers: errno on POSIX, GetLastError() on
  // Windows, where a missing folder is a bad path, not a missing file.
  const std::vector<Case> cases = {
#ifdef _WIN32
      {"missing/log.txt", 0x5022, CFileException::badPath, ERROR_PATH_NOT_FOUND},
      {"absent.txt", CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
      {"readonly.txt", CFile::modeReadWrite, CFileException::accessDenied, ERROR_ACCESS_DENIED},
      {"locked.txt", 0x5022, CFileException::sharingViolation, ERROR_SHARING_VIOLATION},
#else
      {"missing/log.txt", 0x5022, CFileException::fileNotFound, ENOENT},
      {"absent.txt", CFile::modeRead, CFileException::fileNotFound, ENOENT},
      {"readonly.txt", CFile::modeReadWrite, CFileException::accessDenied, EACCES},
      {"locked.txt", 0x5022, CFileException::sharingViolation, EBUSY},
#endif
  };
  for (const Case& c : cases) {
    const std::u16string name = Name(dir, c.relative);
    try {
      CStdioFile file(name, c.flags);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << c.relative << " opened";
    } catch (const CFileException& e) {
      EXPECT_EQ(e.m_cause, c.cause) << c.relative;
      EXPECT_EQ(e.m_lOsError, c.osError) << c.relative;
      EXPECT_EQ(e.m_strFileName, name) << c.relative;
    }
  }
  // The refused open of the locked file left it alone.
  EXPECT_EQ(ReadBytes(dir.path() / "locked.txt"), "x");
}

TEST(StdioFileTest, WriteToAFileOpenedForReadingRaisesAtOnce) {
  TempDir dir;
  WriteBytes(dir.path() / "r.txt", "keep");
  CStdioFile file(Name(dir, "r.txt"), CFile::modeRead | CFile::typeBinary);
  try {
    // The error must come from Write itself, not later when a buffer is stored. The refused byte
    // is not kept either, so Close has nothing to write and does not throw.
    file.Write("x", 1);
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::genericException);
#ifdef _WIN32
    EXPECT_EQ(e.m_lOsError, static_cast<long>(ERROR_INVALID_HANDLE));
#else
    EXPECT_EQ(e.m_lOsError, EBADF);
#endif
  }
  EXPECT_NO_THROW(file.Close());
  EXPECT_EQ(ReadBytes(dir.path() / "r.txt"), "keep");
}

TEST(StdioFileTest, SeekBeforeTheStartRaises) {
  TempDir dir;
  CStdioFile file(Name(dir, "s.bin"), kCreateBinary);
  file.Write("abc", 3);
  try {
    // Four back from position 3 would be -1.
    file.Seek(-4, CFile::current);
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::badSeek);
  }
  // The refused seek leaves the position where it was.
  EXPECT_EQ(file.GetPosition(), 3u);
}

}  // namespace
}  // namespace platform
