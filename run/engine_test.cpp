#include "run/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/forwarding_enumeration.h"
#include "tests/support/serial_reference.h"

namespace run {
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
    const std::string name = std::string(names[i % 6]) + testsupport::Numbered("-", i);
    const fs::path path = folder / Utf8Path(name + (i % 11 == 5 ? ".ZNF" : ".znf"));
    if (i % 13 == 7) {
      WriteBytes(path, testsupport::Concat({"QV0900", std::string(30, 'x')}));  // unsupported
    } else if (i % 17 == 3) {
      WriteBytes(path, std::string("QV1018short"));  // too short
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
         MakeMixedFolder(root / (testsupport::Numbered("a", a)), 15 + a);
         for (int b = 0; b < 4; ++b)
           MakeMixedFolder(root / (testsupport::Numbered("a", a)) / (testsupport::Numbered("b", b)), 9);
       }
       fs::create_directories(root / "empty" / "deeper");
     },
     u"*.znf", true},
    {"many small folders",
     [](const fs::path& root) {
       for (int a = 0; a < 300; ++a) MakeMixedFolder(root / (testsupport::Numbered("f", a)), a % 12);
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
    ASSERT_GT(serial.records, 0u);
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

// A drawing held by another holder is opened again after every earlier
// entry is committed (and once more after the later entries in flight,
// which may be the holder): a holder that lets go by then makes no failure,
// one that keeps it makes exactly one report.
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
    for (int i = 0; i < 200; ++i) WriteBytes(tree / (testsupport::Numbered("d", i, ".znf")), MakeDrawing("QV1015", 30));
    std::set<std::u16string> busy;
    for (int i = 0; i < 200; i += 37) busy.insert(U16(tree / (testsupport::Numbered("d", i, ".znf"))));

    SearchRequest request;
    request.folder = U16(tree);
    request.patternList = u"*.znf";
    RunSettings settings;
    settings.workers = 8;
    settings.startEntries = 0;
    FirstOpenBusyIo io(busy, always);
    const auto result = ParallelRun(request, kJapanese, settings, tree, dir.path(), &io);
    EXPECT_EQ(result.total, 200u);
    // Each held drawing refused two or three times when held throughout,
    // once otherwise.
    const int held = static_cast<int>(busy.size());
    if (always) {
      EXPECT_GE(io.refusals(), 2 * held);
      EXPECT_LE(io.refusals(), 3 * held);
    } else {
      EXPECT_EQ(io.refusals(), held);
    }
    EXPECT_EQ(result.records, always ? 200 - busy.size() : 200u);
    EXPECT_EQ(result.failures.size(), always ? busy.size() : 0u);
    for (const std::u16string& path : result.failures) EXPECT_TRUE(busy.count(path));
  }
}

// Two names of one drawing (a hard link, in two folders), the listing
// telling no identities and no looks (so that no look-alike rule orders
// them): while the later name's entry holds the drawing
// inside its open, the earlier one's open finds it held. At its commit the
// earlier one is opened again, after the entries in flight are done: no
// failure, the serial result.
class HoldingIo : public convert::DrawingIo {
 public:
  HoldingIo(std::u16string earlier, std::u16string later) : earlier_(std::move(earlier)), later_(std::move(later)) {}
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    if (path == later_) {
      auto file = convert::RealDrawingIo().Open(path, error);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
      }
      cv_.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return file;
    }
    if (path == earlier_ && !firstDone_.exchange(true)) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_for(lock, std::chrono::seconds(5), [&] { return held_; });
      auto file = convert::RealDrawingIo().Open(path, error);
      firstBusy = !file && error.m_cause == platform::CFileException::sharingViolation;
      return file;
    }
    return convert::RealDrawingIo().Open(path, error);
  }
  std::atomic<bool> firstBusy{false};

 private:
  const std::u16string earlier_, later_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  std::atomic<bool> firstDone_{false};
};

