#include <gtest/gtest.h>

#include <errno.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/utf.h"
#include "tests/support/test_support.h"
#include "textfile/qv_stdio_file.h"

namespace textfile {
namespace {

using platform::CFileException;

// The number of write system calls this process has made so far (Linux
// counts them in /proc/self/io); -1 when the count is not available.
long long WriteCallsSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return -1;
}

TEST(QvCStdioFilePosixTest, LogLinesCostNoSystemCallEach) {
  if (WriteCallsSoFar() < 0) GTEST_SKIP() << "no write count in /proc/self/io";
  testsupport::TempDir dir;
  constexpr int kLines = 100000;
  const std::u16string line = u"/srv/plans/level 3/caf\u00E9 \u4E2D.znf,Cedar,ANSI_1252,ANSI_932\n";
  const long long before = WriteCallsSoFar();
  {
    QvCStdioFile file(platform::Utf8ToUtf16Lossless(dir.Join("Tessaro.log")), 0x5022);
    file.m_nEncoding = QvCStdioFile::ENCODING_UTF8;
    file.m_bEscapeUnicode = 0;
    for (int i = 0; i < kLines; ++i) file.WriteString(line.c_str());
    file.Close();
  }
  const long long calls = WriteCallsSoFar() - before;
  const auto size = std::filesystem::file_size(dir.path() / "Tessaro.log");
  // UTF-8, and a CR before the line feed.
  EXPECT_EQ(size, static_cast<uintmax_t>(kLines) * (platform::Utf16ToUtf8Lossless(line).size() + 1));
  // The stream stores 64 KiB blocks (about 90 calls here). The bound leaves
  // room for the writes of a sanitizer's own machinery, and still fails by
  // far if a line, let alone a unit, cost a call.
  EXPECT_LT(calls, kLines / 100);
}

TEST(QvCStdioFilePosixTest, WriteStringRaisesWhenTheDiskIsFull) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testsupport::TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir.path() / "full.log");
  const std::u16string name = platform::Utf8ToUtf16Lossless(dir.Join("full.log"));
  QvCStdioFile file(name, 0x5022);  // as the log writer opens its file
  file.m_nEncoding = QvCStdioFile::ENCODING_UTF8;
  int written = 0;
  try {
    for (; written < 100000; ++written) file.WriteString(u"a line of the log\n");
    ADD_FAILURE() << "every line written";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::genericException);
    EXPECT_EQ(e.m_lOsError, ENOSPC);
    EXPECT_EQ(e.m_strFileName, name);
  }
  EXPECT_LT(written, 100000);
}

}  // namespace
}  // namespace textfile
