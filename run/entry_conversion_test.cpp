#include "run/entry_conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace run {
namespace {

// Few entries a chunk while little is listed or the time of one is not yet
// known; as many as take about 20 ms on one thread; never more than asked.
TEST(ChunkSize, FollowsTheListAndTheTimeOfOneEntry) {
  using std::chrono::microseconds;
  using std::chrono::nanoseconds;
  const struct {
    size_t listed, threads;
    nanoseconds perEntry;
    size_t maxChunk, size;
  } cases[] = {
      {0, 8, nanoseconds(0), 256, 1},             // nothing listed yet
      {100000, 8, nanoseconds(0), 256, 8},        // not yet measured
      {100000, 8, microseconds(20), 256, 256},    // a local disk: 1000 would take 20 ms
      {100000, 8, microseconds(100), 256, 200},   //
      {100000, 8, microseconds(1400), 256, 14},   // a share, 200 us a call
      {100000, 64, microseconds(35000), 256, 1},  // a slow share, 5 ms a call
      {320, 15, microseconds(20), 256, 5},        // a short list spread over the threads
      {100000, 8, microseconds(20), 1, 1},        // tests ask for tiny chunks
      {100000, 8, microseconds(20), 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChunkSize(c.listed, c.threads, c.perEntry, c.maxChunk), c.size)
        << c.listed << " " << c.threads << " " << c.perEntry.count();
  }
}

// An entry of a held chunk, as the tables below give it: passed already,
// left for the commit, a search line, or waiting for the look-alike at
// `on` of held chunk `of` (kOutside: a chunk another thread holds, not
// passed yet; kNone: no look-alike).
constexpr int kNone = -1;
constexpr int kOutside = -2;
struct Shape {
  bool passed = false;
  bool deferred = false;
  bool search = false;
  int of = kNone;
  size_t on = 0;
  // Of the look group the chunks share, at this place (kNone: of none);
  // its bytes already registered there.
  int place = kNone;
  bool offered = false;  // read, its key offered
  bool registered = false;
};

// Chunks made from shapes, their look-alikes linked to one another's flags.
struct Held {
  std::shared_ptr<PassedFlags> outside = std::make_shared<PassedFlags>(1);
  std::shared_ptr<LookGroup> group = std::make_shared<LookGroup>();
  std::deque<Chunk> chunks;
  std::vector<HeldChunk> held;

