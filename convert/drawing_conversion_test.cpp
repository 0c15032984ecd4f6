/*
 * Runs the conversion on real files in a temporary folder and compares bytes, records, failure
 * list and reports afterwards. RecordingIo opens each drawing as a CountingFile, so a test can
 * tell a drawing that was not written from one rewritten with the same bytes. The fixture holds
 * the lists that the calls append to, and a test that loops over cases empties what it checks. The
 * last test drives a DrawingFile step by step instead, to look at the disk between the decision
 * and the write.
 */
#include "convert/drawing_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/utf.h"
#include "tests/support/test_support.h"

namespace convert {
namespace {

namespace fs = std::filesystem;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Counts the writes made to real drawings.
class CountingFile : public platform::CFile {
 public:
  // The counter belongs to the caller and must outlive the file; here it is RecordingIo's
  // `writes`, shared by all the files it opens.
  explicit CountingFile(int* writes) : writes_(writes) {}
  void Write(const void* buffer, uint32_t count) override {
    // Counted before the real write, so an attempt that throws counts as well.
    ++*writes_;
    platform::CFile::Write(buffer, count);
  }

 private:
  int* writes_;
};

// The real drawings, with every write counted and every failure report kept.
class RecordingIo : public DrawingIo {
 public:
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    auto file = std::make_unique<CountingFile>(&writes);
    // Opening for reading and writing, with other writers denied, is what makes the read-only and
    // the locked drawing fail at this point, before any byte is read.
    if (!file->Open(path, platform::CFile::modeReadWrite | platform::CFile::shareDenyWrite, &error)) return nullptr;
    return file;
  }
  // Keeps each failure report, in the order they come.
  FailureObserver Observer() {
    return
        [this](const std::u16string& path, const std::u16string& reason) { reports.push_back(path + u": " + reason); };
  }
  // The options point back at this object, through `pIo` and through the observer's captured
  // `this`, so they may be used only while it lives.
  BatchOptions Options(bool preview = false) {
    BatchOptions options;
    options.pIo = this;
    options.bPreview = preview;
    options.onFailure = Observer();
    return options;
  }

  int writes = 0;
  std::vector<std::u16string> reports;
};

std::u16string U16(const fs::path& path) { return platform::Utf8ToUtf16Lossless(path.string()); }

// The test framework builds a new fixture for each test, so every test starts with its own folder,
// empty lists and a write count of 0.
class DrawingConversionTest : public ::testing::Test {
 protected:
  // Loops call this again with the same name and count on the new bytes replacing the old file
  // entirely.
  fs::path Drawing(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_.path() / name;
    WriteBytes(path, bytes);
    return path;
  }

  TempDir dir_;
  RecordingIo io_;
  // ConvertDrawingFile appends to these two lists and does not empty them; only the batch
  // functions do.
  ChangeRecords records_;
  FileList failures_;
};

TEST_F(DrawingConversionTest, RewritesOnlyTheCodePageByte) {
  const std::string before = MakeDrawing("QV1018", 30, 4096);
  const fs::path path = Drawing("a.znf", before);

  EXPECT_EQ(ConvertDrawingFile(U16(path), 38, records_, failures_, io_, nullptr, io_.Observer()), 1);

  // The code page is the byte at offset 19. Comparing all 4096 bytes shows that nothing around it
  // moved and that the length stayed.
  std::string expected = before;
  expected[19] = 38;
  EXPECT_EQ(ReadBytes(path), expected);
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].strFileVersion, u"Cedar");
  EXPECT_EQ(records_[0].strFileName, U16(path));
  EXPECT_EQ(records_[0].strOriginalCodePage, u"ANSI_1252");
  EXPECT_EQ(records_[0].strConvertedCodePage, u"ANSI_932");
  EXPECT_EQ(io_.writes, 1);
  EXPECT_TRUE(failures_.empty());
  EXPECT_TRUE(io_.reports.empty());
}

