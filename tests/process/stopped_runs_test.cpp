// Folder runs of the real program stopped from outside: interrupted
// (SIGINT, SIGTERM, SIGHUP) at moments from the search to the end, stopped
// at once by a second interrupt, killed outright (SIGKILL), or short of
// address space. Afterwards every drawing whose byte changed has exactly one
// record in the log, every record's drawing holds the new byte, and the log
// holds what a complete run writes, up to where the run stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/process/process_support.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using processtest::Exe;
using processtest::KillAt;
using processtest::Start;
using processtest::StartOptions;
using processtest::Wait;
using processtest::WaitFor;
using testsupport::Concat;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr unsigned char kOld = 30;  // "ANSI_1252"
constexpr unsigned char kNew = 38;  // what "932" writes

const char* const kLogHeader = "File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n";

// Drawings in many folders, of differing length, tag and filler. Every
// fifth already holds the new byte, so the run leaves it alone.
class Tree {
 public:
  // `count` drawings, `perFolder` to a folder; `padding` lengthens every
  // folder and file name.
  Tree(fs::path root, int count, int perFolder, const std::string& padding = "")
      : root_(std::move(root)), count_(count) {
    for (int i = 0; i < count; ++i) {
      paths_.push_back(root_ / Concat({"g", std::to_string(i % 7), padding}) /
                       Concat({"f", std::to_string(i / perFolder), padding}) /
                       Concat({"drawing", std::to_string(i), padding, ".znf"}));
      WriteBytes(paths_.back(), Original(i));
    }
  }

  const fs::path& root() const { return root_; }
  int count() const { return count_; }
  const fs::path& Path(int i) const { return paths_[static_cast<size_t>(i)]; }
  bool Due(int i) const { return i % 5 != 0; }
  int DueCount() const { return count_ - (count_ + 4) / 5; }

  std::string Original(int i) const {
    std::string bytes = MakeDrawing(kTags[i % 4], Due(i) ? kOld : kNew, 20 + static_cast<size_t>(i % 97));
    for (size_t k = 20; k < bytes.size(); ++k) bytes[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
    return bytes;
  }
  std::string Converted(int i) const {
    std::string bytes = Original(i);
    bytes[19] = static_cast<char>(kNew);
    return bytes;
  }
  // The log line of drawing i's change.
  std::string Record(int i) const { return Path(i).string() + "," + kReleases[i % 4] + ",ANSI_1252,ANSI_932"; }

  // Puts back the original bytes of every drawing that a run changed, in
  // place: the folders keep their entries, so a search lists them again in
  // the same order.
  void Restore() const {
    for (int i = 0; i < count_; ++i) {
      if (Due(i) && ReadBytes(Path(i)) != Original(i)) WriteBytes(Path(i), Original(i));
    }
  }
  // The same for drawings known to be the changed ones.
  void Restore(const std::vector<int>& changed) const {
    for (int i : changed) WriteBytes(Path(i), Original(i));
  }

 private:
  static constexpr const char* kTags[] = {"QV1014", "QV1015", "QV1018", "QV1021"};
  static constexpr const char* kReleases[] = {"Alder", "Birch", "Cedar", "Larch"};
  fs::path root_;
  int count_;
  std::vector<fs::path> paths_;
};

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (size_t next; (next = text.find(end, pos)) != std::string::npos; pos = next + end.size()) {
    lines.push_back(text.substr(pos, next - pos));
  }
  return lines;
}

// A log as a run ends it: the header, the records, the entries listed and
// the number of records, and for an interrupted run the Interrupted line.
struct CompleteLog {
  std::vector<std::string> records;
  long total = -1;
  std::string interrupted;  // without its line end; empty when none
};

