#include <gtest/gtest.h>

#include <filesystem>

#include "platform/utf.h"
#include "report/log_file.h"
#include "tests/support/test_support.h"

namespace report {
namespace {

// A link to /dev/full opens fine, and every write to it fails: the disk is
// full. The records must reach standard error whole.
TEST(LogFilePosix, AFullDiskLosesNoRecord) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  testsupport::TempDir dir;
  const std::filesystem::path link = dir.path() / "x.log";
  std::filesystem::create_symlink("/dev/full", link);
  const convert::ChangeRecords records = {{u"Cedar", u"/d/a.znf", u"ANSI_1252", u"ANSI_932"}};
  std::u16string errors;
  const std::u16string name = platform::Utf8ToUtf16Lossless(link.string());
  WriteLogFile(name, records, 1, {}, [&](std::u16string_view text) { errors += text; });
  EXPECT_EQ(errors, u"Cannot write log file '" + name +
                        u"': No space left on device; the records it does not hold follow on standard error\n" +
                        u"/d/a.znf,Cedar,ANSI_1252,ANSI_932\n");
}

}  // namespace
}  // namespace report