// Bytes 200 and 255 are recorded under the name ANSI_1252, the same as 30. The first row therefore
// goes from ANSI_1252 to ANSI_1252 by name and is still a change, because the bytes 200 and 30
// differ.
TEST_F(DrawingConversionTest, RecordsTheNamesOfBytesFoundAndWritten) {
  const struct {
    const char* tag;
    unsigned char found;
    int32_t index;
    const char16_t* label;
    const char16_t* original;
    const char16_t* converted;
  } cases[] = {
      {"QV1014", 200, 30, u"Alder", u"ANSI_1252", u"ANSI_1252"},
      {"QV1015", 31, 39, u"Birch", u"gb2312_m", u"ANSI_936"},
      {"QV1021", 0, 44, u"Larch", u"undefined", u"ANSI_1258"},
      {"QV1018", 255, 28, u"Cedar", u"ANSI_1252", u"ANSI_1250"},
  };
  for (const auto& c : cases) {
    records_.clear();
    // Twenty bytes is the shortest drawing that has a code-page byte: offset 19 is its last.
    const fs::path path = Drawing("d.znf", MakeDrawing(c.tag, c.found, 20));
    EXPECT_EQ(ConvertDrawingFile(U16(path), c.index, records_, failures_, io_, nullptr, io_.Observer()), 1) << c.tag;
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].strFileVersion, c.label);
    EXPECT_EQ(records_[0].strOriginalCodePage, c.original);
    EXPECT_EQ(records_[0].strConvertedCodePage, c.converted);
    // A drawing built afresh with the new index must equal the converted one, which checks the tag
    // and the rest of the file along with the byte.
    EXPECT_EQ(ReadBytes(path), MakeDrawing(c.tag, static_cast<unsigned char>(c.index), 20));
  }
}

TEST_F(DrawingConversionTest, LeavesADrawingAloneWhoseByteAlreadyMatches) {
  const std::string before = MakeDrawing("QV1015", 38);
  const fs::path path = Drawing("a.znf", before);
  EXPECT_EQ(ConvertDrawingFile(U16(path), 38, records_, failures_, io_, nullptr, io_.Observer()), 0);
  EXPECT_EQ(ReadBytes(path), before);
  // Equal bytes alone would not show this: writing 38 over 38 leaves the same content, so the
  // count is what proves that no write took place.
  EXPECT_EQ(io_.writes, 0);
  EXPECT_TRUE(records_.empty());
  EXPECT_TRUE(failures_.empty());
}

TEST_F(DrawingConversionTest, IgnoresUnsupportedDrawingsWithoutFailure) {
  // From an empty file and a tag cut to five characters to wrong digits, wrong case and a null
  // inside the tag. The last literal is split in two because "\014" in one piece would be read as
  // a single octal character; cut to 6, it gives Q, V, 1, 0, a null and 1.
  const std::string cases[] = {"",
                               "QV101",
                               "QV1000" + MakeDrawing("QV1000", 30).substr(6),
                               MakeDrawing("qv1015", 30),
                               MakeDrawing("QV1016", 30),
                               std::string("QV10\0"
                                           "14",
                                           6) +
                                   MakeDrawing("QV1014", 30).substr(6)};
  for (const std::string& bytes : cases) {
    const fs::path path = Drawing("u.znf", bytes);
    EXPECT_EQ(ConvertDrawingFile(U16(path), 38, records_, failures_, io_, nullptr, io_.Observer()), -1) << bytes.size();
    EXPECT_EQ(ReadBytes(path), bytes);
  }
  EXPECT_EQ(io_.writes, 0);
  EXPECT_TRUE(records_.empty());
  // The result is -1, as for an error after the open, so the empty failure list is what marks
  // these drawings as merely ignored.
  EXPECT_TRUE(failures_.empty());
  EXPECT_TRUE(io_.reports.empty());
}

// All three lengths hold the whole six-character tag but end before offset 19. At 19 bytes the
// last offset is 18, one short of the code page.
TEST_F(DrawingConversionTest, ATooShortDrawingIsAFailureAndStaysUntouched) {
  for (size_t length : {6u, 12u, 19u}) {
    failures_.clear();
    io_.reports.clear();
    const std::string bytes = MakeDrawing("QV1018", 30).substr(0, length);
    const fs::path path = Drawing("short.znf", bytes);
    EXPECT_EQ(ConvertDrawingFile(U16(path), 38, records_, failures_, io_, nullptr, io_.Observer()), -1);
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(failures_, FileList{U16(path)});
    EXPECT_EQ(io_.reports, std::vector<std::u16string>{U16(path) + u": file too short"});
  }
  EXPECT_TRUE(records_.empty());
}