testing::AssertionResult ParseCompleteLog(const std::string& bytes, CompleteLog& log) {
  if (bytes.rfind(kLogHeader, 0) != 0) return testing::AssertionFailure() << "no header: " << bytes.substr(0, 80);
  size_t pos = std::string(kLogHeader).size();
  for (size_t end; (end = bytes.find("\r\n", pos)) != std::string::npos && end != pos; pos = end + 2) {
    log.records.push_back(bytes.substr(pos, end - pos));
  }
  const std::string rest = bytes.substr(pos);
  const std::string totalPrefix = "\r\nTotal Drawing files\t\t\t\t\t: ";
  const size_t digits =
      rest.rfind(totalPrefix, 0) == 0 ? rest.find_first_not_of("0123456789", totalPrefix.size()) : std::string::npos;
  if (digits == std::string::npos || digits == totalPrefix.size()) {
    return testing::AssertionFailure() << "the log does not end with its totals: ..." << rest.substr(0, 200);
  }
  const long total = std::stol(rest.substr(totalPrefix.size(), digits - totalPrefix.size()));
  const std::string totals =
      totalPrefix + std::to_string(total) +
      " files\r\nDrawing files with Codepage changes\t\t\t: " + std::to_string(log.records.size()) + " files\r\n";
  if (rest.rfind(totals, 0) != 0)
    return testing::AssertionFailure() << "totals: " << rest << " for " << log.records.size();
  const std::string trailer = rest.substr(totals.size());
  if (!trailer.empty()) {
    if (trailer.rfind("Interrupted: ", 0) != 0 || trailer.find("\r\n") != trailer.size() - 2)
      return testing::AssertionFailure() << "after the totals: " << trailer;
    log.interrupted = trailer.substr(0, trailer.size() - 2);
  }
  log.total = total;
  return testing::AssertionSuccess();
}

// Each drawing holds its original bytes or, if it was due, the new byte
// alone; each changed drawing is named by exactly one of `records`, and
// nothing else is. Returns the drawings changed.
std::vector<int> CheckDrawingsAgainstRecords(const Tree& tree, const std::vector<std::string>& records) {
  std::map<std::string, int> named;
  for (const std::string& line : records) ++named[line];
  std::vector<int> changed;
  for (int i = 0; i < tree.count(); ++i) {
    const std::string now = ReadBytes(tree.Path(i));
    const bool isNew = tree.Due(i) && now == tree.Converted(i);
    if (isNew) {
      changed.push_back(i);
    } else {
      EXPECT_EQ(now, tree.Original(i)) << tree.Path(i) << ": neither its old bytes nor the new byte alone";
    }
    const auto it = named.find(tree.Record(i));
    EXPECT_EQ(it == named.end() ? 0 : it->second, isNew ? 1 : 0) << tree.Path(i) << (isNew ? " changed" : " unchanged");
    if (it != named.end()) named.erase(it);
  }
  for (const auto& [line, times] : named) ADD_FAILURE() << "a record of no drawing of the tree: " << line;
  return changed;
}

// The console summary that goes with the log's records and total.
std::string Summary(const CompleteLog& log) {
  std::string text = "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n";
  for (const std::string& record : log.records) {
    std::string row;
    for (char c : record) row += c == ',' ? std::string(", ") : std::string(1, c);
    text += row + "\n";
  }
  return text + "\nTotal Drawing files\t\t\t\t\t: " + std::to_string(log.total) +
         " files\nDrawing files With Codepage changes\t\t\t: " + std::to_string(log.records.size()) + " files\n";
}

struct Outcome {
  bool interrupted = false;
  bool searchCut = false;  // fewer entries listed than the tree holds
};