TEST(ParallelRunBusy, ADrawingHeldByALaterEntryOfTheRunGivesNoFailure) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  differential::MakeDrawings(tree, 100);
  WriteBytes(tree / "y" / "x.znf", MakeDrawing("QV1015", 30));
  fs::create_directories(tree / "z");
  fs::create_hard_link(tree / "y" / "x.znf", tree / "z" / "h.znf");
  std::vector<fs::path> list;
  testsupport::ListSerially(tree, list);
  std::vector<std::u16string> names;
  for (const fs::path& path : list)
    if (path.filename() == "x.znf" || path.filename() == "h.znf") names.push_back(U16(path));
  ASSERT_EQ(names.size(), 2u);

  SearchRequest request;
  request.folder = U16(tree);
  request.patternList = u"*.znf";
  request.recurse = true;
  const auto before = differential::Snapshot(tree);
  const auto serial = SerialRun(request, kJapanese, tree, dir.path());
  differential::Restore(before);
  RunSettings settings;
  settings.workers = 8;
  settings.startEntries = 0;
  settings.maxChunk = 1;
  HoldingIo io(names[0], names[1]);
  differential::UntoldDisk untold(false, differential::UntoldDisk::Looks::untold);
  const auto parallel = ParallelRun(request, kJapanese, settings, tree, dir.path(), &io, false, &untold);
  EXPECT_TRUE(io.firstBusy) << "the earlier name was not found held";
  ExpectSame(serial, parallel);
  EXPECT_TRUE(parallel.failures.empty());
}

// A front end that counts what it hears, makes the log line of each
// record, and shows `onCommit` each entry.
class CountingFront : public RunFront {
 public:
  void FormatRecord(const std::u16string& path, const convert::Decision& decision, std::string& bytes) override {
    report::AppendRecordBytes(bytes, path, decision, report::RecordParts::logLine);
  }
  void Commit(std::u16string_view path, const EntryOutcome& entry, std::string_view record) override {
    ++committed;
    if (onCommit) onCommit(path, entry, record);
  }
  void CannotSearch(const std::u16string&, const std::u16string&) override {}
  void LeavesStart(const std::u16string&, const std::u16string&) override {}
  bool Reserve(size_t more, size_t units) override { return !reserve || reserve(more, units); }
  TimePoint Tick() override {
    ++ticks;
    return TimePoint::max();
  }

  std::function<void(std::u16string_view, const EntryOutcome&, std::string_view)> onCommit;
  std::function<bool(size_t, size_t)> reserve;
  size_t committed = 0;
  std::atomic<int> ticks{0};
};

// `folders` folders f0, f1, ... below `tree` of `each` drawings d0.znf,
// d1.znf, ... with the header `tag` and the code-page byte 30.
void MakeFolders(const fs::path& tree, int folders, int each, const char* tag = "QV1015") {
  for (int f = 0; f < folders; ++f)
    for (int i = 0; i < each; ++i)
      WriteBytes(tree / testsupport::Numbered("f", f) / testsupport::Numbered("d", i, ".znf"), MakeDrawing(tag, 30));
}

SearchRequest FolderRequest(const fs::path& tree, bool recurse = false) {
  SearchRequest request;
  request.folder = U16(tree);
  request.patternList = u"*.znf";
  request.recurse = recurse;
  return request;
}

convert::ConversionRun Conversion(int32_t index, convert::DrawingIo* io = nullptr) {
  convert::ConversionRun conversion;
  conversion.nCodePageIndex = index;
  if (io) conversion.pIo = io;
  return conversion;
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
      WriteBytes(tree / (testsupport::Numbered("d", i, ".znf")), MakeDrawing("QV1015", i % 3 == 0 ? kJapanese : 30));
    const auto original = differential::Snapshot(tree);
    RunSettings settings;
    settings.workers = workers;
    settings.startEntries = 0;
    size_t asked = 0, failed = 0, changed = 0;
    CountingFront front;
    front.reserve = [&](size_t, size_t) { return ++asked % 4 != 1; };  // every fourth ask finds no room
    SCOPED_TRACE(workers);
    front.onCommit = [&](std::u16string_view path, const EntryOutcome& entry, std::string_view) {
      ASSERT_TRUE(entry.begun);
      if (entry.failed) {
        ++failed;
        EXPECT_TRUE(entry.reason.empty()) << "out of memory";
        EXPECT_EQ(testsupport::ReadBytes(fs::path(path)), original.at(fs::path(path)));
      }
      if (entry.changed) ++changed;
    };
    EXPECT_EQ(SearchAndConvert(FolderRequest(tree), Conversion(kJapanese), discover::RealSearchDisk(), settings, front),
              300u);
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
  for (int i = 0; i < 100; ++i)
    WriteBytes(tree / "s" / (testsupport::Numbered("d", i, ".znf")), MakeDrawing("QV1015", 30));
  const auto original = differential::Snapshot(tree);
  for (const unsigned workers : {1u, 8u}) {
    std::atomic<bool> stop{true};
    RunSettings settings;
    settings.workers = workers;
    settings.startEntries = 0;
    settings.stop = &stop;
    CountingFront front;
    front.onCommit = [&](std::u16string_view, const EntryOutcome& entry, std::string_view) {
      EXPECT_FALSE(entry.begun);
    };
    const size_t total =
        SearchAndConvert(FolderRequest(tree, true), Conversion(kJapanese), discover::RealSearchDisk(), settings, front);
    EXPECT_EQ(front.committed, total);
    EXPECT_EQ(differential::Snapshot(tree), original);
  }
}

