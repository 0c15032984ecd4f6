// The status line of a long run: one line on standard error that tells how
// far the run has come (the drawings found, then "K of N converted (P%)"),
// its failures so far and its time, rewritten in place, cut to the
// terminal's width, and erased before every other line and on every way out.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace app {

// What the run does, which names its counts: "converted" in a run,
// "restored" in an undo, "checked" and "would convert" (or "would restore")
// in a preview.
enum class ProgressKind { convert, preview, restore, restorePreview };

// How far a run has come.
struct ProgressCounts {
  size_t done = 0;           // entries of the file list handled
  size_t listed = 0;         // entries found so far
  bool searchEnded = false;  // `listed` is the whole file list
  size_t failed = 0;         // drawings that could not be converted so far
  size_t changed = 0;        // drawings changed (a preview: that would be)
};

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sink = std::function<void(std::u16string_view text)>;
  // The terminal's columns; 0 when unknown.
  using Columns = std::function<int()>;

  // How long a run goes before the line appears, and how often it is
  // rewritten after that.
  static constexpr std::chrono::milliseconds kDelay{1000};
  static constexpr std::chrono::milliseconds kInterval{100};

  // A disabled line (standard error is not a terminal) never writes
  // anything. The run is taken to start now. The sink defaults to standard
  // error (and then a second interrupt blanks the line shown, see
  // platform::SetStatusLineShown), the clock to std::chrono::steady_clock,
  // the columns to those of standard error's terminal.
  explicit ProgressLine(bool enabled, Sink sink = {}, Clock clock = {}, Columns columns = {});
  // Erases the line shown: an end by an exception leaves no line behind.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // What the counts are named by; ProgressKind::convert until set.
  void SetKind(ProgressKind kind) { kind_ = kind; }

  // The run has come to `counts`: the line is shown (again) when due.
  void Update(const ProgressCounts& counts);

  // Blanks the line and returns to its start ("\r", spaces, "\r") when one
  // is shown; nothing otherwise. The next count shows it again.
  void Erase();

  // The line's text for `counts` after `elapsed`, as fields joined by ", "
  // ("16 of 5004 converted (0%)", "2 failed", "0:05 elapsed"): the fields
  // that fit in `columns` - 1 characters (the last column left free, where
  // a terminal would wrap), the first cut to fit when it does not; all of
  // them for `columns` 0.
  static std::u16string Text(ProgressKind kind, const ProgressCounts& counts, std::chrono::seconds elapsed,
                             int columns);

 private:
  // True on a count when the run is kDelay old and the line was last shown
  // kInterval ago or never. The clock is read on every count: counts come
  // at each commit, which may be of a whole chunk of entries at once, so
  // that skipping some could hold the line back for seconds.
  bool Due();
  // Writes `text` over the line shown, in at most `limit` units.
  void Show(const std::u16string& text, size_t limit);
  void Shown(size_t units);

  bool enabled_;
  bool toStandardError_;
  Sink sink_;
  Clock clock_;
  Columns columns_;
  ProgressKind kind_ = ProgressKind::convert;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point shownAt_{};
  size_t shownLength_ = 0;  // units of the line on the screen; 0 when none is
  bool shownOnce_ = false;
};

}  // namespace app
