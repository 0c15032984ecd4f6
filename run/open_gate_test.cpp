#include "run/open_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

namespace run {
namespace {

// A system with `capacity` handles for the process: an open takes one when
// one is free and fails for want of one otherwise.
class Handles {
 public:
  explicit Handles(int capacity) : free_(capacity) {}
  bool Take() {
    int free = free_.load();
    while (free > 0)
      if (free_.compare_exchange_weak(free, free - 1)) return true;
    return false;
  }
  void Give() { free_.fetch_add(1); }

 private:
  std::atomic<int> free_;
};

// A thread whose open holds its handle from the constructor's return until
// Close.
class Holder {
 public:
  explicit Holder(OpenGate& gate)
      : thread_([this, &gate] {
          gate.Pass([this] {
            inside_.set_value();
            closing_.wait();
            return false;
          });
        }) {
    inside_.get_future().wait();
  }
  ~Holder() {
    if (thread_.joinable()) Close();
  }
  // Closes the handle and waits until the thread has left the gate.
  void Close() {
    close_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> inside_, close_;
  std::shared_future<void> closing_ = close_.get_future().share();
  std::thread thread_;
};

// Many threads opening at once on a system with few handles: every open
// comes through, however the threads interleave.
TEST(OpenGate, EveryOpenComesThroughWhenOthersHoldTheHandles) {
  for (const int capacity : {1, 3, 10}) {
    Handles handles(capacity);
    OpenGate gate;
    std::atomic<int> failed{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
          bool opened = false;
          ASSERT_TRUE(gate.Pass([&] {
            opened = handles.Take();
            if (!opened) return true;
            std::this_thread::yield();  // the drawing is read and written
            handles.Give();
            return false;
          }));
          (opened ? done : failed).fetch_add(1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0) << capacity;
    EXPECT_EQ(done.load(), 12 * 300) << capacity;
  }
}

// With nothing else of the run open, a failure for want of a handle is the
// open's own: it is tried once, and the limit stays as it was.
TEST(OpenGate, AFailureWithNothingElseOpenStands) {
  OpenGate gate;
  int attempts = 0;
  EXPECT_TRUE(gate.Pass([&] {
    ++attempts;
    return true;
  }));
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(gate.Allowed(), SIZE_MAX);
}

// Three opens hold their handles when a fourth finds none: from then on
// fewer than four are allowed, and the fourth tries again only once one of
// the three has closed.
TEST(OpenGate, AShortageLowersTheLimitAndWaitsForAClose) {
  OpenGate gate;
  // Promises rather than a latch: the standard library's atomic waits can
  // miss a wake-up where the system has no futex (MinGW).
  std::promise<void> holding[3];
  std::promise<void> release, finish;
  std::shared_future<void> released = release.get_future().share();
  std::shared_future<void> finished = finish.get_future().share();
  std::atomic<bool> firstClosed{false};
  std::vector<std::thread> holders;
  for (int i = 0; i < 3; ++i) {
    holders.emplace_back([&, i] {
      gate.Pass([&] {
        holding[i].set_value();
        if (i == 0) {
          released.wait();
          firstClosed = true;
        } else {
          finished.wait();  // the other two stay open until the fourth has come through
        }
        return false;
      });
    });
  }
  for (std::promise<void>& inside : holding) inside.get_future().wait();
  int attempts = 0;
  bool closedBeforeRetry = false;
  std::thread fourth([&] {
    gate.Pass([&] {
      closedBeforeRetry = firstClosed;
      return ++attempts == 1;
    });
  });
  // The fourth's failure lowers the limit as it ends; then the first closes.
  while (gate.Allowed() == SIZE_MAX) std::this_thread::yield();
  EXPECT_EQ(gate.Allowed(), 3u);
  release.set_value();
  fourth.join();
  finish.set_value();
  for (std::thread& holder : holders) holder.join();
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(closedBeforeRetry);
  EXPECT_EQ(gate.Allowed(), 3u);
}

// Once a shortage has lowered the limit, many threads that begin and end
// without the lock never have more in progress than it allows, and each
// end wakes a waiter: every open comes through.
TEST(OpenGate, ALoweredLimitHoldsForEveryThread) {
  OpenGate gate;
  {
    Holder first(gate), second(gate);
    std::atomic<int> attempts{0};
    // Two held when the third finds no handle: from now on two at once.
    auto third = std::async(std::launch::async, [&] { return gate.Pass([&] { return attempts.fetch_add(1) == 0; }); });
    while (gate.Allowed() == SIZE_MAX) std::this_thread::yield();
    first.Close();
    EXPECT_TRUE(third.get());
    EXPECT_EQ(attempts.load(), 2);
  }
  ASSERT_EQ(gate.Allowed(), 2u);
  std::atomic<int> inside{0}, most{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(gate.Pass([&] {
          const int now = inside.fetch_add(1) + 1;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::yield();
          inside.fetch_sub(1);
          return false;
        }));
        done.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(done.load(), 8 * 500);
  EXPECT_LE(most.load(), 2);
}

// An open that fails while it alone is in progress, but after another one
// closed during it, may have failed for that other's handle: it is tried
// again, and the limit stays as it was.
TEST(OpenGate, AFailureAsAnotherClosesIsTriedAgain) {
  OpenGate gate;
  Holder holder(gate);
  int attempts = 0;
  gate.Pass([&] {
    if (++attempts == 1) {
      holder.Close();  // the holder has closed and left before this attempt fails
      return true;
    }
    return false;
  });
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(gate.Allowed(), SIZE_MAX);
}

// A thread that waits to try again hears of a stop at once through Wake,
// and through its own look every 100 ms after PollForStop; it tries no
// more.
TEST(OpenGate, AStopEndsTheWait) {
  for (const bool poll : {false, true}) {
    std::atomic<bool> stop{false};
    OpenGate gate(&stop);
    if (poll) gate.PollForStop();
    Holder holder(gate);
    std::atomic<int> attempts{0};
    std::promise<void> failedOnce;
    auto waiter = std::async(std::launch::async, [&] {
      return gate.Pass([&] {
        if (attempts.fetch_add(1) == 0) failedOnce.set_value();
        return true;
      });
    });
    failedOnce.get_future().wait();
    stop = true;
    if (!poll) gate.Wake();
    // The holder is still open: only the stop can end the wait. The bound
    // only keeps a broken wake from hanging the test.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready) << poll;
    EXPECT_FALSE(waiter.get()) << poll;
    EXPECT_EQ(attempts.load(), 1) << poll;
    holder.Close();
    // Once stopped, nothing begins.
    int later = 0;
    EXPECT_FALSE(gate.Pass([&] {
      ++later;
      return false;
    }));
    EXPECT_EQ(later, 0);
  }
}

// Handles held beyond an attempt (folders kept open): no more than the
// gate takes; counted as the run's own when an open finds no handle with
// nothing else in progress, so it is tried again with fewer allowed; and
// never so many that no attempt may begin.
TEST(OpenGate, HeldHandlesCountInAShortageButNeverShutTheGate) {
  OpenGate gate(nullptr, 2);
  ASSERT_TRUE(gate.TryHold());
  ASSERT_TRUE(gate.TryHold());
  EXPECT_FALSE(gate.TryHold());
  EXPECT_EQ(gate.Held(), 2u);
  int attempts = 0;
  EXPECT_TRUE(gate.Pass([&] { return ++attempts == 1; }));
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(gate.Allowed(), 2u);
  // As many held as are allowed: an attempt still begins, alone.
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      gate.Pass([&] {
        const int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside.fetch_sub(1);
        return false;
      });
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(most.load(), 1);
  // Once short, no more than half of those allowed are held.
  gate.Release();
  gate.Release();
  EXPECT_TRUE(gate.TryHold());
  EXPECT_FALSE(gate.TryHold());
  gate.Release();
  EXPECT_EQ(gate.Held(), 0u);
}

}  // namespace
}  // namespace run
