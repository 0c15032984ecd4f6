// The reports' cost alone: the console summary and the log file of N change
// records, built as a run over a bench tree would build them, each written
// several times; prints the median of each in milliseconds.
//
//   tessaro_log_bench FOLDER [RECORDS] [RUNS]
//
// The log goes to FOLDER/bench.log (removed afterwards); the summary goes
// to standard output, which bench/run sends to /dev/null as it does for
// Tessaro itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/utf.h"
#include "report/log_file.h"
#include "report/summary.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename F>
double Milliseconds(F&& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tessaro_log_bench FOLDER [RECORDS] [RUNS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long count = argc > 2 ? std::atol(argv[2]) : 100000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

  // Paths of the bench tree's shape: FOLDER/gNNN/fNNNNN/dNNNNNNN.znf.
  convert::ChangeRecords records;
  records.reserve(static_cast<size_t>(count));
  char name[64];
  for (long i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "/g%03ld/f%05ld/d%07ld.znf", i / 10000, i / 100, i);
    records.push_back({u"Cedar", platform::Utf8ToUtf16Lossless(folder + name), u"ANSI_1252", u"ANSI_932"});
  }
  const std::u16string log = platform::Utf8ToUtf16Lossless(folder + "/bench.log");

  std::vector<double> logTimes, summaryTimes;
  for (int r = 0; r < runs; ++r) {
    logTimes.push_back(Milliseconds([&] { report::WriteLogFile(log, records, static_cast<int32_t>(count)); }));
    summaryTimes.push_back(Milliseconds([&] {
      report::PrintSummary(records, static_cast<int32_t>(count));
      platform::FlushOut();
    }));
  }
  std::remove((folder + "/bench.log").c_str());
  std::fprintf(stderr, "log %.1f ms, summary %.1f ms (medians of %d, %ld records)\n", Median(logTimes),
               Median(summaryTimes), runs, count);
  return 0;
}