TEST_F(DrawingConversionTest, OpenFailuresGoOnTheFailureList) {
  const fs::path readOnly = Drawing("ro.znf", MakeDrawing("QV1018", 30));
  fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const fs::path locked = Drawing("locked.znf", MakeDrawing("QV1018", 30));
  // Holds the drawing open so that the second open is refused. It must stay in scope until the
  // conversions below are done.
  platform::CFile holder;
  ASSERT_TRUE(holder.Open(U16(locked), platform::CFile::modeReadWrite | platform::CFile::shareDenyWrite));

  // A path of 259 units opens; one of 260 fails before any system call.
  const std::u16string folder = U16(dir_.path()) + u"/";
  // Keeps the subtractions below, which are unsigned, from wrapping round. With a folder of 25
  // units, 230 x's and the 4 of ".znf" make 259 in all.
  ASSERT_LT(folder.size(), 200u);
  const std::u16string longest = folder + std::u16string(255 - folder.size(), u'x') + u".znf";
  const std::u16string tooLong = folder + std::u16string(256 - folder.size(), u'x') + u".znf";
  ASSERT_EQ(longest.size(), 259u);
  ASSERT_EQ(tooLong.size(), 260u);
  WriteBytes(fs::path(platform::Utf16ToUtf8Lossless(longest)), MakeDrawing("QV1018", 30));
  // The file with the long name really exists, so its failure comes from the length of the path
  // and not from a missing file.
  WriteBytes(fs::path(platform::Utf16ToUtf8Lossless(tooLong)), MakeDrawing("QV1018", 30));

  const std::u16string missing = U16(dir_.path() / "missing.znf");
  for (const std::u16string& path : {missing, U16(readOnly), U16(locked), tooLong})
    EXPECT_EQ(ConvertDrawingFile(path, 38, records_, failures_, io_, nullptr, io_.Observer()), 0);
  // A failed open gives 0, the same as a byte that already matches, so only this list tells the
  // two apart. It also keeps the order of the calls.
  EXPECT_EQ(failures_, (FileList{missing, U16(readOnly), U16(locked), tooLong}));
  ASSERT_EQ(io_.reports.size(), 4u);
  for (const auto& report : io_.reports) EXPECT_NE(report.find(u": "), std::u16string::npos);
  EXPECT_TRUE(records_.empty());
  EXPECT_EQ(ReadBytes(readOnly), MakeDrawing("QV1018", 30));
  EXPECT_EQ(ReadBytes(locked), MakeDrawing("QV1018", 30));

  // The counterpart of `tooLong`: one unit less in the same folder and the drawing is converted,
  // which places the limit exactly between 259 and 260.
  EXPECT_EQ(ConvertDrawingFile(longest, 38, records_, failures_, io_, nullptr, io_.Observer()), 1);
}

TEST_F(DrawingConversionTest, BatchEmptiesItsListsAndSkipsEmptyPaths) {
  const fs::path a = Drawing("a.znf", MakeDrawing("QV1014", 30));
  const fs::path b = Drawing("b.znf", MakeDrawing("QV1021", 38));
  const std::u16string missing = U16(dir_.path() / "gone.znf");
  // Leftovers of an earlier batch, which must be gone from both lists afterwards.
  records_.push_back(ZNFCODEPAGEINFO{u"old", u"old", u"old", u"old"});
  failures_.push_back(u"old");

  ConvertDrawingFiles({U16(a), u"", missing, U16(a), U16(b)}, 38, records_, failures_, io_.Options());

  ASSERT_EQ(records_.size(), 1u);  // a once: its second entry finds the byte set
  EXPECT_EQ(records_[0].strFileName, U16(a));
  EXPECT_EQ(failures_, FileList{missing});
  // Of the five entries only the first needs a write: the second is empty, the third is missing,
  // the fourth is the first again and b already holds 38.
  EXPECT_EQ(io_.writes, 1);

  // The same lists go in once more, so a single record here shows that the second batch replaced
  // the first one's results.
  ConvertDrawingFiles({U16(b)}, 32, records_, failures_, io_.Options());
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].strFileName, U16(b));
  EXPECT_EQ(records_[0].strConvertedCodePage, u"ANSI_1253");
  EXPECT_TRUE(failures_.empty());
}

