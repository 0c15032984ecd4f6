// Test harness: a folder run on worker threads against the serial pass
// (FindDrawingFiles, then ConvertDrawingFiles) over the same real tree,
// compared by everything each shows, writes and records.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "convert/drawing_conversion.h"
#include "discover/folder_listing.h"
#include "discover/folder_search.h"
#include "platform/file.h"
#include "platform/utf.h"
#include "report/log_file.h"
#include "report/log_stream.h"
#include "report/record_bytes.h"
#include "report/summary.h"
#include "run/engine.h"
#include "tests/support/forwarding_enumeration.h"
#include "tests/support/test_support.h"

namespace run::differential {

namespace fs = std::filesystem;

// The path as the program takes it (every name in these tests is valid
// Unicode).
inline std::u16string U16(const fs::path& path) { return path.u16string(); }

constexpr int32_t kGreek = 32;  // ANSI_1253

// `n` drawings d0.znf, d1.znf, ... in `folder` (QV1021, code-page byte
// `byte`).
inline void MakeDrawings(const fs::path& folder, int n, unsigned char byte = 30) {
  for (int i = 0; i < n; ++i)
    testsupport::WriteBytes(folder / (testsupport::Numbered("d", i, ".znf")), testsupport::MakeDrawing("QV1021", byte));
}

using SearchLines = std::vector<std::pair<size_t, std::u16string>>;

// `kind`, `a`, `between`, `b`: a line of the search as these tests write it
// (built by appending, for GCC 12's false -Wrestrict at -O3).
inline std::u16string SearchLine(const char16_t* kind, const std::u16string& a, const char16_t* between,
                                 const std::u16string& b) {
  std::u16string line = kind;
  line += a;
  line += between;
  line += b;
  return line;
}

// Everything a run shows, writes and records.
struct RunResult {
  size_t total = 0;
  size_t records = 0;
  convert::FileList failures;
  std::vector<std::u16string> reports;  // "<path>: <reason>", in the order they came
  // The search's lines (folders it cannot search, links out of the start
  // folder), each with the number of file-list entries before it.
  SearchLines searchLines;
  std::string summary;
  std::string log;
  std::map<fs::path, std::string> files;  // every regular file of the tree (not through links)
};

inline std::map<fs::path, std::string> Snapshot(const fs::path& root) {
  std::map<fs::path, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    files[it->path()] = testsupport::ReadBytes(it->path());
  }
  return files;
}

// Puts the tree's bytes back in place (same files, same folders, so the
// listing order is kept).
inline void Restore(const std::map<fs::path, std::string>& files) {
  for (const auto& [path, bytes] : files) {
    const fs::perms perms = fs::status(path).permissions();
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    testsupport::WriteBytes(path, bytes);
    fs::permissions(path, perms, fs::perm_options::replace);
  }
}

// The most commits a worker run over `tree` may make before it is stopped:
// twice the serial pass's entries over that tree (a worker run that enters
// a folder the serial pass does not, a link back up the tree, would list
// without end). 0 where no serial pass went over it.
inline size_t& CommitLimit(const fs::path& tree) {
  static std::map<fs::path, size_t> limits;
  return limits[tree];
}

inline RunResult SerialRun(const SearchRequest& request, int32_t index, const fs::path& tree, const fs::path& logFolder,
                           bool preview = false) {
  RunResult result;
  convert::FileList files;
  discover::FindDrawingFiles(
      request.folder, request.patternList, request.recurse, files, request.mode, discover::RealSearchDisk(), {},
      [&](const std::u16string& folder, const std::u16string& reason) {
        result.searchLines.emplace_back(files.size(), SearchLine(u"Cannot search ", folder, u": ", reason));
      },
      [&](const std::u16string& link, const std::u16string& target) {
        result.searchLines.emplace_back(files.size(), SearchLine(u"Link ", link, u" to ", target));
      },
      [&](const std::u16string& folder, const std::u16string& ancestor) {
        result.searchLines.emplace_back(files.size(), SearchLine(u"Repeats ", folder, u" of ", ancestor));
      });
  convert::ChangeRecords records;
  convert::BatchOptions options;
  options.bPreview = preview;
  options.onFailure = [&](const std::u16string& path, const std::u16string& reason) {
    result.reports.push_back(path + u": " + reason);
  };
  options.searchedFolder = discover::StartRealPath(discover::StartSpec(request.folder, discover::RealSearchDisk()),
                                                   discover::RealSearchDisk());
  size_t converted = 0;
  options.observer = [&](size_t done, size_t) { converted = done; };
  options.leavesSearched = [&](const std::u16string& link, const std::u16string& target) {
    result.searchLines.emplace_back(converted, SearchLine(u"Link ", link, u" to ", target));
  };
  convert::ConvertDrawingFiles(files, index, records, result.failures, options);
  result.total = files.size();
  CommitLimit(tree) = 2 * result.total + 16;
  result.records = records.size();
  report::PrintSummary(records, static_cast<int32_t>(result.total),
                       [&](std::string_view bytes) { result.summary.append(bytes); });
  const fs::path log = logFolder / "serial.log";
  report::WriteLogFile(U16(log), records, static_cast<int32_t>(result.total));
  result.log = testsupport::ReadBytes(log);
  fs::remove(log);
  result.files = Snapshot(tree);
  return result;
}

