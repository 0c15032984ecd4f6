// End-to-end on POSIX: names that are no regular files (devices, FIFOs), a
// log that is a FIFO, and names that hold control characters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/e2e/report_text.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunTool;
using testsupport::MakeDrawing;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr int kTimeout = 60;  // seconds; a run that waits on a device fails instead of hanging

using e2e::kLogHeader;
using e2e::kSummaryHeader;
using e2e::LogTotals;
using e2e::SummaryTotals;

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class SpecialFilesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::IsWindowsProgram()) GTEST_SKIP() << "POSIX devices, FIFOs and names";
  }
};

// Links to /dev/null and /dev/zero, a FIFO and (as root) a character device
// found by a folder search: each is reported as no regular file and left
// alone, and the run neither waits nor stops; the real drawing is converted.
TEST_F(SpecialFilesE2e, DevicesAndFifosFoundByASearchAreNotRegularFiles) {
  TempDir dir;
  const fs::path plans = dir.path() / "plans";
  WriteBytes(plans / "real.znf", MakeDrawing("QV1018", 30));
  fs::create_symlink("/dev/null", plans / "null.znf");
  fs::create_symlink("/dev/zero", plans / "zero.znf");
  ASSERT_EQ(mkfifo((plans / "fifo.znf").c_str(), 0666), 0);
  std::vector<std::string> expectedErr;
  for (const char* name : {"null.znf", "zero.znf", "fifo.znf"})
    expectedErr.push_back("Cannot convert '" + (plans / name).string() + "': not a regular file");
  int total = 4;
  if (geteuid() == 0 && mknod((plans / "device.znf").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) {
    expectedErr.push_back("Cannot convert '" + (plans / "device.znf").string() + "': not a regular file");
    ++total;
  }
  expectedErr.push_back(std::to_string(total - 1) + " of " + std::to_string(total) +
                        " drawings could not be converted");
  std::sort(expectedErr.begin(), expectedErr.end());

  const auto r = RunTool({"plans", "Japanese"}, dir.path(), {}, false, kTimeout);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(SortedLines(r.err), expectedErr);
  EXPECT_EQ(r.out, kSummaryHeader + (plans / "real.znf").string() + ", Cedar, ANSI_1252, ANSI_932\n" +
                       SummaryTotals(total, 1));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(plans / "real.znf"), MakeDrawing("QV1018", 38));
}

// The same for a single drawing typed on the command line, which no listing
// has seen: a FIFO and a link to /dev/zero.
TEST_F(SpecialFilesE2e, ATypedFifoOrDeviceIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.path() / "fifo.znf").c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.znf");
  for (const char* name : {"fifo.znf", "zero.znf"}) {
    const auto r = RunTool({name, "Japanese"}, dir.path(), {}, false, kTimeout);
    ASSERT_FALSE(r.timedOut) << name;
    EXPECT_EQ(r.err, "Cannot convert '" + std::string(name) +
                         "': not a regular file\n"
                         "1 of 1 drawings could not be converted\n");
    EXPECT_EQ(r.out, kSummaryHeader + SummaryTotals(1, 0));
    EXPECT_EQ(r.exitCode, 0);
  }
}

