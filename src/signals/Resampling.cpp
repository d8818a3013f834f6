#include "signals/Resampling.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include "signals/Granularity.h"

namespace brevants {

namespace {

// floor(x) without a library call for the values that occur (|x| < 2^52), exactly equal to
// std::floor for every input, signed zero included.
double exactFloor(double x) {
  if (!(std::fabs(x) < 0x1p52) || x == 0) return std::floor(x);
  double truncated = static_cast<double>(static_cast<std::int64_t>(x));
  if (truncated > x) truncated -= 1.0;
  return truncated;
}

double bucketStartOf(double timestamp, double seconds) {
  return exactFloor(timestamp / seconds) * seconds;
}

std::size_t minimumFill(std::int64_t ratio) {
  return ratio < 2 ? 1 : static_cast<std::size_t>(ratio / 2);
}

// Folds one bucket (candles in time order) into its candle: a later high or low replaces the running
// one only when strictly beyond it.
Candlestick aggregateRun(const Candlestick* first, std::size_t count, double bucketStart) {
  double high = first[0].high;
  double low = first[0].low;
  double volume = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (first[i].high > high) high = first[i].high;
    if (first[i].low < low) low = first[i].low;
    volume += first[i].volume;
  }
  return Candlestick(first[0].open, high, low, first[count - 1].close, Date::fromEpoch(bucketStart), volume);
}

std::vector<Candlestick> sortedFiniteCopy(std::span<const Candlestick> candles) {
  std::vector<Candlestick> sorted;
  sorted.reserve(candles.size());
  for (const Candlestick& c : candles) {
    if (std::isfinite(c.timestamp.epoch())) sorted.push_back(c);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Candlestick& a, const Candlestick& b) { return a.timestamp < b.timestamp; });
  return sorted;
}

struct Plan {
  bool passThrough = false;
  double seconds = 0;
  std::size_t fill = 1;
};

Plan planFor(std::string_view from, std::string_view to) {
  const std::int64_t f = granularityMinutes(from);
  const std::int64_t g = granularityMinutes(to);
  if (f <= 0 || g < f) return {.passThrough = true};
  return {.passThrough = false, .seconds = static_cast<double>(g) * 60.0, .fill = minimumFill(g / f)};
}

// Walks the buckets of a series in time order of `size` candles, candle i at `timeAt(i)`, from the
// newest back, handing each full enough one (its first candle, length and start) to `visit`, until
// `maxCount` were handed over. Buckets are contiguous runs there, since the bucket start never
// decreases with time.
template <typename TimeAt, typename Visit>
void newestBuckets(std::size_t size, TimeAt timeAt, const Plan& plan, std::size_t maxCount, Visit visit) {
  if (maxCount == 0) return;
  auto keyAt = [&](std::size_t i) { return bucketStartOf(timeAt(i), plan.seconds); };
  std::size_t end = size;  // one past the run's last candle
  std::size_t guess = 1;
  std::size_t visited = 0;
  while (end > 0 && visited < maxCount) {
    const double key = keyAt(end - 1);
    std::size_t start;
    // Runs tend to repeat their length; two bucket computations confirm a guess. Otherwise a binary
    // search finds the run's start: the bucket start grows with time, so it orders the candles.
    if (guess <= end && keyAt(end - guess) == key && (end - guess == 0 || keyAt(end - guess - 1) != key)) {
      start = end - guess;
    } else {
      std::size_t low = 0, high = end - 1;  // the start lies in [low, high]
      while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (keyAt(middle) < key)
          low = middle + 1;
        else
          high = middle;
      }
      start = low;
    }
    const std::size_t count = end - start;
    // The bucket is named after its first candle, as a map keyed by bucket start would keep it (the
    // two differ only for a bucket at −0 and +0).
    if (count >= plan.fill) {
      visit(start, count, keyAt(start));
      ++visited;
    }
    guess = count;
    end = start;
  }
}

// The same over a series in time order, reading its times from `times` when given (side by side,
// the same length), which keeps the walk in far fewer cache lines.
template <typename Visit>
void newestBuckets(std::span<const Candlestick> sorted, std::span<const double> times, const Plan& plan,
                   std::size_t maxCount, Visit visit) {
  if (!times.empty()) {
    newestBuckets(
        times.size(), [&](std::size_t i) { return times[i]; }, plan, maxCount, visit);
  } else {
    newestBuckets(
        sorted.size(), [&](std::size_t i) { return sorted[i].timestamp.epoch(); }, plan, maxCount, visit);
  }
}

void allBuckets(std::span<const Candlestick> sorted, const Plan& plan, std::vector<Candlestick>& out) {
  out.clear();
  std::size_t start = 0;
  while (start < sorted.size()) {
    const double key = bucketStartOf(sorted[start].timestamp.epoch(), plan.seconds);
    std::size_t end = start + 1;
    while (end < sorted.size() && bucketStartOf(sorted[end].timestamp.epoch(), plan.seconds) == key) ++end;
    const std::size_t count = end - start;
    if (count >= plan.fill) out.push_back(aggregateRun(sorted.data() + start, count, key));
    start = end;
  }
}

}  // namespace

bool isInTimeOrderWithFiniteTimes(std::span<const Candlestick> candles) {
  if (candles.empty()) return true;
  if (!std::isfinite(candles.front().timestamp.epoch()) || !std::isfinite(candles.back().timestamp.epoch())) {
    return false;
  }
  // With finite ends, a NaN inside fails a comparison, so this also proves every time finite.
  for (std::size_t i = 1; i < candles.size(); ++i) {
    if (!(candles[i - 1].timestamp.epoch() <= candles[i].timestamp.epoch())) return false;
  }
  return true;
}