  // `registered`: how many places of the group have registered.
  Held(const std::vector<std::vector<Shape>>& shapes, size_t registered) : Held(shapes) {
    for (size_t p = 0; p < registered; ++p) {
      group->Join();
      group->Offer(p, std::nullopt, outside, 0);
    }
    for (size_t p = registered; p < 8; ++p) group->Join();
  }
  explicit Held(const std::vector<std::vector<Shape>>& shapes) {
    for (const auto& entries : shapes) {
      Chunk& chunk = chunks.emplace_back();
      chunk.passed = std::make_shared<PassedFlags>(entries.size());
      chunk.entries.resize(entries.size());
      chunk.outcomes.resize(entries.size());
    }
    for (size_t c = 0; c < shapes.size(); ++c) {
      for (size_t i = 0; i < shapes[c].size(); ++i) {
        const Shape& shape = shapes[c][i];
        Entry& entry = chunks[c].entries[i];
        chunks[c].passed->flags[i].store(shape.passed ? 1 : 0);
        entry.deferred = shape.deferred;
        entry.searchFailure = shape.search;
        if (shape.place != kNone) {
          entry.group = group;
          entry.groupPlace = static_cast<size_t>(shape.place);
          entry.offered = shape.offered || shape.registered;
          entry.registered = shape.registered;
        }
        if (shape.of == kOutside) entry.after = outside;
        if (shape.of >= 0) {
          entry.after = chunks[static_cast<size_t>(shape.of)].passed;
          entry.afterIndex = shape.on;
        }
      }
      held.push_back({&chunks[c], 0});
    }
  }
};

// The first entry in list order that need not wait goes; one whose
// look-alike is not passed is passed over, in its own chunk or another.
TEST(NextReady, TakesTheFirstEntryThatNeedNotWait) {
  const Shape plain, passed{.passed = true}, away{.of = kOutside};
  const struct {
    const char* what;
    std::vector<std::vector<Shape>> chunks;
    std::optional<std::pair<size_t, size_t>> ready;  // held chunk, entry
    std::vector<size_t> next;
    size_t registered = 0;  // places of the look group registered
  } cases[] = {
      {"nothing waits", {{plain, plain}}, {{0, 0}}, {0}},
      {"passed entries are skipped", {{passed, passed, plain}}, {{0, 2}}, {2}},
      {"a look-alike passed", {{passed, Shape{.of = 0, .on = 0}}}, {{0, 1}}, {1}},
      {"waits in its chunk and outside", {{away, Shape{.of = 0, .on = 0}, plain}}, {{0, 2}}, {0}},
      {"the first chunk waits: the next one's entry", {{away}, {Shape{.of = 0, .on = 0}, plain}}, {{1, 1}}, {0, 0}},
      {"left for the commit: goes", {{Shape{.deferred = true, .of = kOutside}}}, {{0, 0}}, {0}},
      {"a search line: goes", {{away, Shape{.search = true}}}, {{0, 1}}, {0}},
      {"a chunk all passed", {{passed, passed}, {plain}}, {{1, 0}}, {2, 0}},
      {"nothing may go", {{away}, {Shape{.of = 0, .on = 0}, Shape{.of = 1, .on = 0}}}, std::nullopt, {0, 0}},
      // Of a look group: read at once, in its turn or before it; once read
      // before it, examined again once registered; once registered, after
      // the earlier entry with the same bytes, if any, is passed.
      {"of a group, not read: read", {{Shape{.place = 1}}}, {{0, 0}}, {0}, 0},
      {"read before its turn: waits for it", {{Shape{.place = 1, .offered = true}, plain}}, {{0, 1}}, {0}, 0},
      {"read before its turn, registered since: examined again",
       {{Shape{.place = 1, .offered = true}}},
       {{0, 0}},
       {0},
       2},
      {"registered, the same bytes earlier not passed: waits",
       {{Shape{.of = kOutside, .place = 0, .registered = true}, Shape{.place = 1, .offered = true}}},
       {{0, 1}},
       {0},
       2},
      {"registered, the same bytes earlier passed: examined again",
       {{passed, Shape{.of = 0, .on = 0, .place = 1, .registered = true}}},
       {{0, 1}},
       {1},
       2},
      {"nothing of the group may go: the place between is another thread's",
       {{Shape{.of = kOutside, .place = 0, .registered = true}}, {Shape{.place = 2, .offered = true}}},
       std::nullopt,
       {0, 0},
       1},
  };
  for (const auto& c : cases) {
    Held held(c.chunks, c.registered);
    const std::optional<ReadyEntry> ready = NextReady(held.held);
    ASSERT_EQ(ready.has_value(), c.ready.has_value()) << c.what;
    if (ready) {
      EXPECT_EQ(ready->held, c.ready->first) << c.what;
      EXPECT_EQ(ready->index, c.ready->second) << c.what;
    }
    for (size_t h = 0; h < c.next.size(); ++h) EXPECT_EQ(held.held[h].next, c.next[h]) << c.what << " " << h;
  }
}

// Entries are registered in list order, one offered before its turn by the
// thread that registers the one before it; each finds the latest earlier one
// of its group with the same bytes, even one committed meanwhile if it
// joined before that commit; what is kept goes once no entry that joined
// before its commit is left to register.
TEST(LookGroup, KeepsWhatALaterEntryMayNeed) {
  enum Op { join, read, fail, early, take, commit };
  const struct {
    Op op;
    size_t place;
    uint64_t key;
    std::optional<size_t> earlier;  // the entry its registration finds
    size_t kept;                    // entries kept after the step
  } steps[] = {
      {join, 0, 0, {}, 0},   {join, 1, 0, {}, 0},   {join, 2, 0, {}, 0},   {join, 3, 0, {}, 0},   {early, 2, 9, {}, 0},
      {read, 0, 7, {}, 1},   {fail, 1, 0, {}, 2},   {take, 2, 0, {}, 2},   {commit, 0, 0, {}, 2}, {read, 3, 7, 0, 2},
      {commit, 1, 0, {}, 2}, {commit, 2, 0, {}, 1}, {commit, 3, 0, {}, 0}, {join, 4, 0, {}, 0},   {read, 4, 7, {}, 1},
      {join, 5, 0, {}, 1},   {join, 6, 0, {}, 1},   {early, 6, 7, {}, 1},  {read, 5, 7, 4, 3},    {take, 6, 0, 5, 3},
      {commit, 4, 0, {}, 2}, {commit, 5, 0, {}, 1}, {commit, 6, 0, {}, 0},
  };
  LookGroup group;
  auto flags = std::make_shared<PassedFlags>(8);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.place);
    Registration registration;
    switch (step.op) {
      case join:
        EXPECT_EQ(group.Join(), step.place);
        break;
      case read:
      case fail:
      case early:
        EXPECT_EQ(group.MayRegister(step.place), step.op != early);
        registration = group.Offer(step.place, step.op == fail ? std::nullopt : std::optional<uint64_t>(step.key),
                                   flags, step.place);
        EXPECT_EQ(registration.done, step.op != early);
        EXPECT_EQ(group.Registered(step.place), step.op != early);
        break;
      case take:
        EXPECT_TRUE(group.Registered(step.place));
        registration = group.Take(step.place);
        EXPECT_TRUE(registration.done);
        break;
      case commit:
        group.Committed(step.place);
        break;
    }
    ASSERT_EQ(registration.earlier.has_value(), step.earlier.has_value());
    if (registration.earlier) {
      EXPECT_EQ(registration.earlier->index, *step.earlier);
    }
    EXPECT_EQ(group.KeptCount(), step.kept);
  }
}

