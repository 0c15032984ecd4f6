// RestoreDrawing: a drawing set back only where it holds what its record
// says the run left, with the record of the change swapped.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/code_pages.h"
#include "convert/drawing_conversion.h"
#include "tests/support/test_support.h"

namespace convert {
namespace {

namespace fs = std::filesystem;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// The record of a Cedar drawing the run took from ANSI_1252 (30) to
// ANSI_932 (38).
RestoreRecord Record(const fs::path& path) {
  RestoreRecord record;
  record.strFileName = path.u16string();
  record.lpszVersion = FindReleaseLabel(u"Cedar");
  record.nOriginalCodePage = 30;
  record.nConvertedCodePage = 38;
  return record;
}

TEST(RestoreDrawing, RestoresOnlyWhatTheRecordSaysTheRunLeft) {
  struct Case {
    const char* what;
    std::string before;  // the file as the undo finds it
    int result;
    bool changed;
    const char16_t* reason;  // of a failure
    std::string after;
  };
  const Case cases[] = {
      {"converted", MakeDrawing("QV1018", 38), 1, true, nullptr, MakeDrawing("QV1018", 30)},
      {"restored already", MakeDrawing("QV1018", 30), 0, false, nullptr, MakeDrawing("QV1018", 30)},
      {"another byte", MakeDrawing("QV1018", 36), -1, false, u"changed since the log (now Cedar, ANSI_1257)",
       MakeDrawing("QV1018", 36)},
      {"a mark outside the table", MakeDrawing("QV1018", 200), -1, false,
       u"changed since the log (now Cedar, ANSI_1252)", MakeDrawing("QV1018", 200)},
      {"another version", MakeDrawing("QV1015", 38), -1, false, u"changed since the log (now Birch, ANSI_932)",
       MakeDrawing("QV1015", 38)},
      {"no drawing", MakeDrawing("QV0900", 38), -1, false, u"not a drawing", MakeDrawing("QV0900", 38)},
      {"too short", "QV1018short", -1, false, u"file too short", "QV1018short"},
  };
  for (const bool preview : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      TempDir dir;
      const fs::path path = dir.path() / "a.znf";
      WriteBytes(path, c.before);
      ConversionRun run;
      run.bPreview = preview;
      const RecordedOutcome outcome = RestoreDrawing(Record(path), run);
      EXPECT_EQ(outcome.result, c.result);
      EXPECT_EQ(outcome.changed, c.changed);
      EXPECT_EQ(outcome.failed, c.reason != nullptr);
      if (c.reason) {
        EXPECT_EQ(outcome.reason, c.reason);
      }
      if (c.changed) {
        EXPECT_EQ(outcome.record.strFileName, path.u16string());
        EXPECT_EQ(outcome.record.strFileVersion, u"Cedar");
        EXPECT_EQ(outcome.record.strOriginalCodePage, u"ANSI_932");
        EXPECT_EQ(outcome.record.strConvertedCodePage, u"ANSI_1252");
      }
      EXPECT_EQ(ReadBytes(path), preview ? c.before : c.after);
    }
  }
}

// A name whose escapes may be meant as written: the file that stands at one
// reading is restored; when both readings have one, neither is touched.
TEST(RestoreDrawing, TakesTheOneReadingOfANameThatHasAFile) {
  TempDir dir;
  const fs::path decoded = dir.path() / u"a\u009B.znf";
  const fs::path literal = dir.path() / "a\\U+009B.znf";
  RestoreRecord record = Record(decoded);
  record.strLiteralName = literal.u16string();
  for (const int files : {1, 2, 3}) {
    SCOPED_TRACE(files);
    fs::remove(decoded);
    fs::remove(literal);
    if (files & 1) WriteBytes(decoded, MakeDrawing("QV1018", 38));
    if (files & 2) WriteBytes(literal, MakeDrawing("QV1018", 38));
    const RecordedOutcome outcome = RestoreDrawing(record, ConversionRun());
    if (files == 3) {
      EXPECT_TRUE(outcome.failed);
      EXPECT_EQ(outcome.reason, u"the name fits two files (its escapes read as characters, and as written)");
    } else {
      EXPECT_TRUE(outcome.changed);
      EXPECT_EQ(outcome.record.strFileName, (files == 1 ? decoded : literal).u16string());
    }
    if (files & 1) {
      EXPECT_EQ(ReadBytes(decoded), MakeDrawing("QV1018", files == 1 ? 30 : 38));
    }
    if (files & 2) {
      EXPECT_EQ(ReadBytes(literal), MakeDrawing("QV1018", files == 2 ? 30 : 38));
    }
  }
  fs::remove(decoded);
  fs::remove(literal);
  const RecordedOutcome neither = RestoreDrawing(record, ConversionRun());
  EXPECT_TRUE(neither.failed);
  EXPECT_FALSE(neither.reason.empty());
}

// A process with no handle left cannot tell which reading of a name has a
// file: the undo says so (for the run to try again once its own opens are
// fewer), rather than taking both readings for files.
TEST(RestoreDrawing, AProcessOutOfHandlesIsNoNameThatFitsTwoFiles) {
  class NoHandles final : public DrawingIo {
   public:
    std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
      error = platform::CFileException(platform::CFileException::tooManyOpenFiles, 24, path);
      return nullptr;
    }
  } io;
  TempDir dir;
  const fs::path decoded = dir.path() / u"a\u009B.znf";
  const fs::path literal = dir.path() / "a\\U+009B.znf";
  WriteBytes(decoded, MakeDrawing("QV1018", 38));
  RestoreRecord record = Record(decoded);
  ConversionRun run;
  run.pIo = &io;
  for (const bool twoReadings : {false, true}) {
    record.strLiteralName = twoReadings ? literal.u16string() : std::u16string();
    const RecordedOutcome outcome = RestoreDrawing(record, run);
    EXPECT_TRUE(outcome.failed) << twoReadings;
    EXPECT_TRUE(outcome.outOfHandles) << twoReadings;
    EXPECT_FALSE(outcome.changed) << twoReadings;
  }
  EXPECT_EQ(ReadBytes(decoded), MakeDrawing("QV1018", 38));
}

}  // namespace
}  // namespace convert
