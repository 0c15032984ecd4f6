/*
 * Checks when a failed store comes to light in the buffered file, using a device that refuses
 * every write. Small writes succeed because they only fill the buffer; the error appears at a
 * flush, at a close or when the buffer is full. The fixture supplies the device through a link in
 * a temporary directory.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <filesystem>
#include <string>

#include "platform/stdio_file.h"
#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

// /dev/full accepts the open and fails every write with ENOSPC.
class FullDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, and the test body does not run.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_symlink("/dev/full", dir_.path() / "full.txt");
    name_ = Utf8ToUtf16Lossless(dir_.Join("full.txt"));
  }
  testsupport::TempDir dir_;
  std::u16string name_;
};

TEST_F(FullDeviceTest, BufferedBytesFailAtClose) {
  CStdioFile file(name_, CFile::modeReadWrite | CFile::typeText);
  file.Write("a line\n", 7);  // stays in the buffer
  try {
    file.Close();
    ADD_FAILURE() << "Close succeeded";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::genericException);
    EXPECT_EQ(e.m_lOsError, ENOSPC);
    EXPECT_EQ(e.m_strFileName, name_);
  }
  EXPECT_FALSE(file.IsOpen());
  // The failed Close left the file closed, so a second one returns at once.
  EXPECT_NO_THROW(file.Close());
}

TEST_F(FullDeviceTest, WriteRaisesOnceTheBufferFills) {
  CStdioFile file(name_, CFile::modeWrite | CFile::typeBinary);
  const std::string block(4096, 'x');
  try {
    // The buffer takes 64 KiB, which is 16 blocks; the 17th Write finds it full, stores it first
    // and raises.
    for (int i = 0; i < 64; ++i) file.Write(block.data(), static_cast<uint32_t>(block.size()));
    ADD_FAILURE() << "256 KiB written to a full device";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::genericException);
    EXPECT_EQ(e.m_lOsError, ENOSPC);
  }
}

TEST_F(FullDeviceTest, FlushRaisesAndDropsTheBufferedBytes) {
  CStdioFile file(name_, CFile::modeReadWrite | CFile::typeText);
  file.Write("a line\n", 7);
  try {
    file.Flush();
    ADD_FAILURE() << "Flush succeeded";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::genericException);
    EXPECT_EQ(e.m_lOsError, ENOSPC);
  }
  EXPECT_NO_THROW(file.Close());  // the bytes are gone: nothing left to store
}

// The destructor calls Close, which raises for the pending bytes, and catches the exception
// itself.
TEST_F(FullDeviceTest, DestructionSwallowsTheFailure) {
  EXPECT_NO_THROW({
    CStdioFile file(name_, CFile::modeReadWrite | CFile::typeBinary);
    file.Write("pending", 7);
  });
}

}  // namespace
}  // namespace platform