// Checks a run that an interrupt stopped, or that ended before the
// interrupt came: its exit code, its complete log against the drawings,
// its summary (when `out` is given) and its standard error.
Outcome CheckInterruptedRun(const Tree& tree, int code, const fs::path& log, const fs::path& out, const fs::path& err) {
  Outcome outcome;
  CompleteLog parsed;
  EXPECT_TRUE(ParseCompleteLog(ReadBytes(log), parsed));
  const std::vector<int> changedList = CheckDrawingsAgainstRecords(tree, parsed.records);
  const int changed = static_cast<int>(changedList.size());
  EXPECT_EQ(static_cast<int>(parsed.records.size()), changed);
  tree.Restore(changedList);
  if (!out.empty()) {
    EXPECT_EQ(ReadBytes(out), Summary(parsed));
  }
  const std::string errors = ReadBytes(err);
  if (code == 0) {
    EXPECT_EQ(parsed.interrupted, "") << "a complete run's log says it was interrupted";
    EXPECT_EQ(errors, "");
    EXPECT_EQ(parsed.total, tree.count());
    EXPECT_EQ(changed, tree.DueCount());
    return outcome;
  }
  EXPECT_EQ(code, 130);
  outcome.interrupted = true;
  outcome.searchCut = parsed.total < tree.count();
  const std::vector<std::string> lines = Lines(errors, "\n");
  EXPECT_FALSE(lines.empty()) << "no Interrupted line";
  if (lines.empty()) return outcome;
  long done = -1, of = -1;
  char tail = 0;
  EXPECT_EQ(std::sscanf(lines.back().c_str(), "Interrupted: %ld of %ld drawings done%c", &done, &of, &tail), 2)
      << lines.back();
  EXPECT_EQ(lines.back(), "Interrupted: " + std::to_string(done) + " of " + std::to_string(of) + " drawings done");
  EXPECT_EQ(parsed.interrupted, lines.back()) << "the log ends with the line standard error ends with";
  EXPECT_EQ(of, parsed.total) << "M is the total of the log";
  EXPECT_GE(done, static_cast<long>(parsed.records.size())) << "fewer drawings done than recorded";
  EXPECT_LE(done, of);
  // Nothing before it, a search stopped before it found anything included:
  // that one found nothing only because it was stopped.
  const std::vector<std::string> before(lines.begin(), lines.end() - 1);
  EXPECT_TRUE(before.empty()) << before.front();
  return outcome;
}

using processtest::kSanitized;
using processtest::kThreadSanitized;

// Waits until `path` exists (the run has created its log, so its handlers
// are in place) or `pid` has ended; returns whether it exists.
bool WaitForFile(const fs::path& path, pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(path)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG | WNOWAIT) == pid || std::chrono::steady_clock::now() > end) {
      return fs::exists(path);
    }
  }
  return true;
}

// The log a run writes: the named one, or Tessaro.log in its current folder.
struct LogChoice {
  const char* name;
  bool named;
};
constexpr LogChoice kLogs[] = {{"named log", true}, {"default log", false}};

std::vector<std::string> RunArguments(const Tree& tree, const LogChoice& choice, const fs::path& namedLog) {
  std::vector<std::string> args = {tree.root().string(), "-s", "932"};
  if (choice.named) args.push_back(namedLog.string());
  return args;
}

// One complete run over `tree` (its drawings then restored): its log, and
// how long it lasted.
std::string CompleteRun(const TempDir& dir, const Tree& tree, std::chrono::microseconds* lasted) {
  const fs::path log = dir.path() / "complete.log";
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = Start({tree.root().string(), "-s", "932", log.string()});
  EXPECT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 0);
  if (lasted) *lasted = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  const std::string bytes = ReadBytes(log);
  tree.Restore();
  return bytes;
}

// SIGINT and SIGTERM at moments from the search (as soon as the log
// exists) to the end of the conversion, with a named log and with the
// console summary and Tessaro.log.
TEST(StoppedRuns, AnInterruptedRunEndsWithEveryRecordSoFarAndItsTotals) {
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  const Tree tree(dir.path() / "tree", 4000, 10);
  const fs::path cwd = dir.path() / "cwd";
  fs::create_directories(cwd);
  std::chrono::microseconds whole{};
  CompleteRun(dir, tree, &whole);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Fractions of a whole run after the log's creation, each with up to a
  // tenth of a run more at random; the first falls in the search.
  const double kMoments[] = {0.0, 0.2, 0.6};
  int runs = 0, interrupted = 0, searchCut = 0;
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const LogChoice& choice : kLogs) {
      for (const double fraction : kMoments) {
        const long at = static_cast<long>(whole.count() * fraction) +
                        (fraction == 0.0 ? 0 : std::uniform_int_distribution<long>(0, whole.count() / 10)(random));
        SCOPED_TRACE(std::string(choice.name) + ", signal " + std::to_string(signal) + " after " + std::to_string(at) +
                     " us");
        const fs::path log = choice.named ? dir.path() / "run.log" : cwd / "Tessaro.log";
        fs::remove(log);
        StartOptions options;
        options.cwd = cwd;
        options.out = dir.path() / "out";
        options.err = dir.path() / "err";
        const pid_t pid = Start(RunArguments(tree, choice, log), options);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForFile(log, pid));
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::microseconds(at));
        kill(pid, signal);
        const int code = Wait(pid);
        const Outcome outcome =
            CheckInterruptedRun(tree, code, log, choice.named ? fs::path() : options.out, options.err);
        if (choice.named) {
          EXPECT_EQ(ReadBytes(options.out), "") << "a named log leaves standard output empty";
        }
        ++runs;
        interrupted += outcome.interrupted;
        searchCut += outcome.searchCut;
      }
    }
  }
  RecordProperty("runs", runs);
  RecordProperty("interrupted", interrupted);
  RecordProperty("searchCut", searchCut);
  EXPECT_GT(interrupted, 0) << "no run was interrupted";
}

