#include "app/parallel_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "app/parallel_run_differential.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using differential::ExpectSame;
using differential::ParallelRun;
using differential::SerialRun;
using differential::U16;
using testsupport::MakeDrawing;
using testsupport::TempDir;
using testsupport::Utf8Path;
using testsupport::WriteBytes;

constexpr int32_t kJapanese = 38;  // ANSI_932

// The drawings of one folder: every supported tag, bytes to change and
// already at the selection, unsupported and short drawings, a capital
// extension, a read-only drawing, a file that is no drawing, names in
// several scripts.
void MakeMixedFolder(const fs::path& folder, int n) {
  const char* tags[] = {"QV1014", "QV1015", "QV1018", "QV1021"};
  const char* names[] = {"plan",
                         "caf\xC3\xA9",
                         "\xE4\xB8\xAD\xE6\x96\x87",
                         "\xCE\xB5\xCE\xBB",
                         "\xD0\xBF\xD0\xBB\xD0\xB0\xD0\xBD",
                         "\xF0\x9F\x8F\xA0"};
  for (int i = 0; i < n; ++i) {
    const std::string name = std::string(names[i % 6]) + "-" + std::to_string(i);
    const fs::path path = folder / Utf8Path(name + (i % 11 == 5 ? ".ZNF" : ".znf"));
    if (i % 13 == 7) {
      WriteBytes(path, "QV0900" + std::string(30, 'x'));  // unsupported
    } else if (i % 17 == 3) {
      WriteBytes(path, std::string("QV1018") + "short");  // too short
    } else {
      WriteBytes(path, MakeDrawing(tags[i % 4], i % 5 == 0 ? kJapanese : static_cast<unsigned char>(30 + i % 3)));
    }
    if (i % 19 == 9)
      fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
  }
  WriteBytes(folder / "notes.txt", "not a drawing");
}

struct Shape {
  const char* name;
  std::function<void(const fs::path& root)> make;
  const char16_t* patterns;
  bool recurse;
};

const Shape kShapes[] = {
    {"flat", [](const fs::path& root) { MakeMixedFolder(root, 300); }, u"*.znf", false},
    {"tree",
     [](const fs::path& root) {
       MakeMixedFolder(root, 20);
       for (int a = 0; a < 6; ++a) {
         MakeMixedFolder(root / ("a" + std::to_string(a)), 15 + a);
         for (int b = 0; b < 4; ++b) MakeMixedFolder(root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)), 9);
       }
       fs::create_directories(root / "empty" / "deeper");
     },
     u"*.znf", true},
    {"many small folders",
     [](const fs::path& root) {
       for (int a = 0; a < 300; ++a) MakeMixedFolder(root / ("f" + std::to_string(a)), a % 12);
     },
     u"*.znf", true},
    // Every drawing matches twice (and plan* three times), the copies next
    // to each other: the later copies find the byte already set.
    {"duplicate patterns", [](const fs::path& root) { MakeMixedFolder(root, 120); }, u";*.znf;plan*;;*.ZNF;", false},
};

class ParallelRunTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(ParallelRunTest, GivesTheSerialResultOnEveryShape) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const fs::path tree = dir.path() / "plans";
    fs::create_directories(tree);
    shape.make(tree);
    const auto original = differential::Snapshot(tree);

    SearchRequest request;
    request.folder = U16(tree);
    request.patternList = shape.patterns;
    request.recurse = shape.recurse;
    const auto serial = SerialRun(request, kJapanese, tree, dir.path());
    ASSERT_GT(serial.records.size(), 0u);
    ASSERT_GT(serial.failures.size(), 0u);

    differential::Restore(original);
    RunSettings settings;
    settings.workers = GetParam();
    settings.startEntries = 0;  // workers from the first folder on
    ExpectSame(serial, ParallelRun(request, kJapanese, settings, tree, dir.path()));

    // The default start rule: the same result, whether or not it starts
    // workers for this tree.
    differential::Restore(original);
    settings.startEntries = RunSettings().startEntries;
    ExpectSame(serial, ParallelRun(request, kJapanese, settings, tree, dir.path()));
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, ParallelRunTest, ::testing::Values(1u, 2u, 8u, 64u));

// A drawing held by another holder is opened again, once, after every
// earlier entry is committed: a holder that lets go by then makes no
// failure, one that keeps it makes exactly one report.
class FirstOpenBusyIo : public convert::DrawingIo {
 public:
  explicit FirstOpenBusyIo(std::set<std::u16string> busy, bool always) : busy_(std::move(busy)), always_(always) {}
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    if (busy_.count(path)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (always_ || !refused_.count(path)) {
        refused_.insert(path);
        ++refusals_;
        error = platform::CFileException(platform::CFileException::sharingViolation, 0, path);
        return nullptr;
      }
    }
    return convert::RealDrawingIo().Open(path, error);
  }
  void ReportFailure(const std::u16string&, const std::u16string&) override {}
  int refusals() const { return refusals_; }

 private:
  std::mutex mutex_;
  std::set<std::u16string> busy_;
  std::set<std::u16string> refused_;
  const bool always_;
  std::atomic<int> refusals_{0};
};