// The real drawings, counting those open at once; the open of `stopAt`
// raises `stop` (when set) before it opens.
class WatchedIo : public convert::DrawingIo {
 public:
  class File : public platform::CFile {
   public:
    explicit File(WatchedIo& io) : io_(io) {}
    ~File() override {
      if (counted_) --io_.open_;
    }
    void Close() override {
      platform::CFile::Close();
      if (counted_) --io_.open_;
      counted_ = false;
    }
    bool counted_ = false;

   private:
    WatchedIo& io_;
  };

  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    if (stop && path == stopAt) stop->store(true);
    auto file = std::make_unique<File>(*this);
    if (!file->Open(path, platform::CFile::modeReadWrite | platform::CFile::shareDenyWrite, &error)) return nullptr;
    file->counted_ = true;
    const int now = ++open_;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Long enough for the other workers to open theirs meanwhile.
    std::this_thread::sleep_for(openWait);
    return file;
  }

  std::chrono::microseconds openWait{200};
  std::atomic<bool>* stop = nullptr;
  std::u16string stopAt;
  std::atomic<int> most{0};

 private:
  std::atomic<int> open_{0};
};

// Never more drawings open at once than the run has threads, the calling
// thread among them.
TEST(ParallelRunLimits, NeverMoreDrawingsOpenThanThreads) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  MakeFolders(tree, 20, 40);
  for (const unsigned workers : {2u, 6u}) {
    SCOPED_TRACE(workers);
    WatchedIo io;
    RunSettings settings;
    settings.workers = workers;
    settings.startEntries = 0;
    CountingFront front;
    EXPECT_EQ(SearchAndConvert(FolderRequest(tree, true), Conversion(workers % 2 ? 32 : kJapanese, &io),
                               discover::RealSearchDisk(), settings, front),
              800u);
    EXPECT_LE(io.most.load(), static_cast<int>(workers));
    // Two workers and more did run side by side (with one, the calling
    // thread only keeps order).
    if (workers > 2) {
      EXPECT_GE(io.most.load(), 2);
    }
  }
}

// A run grows beyond the threads it starts with while its drawings are slow
// to open and read, as on a share.
TEST(ParallelRunLimits, GrowsWhereDrawingsAreSlowToReach) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  MakeFolders(tree, 10, 40);
  WatchedIo io;
  io.openWait = std::chrono::microseconds(1500);
  RunSettings settings;
  settings.workers = 2;
  settings.slowWorkers = 8;
  settings.startEntries = 0;
  CountingFront front;
  EXPECT_EQ(SearchAndConvert(FolderRequest(tree, true), Conversion(kJapanese, &io), discover::RealSearchDisk(),
                             settings, front),
            400u);
  EXPECT_GT(io.most.load(), 2);
}

