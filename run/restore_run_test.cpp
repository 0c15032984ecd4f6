// The undo on worker threads against the serial undo (RestoreDrawingFiles)
// over the same tree and records: the same records in the same order, the
// same failures, the same bytes on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/code_pages.h"
#include "report/log_file.h"
#include "report/record_bytes.h"
#include "run/engine.h"
#include "tests/support/serial_reference.h"

namespace run {
namespace {

namespace fs = std::filesystem;
using differential::U16;
using testsupport::MakeDrawing;
using testsupport::Numbered;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr int32_t kJapanese = 38;

// What an undo shows and writes: the log lines of its records and its
// failures ("<path>: <reason>"), in commit order.
struct UndoResult {
  std::string log;
  std::vector<std::u16string> failures;
  size_t committed = 0;
  size_t done = 0;
};

class RecordingFront : public RunFront {
 public:
  void FormatRecord(const std::u16string& path, const convert::Decision& decision, std::string& bytes) override {
    report::AppendRecordBytes(bytes, path, decision, report::RecordParts::logLine);
  }
  void Commit(std::u16string_view path, const EntryOutcome& entry, std::string_view record) override {
    ++result.committed;
    if (!entry.begun) return;
    ++result.done;
    if (entry.changed) result.log.append(record);
    if (entry.failed && !entry.changed) result.failures.push_back(std::u16string(path) + u": " + entry.reason);
  }
  void CannotSearch(const std::u16string&, const std::u16string&) override {}
  void LeavesStart(const std::u16string&, const std::u16string&) override {}

  UndoResult result;
};

// A tree of drawings as a run left them, and the records of that run: most
// hold the converted byte; some already hold the original again, were
// changed since, are missing or read-only; some are recorded twice, near
// each other and far apart, and one under a second name (a hard link).
convert::RestoreList MakeUndoTree(const fs::path& tree) {
  const char* tags[] = {"QV1014", "QV1015", "QV1018", "QV1021"};
  const char16_t* labels[] = {u"Alder", u"Birch", u"Cedar", u"Larch"};
  convert::RestoreList records;
  for (int i = 0; i < 400; ++i) {
    const fs::path path = tree / Numbered("d", i, ".znf");
    convert::RestoreRecord record;
    record.strFileName = U16(path);
    record.lpszVersion = convert::FindReleaseLabel(labels[i % 4]);
    record.nOriginalCodePage = 28 + i % 3;
    record.nConvertedCodePage = kJapanese;
    unsigned char byte = kJapanese;
    if (i % 23 == 4) byte = static_cast<unsigned char>(record.nOriginalCodePage);
    if (i % 29 == 6) byte = 36;
    if (i % 31 != 8) WriteBytes(path, MakeDrawing(tags[i % 4], byte));
    if (i % 37 == 10 && fs::exists(path)) fs::permissions(path, fs::perms::owner_read);
    records.push_back(record);
    if (i % 41 == 12) records.push_back(record);
  }
  for (int i = 0; i < 400; i += 53) records.push_back(records[static_cast<size_t>(i)]);
  fs::create_hard_link(tree / "d1.znf", tree / "link.znf");
  convert::RestoreRecord link = records[1];
  link.strFileName = U16(tree / "link.znf");
  records.push_back(link);
  return records;
}

UndoResult SerialUndo(const convert::RestoreList& records) {
  UndoResult result;
  convert::ChangeRecords changes;
  convert::FileList failures;
  convert::BatchOptions options;
  options.onFailure = [&](const std::u16string& path, const std::u16string& reason) {
    result.failures.push_back(path + u": " + reason);
  };
  convert::RestoreDrawingFiles(records, changes, failures, options);
  for (const convert::ZNFCODEPAGEINFO& change : changes) report::AppendLogLine(result.log, change);
  result.committed = result.done = records.size();
  return result;
}

class ParallelUndoTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(ParallelUndoTest, GivesTheSerialUndo) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  fs::create_directories(tree);
  const convert::RestoreList records = MakeUndoTree(tree);
  const auto original = differential::Snapshot(tree);
  const UndoResult serial = SerialUndo(records);
  ASSERT_FALSE(serial.log.empty());
  ASSERT_FALSE(serial.failures.empty());
  const auto undone = differential::Snapshot(tree);

  differential::Restore(original);
  RunSettings settings;
  settings.workers = GetParam();
  settings.startEntries = 0;
  settings.maxChunk = 7;
  RecordingFront front;
  RestoreRecords(records, convert::ConversionRun(), settings, front);
  EXPECT_EQ(front.result.log, serial.log);
  EXPECT_EQ(front.result.failures, serial.failures);
  EXPECT_EQ(front.result.committed, records.size());
  EXPECT_EQ(differential::Snapshot(tree), undone);
}

INSTANTIATE_TEST_SUITE_P(Workers, ParallelUndoTest, ::testing::Values(1u, 2u, 8u));

// A stop raised before the undo leaves every drawing alone and commits
// every record as not done.
TEST(ParallelUndoStop, LeavesEveryDrawingAloneOnceStopped) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  fs::create_directories(tree);
  const convert::RestoreList records = MakeUndoTree(tree);
  const auto original = differential::Snapshot(tree);
  for (const unsigned workers : {1u, 8u}) {
    std::atomic<bool> stop{true};
    RunSettings settings;
    settings.workers = workers;
    settings.startEntries = 0;
    settings.stop = &stop;
    RecordingFront front;
    RestoreRecords(records, convert::ConversionRun(), settings, front);
    EXPECT_EQ(front.result.committed, records.size());
    EXPECT_EQ(front.result.done, 0u);
    EXPECT_EQ(differential::Snapshot(tree), original);
  }
}

}  // namespace
}  // namespace run