// A log that is a FIFO whose reader goes away after a few bytes: the run
// does not wait for ever for a reader, the write fails, and every record
// reaches standard error instead.
TEST_F(SpecialFilesE2e, AFifoLogWhoseReaderGoesAwayKeepsTheRecordsOnStandardError) {
  TempDir dir;
  const std::string longName(90, 'n');
  constexpr int kDrawings = 1500;  // a log far larger than a pipe holds
  for (int i = 0; i < kDrawings; ++i)
    WriteBytes(dir.path() / "plans" / (longName + std::to_string(i) + ".znf"), MakeDrawing("QV1018", 30));
  const fs::path fifo = dir.path() / "log.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // not the run's own
  ASSERT_GE(reader, 0);
  // Takes the first 100 bytes, then goes away. It stops sooner when the run
  // closes the log (end of file, or a hang-up) or after kTimeout seconds,
  // saying why, so that such a run fails the checks below instead of
  // keeping the test waiting. (A std::jthread: should RunTool throw, the
  // reader is joined rather than the test program ended.)
  std::string head;
  std::string readerStop;
  std::jthread readSome([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeout);
    char buffer[100];
    while (head.size() < sizeof buffer) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p = {reader, POLLIN, 0};
      const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
      if (ready == 0) {
        readerStop = "no 100 bytes of the log within " + std::to_string(kTimeout) + " s";
        break;
      }
      if (ready < 0 && errno == EINTR) continue;
      const ssize_t n = ready < 0 ? -1 : read(reader, buffer, sizeof buffer - head.size());
      if (n > 0) {
        head.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        readerStop = "the run closed the log after " + std::to_string(head.size()) + " bytes";
        break;
      } else if (errno != EAGAIN && errno != EINTR) {
        readerStop = std::string("reading the log failed: ") + std::strerror(errno);
        break;
      }
    }
    close(reader);
  });

  const auto r = RunTool({"plans", "Japanese", "log.txt"}, dir.path(), {}, false, kTimeout);
  readSome.join();
  ASSERT_FALSE(r.timedOut) << "the run waited for a reader that had gone";
  ASSERT_EQ(readerStop, "") << "head of the log: " << head;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(head, kLogHeader + dir.path().string().substr(0, 100 - kLogHeader.size()));
  const std::string first = e2e::LostLogLine((dir.path() / "log.txt").string(), "Broken pipe");
  ASSERT_EQ(r.err.substr(0, first.size()), first);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), kDrawings + 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\r'), 0);
}

// A FIFO log without any reader: the open fails at once.
TEST_F(SpecialFilesE2e, AFifoLogWithoutAReaderFailsAtOnce) {
  TempDir dir;
  WriteBytes(dir.path() / "a.znf", MakeDrawing("QV1018", 30));
  ASSERT_EQ(mkfifo((dir.path() / "log.txt").c_str(), 0666), 0);
  const auto r = RunTool({"a.znf", "Japanese", "log.txt"}, dir.path(), {}, false, kTimeout);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.err, e2e::LostLogLine((dir.path() / "log.txt").string(), "No such device or address") +
                       "a.znf,Cedar,ANSI_1252,ANSI_932\n");
  EXPECT_EQ(r.exitCode, 0);
}

// A name that holds line ends, an escape character and a DEL cannot forge a
// log record or reach the terminal raw: the summary row, the failure line,
// the lost-log line and the log record show each control character as its
// escape.
TEST_F(SpecialFilesE2e, ControlCharactersOfANameAreWrittenAsEscapes) {
  TempDir dir;
  const std::string forged =
      "a\n...,Larch,ANSI_1252,ANSI_932\r\n\x1b[2J\x7f"
      "b.znf";
  const std::string shown = "a\\U+000A...,Larch,ANSI_1252,ANSI_932\\U+000D\\U+000A\\U+001B[2J\\U+007Fb.znf";
  const std::string locked = "r\x1b]0;x\x07.znf";
  const std::string lockedShown = "r\\U+001B]0;x\\U+0007.znf";
  WriteBytes(dir.path() / "plans" / forged, MakeDrawing("QV1018", 30));
  WriteBytes(dir.path() / "plans" / locked, MakeDrawing("QV1018", 30));
  fs::permissions(dir.path() / "plans" / locked, fs::perms::owner_read | fs::perms::group_read);
  const std::string folder = (dir.path() / "plans").string() + "/";

  const auto r = RunTool({"plans", "Japanese"}, dir.path(), {{"LC_ALL", "C.UTF-8"}}, false, kTimeout);
  EXPECT_EQ(r.out, kSummaryHeader + folder + shown + ", Cedar, ANSI_1252, ANSI_932\n" + SummaryTotals(2, 1));
  EXPECT_EQ(r.err, "Cannot convert '" + folder + lockedShown + "': Permission denied\n" +
                       "1 of 2 drawings could not be converted\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir.path() / "Tessaro.log"),
            kLogHeader + folder + shown + ",Cedar,ANSI_1252,ANSI_932\r\n" + LogTotals(2, 1));
  EXPECT_EQ(ReadBytes(dir.path() / "plans" / forged), MakeDrawing("QV1018", 38));

  // The log cannot be written: its name and the records, escaped, on
  // standard error.
  WriteBytes(dir.path() / "plans" / forged, MakeDrawing("QV1018", 30));
  const auto lost = RunTool({"plans", "Japanese",
                             "no\x1b"
                             "dir/run.log"},
                            dir.path(), {{"LC_ALL", "C.UTF-8"}}, false, kTimeout);
  EXPECT_EQ(lost.out, "");
  // The log's message comes when the log is created, at the start; the
  // record and the failure then come in the order of the file list.
  std::string recordLine = folder + shown + ",Cedar,ANSI_1252,ANSI_932\n";
  std::string failureLine = "Cannot convert '" + folder + lockedShown + "': Permission denied\n";
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path() / "plans")) {
    if (entry.path().filename() == locked) std::swap(recordLine, failureLine);
    if (entry.path().filename() == locked || entry.path().filename() == forged) break;
  }
  EXPECT_EQ(lost.err, e2e::LostLogLine(dir.path().string() + "/no\\U+001Bdir/run.log", "No such file or directory") +
                          recordLine + failureLine + "1 of 2 drawings could not be converted\n");
  EXPECT_EQ(lost.exitCode, 0);
}