// A stop raised in the middle of a run: every entry begun before it is
// committed as done, with its record where it was rewritten; every entry
// not begun is committed as not done and its drawing is untouched.
TEST(ParallelRunStop, AStopInTheMiddleCommitsWhatWasBegunAndTouchesNothingElse) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  MakeFolders(tree, 30, 50, "QV1018");
  const auto original = differential::Snapshot(tree);
  std::atomic<bool> stop{false};
  WatchedIo io;
  io.stop = &stop;
  io.stopAt = U16(tree / "f12" / "d20.znf");
  RunSettings settings;
  settings.workers = 8;
  settings.startEntries = 0;
  settings.maxChunk = 8;
  settings.stop = &stop;
  CountingFront front;
  std::set<std::u16string> recorded;
  size_t notDone = 0;
  front.onCommit = [&](std::u16string_view, const EntryOutcome& entry, std::string_view record) {
    if (!entry.begun) {
      ++notDone;
      return;
    }
    ASSERT_TRUE(entry.changed) << "every drawing needs the byte";
    const std::string line(record);
    recorded.insert(platform::Utf8ToUtf16Lossless(line.substr(0, line.find(','))));
  };
  const size_t total = SearchAndConvert(FolderRequest(tree, true), Conversion(kJapanese, &io),
                                        discover::RealSearchDisk(), settings, front);
  EXPECT_EQ(front.committed, total);
  EXPECT_GT(recorded.size(), 0u);
  EXPECT_GT(notDone, 0u);
  for (const auto& [path, bytes] : differential::Snapshot(tree)) {
    const bool changed = bytes != original.at(path);
    EXPECT_EQ(changed, recorded.count(U16(path)) == 1) << path;
  }
}

// Drawings that block every worker thread in its open until let go (the
// calling thread's opens go through): a stop wakes the calling thread from
// its wait for them at once, and it asks the front end again while the
// workers are still held.
class BlockingIo : public convert::DrawingIo {
 public:
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    if (std::this_thread::get_id() != caller_) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++blocked_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    return convert::RealDrawingIo().Open(path, error);
  }
  // The thread that runs the run; before it starts its workers.
  void SetCaller() { caller_ = std::this_thread::get_id(); }
  void WaitForBlocked(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return blocked_ >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::thread::id caller_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int blocked_ = 0;
  bool released_ = false;
};

TEST(ParallelRunStop, AStopWakesTheWaitingCallingThreadAtOnce) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  for (int i = 0; i < 400; ++i) WriteBytes(tree / (testsupport::Numbered("d", i, ".znf")), MakeDrawing("QV1018", 30));
  BlockingIo io;
  std::atomic<bool> stop{false};
  std::function<void()> wake;
  std::mutex wakeMutex;
  RunSettings settings;
  settings.workers = 4;
  settings.startEntries = 0;
  settings.stop = &stop;
  settings.setWaker = [&](std::function<void()> w) {
    std::lock_guard<std::mutex> lock(wakeMutex);
    wake = std::move(w);
  };
  CountingFront front;
  std::thread run([&] {
    io.SetCaller();
    SearchAndConvert(FolderRequest(tree), Conversion(kJapanese, &io), discover::RealSearchDisk(), settings, front);
  });
  // Every thread is held in an open, the calling thread among them or
  // waiting for them; give it time to settle into its wait.
  io.WaitForBlocked(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int ticksBefore = front.ticks.load();
  stop.store(true);
  {
    std::lock_guard<std::mutex> lock(wakeMutex);
    ASSERT_TRUE(wake);
    wake();
  }
  // Woken: it asks the front end again, though every open still blocks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (front.ticks.load() == ticksBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(front.ticks.load(), ticksBefore);
  io.Release();
  run.join();
}

// Under ThreadSanitizer above all: chunks of one entry, many small folders
// whose nodes are freed as soon as their entries are taken, a search that
// stays just ahead; the serial result every time.
TEST(ParallelRunStress, TinyChunksAndManySmallFoldersGiveTheSerialResult) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  for (int a = 0; a < 60; ++a) {
    for (int b = 0; b < a % 4; ++b)
      MakeMixedFolder(tree / (testsupport::Numbered("a", a)) / (testsupport::Numbered("b", b)), b + 1);
    MakeMixedFolder(tree / (testsupport::Numbered("a", a)), a % 3);
  }
  const auto original = differential::Snapshot(tree);
  const SearchRequest request = FolderRequest(tree, true);
  const auto serial = differential::SerialRun(request, kJapanese, tree, dir.path());
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    differential::Restore(original);
    RunSettings settings;
    settings.workers = 2 + round % 7;
    settings.startEntries = 0;
    settings.maxChunk = 1 + round % 3;
    ExpectSame(serial, ParallelRun(request, kJapanese, settings, tree, dir.path()));
  }
}

}  // namespace
}  // namespace run

