// End-to-end tests: the real program in real temporary folders, its
// standard output, standard error and exit code compared byte for byte, and
// the drawings' bytes after the run.
#include <gtest/gtest.h>

#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

using e2e::ConsoleText;
using e2e::RunTool;
using testsupport::TempDir;

const std::string kUsage =
    "Tessaro.exe [Folder or FileName][-c CodePageName][-s][-h][-?] [<logfile_name>]"
    "\n\n-s          : Subdirectory search"
    "\n-h or -?    : prints Usage"
    "\n-c          : Switch to specify the following code pages"
    "\n\nAvailable Codepage selection:\n"
    "\tThai\t\tor 874\n\tJapanese\tor 932\n\tSimpChinese\tor 936\n\tKorean\t\tor 949\n"
    "\tTradChinese\tor 950\n\tCentralEurope\tor 1250\n\tCyrillic\tor 1251\n\tEnglish\t\tor 1252\n"
    "\tGreek\t\tor 1253\n\tTurkish\t\tor 1254\n\tHebrew\t\tor 1255\n\tArabic\t\tor 1256\n"
    "\tBaltic\t\tor 1257\n\tVietnam\t\tor 1258\n"
    "\nTessaro v1.0";

TEST(CommandLine, NoArgumentPrintsUsage) {
  TempDir dir;
  const auto r = RunTool({}, dir.path());
  EXPECT_EQ(r.out, ConsoleText(kUsage));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