// On Windows a drawing named like a device (nul.znf, in any folder) opens
// the device: found by a search or typed, it is reported, never read as an
// empty drawing.
TEST(WindowsDeviceNamesE2e, ADrawingNamedLikeADeviceIsReported) {
  if (!e2e::IsWindowsProgram()) GTEST_SKIP() << "device names are the Windows program's";
  TempDir dir;
  WriteBytes(dir.path() / "plans" / "nul.znf", MakeDrawing("QV1018", 30));
  WriteBytes(dir.path() / "plans" / "a.znf", MakeDrawing("QV1018", 30));
  const auto r = RunTool({"plans", "Japanese"}, dir.path(), {}, false, kTimeout);
  ASSERT_FALSE(r.timedOut);
  const std::string folder = e2e::ToolPath(dir.path() / "plans") + "\\";
  EXPECT_EQ(r.err, e2e::ConsoleText("Cannot convert '" + folder + "nul.znf': not a regular file\n" +
                                    "1 of 2 drawings could not be converted\n"));
  EXPECT_EQ(r.out,
            e2e::ConsoleText(kSummaryHeader + folder + "a.znf, Cedar, ANSI_1252, ANSI_932\n" + SummaryTotals(2, 1)));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir.path() / "plans" / "nul.znf"), MakeDrawing("QV1018", 30));

  const auto typed = RunTool({"plans\\nul.znf", "Japanese"}, dir.path(), {}, false, kTimeout);
  EXPECT_EQ(typed.err, e2e::ConsoleText("Cannot convert 'plans\\nul.znf': not a regular file\n"
                                        "1 of 1 drawings could not be converted\n"));
  EXPECT_EQ(typed.exitCode, 0);
}

// A FIFO behind a link named like a drawing, with a reader waiting to open
// it: neither a run, nor a preview, nor an undo whose log names the link
// opens it (an open for writing would release the reader); each names it
// as no regular file.
TEST_F(SpecialFilesE2e, AFifoBehindADrawingLinkIsNeverOpened) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const fs::path plans = dir.path() / "plans";
  fs::create_directories(plans);
  fs::create_symlink(fifo, plans / "pipe.znf");
  std::atomic<bool> opened{false};
  std::jthread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer
    opened = true;
    if (fd >= 0) close(fd);
  });
  const std::string link = (plans / "pipe.znf").string();
  WriteBytes(dir.path() / "run.log", kLogHeader + link + ",Cedar,ANSI_1252,ANSI_932\r\n" + LogTotals(1, 1));
  const std::vector<std::vector<std::string>> runs = {
      {"plans", "Japanese"}, {"plans", "-n", "Japanese"}, {"-u", "run.log", "undo.log"}};
  for (const auto& args : runs) {
    const auto r = RunTool(args, dir.path(), {}, false, kTimeout);
    ASSERT_FALSE(r.timedOut) << args[1];
    EXPECT_NE(r.err.find("'" + link + "': not a regular file\n"), std::string::npos) << args[1] << ": " << r.err;
    // A reader released by an open would have seen it by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened) << args[1];
  }
  // Lets the reader go.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(writer, 0);
  reader.join();
  if (writer >= 0) close(writer);
}

}  // namespace