class NoFront final : public RunFront {
 public:
  void FormatRecord(const std::u16string&, const convert::Decision&, std::string&) override {}
  void Commit(std::u16string_view, const EntryOutcome&, std::string_view) override {}
  void CannotSearch(const std::u16string&, const std::u16string&) override {}
  void LeavesStart(const std::u16string&, const std::u16string&) override {}
};

// Hands out its chunks and notes the order they are done in; the outside
// look-alike passes once `releasing` is done (or, so that a thread that
// never takes it does not hang the test, after a few seconds).
class TestSource final : public ChunkSource {
 public:
  TestSource(std::deque<Chunk*> queue, Chunk* releasing, PassedFlags& outside)
      : queue_(std::move(queue)), releasing_(releasing), outside_(outside) {}
  Chunk* TakeChunk() override {
    if (queue_.empty()) return nullptr;
    Chunk* chunk = queue_.front();
    queue_.pop_front();
    return chunk;
  }
  void FinishChunk(Chunk& chunk) override {
    done.push_back(&chunk);
    if (&chunk == releasing_) Release(outside_);
  }
  static void Release(PassedFlags& flags) {
    flags.flags[0].store(1);
    std::lock_guard<std::mutex> lock(flags.lock);
    flags.wake.notify_all();
  }
  std::vector<Chunk*> done;

 private:
  std::deque<Chunk*> queue_;
  Chunk* releasing_;
  PassedFlags& outside_;
};

// A thread whose chunk waits for a look-alike that another thread holds
// converts the next chunk of the queue meanwhile, and comes back to it.
TEST(ConvertChunks, TakesTheNextChunkWhileItsOwnWaits) {
  Held held({{Shape{.of = kOutside}, Shape{.of = 0, .on = 0}}, {Shape{.deferred = true}, Shape{.search = true}}});
  for (Entry& entry : held.chunks[0].entries) entry.path = u"/nonexistent-folder-of-the-test/a.znf";
  std::atomic<bool> stop{false};
  NoFront front;
  EntryConversion conversion(convert::ConversionRun{}, front, StopFlag(&stop));
  TestSource source({&held.chunks[1]}, &held.chunks[1], *held.outside);
  std::thread guard([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!held.outside->flags[0].load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TestSource::Release(*held.outside);
  });
  conversion.ConvertChunks(held.chunks[0], source);
  guard.join();
  EXPECT_EQ(source.done, (std::vector<Chunk*>{&held.chunks[1], &held.chunks[0]}));
  for (const Chunk& chunk : held.chunks) {
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(chunk.outcomes[i].begun) << i;
      EXPECT_TRUE(chunk.passed->flags[i].load()) << i;
    }
  }
  EXPECT_TRUE(held.chunks[0].outcomes[0].failed);  // no such drawing
}

