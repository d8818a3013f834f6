#include "alerts/MinuteSeries.h"

#include <algorithm>
#include <cmath>

namespace brevants {

namespace {

constexpr double kSameBarSeconds = 1.0;

}  // namespace

void MinuteSeries::assign(std::span<const Candlestick> candles) {
  buffer_.assign(candles.begin(), candles.end());
  times_.resize(buffer_.size());
  std::transform(buffer_.begin(), buffer_.end(), times_.begin(),
                 [](const Candlestick& c) { return c.timestamp.epoch(); });
  start_ = 0;
  inTimeOrder_ =
      std::is_sorted(buffer_.begin(), buffer_.end(),
                     [](const Candlestick& a, const Candlestick& b) { return a.timestamp < b.timestamp; });
  finiteTimes_ = std::all_of(buffer_.begin(), buffer_.end(),
                             [](const Candlestick& c) { return std::isfinite(c.timestamp.epoch()); });
}

void MinuteSeries::merge(const Candlestick& candle, size_t keep) {
  const double t = candle.timestamp.epoch();
  // A time that is not finite lowers the flag for good, kept or not: the flag only spares a check.
  finiteTimes_ = finiteTimes_ && std::isfinite(t);
  bool placed = false;
  for (size_t i = buffer_.size(); i-- > start_;) {
    const double candleTime = buffer_[i].timestamp.epoch();
    if (std::fabs(candleTime - t) < kSameBarSeconds) {
      buffer_[i] = candle;
      times_[i] = t;
      placed = true;
      const bool afterPrevious = i == start_ || !(candle.timestamp < buffer_[i - 1].timestamp);
      const bool beforeNext = i + 1 == buffer_.size() || !(buffer_[i + 1].timestamp < candle.timestamp);
      inTimeOrder_ = inTimeOrder_ && afterPrevious && beforeNext;
      break;
    }
    if (inTimeOrder_ && candleTime <= t - kSameBarSeconds) break;  // every earlier candle is older still
  }
  if (!placed && (empty() || !(candle.timestamp < buffer_.back().timestamp))) {
    buffer_.push_back(candle);
    times_.push_back(t);
  }
  if (size() > keep) start_ = buffer_.size() - keep;
  // Compact once the dropped front outgrows the kept candles, so the buffer stays within twice its length.
  if (start_ > 0 && start_ >= size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(start_));
    times_.erase(times_.begin(), times_.begin() + std::ptrdiff_t(start_));
    start_ = 0;
  }
}

ResampleSource MinuteSeries::resampleSource() const {
  if (!inTimeOrder_ || !finiteTimes_) return ResampleSource(view());
  return ResampleSource::keptInTimeOrder(view(), std::span<const double>(times_).subspan(start_));
}

}  // namespace brevants
