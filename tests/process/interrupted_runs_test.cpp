// Runs of the real program killed at random moments, and runs at the same
// time over the same drawings: afterwards every drawing holds its old or its
// new code-page byte, every other byte and its length are unchanged, and
// concurrent runs never both write one drawing's byte.
//
// Some processes convert one drawing (the single-drawing path), others a
// whole folder tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/utf.h"
#include "tests/process/process_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using processtest::Exe;
using processtest::KillAt;
using processtest::Start;
using processtest::Wait;
using testsupport::Concat;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr unsigned char kOld = 30;  // "ANSI_1252"
constexpr unsigned char kNew = 38;  // what "932" writes

std::string DrawingName(int i) { return Concat({"d", std::to_string(i / 100), "/drawing", std::to_string(i), ".znf"}); }

// Drawings of differing length, tag and filler, each with byte kOld.
std::string Content(int i) {
  static const char* const kTags[] = {"QV1014", "QV1015", "QV1018", "QV1021"};
  std::string bytes = MakeDrawing(kTags[i % 4], kOld, 20 + static_cast<size_t>(i % 300));
  for (size_t k = 20; k < bytes.size(); ++k) bytes[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
  return bytes;
}

TEST(InterruptedRuns, AKilledRunLeavesEachDrawingOldOrNew) {
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  constexpr int kDrawings = 10000;
  for (int i = 0; i < kDrawings; ++i) WriteBytes(dir.path() / DrawingName(i), Content(i));

  // How long one run lasts here (an instrumented build is slower), so that
  // the kills below fall before, during and after the runs' work.
  const fs::path scratch = dir.path() / "scratch.znf";
  WriteBytes(scratch, Content(0));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start({scratch.string(), "932"}, "/dev/null", "/dev/null")), 0);
  const auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

  // Every 20th drawing gets a run of its own; eight start together, and
  // each is killed at a random moment up to twice that long after the start.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, 2 * once.count());
  int killed = 0;
  for (int first = 0; first < kDrawings; first += 20 * 8) {
    std::vector<std::pair<long, pid_t>> runs;
    const auto start = std::chrono::steady_clock::now();
    for (int i = first; i < first + 20 * 8 && i < kDrawings; i += 20) {
      const pid_t pid = Start({(dir.path() / DrawingName(i)).string(), "932"}, "/dev/null", "/dev/null");
      ASSERT_GT(pid, 0);
      runs.emplace_back(moment(random), pid);
    }
    std::sort(runs.begin(), runs.end());
    for (const auto& [at, pid] : runs) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(at));
      kill(pid, SIGKILL);
    }
    for (const auto& run : runs) {
      const int code = Wait(run.second);
      if (code == 128 + SIGKILL) {
        ++killed;
      } else {
        EXPECT_EQ(code, 0);
      }
    }
  }

  int rewritten = 0;
  for (int i = 0; i < kDrawings; ++i) {
    const std::string before = Content(i);
    std::string after = before;
    after[19] = static_cast<char>(kNew);
    const std::string now = ReadBytes(dir.path() / DrawingName(i));
    if (i % 20 != 0) {
      ASSERT_EQ(now, before) << DrawingName(i) << ": no run touched it";
    } else if (now == after) {
      ++rewritten;
    } else {
      ASSERT_EQ(now, before) << DrawingName(i) << ": neither the old nor the new byte, or other bytes changed";
    }
  }
  RecordProperty("killed", killed);
  RecordProperty("rewritten", rewritten);
  EXPECT_GT(killed, 0) << "no run was interrupted";
}

// The paths that a log records as changed: the first field of each record
// line (the tree's paths hold no comma).
std::set<std::string> RecordedPaths(const fs::path& log) {
  std::set<std::string> paths;
  std::istringstream lines(ReadBytes(log));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(".znf,");
    if (comma != std::string::npos) paths.insert(line.substr(0, comma + 4));
  }
  return paths;
}

