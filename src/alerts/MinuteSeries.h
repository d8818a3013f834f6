#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "signals/Candlestick.h"
#include "signals/Resampling.h"

namespace brevants {

// One symbol's 1-minute candles, oldest first. Trimming from the front only moves a start index,
// so that the minute burst does not shift thousands of candles per bar.
class MinuteSeries {
 public:
  std::span<const Candlestick> view() const { return {buffer_.data() + start_, buffer_.size() - start_}; }
  size_t size() const { return buffer_.size() - start_; }
  bool empty() const { return size() == 0; }
  void assign(std::span<const Candlestick> candles);
  // Replaces the candle less than a second from the new one (searching from the newest), drops a
  // candle older than the newest that matches none, appends any other; then keeps the newest `keep`.
  void merge(const Candlestick& candle, size_t keep);
  // The series for resampling. The order kept by assign and merge spares the resampler its walk
  // over the whole series; a series out of order or with a time that is not finite is checked (and
  // sorted) by the resampler as any other.
  ResampleSource resampleSource() const;
  // resampleSource().tailCount("1m", granularity, maxCount), from a tally of the granularity's full
  // buckets that assign and merge keep up once it was asked for, so that a card's count costs no
  // walk over the series.
  size_t fullBuckets(std::string_view granularity, size_t maxCount);

 private:
  std::span<const double> times() const { return std::span<const double>(times_).subspan(start_); }
  bool keptInTimeOrder() const { return inTimeOrder_ && finiteTimes_; }

  std::vector<Candlestick> buffer_;
  std::vector<double> times_;  // buffer_'s times side by side, for the resampler's bucket walks
  size_t start_ = 0;
  bool inTimeOrder_ = true;  // lets the search for the bar's minute stop at the first older candle
  bool finiteTimes_ = true;
  std::map<std::string, FullBucketTally, std::less<>> tallies_;  // by granularity, while kept in order
};

}  // namespace brevants