namespace run {
namespace {

// The real disk, but the listing of the folders named fails part way, after
// so many entries, as a share's may with an I/O error.
class PartWayDisk final : public discover::SearchDisk {
 public:
  class Enumeration final : public testsupport::ForwardingEnumeration {
   public:
    Enumeration(PartWayDisk& disk) : disk_(disk) {}
    bool FindFirst(std::u16string_view spec) override {
      failed_ = false;
      given_ = 0;
      // A search spec is the folder, its separator and "*.*".
      const auto failing = disk_.failsAfter.find(std::u16string(spec.substr(0, spec.size() - 3)));
      limit_ = failing == disk_.failsAfter.end() ? SIZE_MAX : failing->second;
      return Counted(real_->FindFirst(spec));
    }
    bool FindNext() override { return Counted(real_->FindNext()); }
    bool GetSearchError(std::u16string& reason) const override {
      if (!failed_) return real_->GetSearchError(reason);
      reason = u"Input/output error";
      return true;
    }

   private:
    // The fault comes in place of the entry after the first `limit_`, or of
    // the end of a listing that has no more.
    bool Counted(bool delivered) {
      if (given_ == limit_) {
        if (delivered) real_->Close();
        failed_ = true;
        return false;
      }
      if (delivered) ++given_;
      return delivered;
    }
    PartWayDisk& disk_;
    size_t given_ = 0;
    size_t limit_ = SIZE_MAX;
    bool failed_ = false;
  };

  bool IsDirectory(const std::u16string& path) override { return discover::RealSearchDisk().IsDirectory(path); }
  bool IsUncPath(const std::u16string& path) override { return discover::RealSearchDisk().IsUncPath(path); }
  std::unique_ptr<discover::FolderEnumeration> NewEnumeration() override {
    return std::make_unique<Enumeration>(*this);
  }