// Folder runs over 10,000 drawings, each killed at a random moment and each
// towards another code page than the run before: after each, every drawing
// holds the byte it held before that run or the run's own, and nothing
// else of it has changed.
TEST(InterruptedRuns, KilledFolderRunsLeaveEachDrawingOldOrNew) {
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  const fs::path tree = dir.path() / "tree";
  constexpr int kDrawings = 10000;
  for (int i = 0; i < kDrawings; ++i) WriteBytes(tree / DrawingName(i), Content(i));
  std::vector<unsigned char> bytes(kDrawings, kOld);

  // One whole run, to learn how long a run lasts here; it sets byte 38.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start({tree.string(), "-s", "932", (dir.path() / "whole.log").string()}, "/dev/null", "/dev/null")),
            0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  std::fill(bytes.begin(), bytes.end(), kNew);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Up to 1.2 times a whole run: most kills fall inside the conversion.
  std::uniform_int_distribution<long> moment(0, whole.count() * 6 / 5);
  const struct {
    const char* selection;
    unsigned char byte;
  } targets[] = {{"1253", 32}, {"932", kNew}};
  int killed = 0;
  for (int run = 0; run < 6; ++run) {
    const auto& target = targets[run % 2];
    const long at = moment(random);
    SCOPED_TRACE("run " + std::to_string(run) + " killed after " + std::to_string(at) + " us");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid =
        Start({tree.string(), "-s", target.selection, (dir.path() / "run.log").string()}, "/dev/null", "/dev/null");
    ASSERT_GT(pid, 0);
    const int code = KillAt(pid, start, std::chrono::microseconds(at));
    if (code == 128 + SIGKILL) {
      ++killed;
    } else {
      EXPECT_EQ(code, 0);
    }
    int changed = 0;
    for (int i = 0; i < kDrawings; ++i) {
      const std::string now = ReadBytes(tree / DrawingName(i));
      std::string expected = Content(i);
      ASSERT_EQ(now.size(), expected.size()) << DrawingName(i);
      const unsigned char byte = static_cast<unsigned char>(now[19]);
      ASSERT_TRUE(byte == bytes[i] || byte == target.byte)
          << DrawingName(i) << ": byte " << int(byte) << ", neither the old nor the new one";
      expected[19] = static_cast<char>(byte);
      ASSERT_EQ(now, expected) << DrawingName(i) << ": bytes besides the code page changed";
      if (byte != bytes[i]) ++changed;
      bytes[i] = byte;
    }
    RecordProperty("changed" + std::to_string(run), changed);
  }
  RecordProperty("killed", killed);
  EXPECT_GT(killed, 0) << "no run was interrupted";
}

