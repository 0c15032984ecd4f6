#include "app/run_report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A drawing that was changed while the system reported an error is one
// outcome: recorded, the error told once, and not counted among the
// drawings that could not be converted; a plain failure is.
TEST(RunReport, AChangeWithAnErrorIsRecordedToldAndNotCountedAsAFailure) {
  testsupport::TempDir dir;
  const fs::path log = dir.path() / "run.log";
  ProgressLine progress(false);
  testing::internal::CaptureStderr();
  {
    RunReport report(platform::Utf8ToUtf16Lossless(log.string()), false, progress);
    run::EntryOutcome changed;
    changed.begun = changed.changed = changed.failed = true;
    changed.reason = u"Input/output error";
    report.Commit(u"/p/a.znf", changed, "/p/a.znf,Cedar,ANSI_1252,ANSI_932\n");
    run::EntryOutcome failed;
    failed.begun = failed.failed = true;
    failed.reason = u"Permission denied";
    report.Commit(u"/p/b.znf", failed, {});
    EXPECT_EQ(report.Finish(2, false), 0);
  }
  // Standard error in text mode: CR LF on Windows.
  std::string err = testing::internal::GetCapturedStderr();
  for (size_t at; (at = err.find("\r\n")) != std::string::npos;) err.erase(at, 1);
  EXPECT_EQ(err,
            "Changed '/p/a.znf', but the system reported: Input/output error\n"
            "Cannot convert '/p/b.znf': Permission denied\n"
            "1 of 2 drawings could not be converted\n");
  EXPECT_EQ(testsupport::ReadBytes(log),
            "File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n"
            "/p/a.znf,Cedar,ANSI_1252,ANSI_932\r\n"
            "\r\nTotal Drawing files\t\t\t\t\t: 2 files\r\n"
            "Drawing files with Codepage changes\t\t\t: 1 files\r\n");
}

}  // namespace
}  // namespace app
