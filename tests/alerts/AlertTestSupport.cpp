/*
 * Builds the candle series and alerts that the alert tests share, and implements the settings
 * wrapper that can block a background reader. The series come from plain arithmetic, so their
 * prices can be worked out by hand. For the hold, a test calls hold, lets work start on another
 * thread, waits for the held reader and then releases it.
 */
#include "AlertTestSupport.h"

#include <chrono>

#include "platform/MainQueue.h"
#include "signals/Granularity.h"

namespace brevants::testing {

std::vector<std::string> SeriesQueueHold::orderedEnabledGranularities() const {
  // The main thread passes straight through, so a test can read settings there while holding other
  // threads.
  if (!isMainThread()) {
    std::unique_lock lock(mutex_);
    if (held_) {
      ++waiting_;
      // One condition variable serves both the test awaiting a reader and the readers awaiting
      // release, hence notify_all.
      changed_.notify_all();
      if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; })) {
        gaveUp_ = true;
        held_ = false;  // the readers after it go on at once
      }
      --waiting_;
    }
  }
  return settings_.orderedEnabledGranularities();
}

void SeriesQueueHold::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void SeriesQueueHold::waitForHeldReader() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_ > 0; });
}

void SeriesQueueHold::release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

bool SeriesQueueHold::readerGaveUp() const {
  std::lock_guard lock(mutex_);
  return gaveUp_;
}

// Needs a count of at least 2, because the hammer is placed from the candle before it.
std::vector<Candlestick> fallingSeriesEndingInHammer(Date start, size_t count, double volume) {
  std::vector<Candlestick> candles;
  for (size_t i = 0; i + 1 < count; ++i) {
    const double close = 200 - 0.5 * double(i);
    const double open = close + 0.3;
    candles.emplace_back(open, open + 0.05, close - 0.05, close, start.adding(60.0 * double(i)), volume);
  }
  const double previousClose = candles.back().close;
  const double open = previousClose - 0.1;
  const double close = previousClose;
  candles.emplace_back(open, close + 0.02, open - 0.5, close, start.adding(60.0 * double(count - 1)), volume);
  return candles;
}

std::vector<Candlestick> quietSeries(Date start, size_t count, double volume) {
  std::vector<Candlestick> candles;
  for (size_t i = 0; i < count; ++i) {
    // Alternating equal rises and falls of 0.2 cancel out, so no trend forms.
    const bool up = i % 2 == 1;
    const double open = up ? 100 : 100.2;
    const double close = up ? 100.2 : 100;
    candles.emplace_back(open, 100.25, 99.95, close, start.adding(60.0 * double(i)), volume);
  }
  return candles;
}

Brevant makeAlert(std::string symbol, std::string granularity, Pattern pattern, Brevant::Side side,
                  Date candleTime, Date createdAt) {
  // A granularity of zero minutes still gives a life of 60 seconds.
  const double minutes = double(std::max<int64_t>(1, granularityMinutes(granularity)));
  auto id = alertId(symbol, granularity, pattern, side, candleTime);
  return Brevant{id,     symbol, granularity, side,      pattern,
                 187.25, 23.5,   candleTime,  createdAt, createdAt.adding(minutes * 60)};
}

}  // namespace brevants::testing

namespace brevants::testing {
std::vector<Candlestick> risingSeriesEndingInShootingStar(Date start, size_t count, double volume) {
  auto candles = fallingSeriesEndingInHammer(start, count, volume);
  for (auto& c : candles) {
    // Mirrors prices around 200, so low and high swap: a hammer low of 179.4 becomes a high of
    // 220.6.
    const double open = 400 - c.open, high = 400 - c.low, low = 400 - c.high, close = 400 - c.close;
    c = Candlestick(open, high, low, close, c.timestamp, c.volume);
  }
  return candles;
}
}  // namespace brevants::testing
