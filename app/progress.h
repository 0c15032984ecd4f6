// The status line of a long run: one line on standard error that counts the
// drawings found and then those converted, rewritten in place, and erased
// before the summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace app {

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sink = std::function<void(std::u16string_view text)>;

  // How long a run goes before the line appears, and how often it is
  // rewritten after that.
  static constexpr std::chrono::milliseconds kDelay{1000};
  static constexpr std::chrono::milliseconds kInterval{100};
  // The clock is read only on every kStride-th count, which keeps a fast
  // run from paying for it on every drawing.
  static constexpr unsigned kStride = 16;

  // A disabled line (standard error is not a terminal) never writes
  // anything. The run is taken to start now. The sink defaults to standard
  // error, the clock to std::chrono::steady_clock.
  explicit ProgressLine(bool enabled, Sink sink = {}, Clock clock = {});

  // The search has found `count` drawings: "<count> drawings found".
  void Found(size_t count);

  // While the search goes on, `done` of the `found` drawings found so far
  // have been handled: "<found> drawings found, <done> converted".
  void FoundAndConverted(size_t found, size_t done);

  // `done` of the `total` drawings have been handled: "<done> of <total>
  // converted".
  void Converted(size_t done, size_t total);

  // Blanks the line and returns to its start ("\r", spaces, "\r") when one
  // is shown; nothing otherwise. The next count shows it again.
  void Erase();

 private:
  // True on a count when the run is kDelay old and the line was last shown
  // kInterval ago or never.
  bool Due();
  // Writes `text` over the line shown.
  void Show(const std::u16string& text);

  bool enabled_;
  Sink sink_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point shownAt_{};
  unsigned calls_ = 0;
  size_t shownLength_ = 0;  // units of the line on the screen; 0 when none is
  bool shownOnce_ = false;
};

}  // namespace app