// An undo interrupted at moments from its start to its end ends as a run
// ends: each drawing holds its converted or its original bytes, the undo's
// log records exactly those set back, in the run's order, and ends with the
// line standard error ends with. A second undo of the same log sets back
// the rest.
TEST(StoppedRuns, AnInterruptedUndoEndsAsARunEndsAndASecondUndoFinishesIt) {
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  const Tree tree(dir.path() / "tree", 4000, 10);
  const fs::path runLog = dir.path() / "run.log";
  const fs::path undoLog = dir.path() / "undo.log";
  const auto convert = [&] {
    for (int i = 0; i < tree.count(); ++i)
      if (tree.Due(i)) WriteBytes(tree.Path(i), tree.Converted(i));
  };
  ASSERT_EQ(Wait(Start({tree.root().string(), "-s", "932", runLog.string()})), 0);
  CompleteLog run;
  ASSERT_TRUE(ParseCompleteLog(ReadBytes(runLog), run));
  ASSERT_EQ(static_cast<int>(run.records.size()), tree.DueCount());
  // The undo's line of each record of the run, in the run's order.
  std::vector<std::string> undone;
  const std::string forward = ",ANSI_1252,ANSI_932";
  for (const std::string& line : run.records)
    undone.push_back(line.substr(0, line.size() - forward.size()) + ",ANSI_932,ANSI_1252");
  const std::string hint = std::to_string(run.records.size()) + " of " + std::to_string(run.records.size()) +
                           " records name ANSI_1252 as the original code page, which the log writes for a mark "
                           "outside the table too: they cannot be told apart, and those drawings are restored to "
                           "ANSI_1252";
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(Start({"-u", runLog.string(), undoLog.string()})), 0);
  const long whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int interrupted = 0;
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const double fraction : {0.0, 0.3, 0.6}) {
      const long at = static_cast<long>(whole * fraction) + std::uniform_int_distribution<long>(0, whole / 10)(random);
      SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(at) + " us");
      convert();
      fs::remove(undoLog);
      const fs::path err = dir.path() / "err";
      const pid_t pid = Start({"-u", runLog.string(), undoLog.string()}, dir.path() / "out", err);
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(WaitForFile(undoLog, pid));
      std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::microseconds(at));
      kill(pid, signal);
      const int code = Wait(pid);
      CompleteLog log;
      ASSERT_TRUE(ParseCompleteLog(ReadBytes(undoLog), log));
      EXPECT_EQ(log.total, static_cast<long>(run.records.size()));
      // The records name the drawings set back, in the run's order.
      size_t next = 0;
      for (const std::string& line : log.records) {
        while (next < undone.size() && undone[next] != line) ++next;
        EXPECT_LT(next, undone.size()) << "not in the run's order, or of no drawing: " << line;
        ++next;
      }
      std::map<std::string, int> named;
      for (const std::string& line : log.records) ++named[line];
      for (int i = 0; i < tree.count(); ++i) {
        if (!tree.Due(i)) continue;
        const std::string line =
            tree.Record(i).substr(0, tree.Record(i).size() - forward.size()) + ",ANSI_932,ANSI_1252";
        const std::string now = ReadBytes(tree.Path(i));
        EXPECT_EQ(named[line], now == tree.Original(i) ? 1 : 0) << tree.Path(i);
        if (now != tree.Original(i)) {
          EXPECT_EQ(now, tree.Converted(i)) << tree.Path(i);
        }
      }
      const std::vector<std::string> lines = Lines(ReadBytes(err), "\n");
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), hint);
      if (code == 0) {
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(log.interrupted, "");
        continue;
      }
      EXPECT_EQ(code, 130);
      ++interrupted;
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines.back(), log.interrupted);
      EXPECT_EQ(lines.back().rfind("Interrupted: ", 0), 0u);

      // The rest, by a second undo of the same log.
      ASSERT_EQ(Wait(Start({"-u", runLog.string(), (dir.path() / "rest.log").string()})), 0);
      for (int i = 0; i < tree.count(); ++i) EXPECT_EQ(ReadBytes(tree.Path(i)), tree.Original(i)) << tree.Path(i);
    }
  }
  // ThreadSanitizer delivers a signal late, at points of its own, which on
  // a quiet machine often fall after the undo's last drawing (seen in a
  // third to half of its runs, of this tree and older ones): every try above
  // is still checked, but none need have been interrupted.
  if (!kThreadSanitized) {
    EXPECT_GT(interrupted, 0) << "no undo was interrupted";
  }
}