// The front end of a worker run, as the program's own keeps its reports:
// the log written as records come (to a real file), the summary's rows,
// the failures in commit order.
class CollectingFront : public RunFront {
 public:
  // Raises `stop` (when given) once more than `limit` entries are
  // committed.
  CollectingFront(const fs::path& log, bool preview, size_t limit = 0, std::atomic<bool>* stop = nullptr)
      : preview_(preview),
        limit_(limit),
        stop_(stop),
        log_(std::in_place, U16(log), [this](std::u16string_view text) { errors += text; }) {}

  void FormatRecord(const std::u16string& path, const convert::Decision& decision, std::string& bytes) override {
    report::AppendRecordBytes(bytes, path, decision, report::RecordParts::both);
  }
  void Commit(std::u16string_view path, const EntryOutcome& entry, std::string_view record) override {
    EXPECT_EQ(std::this_thread::get_id(), caller_) << "commits on the calling thread";
    if (stop_ && done + notDone >= limit_ && !stop_->exchange(true))
      ADD_FAILURE() << "more than " << limit_ << " entries committed, twice the serial pass's: stopped";
    if (!entry.begun) {
      ++notDone;
      return;
    }
    ++done;
    bool changed = entry.changed;
    if (changed && preview_ && entry.identity.Known()) changed = recorded_.insert(entry.identity).second;
    if (changed) {
      ++records;
      const size_t logBytes = record.find('\n') + 1;  // the log line, then the row
      log_->AddLine(record.substr(0, logBytes), entry.changedAt);
      rows.append(record.substr(logBytes));
    }
    if (entry.failed) {
      failures.emplace_back(path);
      reports.push_back(std::u16string(path) + u": " +
                        (entry.reason.empty() ? std::u16string(u"out of memory") : std::u16string(entry.reason)));
    }
  }
  void CannotSearch(const std::u16string& folder, const std::u16string& reason) override {
    searchLines.emplace_back(done + notDone, SearchLine(u"Cannot search ", folder, u": ", reason));
  }
  void LeavesStart(const std::u16string& link, const std::u16string& target) override {
    searchLines.emplace_back(done + notDone, SearchLine(u"Link ", link, u" to ", target));
  }
  void RepeatsAncestor(const std::u16string& folder, const std::u16string& ancestor) override {
    searchLines.emplace_back(done + notDone, SearchLine(u"Repeats ", folder, u" of ", ancestor));
  }
  // Ends the log with the totals over `total` entries.
  void Finish(size_t total) { log_->Finish(static_cast<int32_t>(total)); }

  size_t done = 0, notDone = 0, records = 0;
  std::string rows;
  convert::FileList failures;
  std::vector<std::u16string> reports;
  SearchLines searchLines;
  std::u16string errors;  // what the log could not take

 private:
  const bool preview_;
  const size_t limit_;
  std::atomic<bool>* const stop_;
  const std::thread::id caller_ = std::this_thread::get_id();
  convert::RecordedDrawings recorded_;
  std::optional<report::LogStream> log_;
};

