/*
 * Keeps a rolling window of one-minute candles up to date as bars arrive, and counts how many full
 * buckets of a larger granularity it holds. Candles and their times live in two parallel vectors
 * that share one start index, so any change to one must be made to the other. Two flags record
 * whether the times are ordered and finite; while both hold, searches stop early and cached
 * tallies answer counts, otherwise the resampler does the full work.
 */
#include "alerts/MinuteSeries.h"

#include <algorithm>
#include <cassert>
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
  // The tallies describe the replaced candles; they are rebuilt when a granularity is next asked
  // for.
  tallies_.clear();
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
      if (!(candleTime == t)) tallies_.clear();  // the candle may change buckets: counted afresh when asked
      buffer_[i] = candle;
      times_[i] = t;
      placed = true;
      // The replacement may differ from the old time by a fraction of a second, enough to pass a
      // neighbour, so both sides are compared again. Once the order flag is lost, just assign can
      // restore it.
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
    for (auto& [granularity, tally] : tallies_) tally.appended(t);
  }
  if (size() > keep) {
    // Runs before start_ moves, since size() still has to count the candles being dropped, and
    // after the append, so the tallies see the new candle first.
    for (auto& [granularity, tally] : tallies_)
      for (size_t dropped = size() - keep; dropped > 0; --dropped) tally.droppedOldest();
    start_ = buffer_.size() - keep;
  }
  // Tallies are valid just for ordered, finite times; fullBuckets takes the slow path from here
  // on.
  if (!keptInTimeOrder()) tallies_.clear();
  // Compact once the dropped front outgrows the kept candles, so the buffer stays within twice its length.
  if (start_ > 0 && start_ >= size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(start_));
    times_.erase(times_.begin(), times_.begin() + std::ptrdiff_t(start_));
    start_ = 0;
  }
}

ResampleSource MinuteSeries::resampleSource() const {
  if (!keptInTimeOrder()) return ResampleSource(view());
  return ResampleSource::keptInTimeOrder(view(), times());
}

size_t MinuteSeries::fullBuckets(std::string_view granularity, size_t maxCount) {
  if (!keptInTimeOrder()) return resampleSource().tailCount("1m", granularity, maxCount);
  auto tally = tallies_.find(granularity);
  // The first request for a granularity pays for one walk over the times; merge then updates the
  // tally bar by bar.
  if (tally == tallies_.end()) {
    tally = tallies_.emplace(std::string(granularity), FullBucketTally("1m", granularity)).first;
    tally->second.recount(times());
  }
  const size_t count = std::min(maxCount, tally->second.count());
  assert(count == resampleSource().tailCount("1m", granularity, maxCount));
  return count;
}

}  // namespace brevants