// The pipe of standard output is full and nobody reads it, so the run
// waits in its summary: the first interrupt lets it wait, the second ends
// it at once with 130. What the log holds by then is what a complete run
// writes, up to its last complete line.
TEST(StoppedRuns, ASecondInterruptEndsTheRunAtOnce) {
  // ThreadSanitizer holds a signal back until the thread leaves the call it
  // is in, and a write to a full pipe is never left.
  if (kThreadSanitized) GTEST_SKIP() << "ThreadSanitizer delivers no signal to a thread blocked in write";
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  const Tree tree(dir.path() / "tree", 3000, 50);
  const fs::path cwd = dir.path() / "cwd";
  fs::create_directories(cwd);
  const std::string complete = CompleteRun(dir, tree, nullptr);
  const struct { int first, second; } kPairs[] = {{SIGINT, SIGINT}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
  for (const auto& pair : kPairs) {
    SCOPED_TRACE("signals " + std::to_string(pair.first) + " then " + std::to_string(pair.second));
    const fs::path log = cwd / "Tessaro.log";
    fs::remove(log);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int capacity = fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    StartOptions options;
    options.cwd = cwd;
    options.outFd = pipeEnds[1];
    options.err = dir.path() / "err";
    const pid_t pid = Start({tree.root().string(), "-s", "932"}, options);
    ASSERT_GT(pid, 0);
    close(pipeEnds[1]);
    // The summary (about 300 KB) fills the pipe.
    int held = 0;
    for (int tries = 0; tries < 20000 && held < capacity; ++tries) {
      ASSERT_EQ(ioctl(pipeEnds[0], FIONREAD, &held), 0);
      usleep(1000);
    }
    ASSERT_EQ(held, capacity) << "the summary never filled the pipe";
    kill(pid, pair.first);
    EXPECT_EQ(WaitFor(pid, std::chrono::milliseconds(200)), -1) << "the first interrupt ended the waiting run";
    kill(pid, pair.second);
    const int code = WaitFor(pid, std::chrono::seconds(10));
    if (code == -1) kill(pid, SIGKILL), Wait(pid);
    EXPECT_EQ(code, 130);
    close(pipeEnds[0]);

    // Every drawing was converted before the summary began.
    for (int i = 0; i < tree.count(); ++i) ASSERT_EQ(ReadBytes(tree.Path(i)), tree.Converted(i)) << tree.Path(i);
    const std::string bytes = ReadBytes(log);
    const std::string lines = bytes.substr(0, bytes.rfind("\r\n") + 2);
    EXPECT_EQ(complete.compare(0, lines.size(), lines), 0) << "not a prefix of the complete log";
    EXPECT_GE(lines.size(), std::string(kLogHeader).size()) << "not even the header";
    tree.Restore();
  }
}

// Runs killed outright at random moments: the log's lines are those of a
// complete run over the same tree, in the same order, up to some record,
// and each of them names a drawing that holds the new byte.
// The log of a killed run, cut short before its totals and maybe in the
// middle of a line (`cutShort`), undone: every drawing of its whole records comes back,
// every other keeps what the killed run left, and the undo names where the
// log ends.
void CheckUndoOfCutLog(const TempDir& dir, const Tree& tree, const fs::path& log, const std::set<std::string>& recorded,
                       bool cutShort) {
  std::vector<std::string> before;
  for (int i = 0; i < tree.count(); ++i) before.push_back(ReadBytes(tree.Path(i)));
  StartOptions options;
  options.cwd = dir.path();
  options.err = dir.path() / "undo.err";
  const int code = Wait(Start({"-u", log.string(), (dir.path() / "undo.log").string()}, options));
  EXPECT_EQ(code, 0);
  // A run killed after its totals were written left a whole log.
  EXPECT_EQ(ReadBytes(dir.path() / "undo.err").rfind("Cut short '", 0) == 0, cutShort)
      << ReadBytes(dir.path() / "undo.err");
  for (int i = 0; i < tree.count(); ++i) {
    const bool undone = recorded.count(tree.Path(i).string()) > 0;
    ASSERT_EQ(ReadBytes(tree.Path(i)), undone ? tree.Original(i) : before[static_cast<size_t>(i)]) << tree.Path(i);
  }
}

TEST(StoppedRuns, AKilledRunLeavesAPrefixOfTheCompleteLog) {
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  const Tree tree(dir.path() / "tree", 4000, 10);
  const fs::path cwd = dir.path() / "cwd";
  fs::create_directories(cwd);
  std::chrono::microseconds whole{};
  const std::string complete = CompleteRun(dir, tree, &whole);
  CompleteLog full;
  ASSERT_TRUE(ParseCompleteLog(complete, full));
  ASSERT_EQ(static_cast<int>(full.records.size()), tree.DueCount());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, whole.count() * 6 / 5);
  int killed = 0, withRecords = 0, undone = 0;
  for (int run = 0; run < 8; ++run) {
    const LogChoice& choice = kLogs[run % 2];
    const long at = moment(random);
    SCOPED_TRACE(std::string(choice.name) + ", killed after " + std::to_string(at) + " us");
    const fs::path log = choice.named ? dir.path() / "run.log" : cwd / "Tessaro.log";
    fs::remove(log);
    StartOptions options;
    options.cwd = cwd;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Start(RunArguments(tree, choice, log), options);
    ASSERT_GT(pid, 0);
    const int code = KillAt(pid, start, std::chrono::microseconds(at));
    if (code == 128 + SIGKILL) {
      ++killed;
    } else {
      EXPECT_EQ(code, 0);
    }
    if (!fs::exists(log)) {
      // Killed before the log was created: nothing was converted.
      for (int i = 0; i < tree.count(); ++i) ASSERT_EQ(ReadBytes(tree.Path(i)), tree.Original(i)) << tree.Path(i);
      continue;
    }
    const std::string bytes = ReadBytes(log);
    const size_t lastLine = bytes.rfind("\r\n");
    const std::string lines = lastLine == std::string::npos ? "" : bytes.substr(0, lastLine + 2);
    EXPECT_EQ(complete.compare(0, lines.size(), lines), 0) << "not a prefix of the complete log";
    if (code == 0) {
      EXPECT_EQ(bytes, complete);
    }
    // The records among those lines: each names a drawing now new.
    const size_t header = std::string(kLogHeader).size();
    const std::vector<std::string> records =
        lines.size() > header ? Lines(lines.substr(header), "\r\n") : std::vector<std::string>{};
    size_t n = 0;
    while (n < records.size() && !records[n].empty()) ++n;
    ASSERT_LE(n, full.records.size());
    withRecords += n > 0;
    for (int i = 0; i < tree.count(); ++i) {
      const std::string now = ReadBytes(tree.Path(i));
      if (now != tree.Original(i)) {
        ASSERT_EQ(now, tree.Converted(i)) << tree.Path(i);
      }
    }
    std::set<std::string> recorded;
    for (size_t r = 0; r < n; ++r) {
      const std::string path = records[r].substr(0, records[r].find(".znf,") + 4);
      EXPECT_EQ(static_cast<unsigned char>(ReadBytes(path).at(19)), kNew) << records[r];
      recorded.insert(path);
    }
    if (code == 128 + SIGKILL && bytes.size() >= header) {
      CheckUndoOfCutLog(dir, tree, log, recorded, bytes != complete);
      ++undone;
    }
    tree.Restore();
  }
  RecordProperty("killed", killed);
  RecordProperty("withRecords", withRecords);
  RecordProperty("undoneCutLogs", undone);
  EXPECT_GT(killed, 0) << "no run was killed while it ran";
}