std::vector<Candlestick> candleWindow(std::span<const Candlestick> candles, std::int64_t end,
                                      std::int64_t length) {
  if (end < 0 || static_cast<std::uint64_t>(end) >= candles.size() || length < 1) return {};
  const std::int64_t start = length >= end + 1 ? 0 : end - length + 1;
  return {candles.begin() + start, candles.begin() + end + 1};
}

CandleBuckets bucketCandles(std::span<const Candlestick> candles, double seconds) {
  CandleBuckets buckets;
  if (!(seconds > 0) || !std::isfinite(seconds)) return buckets;
  for (const Candlestick& candle : candles) {
    const double t = candle.timestamp.epoch();
    if (!std::isfinite(t)) continue;
    buckets[std::floor(t / seconds) * seconds].push_back(candle);
  }
  return buckets;
}

std::optional<Candlestick> aggregateBucket(double bucketStart, const CandleBuckets& buckets,
                                           std::int64_t ratio) {
  const auto found = buckets.find(bucketStart);
  if (found == buckets.end()) return std::nullopt;
  std::vector<Candlestick> bucket = found->second;
  std::stable_sort(bucket.begin(), bucket.end(),
                   [](const Candlestick& a, const Candlestick& b) { return a.timestamp < b.timestamp; });
  if (bucket.size() < minimumFill(ratio)) return std::nullopt;
  return aggregateRun(bucket.data(), bucket.size(), bucketStart);
}

std::vector<Candlestick> resampleCandles(std::span<const Candlestick> candles, std::string_view from,
                                         std::string_view to) {
  const Plan plan = planFor(from, to);
  if (plan.passThrough) return {candles.begin(), candles.end()};
  std::vector<Candlestick> out;
  if (isInTimeOrderWithFiniteTimes(candles)) {
    allBuckets(candles, plan, out);
  } else {
    allBuckets(sortedFiniteCopy(candles), plan, out);
  }
  return out;
}

std::vector<Candlestick> resampleCandlesTail(std::span<const Candlestick> candles, std::string_view from,
                                             std::string_view to, std::size_t maxCount) {
  return ResampleSource(candles).tail(from, to, maxCount);
}

ResampleSource::ResampleSource(std::span<const Candlestick> candles)
    : candles_(candles), inTimeOrder_(isInTimeOrderWithFiniteTimes(candles)) {
  if (!inTimeOrder_) sorted_ = sortedFiniteCopy(candles);
}

ResampleSource::ResampleSource(std::span<const Candlestick> candles, std::span<const double> times)
    : candles_(candles), times_(times), inTimeOrder_(true) {
  assert(isInTimeOrderWithFiniteTimes(candles));
  assert(times.size() == candles.size() &&
         std::equal(times.begin(), times.end(), candles.begin(),
                    [](double t, const Candlestick& c) { return t == c.timestamp.epoch(); }));
}

ResampleSource ResampleSource::keptInTimeOrder(std::span<const Candlestick> candles,
                                               std::span<const double> times) {
  return ResampleSource(candles, times);
}

std::vector<Candlestick> ResampleSource::tail(std::string_view from, std::string_view to,
                                              std::size_t maxCount) const {
  std::vector<Candlestick> out;
  tail(from, to, maxCount, out);
  return out;
}

void ResampleSource::tail(std::string_view from, std::string_view to, std::size_t maxCount,
                          std::vector<Candlestick>& out) const {
  const Plan plan = planFor(from, to);
  if (plan.passThrough) {
    const std::size_t count = std::min(maxCount, candles_.size());
    out.assign(candles_.end() - static_cast<std::ptrdiff_t>(count), candles_.end());
    return;
  }
  const auto series = inTimeOrder_ ? candles_ : std::span<const Candlestick>(sorted_);
  out.clear();
  // The candles are read whole to be folded, so their own times serve better than a second array.
  newestBuckets(series, {}, plan, maxCount, [&](std::size_t start, std::size_t count, double key) {
    out.push_back(aggregateRun(series.data() + start, count, key));
  });
  std::reverse(out.begin(), out.end());
}

std::size_t ResampleSource::tailCount(std::string_view from, std::string_view to,
                                      std::size_t maxCount) const {
  const Plan plan = planFor(from, to);
  if (plan.passThrough) return std::min(maxCount, candles_.size());
  std::size_t counted = 0;
  newestBuckets(inTimeOrder_ ? candles_ : std::span<const Candlestick>(sorted_), times_, plan, maxCount,
                [&](std::size_t, std::size_t, double) { ++counted; });
  return counted;
}

FullBucketTally::FullBucketTally(std::string_view from, std::string_view to) {
  const Plan plan = planFor(from, to);
  passThrough_ = plan.passThrough;
  seconds_ = plan.seconds;
  fill_ = plan.fill;
}

void FullBucketTally::recount(std::span<const double> times) {
  runs_.clear();
  full_ = 0;
  for (const double t : times) appended(t);
}

void FullBucketTally::appended(double time) {
  if (passThrough_) {  // every candle is handed over as it is
    runs_.push_back(1);
    ++full_;
    return;
  }
  // Keys never fall along a series in time order, so a bucket is a run of equal keys.
  const double key = bucketStartOf(time, seconds_);
  if (runs_.empty() || key != newestKey_) {
    runs_.push_back(0);
    newestKey_ = key;
  }
  if (++runs_.back() == fill_) ++full_;
}

void FullBucketTally::droppedOldest() {
  if (runs_.empty()) return;
  const std::size_t before = runs_.front()--;
  if (before == fill_) --full_;
  if (runs_.front() == 0) runs_.pop_front();
}

}  // namespace brevants
