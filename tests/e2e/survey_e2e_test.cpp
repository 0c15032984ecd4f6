// End to end: a preview tells on standard error how the drawings it read are
// marked today, before its last line; standard output stays the summary.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::ConsoleText;
using e2e::RunTool;
using e2e::ToolPath;
using testsupport::MakeDrawing;
using testsupport::Numbered;
using testsupport::TempDir;
using testsupport::WriteBytes;

// `count` drawings below `folder`, named `stem`-<n>.znf, of the four versions
// in turn, marked `byte`.
void MakeDrawings(const fs::path& folder, const std::string& stem, int count, unsigned char byte) {
  const char* tags[] = {"QV1014", "QV1015", "QV1018", "QV1021"};
  for (int i = 0; i < count; ++i) WriteBytes(folder / Numbered(stem + "-", i, ".znf"), MakeDrawing(tags[i % 4], byte));
}

// Several code pages in several versions and folders; drawings already at
// the selection; equal counts; a mark outside the table; files of no known
// version; a drawing too short to hold the byte; a file the wildcard skips.
TEST(Survey, APreviewCountsTheMarksFoundMostFrequentFirst) {
  TempDir dir;
  const fs::path plans = dir.path() / "plans";
  MakeDrawings(plans / "cyrillic", "c", 1200, 29);  // ANSI_1251
  MakeDrawings(plans, "west", 5, 30);               // ANSI_1252
  MakeDrawings(plans / "jp", "jp", 3, 38);          // ANSI_932, the selection already
  MakeDrawings(plans / "jp", "odd", 3, 200);        // outside the table: the log would say ANSI_1252
  MakeDrawings(plans / "dos", "d", 2, 11);          // dos437
  MakeDrawings(plans / "dos", "u", 1, 0);           // undefined
  WriteBytes(plans / "old-1.znf", MakeDrawing("QV0900", 30));
  WriteBytes(plans / "old-2.znf", MakeDrawing("QV0910", 38));
  WriteBytes(plans / "dos" / "text.znf", "not a drawing at all");
  WriteBytes(plans / "short.znf", MakeDrawing("QV1018", 30).substr(0, 12));
  WriteBytes(plans / "notes.txt", MakeDrawing("QV1018", 30));

  const auto preview = RunTool({"plans", "-s", "-n", "Japanese"}, dir.path(), {}, false, 600);
  EXPECT_EQ(preview.exitCode, 0);
  EXPECT_EQ(preview.err, ConsoleText("Cannot convert '" + ToolPath(plans / "short.znf") +
                                     "': file too short\n"
                                     "1 of 1218 drawings could not be converted\n"
                                     "ANSI_1251: 1,200 drawings\n"
                                     "ANSI_1252: 5 drawings\n"
                                     "ANSI_932: 3 drawings\n"
                                     "byte 200 (outside the table): 3 drawings\n"
                                     "dos437: 2 drawings\n"
                                     "undefined: 1 drawing\n"
                                     "no known version: 3 files\n"
                                     "Preview: nothing was written\n"));

  // Standard output is the summary, as the run prints it.
  const auto run = RunTool({"plans", "-s", "Japanese"}, dir.path(), {}, false, 600);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, preview.out);
  EXPECT_NE(run.out.find(ConsoleText("odd-0.znf, Alder, ANSI_1252, ANSI_932\n")), std::string::npos);
}

}  // namespace
