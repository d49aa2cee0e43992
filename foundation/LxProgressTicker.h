// LxProgressTicker: says when a long piece of work is due for its next progress line.
#pragma once

#include <chrono>

// Says when a long piece of work is due for its next progress line - once every interval after it
// started - by looking at a clock when asked, with no thread of its own. The clock can be replaced,
// so that the intervals can be stepped through.
class LxProgressTicker {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();
  // The interval between two lines of a long piece of work.
  static constexpr Clock::duration kInterval = std::chrono::seconds(10);

  // A ticker that reads the time from now; Start it before asking Due.
  explicit LxProgressTicker(Clock::duration interval = kInterval, Now now = &Clock::now)
      : interval_(interval), now_(now), last_(now()) {}

  // The work starts: the first line is due one interval from now.
  void Start() { last_ = now_(); }
  // True when an interval has passed since Start or since the last true; the next interval
  // then counts from now.
  [[nodiscard]] bool Due() {
    const Clock::time_point now = now_();
    if (now - last_ < interval_) return false;
    last_ = now;
    return true;
  }

 private:
  Clock::duration interval_;
  Now now_;
  Clock::time_point last_;
};
