#include "app/progress.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "platform/utf.h"

namespace app {

namespace {

std::u16string Number(size_t n) { return platform::DecimalToUtf16(static_cast<long long>(n)); }

// "m:ss", or "h:mm:ss" from an hour on.
std::u16string Clock(std::chrono::seconds elapsed) {
  const long long total = elapsed.count() < 0 ? 0 : elapsed.count();
  const auto twoDigits = [](long long n) {
    return std::u16string(1, static_cast<char16_t>(u'0' + n / 10)) + static_cast<char16_t>(u'0' + n % 10);
  };
  const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  if (hours > 0) return platform::DecimalToUtf16(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds);
  return platform::DecimalToUtf16(minutes) + u':' + twoDigits(seconds);
}

// The fields of the line, the most telling first.
std::vector<std::u16string> Fields(ProgressKind kind, const ProgressCounts& counts, std::chrono::seconds elapsed) {
  const bool preview = kind == ProgressKind::preview || kind == ProgressKind::restorePreview;
  const char16_t* verb = kind == ProgressKind::convert   ? u"converted"
                         : kind == ProgressKind::restore ? u"restored"
                                                         : u"checked";
  std::vector<std::u16string> fields;
  if (counts.searchEnded) {
    // Whole percents, 100 only once every entry is handled.
    const size_t percent = counts.listed == 0 ? 100 : static_cast<size_t>(uint64_t{counts.done} * 100 / counts.listed);
    fields.push_back(Number(counts.done) + u" of " + Number(counts.listed) + u' ' + verb + u" (" + Number(percent) +
                     u"%)");
  } else {
    fields.push_back(Number(counts.listed) + u" drawings found");
    if (counts.done > 0) fields.push_back(Number(counts.done) + u' ' + verb);
  }
  if (preview && (counts.searchEnded || counts.done > 0)) {
    fields.push_back(Number(counts.changed) + (kind == ProgressKind::preview ? u" would convert" : u" would restore"));
  }
  if (counts.failed > 0) fields.push_back(Number(counts.failed) + u" failed");
  fields.push_back(Clock(elapsed) + u" elapsed");
  return fields;
}

// The most units a line may take on a terminal of `columns` (the last column
// left free); SIZE_MAX when the width is unknown.
size_t LimitOf(int columns) { return columns <= 0 ? SIZE_MAX : static_cast<size_t>(columns > 1 ? columns - 1 : 1); }

}  // namespace

ProgressLine::ProgressLine(bool enabled, Sink sink, Clock clock, Columns columns)
    : enabled_(enabled),
      toStandardError_(!sink),
      sink_(std::move(sink)),
      clock_(std::move(clock)),
      columns_(std::move(columns)) {
  if (!sink_) sink_ = [](std::u16string_view text) { platform::WriteErr(text); };
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  if (!columns_) columns_ = [] { return platform::ErrorTerminalColumns(); };
  if (enabled_) start_ = clock_();
}

ProgressLine::~ProgressLine() {
  try {
    Erase();
  } catch (...) {
    // No memory for the blanks: the line stays, as nothing else can be done.
  }
}

std::u16string ProgressLine::Text(ProgressKind kind, const ProgressCounts& counts, std::chrono::seconds elapsed,
                                  int columns) {
  const std::vector<std::u16string> fields = Fields(kind, counts, elapsed);
  const size_t limit = LimitOf(columns);
  std::u16string text = fields.front().substr(0, limit);
  for (size_t i = 1; i < fields.size() && text.size() + 2 + fields[i].size() <= limit; ++i) {
    text += u", ";
    text += fields[i];
  }
  return text;
}

bool ProgressLine::Due() {
  const auto now = clock_();
  if (now - start_ < kDelay) return false;
  if (shownOnce_ && now - shownAt_ < kInterval) return false;
  shownAt_ = now;
  shownOnce_ = true;
  return true;
}

void ProgressLine::Shown(size_t units) {
  shownLength_ = units;
  if (toStandardError_) platform::SetStatusLineShown(units);
}

void ProgressLine::Show(const std::u16string& text, size_t limit) {
  std::u16string line = u"\r" + text;
  // Blanks cover what is left of a longer line before (as far as the
  // terminal, narrower now, may still show of it).
  const size_t cover = std::min(shownLength_, limit);
  if (cover > text.size()) line.append(cover - text.size(), u' ');
  sink_(line);
  Shown(std::max(text.size(), cover));
}

void ProgressLine::Update(const ProgressCounts& counts) {
  if (!enabled_ || !Due()) return;
  const int columns = columns_();
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(shownAt_ - start_);
  Show(Text(kind_, counts, elapsed, columns), LimitOf(columns));
}

void ProgressLine::Erase() {
  if (shownLength_ == 0) return;
  const size_t units = std::min(shownLength_, LimitOf(columns_()));
  // Carriage return, blanks over the shown text, carriage return; appended
  // (rather than joined with operator+, on which GCC 12 at -O3 reports a false
  // -Wrestrict).
  std::u16string blank;
  blank.reserve(units + 2);
  blank += u'\r';
  blank.append(units, u' ');
  blank += u'\r';
  sink_(blank);
  Shown(0);
}

}  // namespace app
