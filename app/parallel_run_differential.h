// Test harness: a folder run on worker threads against the serial pass
// (FindDrawingFiles, then ConvertDrawingFiles) over the same real tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/parallel_run.h"
#include "convert/drawing_conversion.h"
#include "discover/folder_search.h"
#include "platform/file.h"
#include "platform/utf.h"
#include "report/log_file.h"
#include "report/summary.h"
#include "tests/support/test_support.h"

namespace app::differential {

namespace fs = std::filesystem;

// The path as the program takes it (every name in these tests is valid
// Unicode).
inline std::u16string U16(const fs::path& path) { return path.u16string(); }

// The real drawings, each failure report kept in the order it came.
class ReportingIo : public convert::DrawingIo {
 public:
  // Uses no member of this class, so opens on several worker threads at once share no state here.
  std::unique_ptr<platform::CFile> Open(const std::u16string& path, platform::CFileException& error) override {
    return convert::RealDrawingIo().Open(path, error);
  }
  // Appends without a lock, so calls must come from one thread at a time. ParallelRun reaches it
  // through CommitOutcome inside the commit callback, which runs on the calling thread.
  void ReportFailure(const std::u16string& path, const std::u16string& reason) override {
    reports.push_back(path + u": " + reason);
  }
  std::vector<std::u16string> reports;
};

// Everything a run shows, writes and records.
struct RunResult {
  size_t total = 0;
  convert::ChangeRecords records;
  convert::FileList failures;
  std::vector<std::u16string> reports;
  std::string summary;
  std::string log;
  std::map<fs::path, std::string> files;  // every regular file of the tree (not through links)
};

// Keys are full paths, so two snapshots can be equal only when taken of the same root. The map
// sorts them, so the order in which the folder is walked does not matter.
inline std::map<fs::path, std::string> Snapshot(const fs::path& root) {
  std::map<fs::path, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // The link test comes first because is_regular_file follows links: a link to a file would
    // otherwise be recorded with its target's bytes.
    if (it->is_symlink() || !it->is_regular_file()) continue;
    files[it->path()] = testsupport::ReadBytes(it->path());
  }
  return files;
}

// Puts the tree's bytes back in place (same files, same folders, so the
// listing order is kept).
inline void Restore(const std::map<fs::path, std::string>& files) {
  // Rewrites only the files in the snapshot; a file added since then stays.
  for (const auto& [path, bytes] : files) {
    const fs::perms perms = fs::status(path).permissions();
    // A read-only file could not be written otherwise: mode 0444 becomes 0644 for the write, and
    // the saved mode replaces it afterwards.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    testsupport::WriteBytes(path, bytes);
    fs::permissions(path, perms, fs::perm_options::replace);
  }
}

// Reads the records and the total from the result, so both must be complete before the call. The
// log folder should lie outside the tree's own files, or be emptied as here before Snapshot runs.
inline void Report(RunResult& result, const fs::path& logFolder) {
  report::PrintSummary(result.records, static_cast<int32_t>(result.total),
                       [&](std::string_view bytes) { result.summary.append(bytes); });
  const fs::path log = logFolder / "run.log";
  report::WriteLogFile(U16(log), result.records, static_cast<int32_t>(result.total));
  result.log = testsupport::ReadBytes(log);
  fs::remove(log);
}

// Converts the tree in place: a caller that compares with a second run must call Restore in
// between, or that run finds the drawings already changed.
inline RunResult SerialRun(const SearchRequest& request, int32_t index, const fs::path& tree, const fs::path& logFolder,
                           bool preview = false) {
  RunResult result;
  ReportingIo io;
  convert::FileList files;
  discover::FindDrawingFiles(request.folder, request.patternList, request.recurse, files, request.mode);
  convert::ConvertDrawingFiles(files, index, result.records, result.failures, io, {}, preview);
  result.total = files.size();
  result.reports = io.reports;
  Report(result, logFolder);
  result.files = Snapshot(tree);
  return result;
}

// A given openIo replaces only the io handed to SearchAndConvert; failures met at commit are still
// reported to the local io, whose reports go into the result.
inline RunResult ParallelRun(const SearchRequest& request, int32_t index, const RunSettings& settings,
                             const fs::path& tree, const fs::path& logFolder, convert::DrawingIo* openIo = nullptr) {
  RunResult result;
  ReportingIo io;
  const std::thread::id caller = std::this_thread::get_id();
  // Lives for the whole run, so that each preview commit can be matched against earlier ones: a
  // preview writes nothing, and a drawing listed twice still has its old bytes the second time.
  convert::RecordedDrawings recorded;
  RunCallbacks callbacks;
  callbacks.commit = [&](const std::u16string& path, convert::DrawingOutcome* outcome) {
    EXPECT_EQ(std::this_thread::get_id(), caller) << "commits on the calling thread";
    // Leaves only this callback on failure, not the run. Null stands for an entry skipped by a
    // stop, so this harness suits only runs that are not stopped.
    ASSERT_NE(outcome, nullptr);
    if (settings.preview) convert::ForgetRecordedAgain(*outcome, recorded);
    convert::CommitOutcome(path, *outcome, result.records, result.failures, io);
  };
  result.total =
      SearchAndConvert(request, index, openIo ? *openIo : io, discover::RealSearchDisk(), settings, callbacks);
  result.reports = io.reports;
  Report(result, logFolder);
  result.files = Snapshot(tree);
  return result;
}

inline void ExpectSame(const RunResult& serial, const RunResult& parallel) {
  EXPECT_EQ(parallel.total, serial.total);
  // Must end the comparison on a mismatch, since the loop indexes both lists by the serial size:
  // with 5 serial and 4 parallel records, index 4 would be past the end.
  ASSERT_EQ(parallel.records.size(), serial.records.size());
  for (size_t i = 0; i < serial.records.size(); ++i) {
    EXPECT_EQ(parallel.records[i].strFileName, serial.records[i].strFileName) << i;
    EXPECT_EQ(parallel.records[i].strFileVersion, serial.records[i].strFileVersion) << i;
    EXPECT_EQ(parallel.records[i].strOriginalCodePage, serial.records[i].strOriginalCodePage) << i;
    EXPECT_EQ(parallel.records[i].strConvertedCodePage, serial.records[i].strConvertedCodePage) << i;
  }
  EXPECT_EQ(parallel.failures, serial.failures);
  // Compared in sequence, so the same reports in another order count as a difference.
  EXPECT_EQ(parallel.reports, serial.reports);
  EXPECT_EQ(parallel.summary, serial.summary);
  EXPECT_EQ(parallel.log, serial.log);
  EXPECT_EQ(parallel.files, serial.files);
}

}  // namespace app::differential