// A search disk that hides what the real listing tells of each entry: its
// identity (as a share without inode numbers, or Windows, tells none) and,
// when asked, its type too (as a share that gives no entry types), and its
// size and last write (as a system whose listing cannot tell them).
class UntoldDisk final : public discover::SearchDisk {
 public:
  enum class Looks { told, untold };
  explicit UntoldDisk(bool hideTypes, Looks looks = Looks::told) : hideTypes_(hideTypes), looks_(looks) {}
  class Enumeration final : public testsupport::ForwardingEnumeration {
   public:
    Enumeration(bool hideTypes, Looks looks) : hideTypes_(hideTypes), looks_(looks) {}
    // No identity, as the systems this disk stands for tell none.
    bool GetEntryId(platform::DirectoryId& /*id*/) const override { return false; }
    bool GetEntryLook(platform::EntryLook& look) const override {
      return looks_ == Looks::told && real_->GetEntryLook(look);
    }
    platform::EntryType GetEntryType() const override {
      return hideTypes_ ? platform::EntryType::unknown : real_->GetEntryType();
    }
    bool GetSearchError(std::u16string& reason) const override { return real_->GetSearchError(reason); }
    bool OnPseudoFileSystem() const override { return real_->OnPseudoFileSystem(); }
    bool IsOutOfHandles() const override { return real_->IsOutOfHandles(); }

   private:
    const bool hideTypes_;
    const Looks looks_;
  };
  bool IsDirectory(const std::u16string& path) override { return discover::RealSearchDisk().IsDirectory(path); }
  bool IsUncPath(const std::u16string& path) override { return discover::RealSearchDisk().IsUncPath(path); }
  std::unique_ptr<discover::FolderEnumeration> NewEnumeration() override {
    return std::make_unique<Enumeration>(hideTypes_, looks_);
  }
  bool GetDirectoryId(const std::u16string& path, platform::DirectoryId& id) override {
    return discover::RealSearchDisk().GetDirectoryId(path, id);
  }
  bool GetRealPath(const std::u16string& path, std::u16string& real) override {
    return discover::RealSearchDisk().GetRealPath(path, real);
  }
  bool GetFolderLinkTarget(const std::u16string& path, std::u16string& target) override {
    return discover::RealSearchDisk().GetFolderLinkTarget(path, target);
  }

 private:
  const bool hideTypes_;
  const Looks looks_;
};

inline RunResult ParallelRun(const SearchRequest& request, int32_t index, const RunSettings& settings,
                             const fs::path& tree, const fs::path& logFolder, convert::DrawingIo* openIo = nullptr,
                             bool preview = false, discover::SearchDisk* disk = nullptr) {
  RunResult result;
  const fs::path log = logFolder / "parallel.log";
  {
    // A run that goes on past twice the serial pass's entries is stopped,
    // so that a fault fails in seconds, not by running out of memory.
    std::atomic<bool> stop{false};
    RunSettings bounded = settings;
    const size_t limit = settings.stop ? 0 : CommitLimit(tree);
    if (limit > 0) bounded.stop = &stop;
    CollectingFront front(log, preview, limit, limit > 0 ? &stop : nullptr);
    convert::ConversionRun conversion;
    conversion.nCodePageIndex = index;
    conversion.bPreview = preview;
    if (openIo) conversion.pIo = openIo;
    result.total = SearchAndConvert(request, conversion, disk ? *disk : discover::RealSearchDisk(), bounded, front);
    front.Finish(result.total);
    EXPECT_EQ(front.notDone, 0u);
    EXPECT_EQ(front.errors, u"");
    result.records = front.records;
    result.failures = front.failures;
    result.reports = front.reports;
    result.searchLines = front.searchLines;
    report::PrintSummaryRows(front.rows, front.records, static_cast<int32_t>(result.total),
                             [&](std::string_view bytes) { result.summary.append(bytes); });
  }
  result.log = testsupport::ReadBytes(log);
  fs::remove(log);
  result.files = Snapshot(tree);
  return result;
}

inline void ExpectSame(const RunResult& serial, const RunResult& parallel) {
  EXPECT_EQ(parallel.total, serial.total);
  EXPECT_EQ(parallel.records, serial.records);
  EXPECT_EQ(parallel.failures, serial.failures);
  EXPECT_EQ(parallel.reports, serial.reports);
  EXPECT_EQ(parallel.searchLines, serial.searchLines);
  EXPECT_EQ(parallel.summary, serial.summary);
  EXPECT_EQ(parallel.log, serial.log);
  EXPECT_EQ(parallel.files, serial.files);
}

}  // namespace run::differential
