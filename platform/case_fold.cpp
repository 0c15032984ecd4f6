#include "platform/case_fold.h"

#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

// Upper-case characters first..last, `step` apart, each `delta` below its
// lower-case partner.
struct CaseRun {
  char16_t first;
  char16_t last;
  int32_t delta;
  int32_t step;
};

constexpr CaseRun kCaseRuns[] = {
#include "platform/case_table.inc"
};

}  // namespace

char16_t FoldCase(char16_t unit) {
  if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
  // The runs are sorted and do not overlap: find the last run starting at or
  // before `unit`.
  size_t lo = 0, hi = sizeof kCaseRuns / sizeof kCaseRuns[0];
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kCaseRuns[mid].first <= unit) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return unit;
  const CaseRun& run = kCaseRuns[lo - 1];
  if (unit > run.last || (unit - run.first) % run.step != 0) return unit;
  return static_cast<char16_t>(unit + run.delta);
}

}  // namespace platform