// Two folder runs at once over the same tree, each with its own log: every
// drawing is rewritten, and exactly one of the two logs records it.
TEST(InterruptedRuns, TwoFolderRunsAtOnceNeverBothRecordADrawing) {
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  const fs::path tree = dir.path() / "tree";
  constexpr int kDrawings = 2000;
  std::set<std::string> all;
  for (int i = 0; i < kDrawings; ++i) {
    WriteBytes(tree / DrawingName(i), Content(i));
    all.insert((tree / DrawingName(i)).string());
  }
  const std::string busy = platform::Utf16ToUtf8Lossless(platform::SystemErrorText(EBUSY));
  const struct {
    const char* selection;
    unsigned char byte;
  } targets[] = {{"932", kNew}, {"1253", 32}, {"932", kNew}};
  for (const auto& target : targets) {
    SCOPED_TRACE(std::string("towards ") + target.selection);
    pid_t pids[2];
    for (int k = 0; k < 2; ++k) {
      const std::string name = std::to_string(k);
      pids[k] = Start({tree.string(), "-s", target.selection, (dir.path() / ("run" + name + ".log")).string()},
                      dir.path() / ("out" + name), dir.path() / ("err" + name));
      ASSERT_GT(pids[k], 0);
    }
    for (pid_t pid : pids) ASSERT_EQ(Wait(pid), 0);

    const std::set<std::string> first = RecordedPaths(dir.path() / "run0.log");
    const std::set<std::string> second = RecordedPaths(dir.path() / "run1.log");
    for (const std::string& path : first) EXPECT_EQ(second.count(path), 0u) << path << " recorded by both runs";
    std::set<std::string> both = first;
    both.insert(second.begin(), second.end());
    EXPECT_EQ(both, all) << "a drawing that no log records";
    for (int k = 0; k < 2; ++k) {
      std::istringstream lines(ReadBytes(dir.path() / ("err" + std::to_string(k))));
      std::string line;
      int failed = 0;
      while (std::getline(lines, line)) {
        if (failed > 0 &&
            line == std::to_string(failed) + " of " + std::to_string(kDrawings) + " drawings could not be converted") {
          EXPECT_TRUE(lines.peek() == EOF) << "the count of failures comes last";
          break;
        }
        EXPECT_EQ(line.rfind("Cannot convert '", 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(busy)) << line;
        ++failed;
      }
    }
    for (int i = 0; i < kDrawings; ++i) {
      std::string after = Content(i);
      after[19] = static_cast<char>(target.byte);
      ASSERT_EQ(ReadBytes(tree / DrawingName(i)), after) << DrawingName(i);
    }
    RecordProperty(std::string("first-") + target.selection, static_cast<int>(first.size()));
  }
}

TEST(InterruptedRuns, TwoRunsAtOnceNeverBothRecordADrawing) {
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  constexpr int kDrawings = 160;
  for (int i = 0; i < kDrawings; ++i) WriteBytes(dir.path() / DrawingName(i), Content(i));

  // Two runs start together on each drawing, eight drawings at a time. The
  // first to open a drawing takes it; the other either finds it held
  // ("Device or resource busy"), or opens it after the first closed it and
  // finds the byte already set. Either way it writes nothing.
  const std::string busy = platform::Utf16ToUtf8Lossless(platform::SystemErrorText(EBUSY));
  int contended = 0;
  for (int first = 0; first < kDrawings; first += 8) {
    std::vector<pid_t> pids;
    for (int i = first; i < first + 8; ++i) {
      const std::string path = (dir.path() / DrawingName(i)).string();
      for (int k = 0; k < 2; ++k) {
        const std::string name = std::to_string(i) + "-" + std::to_string(k);
        const std::string log = (dir.path() / ("run" + name + ".log")).string();
        pids.push_back(Start({path, "932", log}, dir.path() / ("out" + name), dir.path() / ("err" + name)));
        ASSERT_GT(pids.back(), 0);
      }
    }
    for (pid_t pid : pids) EXPECT_EQ(Wait(pid), 0);
  }
  for (int i = 0; i < kDrawings; ++i) {
    const std::string path = (dir.path() / DrawingName(i)).string();
    for (int k = 0; k < 2; ++k) {
      const std::string text = ReadBytes(dir.path() / ("err" + std::to_string(i) + "-" + std::to_string(k)));
      if (text.empty()) continue;
      ++contended;
      EXPECT_EQ(text, "Cannot convert '" + path + "': " + busy + "\n1 of 1 drawings could not be converted\n");
    }
    // Exactly one of the two runs recorded the change.
    int records = 0;
    for (int k = 0; k < 2; ++k) {
      const std::string log = ReadBytes(dir.path() / ("run" + std::to_string(i) + "-" + std::to_string(k) + ".log"));
      if (log.find("\r\n" + path + ",") != std::string::npos) ++records;
    }
    EXPECT_EQ(records, 1) << path;
    std::string after = Content(i);
    after[19] = static_cast<char>(kNew);
    ASSERT_EQ(ReadBytes(path), after) << path;
  }
  RecordProperty("contended", contended);
}

}  // namespace