// Runs over 12,000 drawings with long paths, each under a limit of address
// space, from one that barely lets the program start to one that keeps
// every record of the console summary: no run aborts, no drawing is
// written without its record, the failures are "out of memory", and the
// log is complete.
void CheckStarvedRuns(bool namedLog) {
  if (kSanitized) GTEST_SKIP() << "a sanitized program cannot run under an address-space limit";
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  const Tree tree(dir.path() / "tree", 12000, 200, std::string(45, 'x'));
  const fs::path cwd = dir.path() / "cwd";
  fs::create_directories(cwd);
  int starved = 0;
  for (const rlim_t mib : {10, 16}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const fs::path log = namedLog ? dir.path() / "run.log" : cwd / "Tessaro.log";
    fs::remove(log);
    StartOptions options;
    options.cwd = cwd;
    options.err = dir.path() / "err";
    options.addressSpace = mib << 20;
    const int code = Wait(Start(RunArguments(tree, kLogs[namedLog ? 0 : 1], log), options));
    EXPECT_EQ(code, 0);
    CompleteLog parsed;
    EXPECT_TRUE(ParseCompleteLog(ReadBytes(log), parsed));
    EXPECT_EQ(parsed.total, tree.count());
    const std::vector<int> changedList = CheckDrawingsAgainstRecords(tree, parsed.records);
    const int changed = static_cast<int>(changedList.size());
    const std::vector<std::string> lines = Lines(ReadBytes(dir.path() / "err"), "\n");
    const int failed = tree.DueCount() - changed;
    if (failed > 0) {
      ++starved;
      ASSERT_EQ(lines.size(), static_cast<size_t>(failed) + 1);
      for (size_t k = 0; k + 1 < lines.size(); ++k) {
        EXPECT_TRUE(lines[k].starts_with("Cannot convert '") && lines[k].ends_with("': out of memory")) << lines[k];
      }
      EXPECT_EQ(lines.back(),
                std::to_string(failed) + " of " + std::to_string(tree.count()) + " drawings could not be converted");
    } else {
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
    testing::Test::RecordProperty("failed" + std::to_string(mib), failed);
    tree.Restore(changedList);
  }
  if (!namedLog) {
    EXPECT_GT(starved, 0) << "no limit starved the console summary";
  }
}

// The console run keeps a row for each record as well, so these limits
// starve it: drawings fail for want of memory, none is rewritten without
// its record, and the run still ends with its log.
TEST(StoppedRuns, AConsoleRunShortOfMemoryWritesEveryChangeItMakes) { CheckStarvedRuns(false); }

TEST(StoppedRuns, ANamedLogRunShortOfMemoryWritesEveryChangeItMakes) { CheckStarvedRuns(true); }

}  // namespace

