#include "app/progress.h"

#include "platform/console.h"
#include "platform/utf.h"

namespace app {

ProgressLine::ProgressLine(bool enabled, Sink sink, Clock clock)
    : enabled_(enabled), sink_(std::move(sink)), clock_(std::move(clock)) {
  if (!sink_) sink_ = [](std::u16string_view text) { platform::WriteErr(text); };
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  if (enabled_) start_ = clock_();
}

bool ProgressLine::Due() {
  if (++calls_ % kStride != 0) return false;
  const auto now = clock_();
  if (now - start_ < kDelay) return false;
  if (shownOnce_ && now - shownAt_ < kInterval) return false;
  shownAt_ = now;
  shownOnce_ = true;
  return true;
}

void ProgressLine::Show(const std::u16string& text) {
  std::u16string line = u"\r" + text;
  // Blanks cover what is left of a longer line before.
  if (shownLength_ > text.size()) line.append(shownLength_ - text.size(), u' ');
  shownLength_ = text.size();
  sink_(line);
}

void ProgressLine::Found(size_t count) {
  if (!enabled_ || !Due()) return;
  Show(platform::DecimalToUtf16(static_cast<long long>(count)) + u" drawings found");
}

void ProgressLine::FoundAndConverted(size_t found, size_t done) {
  if (!enabled_ || !Due()) return;
  std::u16string text = platform::DecimalToUtf16(static_cast<long long>(found));
  text += u" drawings found, ";
  text += platform::DecimalToUtf16(static_cast<long long>(done));
  text += u" converted";
  Show(text);
}

void ProgressLine::Converted(size_t done, size_t total) {
  if (!enabled_ || !Due()) return;
  Show(platform::DecimalToUtf16(static_cast<long long>(done)) + u" of " +
       platform::DecimalToUtf16(static_cast<long long>(total)) + u" converted");
}

void ProgressLine::Erase() {
  if (shownLength_ == 0) return;
  // Carriage return, blanks over the shown text, carriage return; appended
  // (rather than joined with operator+, on which GCC 12 at -O3 reports a false
  // -Wrestrict).
  std::u16string blank;
  blank.reserve(shownLength_ + 2);
  blank += u'\r';
  blank.append(shownLength_, u' ');
  blank += u'\r';
  sink_(blank);
  shownLength_ = 0;
}

}  // namespace app