// The records of a preview are those of the run it stands for, field by field.
void ExpectSameRecords(const ChangeRecords& preview, const ChangeRecords& run) {
  // Guards the indexing below. A failed assertion leaves only this helper, and the calling test
  // goes on.
  ASSERT_EQ(preview.size(), run.size());
  for (size_t i = 0; i < run.size(); ++i) {
    EXPECT_EQ(preview[i].strFileName, run[i].strFileName) << i;
    EXPECT_EQ(preview[i].strFileVersion, run[i].strFileVersion) << i;
    EXPECT_EQ(preview[i].strOriginalCodePage, run[i].strOriginalCodePage) << i;
    EXPECT_EQ(preview[i].strConvertedCodePage, run[i].strConvertedCodePage) << i;
  }
}

TEST_F(DrawingConversionTest, APreviewRecordsADrawingOnceWhateverPathReachesIt) {
  const std::string before = MakeDrawing("QV1018", 30);
  const fs::path a = Drawing("a.znf", before);
  const fs::path link = dir_.path() / "link.znf";
  // A hard link is a second name for the same file, so both names have one identity, although
  // their paths differ.
  fs::create_hard_link(a, link);
  const fs::path b = Drawing("b.znf", MakeDrawing("QV1014", 32));
  // Shared by the four calls, as it is what lets a later call know the earlier ones. The disk
  // cannot tell them, since a preview leaves byte 30 in place.
  RecordedDrawings recorded;

  EXPECT_EQ(ConvertDrawingFile(U16(a), 38, records_, failures_, io_, &recorded, io_.Observer()), 1);
  EXPECT_EQ(ConvertDrawingFile(U16(a), 38, records_, failures_, io_, &recorded, io_.Observer()), 0);
  EXPECT_EQ(ConvertDrawingFile(U16(link), 38, records_, failures_, io_, &recorded, io_.Observer()), 0);
  EXPECT_EQ(ConvertDrawingFile(U16(b), 38, records_, failures_, io_, &recorded, io_.Observer()), 1);

  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].strFileName, U16(a));
  EXPECT_EQ(records_[0].strFileVersion, u"Cedar");
  EXPECT_EQ(records_[0].strOriginalCodePage, u"ANSI_1252");
  EXPECT_EQ(records_[0].strConvertedCodePage, u"ANSI_932");
  EXPECT_EQ(records_[1].strFileName, U16(b));
  EXPECT_EQ(records_[1].strOriginalCodePage, u"ANSI_1253");
  // Two identities for three paths: a and its link count as one, b as the other.
  EXPECT_EQ(recorded.size(), 2u);
  EXPECT_EQ(io_.writes, 0);
  EXPECT_EQ(ReadBytes(a), before);
  EXPECT_TRUE(failures_.empty());
}

TEST_F(DrawingConversionTest, APreviewBatchMatchesTheRunAndWritesNothing) {
  const fs::path a = Drawing("a.znf", MakeDrawing("QV1018", 30));
  const fs::path link = dir_.path() / "same-as-a.znf";
  fs::create_hard_link(a, link);
  const fs::path done = Drawing("done.znf", MakeDrawing("QV1015", 38));
  const fs::path other = Drawing("other.znf", MakeDrawing("QV0900", 30));
  const fs::path shortOne = Drawing("short.znf", MakeDrawing("QV1021", 30).substr(0, 12));
  const fs::path readOnly = Drawing("ro.znf", MakeDrawing("QV1014", 30));
  fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const fs::path c = Drawing("c.znf", MakeDrawing("QV1021", 200));
  // One drawing comes three times, twice as the link and once as a. Beside it stand one already
  // converted, one with an unsupported tag, an empty path, three that fail (too short, read-only,
  // missing) and c, whose byte 200 becomes 38.
  const FileList files = {
      U16(link), U16(done), U16(other), u"", U16(shortOne), U16(readOnly), U16(dir_.path() / "missing.znf"),
      U16(a),    U16(c),    U16(link)};
  std::vector<std::string> bytes;
  std::vector<fs::file_time_type> times;
  for (const fs::path& p : {a, done, other, shortOne, readOnly, c}) {
    bytes.push_back(ReadBytes(p));
    // The time is kept besides the bytes, because a write of the same content would show only
    // there.
    times.push_back(fs::last_write_time(p));
  }

  // The preview has to go first: after the run the bytes hold 38, and a preview would find nothing
  // left to record.
  ConvertDrawingFiles(files, 38, records_, failures_, io_.Options(true));
  EXPECT_EQ(io_.writes, 0);
  size_t i = 0;
  for (const fs::path& p : {a, done, other, shortOne, readOnly, c}) {
    EXPECT_EQ(ReadBytes(p), bytes[i]) << p;
    EXPECT_EQ(fs::last_write_time(p), times[i]) << p;
    ++i;
  }
  ASSERT_EQ(records_.size(), 2u);  // a under its first name, then c
  EXPECT_EQ(records_[0].strFileName, U16(link));
  EXPECT_EQ(records_[1].strFileName, U16(c));
  // Copied, because the run below empties and refills the same two lists.
  const ChangeRecords preview = records_;
  const FileList previewFailures = failures_;
  const std::vector<std::u16string> previewReports = io_.reports;
  EXPECT_EQ(previewFailures.size(), 3u);

  // A batch empties its records and failures but not these reports, which would otherwise pile up
  // and spoil the comparison.
  io_.reports.clear();
  ConvertDrawingFiles(files, 38, records_, failures_, io_.Options());
  // The preview left the count at 0, so both writes are the run's: one for a under its first name,
  // one for c.
  EXPECT_EQ(io_.writes, 2);
  ExpectSameRecords(preview, records_);
  EXPECT_EQ(previewFailures, failures_);
  EXPECT_EQ(previewReports, io_.reports);
}

}  // namespace
}  // namespace convert