  std::map<std::u16string, size_t> failsAfter;  // a folder's path (with its separator): entries it gives
};

// Where the failures are told: the number of entries of the file list
// before each, and the line.
using Told = std::vector<std::pair<size_t, std::u16string>>;

class TellingFront final : public RunFront {
 public:
  void FormatRecord(const std::u16string&, const convert::Decision&, std::string&) override {}
  void Commit(std::u16string_view, const EntryOutcome&, std::string_view) override { ++committed; }
  void CannotSearch(const std::u16string& folder, const std::u16string& reason) override {
    told.emplace_back(committed, folder + u": " + reason);
  }
  void LeavesStart(const std::u16string&, const std::u16string&) override {}
  size_t committed = 0;
  Told told;
};

// A folder whose listing fails part way keeps the entries it gave and is
// told right after them, then the subfolders it gave are searched, in the
// worker run as in the serial search.
TEST(ParallelRunSearch, AListingThatFailsPartWayIsToldAtItsPlace) {
  TempDir dir;
  const fs::path tree = dir.path() / "plans";
  MakeFolders(tree, 24, 30);
  WriteBytes(tree / "f5" / "deeper" / "x.znf", MakeDrawing("QV1015", 30));
  // f24 gives its one subfolder, then fails: the subfolder is searched
  // after the failure.
  for (int i = 0; i < 5; ++i)
    WriteBytes(tree / "f24" / "inner" / testsupport::Numbered("d", i, ".znf"), MakeDrawing("QV1015", 30));
  PartWayDisk disk;
  const auto folderOf = [&](const fs::path& folder) {
    std::u16string path = U16(folder);
    path += fs::path::preferred_separator;
    return path;
  };
  disk.failsAfter[folderOf(tree / "f3")] = 10;
  disk.failsAfter[folderOf(tree / "f5")] = 0;  // fails at once: nothing of it is searched
  disk.failsAfter[folderOf(tree / "f17")] = 29;
  // Every entry of f24 is given, then its listing fails where it would end.
  size_t entries24 = 0;
  const auto real = discover::RealSearchDisk().NewEnumeration();
  std::u16string spec24 = folderOf(tree / "f24");
  spec24 += u"*.*";
  if (real->FindFirst(spec24)) {
    do ++entries24;
    while (real->FindNext());
  }
  disk.failsAfter[folderOf(tree / "f24")] = entries24;

  convert::FileList files;
  Told serial;
  discover::FindDrawingFiles(U16(tree), u"*.znf", true, files, discover::SEARCH_FILES, disk, {},
                             [&](const std::u16string& folder, const std::u16string& reason) {
                               serial.emplace_back(files.size(), folder + u": " + reason);
                             });
  ASSERT_EQ(serial.size(), 4u);
  const auto inner = std::find(files.begin(), files.end(), U16(tree / "f24" / "inner" / "d0.znf"));
  ASSERT_NE(inner, files.end());
  for (const unsigned workers : {1u, 4u, 16u}) {
    SCOPED_TRACE(workers);
    RunSettings settings;
    settings.workers = workers;
    settings.startEntries = 0;
    settings.maxChunk = 7;
    TellingFront front;
    convert::ConversionRun conversion = Conversion(kJapanese);
    conversion.bPreview = true;
    EXPECT_EQ(SearchAndConvert(FolderRequest(tree, true), conversion, disk, settings, front), files.size());
    EXPECT_EQ(front.told, serial);
  }
}

// Renames `folder` away and puts another folder of the same name and
// drawings in its place just before the run's first drawing is opened,
// after the walk has listed it.
class SwappingIo final : public convert::DrawingIo {
 public:
  SwappingIo(fs::path folder, std::string drawing) : folder_(std::move(folder)), drawing_(std::move(drawing)) {}
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    return convert::RealDrawingIo().Open(path, error);
  }
  std::unique_ptr<platform::CFile> OpenDrawing(const std::u16string& path, const platform::DrawingEntry& entry,
                                               platform::DrawingReached& reached,
                                               platform::CFileException& error) override {
    std::call_once(swapped_, [&] {
      fs::path listed = folder_;
      listed += "-listed";
      fs::rename(folder_, listed);
      for (const char* name : {"a.znf", "b.znf", "c.znf"}) WriteBytes(folder_ / name, drawing_);
    });
    return convert::RealDrawingIo().OpenDrawing(path, entry, reached, error);
  }

 private:
  const fs::path folder_;
  const std::string drawing_;
  std::once_flag swapped_;
};

// A folder swapped for another after the walk listed it: its drawings are
// still reached through the folder held since its listing, so the drawings
// listed are the ones converted (and recorded under the names listed), and
// the folder put in its place is left alone.
TEST(ParallelRunHeldFolders, TheDrawingsListedAreConvertedAfterTheirFolderIsSwapped) {
  for (const unsigned workers : {1u, 4u}) {
    TempDir dir;
    const fs::path tree = dir.path() / "plans";
    const fs::path sheets = tree / "sheets";
    const std::string drawing = MakeDrawing("QV1015", 30);
    for (const char* name : {"a.znf", "b.znf", "c.znf"}) WriteBytes(sheets / name, drawing);
    SearchRequest request;
    request.folder = U16(tree);
    request.patternList = u"*.znf";
    request.recurse = true;
    RunSettings settings;
    settings.workers = workers;
    settings.startEntries = 0;
    SwappingIo io(sheets, drawing);
    const auto run = ParallelRun(request, differential::kGreek, settings, tree, dir.path(), &io);
    EXPECT_TRUE(run.failures.empty()) << workers;
    EXPECT_EQ(run.records, 3u) << workers;
    EXPECT_NE(run.log.find(testsupport::PathUtf8(sheets / "b.znf")), std::string::npos) << workers;
    for (const char* name : {"a.znf", "b.znf", "c.znf"}) {
      EXPECT_EQ(static_cast<unsigned char>(testsupport::ReadBytes(tree / "sheets-listed" / name).at(19)),
                differential::kGreek)
          << name;
      EXPECT_EQ(testsupport::ReadBytes(sheets / name), drawing) << name;
    }
  }
}

}  // namespace
}  // namespace run
