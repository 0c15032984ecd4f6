#include "run/entry_conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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
};

// Chunks made from shapes, their look-alikes linked to one another's flags.
struct Held {
  std::shared_ptr<PassedFlags> outside = std::make_shared<PassedFlags>(1);
  std::deque<Chunk> chunks;
  std::vector<HeldChunk> held;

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
  };
  for (const auto& c : cases) {
    Held held(c.chunks);
    const std::optional<ReadyEntry> ready = NextReady(held.held);
    ASSERT_EQ(ready.has_value(), c.ready.has_value()) << c.what;
    if (ready) {
      EXPECT_EQ(ready->held, c.ready->first) << c.what;
      EXPECT_EQ(ready->index, c.ready->second) << c.what;
    }
    for (size_t h = 0; h < c.next.size(); ++h) EXPECT_EQ(held.held[h].next, c.next[h]) << c.what << " " << h;
  }
}

class NoFront final : public RunFront {
 public:
  void FormatRecord(const std::u16string&, const convert::Decision&, std::string&) override {}
  void Commit(const std::u16string&, const EntryOutcome&, std::string_view) override {}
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

}  // namespace
}  // namespace run
