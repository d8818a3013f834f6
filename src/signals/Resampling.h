#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "signals/Candlestick.h"

namespace brevants {

// The candles from max(0, end − length + 1) through end, as a new list; empty when end is outside
// the series. `length` must be at least 1.
std::vector<Candlestick> candleWindow(std::span<const Candlestick> candles, std::int64_t end,
                                      std::int64_t length);

// Bucket start (seconds since 1970, aligned to the epoch) → the candles of that bucket, in input order.
using CandleBuckets = std::map<double, std::vector<Candlestick>>;

// Groups candles into epoch-aligned buckets of `seconds`. A candle without a finite timestamp belongs
// to no bucket, and a bucket length that is not a positive finite number yields no buckets.
CandleBuckets bucketCandles(std::span<const Candlestick> candles, double seconds);

// One candle of the bucket at `bucketStart`: first open, highest high, lowest low, last close, summed
// volume, stamped with the bucket start and given a fresh id. Absent when there is no such bucket or
// it holds fewer than ratio / 2 candles (1 when ratio < 2).
std::optional<Candlestick> aggregateBucket(double bucketStart, const CandleBuckets& buckets,
                                           std::int64_t ratio);

// Candles of granularity `to` built from candles of granularity `from`. Returns the input unchanged
// when `from` is not positive or `to` is finer than `from`. Candles without a finite timestamp are
// left out.
std::vector<Candlestick> resampleCandles(std::span<const Candlestick> candles, std::string_view from,
                                         std::string_view to);

// Exactly the newest `maxCount` candles of resampleCandles(candles, from, to). On a series in time
// order it builds only the buckets it returns.
std::vector<Candlestick> resampleCandlesTail(std::span<const Candlestick> candles, std::string_view from,
                                             std::string_view to, std::size_t maxCount);

// True when every candle has a finite time and none is older than the one before it: the order in
// which buckets are contiguous runs.
bool isInTimeOrderWithFiniteTimes(std::span<const Candlestick> candles);

// A series checked once for time order (and sorted once when it is not), so that several
// granularities can be resampled from it each over its own tail. The series must outlive the source.
class ResampleSource {
 public:
  explicit ResampleSource(std::span<const Candlestick> candles);
  // For a series whose owner has kept it in time order with finite times as it grew (each candle
  // checked as it came), so that no walk over the whole series is needed: a long series read by
  // many cards costs its check once, not at every read. `times` are the candles' times side by
  // side, which the owner keeps too: finding the buckets then reads 8 bytes a candle instead of a
  // whole candle. Debug builds verify both claims.
  static ResampleSource keptInTimeOrder(std::span<const Candlestick> candles, std::span<const double> times);

  std::vector<Candlestick> tail(std::string_view from, std::string_view to, std::size_t maxCount) const;
  // The same into a caller's list (cleared first), so a hot loop can keep its storage.
  void tail(std::string_view from, std::string_view to, std::size_t maxCount,
            std::vector<Candlestick>& out) const;

  // How many candles tail(from, to, maxCount) gives, without building them.
  std::size_t tailCount(std::string_view from, std::string_view to, std::size_t maxCount) const;

  bool isInTimeOrder() const { return inTimeOrder_; }

 private:
  ResampleSource(std::span<const Candlestick> candles, std::span<const double> times);

  std::span<const Candlestick> candles_;
  std::span<const double> times_;  // empty unless the owner keeps the times side by side
  bool inTimeOrder_;
  std::vector<Candlestick> sorted_;  // the series in time order without unusable times, when it was not
};

// How many buckets of granularity `to` are full enough to become candles in a series of `from`
// candles in time order with finite times: tailCount(from, to, maxCount) of that series is
// min(maxCount, count()). Kept up as the series gains candles at its end and loses them at its
// front, so that a long series is not walked again at every read.
class FullBucketTally {
 public:
  FullBucketTally(std::string_view from, std::string_view to);

  // Counts afresh from the series's times, oldest first.
  void recount(std::span<const double> times);
  // A candle at `time`, not older than the newest, joined the series.
  void appended(double time);
  // The oldest candle left the series.
  void droppedOldest();

  std::size_t count() const { return full_; }

 private:
  bool passThrough_ = false;
  double seconds_ = 0;
  std::size_t fill_ = 1;
  std::deque<std::size_t> runs_;  // candles per bucket, oldest first
  double newestKey_ = 0;          // the bucket start of the newest candle
  std::size_t full_ = 0;
};

}  // namespace brevants