namespace {

// Too little address space for what every run needs: the run ends with exit
// code 1 and one line, never an abort, and no drawing is changed without its
// record.
TEST(StoppedRuns, TooLittleMemoryToRunEndsWithExitOneAndOneLine) {
  if (kSanitized) GTEST_SKIP() << "a sanitized program cannot run under an address-space limit";
  ASSERT_FALSE(Exe().empty()) << "TESSARO_EXE is not set";
  TempDir dir;
  const Tree tree(dir.path() / "tree", 2000, 20, "");
  const fs::path cwd = dir.path() / "cwd";
  fs::create_directories(cwd);
  for (const rlim_t mib : {6, 8, 10}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const fs::path log = dir.path() / "run.log";
    fs::remove(log);
    StartOptions options;
    options.cwd = cwd;
    options.err = dir.path() / "err";
    options.addressSpace = mib << 20;
    const int code = Wait(Start(RunArguments(tree, kLogs[0], log), options));
    if (code == 0) continue;  // enough here after all: the runs above check those
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ReadBytes(dir.path() / "err"), "Not enough memory to run\n");
    // Whatever was changed before the memory ran out has its record.
    std::vector<std::string> records;
    const std::string bytes = fs::exists(log) ? ReadBytes(log) : std::string();
    for (const std::string& line : Lines(bytes, "\r\n"))
      if (line.find(".znf,") != std::string::npos) records.push_back(line);
    tree.Restore(CheckDrawingsAgainstRecords(tree, records));
  }
}

}  // namespace