namespace convert {
namespace {

// The steps of a drawing: nothing is written until its Rewrite, which comes
// after its record is kept; a record that cannot be kept leaves the drawing
// untouched, failed for want of memory (Abandon); a drawing that needs no
// write is left by its decision.
TEST(DrawingFileSteps, NothingIsWrittenBeforeTheRewrite) {
  TempDir dir;
  const std::string before = MakeDrawing("QV1021", 30);
  std::string after = before;
  after[19] = 38;
  const fs::path path = dir.path() / "a.znf";
  const std::u16string name = U16(path);
  ConversionRun run;
  run.nCodePageIndex = 38;
  DrawingRule rule;
  rule.target = 38;
  // One pass ends in Rewrite, the other in Abandon. Everything before that is the same, so the
  // difference on the disk comes from the last step alone.
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    // Put back for each pass, since the first one leaves 38 in the file and the second would then
    // decide to skip.
    WriteBytes(path, before);
    DrawingFile file(name, run);
    ASSERT_TRUE(file.Open(platform::EntryType::unknown));
    const std::optional<DrawingHeader> header = file.ReadHeader();
    ASSERT_TRUE(header);
    const Decision decision = Decide(*header, rule);
    ASSERT_EQ(decision.kind, Decision::Kind::rewrite);
    // The decision is made and the file is open, yet the disk still holds the old bytes.
    EXPECT_EQ(ReadBytes(path), before);
    const ZNFCODEPAGEINFO record = MakeRecord(name, decision);
    const DrawingOutcome outcome = keep ? file.Rewrite(decision) : file.Abandon();
    EXPECT_EQ(outcome.changed, keep);
    EXPECT_EQ(outcome.failed, !keep);
    EXPECT_EQ(outcome.result, keep ? 1 : -1);
    if (keep) {
      EXPECT_EQ(record.strFileName, name);
      EXPECT_EQ(record.strFileVersion, u"Larch");
      EXPECT_EQ(record.strOriginalCodePage, u"ANSI_1252");
      EXPECT_EQ(record.strConvertedCodePage, u"ANSI_932");
    } else {
      EXPECT_EQ(FailureReason(outcome), u"out of memory");
    }
    EXPECT_EQ(outcome.mark.kind, HeaderMark::Kind::drawing);
    // The mark keeps the byte that was found, 30, even in the pass that has just written 38.
    EXPECT_EQ(outcome.mark.byte, 30);
    EXPECT_EQ(ReadBytes(path), keep ? after : before);
  }
  // Now the byte already equals the rule's target, so the decision is to skip and Leave ends the
  // drawing with result 0, neither changed nor failed.
  WriteBytes(path, after);
  DrawingFile file(name, run);
  ASSERT_TRUE(file.Open(platform::EntryType::unknown));
  const std::optional<DrawingHeader> header = file.ReadHeader();
  ASSERT_TRUE(header);
  const Decision decision = Decide(*header, rule);
  EXPECT_EQ(decision.kind, Decision::Kind::skip);
  const DrawingOutcome outcome = file.Leave(decision);
  EXPECT_FALSE(outcome.failed);
  EXPECT_FALSE(outcome.changed);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(ReadBytes(path), after);
}

}  // namespace
}  // namespace convert