TEST(ParallelRunBusy, OpensAHeldDrawingAgainOnceEveryEarlierEntryIsDone) {
  for (const bool always : {false, true}) {
    SCOPED_TRACE(always ? "held throughout" : "let go");
    TempDir dir;
    const fs::path tree = dir.path() / "plans";
    for (int i = 0; i < 200; ++i) WriteBytes(tree / ("d" + std::to_string(i) + ".znf"), MakeDrawing("QV1015", 30));
    std::set<std::u16string> busy;
    for (int i = 0; i < 200; i += 37) busy.insert(U16(tree / ("d" + std::to_string(i) + ".znf")));

    SearchRequest request;
    request.folder = U16(tree);
    request.patternList = u"*.znf";
    RunSettings settings;
    settings.workers = 8;
    settings.startEntries = 0;
    FirstOpenBusyIo io(busy, always);
    const auto result = ParallelRun(request, kJapanese, settings, tree, dir.path(), &io);
    EXPECT_EQ(result.total, 200u);
    // Each held drawing refused twice when held throughout, once otherwise.
    EXPECT_EQ(io.refusals(), static_cast<int>(busy.size()) * (always ? 2 : 1));
    EXPECT_EQ(result.records.size(), always ? 200 - busy.size() : 200u);
    EXPECT_EQ(result.failures.size(), always ? busy.size() : 0u);
    for (const std::u16string& path : result.failures) EXPECT_TRUE(busy.count(path));
  }
}

// No room for records (a double of the memory that runs out): a drawing
// that would be rewritten is left untouched and fails for want of memory;
// one already at the selection is no failure; nothing is written without a
// record.
TEST(ParallelRunMemory, WithoutRoomForARecordNoDrawingIsWritten) {
  for (const unsigned workers : {1u, 8u}) {
    TempDir dir;
    const fs::path tree = dir.path() / "plans";
    for (int i = 0; i < 300; ++i)
      WriteBytes(tree / ("d" + std::to_string(i) + ".znf"), MakeDrawing("QV1015", i % 3 == 0 ? kJapanese : 30));
    const auto original = differential::Snapshot(tree);
    SearchRequest request;
    request.folder = U16(tree);
    request.patternList = u"*.znf";
    RunSettings settings;
    settings.workers = workers;
    settings.startEntries = 0;
    size_t asked = 0, failed = 0, changed = 0;
    RunCallbacks callbacks;
    callbacks.reserve = [&](size_t, size_t) { return ++asked % 4 != 1; };  // every fourth ask finds no room
    SCOPED_TRACE(workers);
    callbacks.commit = [&](const std::u16string& path, convert::DrawingOutcome* outcome) {
      ASSERT_NE(outcome, nullptr);
      if (outcome->failed) {
        ++failed;
        EXPECT_TRUE(outcome->reason.empty()) << "out of memory";
        EXPECT_EQ(testsupport::ReadBytes(fs::path(path)), original.at(fs::path(path)));
      }
      if (outcome->changed) ++changed;
    };
    differential::ReportingIo io;
    EXPECT_EQ(SearchAndConvert(request, kJapanese, io, discover::RealSearchDisk(), settings, callbacks), 300u);
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(changed + failed, 200u);  // every drawing not yet Japanese: rewritten with a record, or failed
    size_t rewritten = 0;
    for (const auto& [path, bytes] : differential::Snapshot(tree)) rewritten += bytes != original.at(path);
    EXPECT_EQ(rewritten, changed);
  }
}

// A stop raised before the run leaves every drawing alone and commits every
// listed entry as not done.
TEST(ParallelRunStop, LeavesEveryDrawingAloneOnceStopped) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  for (int i = 0; i < 100; ++i) WriteBytes(tree / "s" / ("d" + std::to_string(i) + ".znf"), MakeDrawing("QV1015", 30));
  const auto original = differential::Snapshot(tree);
  for (const unsigned workers : {1u, 8u}) {
    std::atomic<bool> stop{true};
    RunSettings settings;
    settings.workers = workers;
    settings.startEntries = 0;
    settings.stop = &stop;
    SearchRequest request;
    request.folder = U16(tree);
    request.patternList = u"*.znf";
    request.recurse = true;
    size_t committed = 0;
    RunCallbacks callbacks;
    callbacks.commit = [&](const std::u16string&, convert::DrawingOutcome* outcome) {
      EXPECT_EQ(outcome, nullptr);
      ++committed;
    };
    differential::ReportingIo io;
    const size_t total = SearchAndConvert(request, kJapanese, io, discover::RealSearchDisk(), settings, callbacks);
    EXPECT_EQ(committed, total);
    EXPECT_EQ(differential::Snapshot(tree), original);
  }
}

}  // namespace
}  // namespace app