// The real drawings, each open counted by its path.
class CountingIo final : public convert::DrawingIo {
 public:
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    ++opens[path];
    return convert::RealDrawingIo().Open(path, error);
  }
  std::unique_ptr<platform::CFile> OpenDrawing(const std::u16string& path, const platform::DrawingEntry& entry,
                                               platform::DrawingReached& reached,
                                               platform::CFileException& error) override {
    ++opens[path];
    if (path == busy) {
      error.m_cause = platform::CFileException::sharingViolation;
      return nullptr;
    }
    return convert::RealDrawingIo().OpenDrawing(path, entry, reached, error);
  }
  std::map<std::u16string, int> opens;
  std::u16string busy;  // held by another: its open fails
};

// Three entries of one look group, the last two in a chunk converted
// first, so that they are read before their turn: each is kept open and
// goes on from there once the first is registered, unless the run may hold
// no handle beyond its opens, or the first has its bytes (then it is
// closed untouched and opened again once the first is passed). Where the
// first is held by another, it and they are left untouched for their
// commits, where each is examined again in list order.
TEST(ConvertChunks, GoesOnFromADrawingReadBeforeItsTurn) {
  enum Came { changed, atCommit };
  const struct {
    const char* name;
    size_t holdable;
    uint64_t bodies[3];
    bool firstBusy;
    int opens[3];
    Came came[3];
  } cases[] = {
      {"kept open, gone on from", 8, {1, 2, 3}, false, {1, 1, 1}, {changed, changed, changed}},
      {"the first one's bytes: opened again", 8, {1, 2, 1}, false, {1, 1, 2}, {changed, changed, changed}},
      {"no handle to hold: opened again", 0, {1, 2, 3}, false, {1, 2, 2}, {changed, changed, changed}},
      {"one handle to hold: the second kept", 1, {1, 2, 3}, false, {1, 1, 2}, {changed, changed, changed}},
      {"the first held by another", 8, {1, 2, 3}, true, {1, 1, 1}, {atCommit, atCommit, atCommit}},
      {"the first held, nothing kept", 0, {1, 2, 3}, true, {1, 1, 1}, {atCommit, atCommit, atCommit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    CountingIo io;
    convert::ConversionRun run;
    run.nCodePageIndex = 32;
    run.pIo = &io;
    std::atomic<bool> stop{false};
    OpenGate gate(StopFlag(&stop), c.holdable);
    NoFront front;
    EntryConversion conversion(run, front, StopFlag(&stop), nullptr, &gate);
    const auto group = std::make_shared<LookGroup>();
    std::deque<Chunk> chunks(2);
    std::vector<std::string> files;
    for (size_t i = 0; i < 3; ++i) {
      const std::string path = dir.Join(testsupport::Numbered("d", static_cast<long long>(i), ".znf"));
      const std::string bytes = testsupport::MakeDrawingWithBody("QV1021", 30, c.bodies[i]);
      testsupport::WriteBytes(path, bytes);
      files.push_back(path);
      Chunk& chunk = chunks[i == 0 ? 0 : 1];
      Entry& entry = chunk.entries.emplace_back();
      entry.path = testsupport::Utf8Path(path).u16string();
      entry.type = platform::EntryType::regularFile;
      entry.lookBytes = LookBytesOf(bytes.size());
      entry.group = group;
      entry.groupPlace = group->Join();
      chunk.outcomes.emplace_back();
    }
    std::vector<std::u16string> paths;
    for (Chunk& chunk : chunks) {
      chunk.passed = std::make_shared<PassedFlags>(chunk.entries.size());
      for (const Entry& entry : chunk.entries) paths.push_back(entry.path);
    }
    if (c.firstBusy) io.busy = paths[0];
    PassedFlags outside(1);
    TestSource source({&chunks[0]}, nullptr, outside);
    conversion.ConvertChunks(chunks[1], source);
    EXPECT_EQ(source.done, (std::vector<Chunk*>{&chunks[0], &chunks[1]}));
    for (size_t i = 0; i < 3; ++i) {
      const EntryOutcome& outcome = chunks[i == 0 ? 0 : 1].outcomes[i == 0 ? 0 : i - 1];
      EXPECT_TRUE(outcome.begun) << i;
      EXPECT_EQ(outcome.changed, c.came[i] == changed) << i;
      EXPECT_EQ(outcome.deferred, c.came[i] == atCommit) << i;
      EXPECT_EQ(io.opens[paths[i]], c.opens[i]) << i;
      const unsigned char now = c.came[i] == changed ? 32 : 30;
      EXPECT_EQ(testsupport::ReadBytes(files[i]), testsupport::MakeDrawingWithBody("QV1021", now, c.bodies[i])) << i;
    }
    EXPECT_EQ(gate.Held(), 0u);
  }
}

// The real drawings, each open and each write taking a while.
class SlowIo final : public convert::DrawingIo {
 public:
  class File final : public platform::CFile {
   public:
    explicit File(const SlowIo& io) : io_(io) {}
    void Write(const void* buffer, uint32_t count) override {
      std::this_thread::sleep_for(io_.writeWait);
      platform::CFile::Write(buffer, count);
    }

   private:
    const SlowIo& io_;
  };
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    std::this_thread::sleep_for(openWait);
    auto file = std::make_unique<File>(*this);
    if (!file->Open(path, platform::CFile::modeReadWrite | platform::CFile::shareDenyWrite, &error)) return nullptr;
    return file;
  }
  std::chrono::microseconds openWait{0};
  std::chrono::microseconds writeWait{0};
};

// Converts a chunk of two fresh drawings in `dir` through `conversion`:
// one measure of its times.
void ConvertMeasuredChunk(EntryConversion& conversion, const testsupport::TempDir& dir, int first) {
  Chunk chunk;
  for (int i = first; i < first + 2; ++i) {
    const std::string path = dir.Join(testsupport::Numbered("d", i, ".znf"));
    testsupport::WriteBytes(path, testsupport::MakeDrawing("QV1021", 30));
    Entry& entry = chunk.entries.emplace_back();
    entry.path = testsupport::Utf8Path(path).u16string();
    entry.type = platform::EntryType::regularFile;
    chunk.outcomes.emplace_back();
  }
  chunk.passed = std::make_shared<PassedFlags>(chunk.entries.size());
  PassedFlags outside(1);
  TestSource source({}, nullptr, outside);
  conversion.ConvertChunks(chunk, source);
  for (const EntryOutcome& outcome : chunk.outcomes) EXPECT_TRUE(outcome.changed);
}

// The time to reach a drawing is its time on the thread less its write: an
// open that takes long counts in it, a write that takes long does not. It
// is told once there are measures enough, and the fastest of them counts:
// one slow measure (a thread preempted on a busy machine) is not a slow
// share.
TEST(ConvertChunks, TheTimeToReachLeavesOutTheWritesAndSlowMoments) {
  using std::chrono::microseconds;
  const struct {
    const char* name;
    microseconds openWait, writeWait;
    bool firstOnly;  // the waits in the first measure alone
  } cases[] = {{"slow opens", microseconds(3000), {}, false},
               {"slow writes", {}, microseconds(3000), false},
               {"one measure's slow opens", microseconds(3000), {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    SlowIo io;
    convert::ConversionRun run;
    run.nCodePageIndex = 32;
    run.pIo = &io;
    std::atomic<bool> stop{false};
    NoFront front;
    EntryConversion conversion(run, front, StopFlag(&stop));
    for (size_t measure = 0; measure < EntryConversion::kReachMeasures; ++measure) {
      EXPECT_EQ(conversion.TimeToReach(), microseconds(0));
      const bool waits = !c.firstOnly || measure == 0;
      io.openWait = waits ? c.openWait : microseconds(0);
      io.writeWait = waits ? c.writeWait : microseconds(0);
      ConvertMeasuredChunk(conversion, dir, static_cast<int>(2 * measure));
    }
    if (c.firstOnly) {
      // Well below the slow one (an average of the four would not be).
      EXPECT_LT(conversion.TimeToReach(), c.openWait / 4);
      continue;
    }
    EXPECT_GE(conversion.TimeToReach(), c.openWait);
    EXPECT_GE(conversion.TimePerEntry(), c.openWait + c.writeWait);
    // The fastest measure against an average of them: the writes' time is
    // all that sets them apart.
    EXPECT_LE(conversion.TimeToReach() + c.writeWait, conversion.TimePerEntry() + microseconds(1));
  }
}

}  // namespace
}  // namespace run
