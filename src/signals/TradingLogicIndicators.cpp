// RSI and Stochastic of the detector object. Every value goes through exactly the arithmetic of the
// textbook transcription (the same operations in the same order, lane by lane where two values are
// computed at once), so the fast forms give bit-identical results.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "signals/TradingLogic.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevants {

namespace {

// 100 − 100 / 101: the value of a series without losses (a relative strength of 100).
constexpr double kRSIWithoutLosses = 99.00990099009901;

double rsiValue(double avgGain, double avgLoss) {
  return avgLoss == 0 ? kRSIWithoutLosses : 100 - 100 / (avgGain / avgLoss + 1);
}

double gainOf(double change) {
  return change > 0 ? change : 0.0;
}
double lossOf(double change) {
  return change <= 0 ? -change : 0.0;
}

bool rsiUsable(std::int64_t period, std::size_t n) {
  return period >= 1 && static_cast<std::uint64_t>(period) < n;
}

// The seed of the Wilder averages: the plain mean of the first `period` gains and losses.
template <class CloseAt>
void seedRSI(std::size_t p, CloseAt closeAt, double& avgGain, double& avgLoss) {
  double gainSum = 0;
  double lossSum = 0;
  for (std::size_t i = 0; i < p; ++i) {
    const double change = closeAt(i + 1) - closeAt(i);
    gainSum += gainOf(change);
    lossSum += lossOf(change);
  }
  avgGain = gainSum / static_cast<double>(p);
  avgLoss = lossSum / static_cast<double>(p);
}

// Wilder smoothing over n closes; the averages after the last change.
template <class CloseAt>
std::optional<double> lastWilderRSI(std::int64_t period, std::size_t n, CloseAt closeAt) {
  // The seed itself gives no value: the first one needs one change beyond it.
  if (!rsiUsable(period, n) || static_cast<std::size_t>(period) + 1 == n) return std::nullopt;
  const auto p = static_cast<std::size_t>(period);
  double avgGain;
  double avgLoss;
  seedRSI(p, closeAt, avgGain, avgLoss);
  const auto periodValue = static_cast<double>(period);
  const auto carried = static_cast<double>(period - 1);
  for (std::size_t i = p; i + 1 < n; ++i) {
    const double change = closeAt(i + 1) - closeAt(i);
    avgGain = (avgGain * carried + gainOf(change)) / periodValue;
    avgLoss = (avgLoss * carried + lossOf(change)) / periodValue;
  }
  return rsiValue(avgGain, avgLoss);
}

// Largest high and smallest low of a window, folded oldest first: a later value replaces the
// running one only when strictly beyond it, so a NaN never enters after the first candle.
void windowExtremes(const Candlestick* window, std::size_t length, double& highest, double& lowest) {
  highest = window[0].high;
  lowest = window[0].low;
  for (std::size_t j = 1; j < length; ++j) {
    if (window[j].high > highest) highest = window[j].high;
    if (window[j].low < lowest) lowest = window[j].low;
  }
}

double rawPercentK(double close, double highest, double lowest) {
  const double range = highest - lowest;
  return range == 0 ? 0.0 : (close - lowest) / range * 100;
}

// Smooths raw %K into %K and %D, each the plain sum of its run (oldest first, from 0) divided by the
// run length. Runs up to 64 stay in place; longer ones use the heap.
class StochasticSmoother {
 public:
  StochasticSmoother(std::size_t kRun, std::size_t dRun) : kRun_(kRun), dRun_(dRun) {
    if (kRun > kInline || dRun > kInline) {
      heap_.resize(kRun + dRun);
      raws_ = heap_.data();
      ks_ = heap_.data() + kRun;
    }
  }

  // True when a %D is ready; percentK and percentD then hold the newest pair.
  bool push(double raw, double& percentK, double& percentD) {
    if (!pushInto(raws_, kRun_, rawNext_, rawCount_, raw, percentK)) return false;
    return pushInto(ks_, dRun_, kNext_, kCount_, percentK, percentD);
  }

 private:
  static constexpr std::size_t kInline = 64;

  // Adds a value to a ring; once the ring is full, mean is its mean, oldest first.
  static bool pushInto(double* ring, std::size_t run, std::size_t& next, std::size_t& count, double value,
                       double& mean) {
    ring[next] = value;
    if (++next == run) next = 0;
    if (count < run) ++count;
    if (count < run) return false;
    double sum = 0;
    for (std::size_t j = 0, at = next; j < run; ++j) {
      sum += ring[at];
      if (++at == run) at = 0;
    }
    mean = sum / static_cast<double>(run);
    return true;
  }

  std::size_t kRun_;
  std::size_t dRun_;
  double inlineRaws_[kInline];
  double inlineKs_[kInline];
  std::vector<double> heap_;
  double* raws_ = inlineRaws_;
  double* ks_ = inlineKs_;
  std::size_t rawNext_ = 0;
  std::size_t rawCount_ = 0;
  std::size_t kNext_ = 0;
  std::size_t kCount_ = 0;
};

bool stochasticUsable(std::size_t n, std::int64_t lookback, std::int64_t k, std::int64_t d) {
  if (lookback < 1 || k < 1 || d < 1) return false;
  const auto limit = static_cast<std::uint64_t>(n);
  if (static_cast<std::uint64_t>(lookback) > limit || static_cast<std::uint64_t>(k) > limit ||
      static_cast<std::uint64_t>(d) > limit) {
    return false;
  }
  return static_cast<std::uint64_t>(lookback + k + d - 2) <= limit;
}

bool hasNaNExtremes(std::span<const Candlestick> candles) {
  for (const Candlestick& c : candles) {
    if (std::isnan(c.high) || std::isnan(c.low)) return true;
  }
  return false;
}

// Any run longer than this takes the streaming path.
constexpr std::size_t kMaxBlockRun = 64;
constexpr std::size_t kBlock = 512;

// Window extremes for a block of consecutive windows at once. Without NaNs the largest and smallest
// values do not depend on the order or overlap of comparisons (a signed zero may differ, and a zero's
// sign never reaches a result), so the extremes of spans that double in length are combined: two
// overlapping spans of the largest power of two cover each window.
void doubleSpans(double* values, std::size_t count, std::size_t width, bool largest) {
  std::size_t t = 0;
#if defined(__SSE2__)
  for (; t + 2 <= count; t += 2) {
    const __m128d a = _mm_loadu_pd(values + t);
    const __m128d b = _mm_loadu_pd(values + t + width);
    _mm_storeu_pd(values + t, largest ? _mm_max_pd(a, b) : _mm_min_pd(a, b));
  }
#endif
  for (; t < count; ++t)
    values[t] = largest ? std::max(values[t], values[t + width]) : std::min(values[t], values[t + width]);
}

void windowSpans(double* values, std::size_t windows, std::size_t length, bool largest, double* out) {
  const std::size_t span = windows + length - 1;
  std::size_t width = 1;
  while (2 * width <= length) {
    doubleSpans(values, span - 2 * width + 1, width, largest);
    width *= 2;
  }
  const std::size_t offset = length - width;
  std::size_t t = 0;
#if defined(__SSE2__)
  for (; t + 2 <= windows; t += 2) {
    const __m128d a = _mm_loadu_pd(values + t);
    const __m128d b = _mm_loadu_pd(values + t + offset);
    _mm_storeu_pd(out + t, largest ? _mm_max_pd(a, b) : _mm_min_pd(a, b));
  }
#endif
  for (; t < windows; ++t) {
    out[t] = largest ? std::max(values[t], values[t + offset]) : std::min(values[t], values[t + offset]);
  }
}

void blockExtremes(const Candlestick* first, std::size_t available, std::size_t windows, std::size_t length,
                   double* highest, double* lowest, double* closes) {
  double highs[kBlock + kMaxBlockRun];
  double lows[kBlock + kMaxBlockRun];
  const std::size_t span = windows + length - 1;
  // Each candle is its own cache line: read everything the block needs from it in one pass (the closes
  // of the windows' last candles too), and ask for the lines ahead meanwhile.
  constexpr std::size_t kAhead = 24;
  for (std::size_t t = 0; t < span; ++t) {
    if (t + kAhead < available) __builtin_prefetch(first + t + kAhead);
    highs[t] = first[t].high;
    lows[t] = first[t].low;
    if (t + 1 >= length) closes[t + 1 - length] = first[t].close;
  }
  windowSpans(highs, windows, length, true, highest);
  windowSpans(lows, windows, length, false, lowest);
}

void rawPercentKs(const double* closes, const double* highest, const double* lowest, std::size_t count,
                  double* out) {
  std::size_t t = 0;
#if defined(__SSE2__)
  const __m128d hundred = _mm_set1_pd(100);
  const __m128d zero = _mm_setzero_pd();
  for (; t + 2 <= count; t += 2) {
    const __m128d low = _mm_loadu_pd(lowest + t);
    const __m128d range = _mm_sub_pd(_mm_loadu_pd(highest + t), low);
    const __m128d raw = _mm_mul_pd(_mm_div_pd(_mm_sub_pd(_mm_loadu_pd(closes + t), low), range), hundred);
    _mm_storeu_pd(out + t, _mm_andnot_pd(_mm_cmpeq_pd(range, zero), raw));
  }
#endif
  for (; t < count; ++t) out[t] = rawPercentK(closes[t], highest[t], lowest[t]);
}

// out[q − first] = mean of values[q − run + 1 … q] for q in [first, end): the sum from 0, oldest first. The
// run of 3 that every caller uses is unrolled.
template <std::size_t kRun>
void slidingMeansOf(const double* values, std::size_t first, std::size_t end, std::size_t run, double* out) {
  const std::size_t length = kRun ? kRun : run;
  const auto runValue = static_cast<double>(length);
  std::size_t q = first;
#if defined(__SSE2__)
  const __m128d divisor = _mm_set1_pd(runValue);
  for (; q + 2 <= end; q += 2) {
    __m128d sum = _mm_setzero_pd();
    for (std::size_t j = 0; j < length; ++j) sum = _mm_add_pd(sum, _mm_loadu_pd(values + q + 1 - length + j));
    _mm_storeu_pd(out + (q - first), _mm_div_pd(sum, divisor));
  }
#endif
  for (; q < end; ++q) {
    double sum = 0;
    for (std::size_t j = 0; j < length; ++j) sum += values[q + 1 - length + j];
    out[q - first] = sum / runValue;
  }
}

void slidingMeans(const double* values, std::size_t first, std::size_t end, std::size_t run, double* out) {
  if (run == 3) {
    slidingMeansOf<3>(values, first, end, run, out);
  } else {
    slidingMeansOf<0>(values, first, end, run, out);
  }
}

// First position of a buffer whose value has a full run behind it: the buffer holds `carried` values
// of earlier blocks in front, and `before` values were made before this block.
std::size_t firstFull(std::size_t carried, std::size_t before, std::size_t run) {
  const std::size_t older = before - carried;  // values no longer in the buffer
  const std::size_t needed = run - 1 > older ? run - 1 - older : 0;
  return std::max(carried, needed);
}

// Runs the Stochastic over all candles; emit(candle index, %K, %D) for every value, oldest first.
template <class Emit>
void stochasticStream(std::span<const Candlestick> candles, std::size_t length, std::size_t kRun,
                      std::size_t dRun, Emit emit) {
  const std::size_t windows = candles.size() - length + 1;
  StochasticSmoother smoother(kRun, dRun);
  double percentK = 0;
  double percentD = 0;
  for (std::size_t w = 0; w < windows; ++w) {
    double highest;
    double lowest;
    windowExtremes(candles.data() + w, length, highest, lowest);
    const std::size_t end = w + length - 1;
    if (smoother.push(rawPercentK(candles[end].close, highest, lowest), percentK, percentD)) {
      emit(end, percentK, percentD);
    }
  }
}

template <class Emit>
void stochasticBlocks(std::span<const Candlestick> candles, std::size_t length, std::size_t kRun,
                      std::size_t dRun, Emit emit) {
  const std::size_t windows = candles.size() - length + 1;
  double highest[kBlock];
  double lowest[kBlock];
  double closes[kBlock];
  double raws[kBlock + kMaxBlockRun];
  double ks[kBlock + kMaxBlockRun];
  double ds[kBlock + kMaxBlockRun];
  std::size_t kEnds[kBlock + kMaxBlockRun];
  std::size_t rawCarry = 0;
  std::size_t rawsBefore = 0;
  std::size_t kCarry = 0;
  std::size_t ksBefore = 0;
  for (std::size_t w0 = 0; w0 < windows; w0 += kBlock) {
    const std::size_t count = std::min(kBlock, windows - w0);
    blockExtremes(candles.data() + w0, candles.size() - w0, count, length, highest, lowest, closes);
    rawPercentKs(closes, highest, lowest, count, raws + rawCarry);

    const std::size_t rawEnd = rawCarry + count;
    const std::size_t firstRaw = firstFull(rawCarry, rawsBefore, kRun);
    std::size_t kEnd = kCarry;
    if (firstRaw < rawEnd) {
      slidingMeans(raws, firstRaw, rawEnd, kRun, ks + kCarry);
      for (std::size_t q = firstRaw; q < rawEnd; ++q) kEnds[kEnd++] = w0 + (q - rawCarry) + length - 1;
    }
    const std::size_t firstK = firstFull(kCarry, ksBefore, dRun);
    if (firstK < kEnd) {
      slidingMeans(ks, firstK, kEnd, dRun, ds);
      for (std::size_t p = firstK; p < kEnd; ++p) emit(kEnds[p], ks[p], ds[p - firstK]);
    }

    rawsBefore += count;
    const std::size_t keepRaws = std::min(kRun - 1, rawsBefore);
    std::copy(raws + rawEnd - keepRaws, raws + rawEnd, raws);
    rawCarry = keepRaws;
    ksBefore += kEnd - kCarry;
    const std::size_t keepKs = std::min(dRun - 1, ksBefore);
    std::copy(ks + kEnd - keepKs, ks + kEnd, ks);
    std::copy(kEnds + kEnd - keepKs, kEnds + kEnd, kEnds);
    kCarry = keepKs;
  }
}

template <class Emit>
void runStochastic(std::span<const Candlestick> candles, std::int64_t lookback, std::int64_t k,
                   std::int64_t d, Emit emit) {
  if (!stochasticUsable(candles.size(), lookback, k, d)) return;
  const auto length = static_cast<std::size_t>(lookback);
  const auto kRun = static_cast<std::size_t>(k);
  const auto dRun = static_cast<std::size_t>(d);
  if (length > kMaxBlockRun || kRun > kMaxBlockRun || dRun > kMaxBlockRun || hasNaNExtremes(candles)) {
    stochasticStream(candles, length, kRun, dRun, emit);
  } else {
    stochasticBlocks(candles, length, kRun, dRun, emit);
  }
}

}  // namespace

std::vector<double> TradingLogic::calculateRSI(std::int64_t period, std::span<const double> closes) {
  const std::size_t n = closes.size();
  if (!rsiUsable(period, n)) return {};
  const auto p = static_cast<std::size_t>(period);
  std::vector<double> values(n - 1 - p);
  double avgGain;
  double avgLoss;
  seedRSI(
      p, [&](std::size_t i) { return closes[i]; }, avgGain, avgLoss);
  const auto periodValue = static_cast<double>(period);
  const auto carried = static_cast<double>(period - 1);
  std::size_t i = p;
  double* out = values.data();
#if defined(__SSE2__)
  // Gain and loss averages advance together in one register, and the values of two steps are made
  // together; their divisions overlap the next steps' chain instead of waiting for it.
  __m128d averages = _mm_set_pd(avgLoss, avgGain);
  const __m128d carriedV = _mm_set1_pd(carried);
  const __m128d periodV = _mm_set1_pd(periodValue);
  const __m128d one = _mm_set1_pd(1);
  const __m128d hundred = _mm_set1_pd(100);
  const __m128d zero = _mm_setzero_pd();
  const __m128d withoutLosses = _mm_set1_pd(kRSIWithoutLosses);
  auto advance = [&](double change) {
    averages = _mm_div_pd(
        _mm_add_pd(_mm_mul_pd(averages, carriedV), _mm_set_pd(lossOf(change), gainOf(change))), periodV);
    return averages;
  };
  for (; i + 2 < n; i += 2) {
    const __m128d first = advance(closes[i + 1] - closes[i]);
    const __m128d second = advance(closes[i + 2] - closes[i + 1]);
    const __m128d gain = _mm_unpacklo_pd(first, second);
    const __m128d loss = _mm_unpackhi_pd(first, second);
    const __m128d value = _mm_sub_pd(hundred, _mm_div_pd(hundred, _mm_add_pd(_mm_div_pd(gain, loss), one)));
    const __m128d noLoss = _mm_cmpeq_pd(loss, zero);
    _mm_storeu_pd(out, _mm_or_pd(_mm_and_pd(noLoss, withoutLosses), _mm_andnot_pd(noLoss, value)));
    out += 2;
  }
  if (i + 1 < n) {
    const __m128d last = advance(closes[i + 1] - closes[i]);
    *out = rsiValue(_mm_cvtsd_f64(last), _mm_cvtsd_f64(_mm_unpackhi_pd(last, last)));
  }
#else
  for (; i + 1 < n; ++i) {
    const double change = closes[i + 1] - closes[i];
    avgGain = (avgGain * carried + gainOf(change)) / periodValue;
    avgLoss = (avgLoss * carried + lossOf(change)) / periodValue;
    *out++ = rsiValue(avgGain, avgLoss);
  }
#endif
  return values;
}

std::optional<double> TradingLogic::lastRSI(std::int64_t period, std::span<const double> closes) {
  return lastWilderRSI(period, closes.size(), [&](std::size_t i) { return closes[i]; });
}

std::optional<double> TradingLogic::lastRSI(std::int64_t period, std::span<const Candlestick> candles) {
  return lastWilderRSI(period, candles.size(), [&](std::size_t i) { return candles[i].close; });
}

std::vector<TradingLogic::StochasticValue> TradingLogic::calculateStochastic(
    std::span<const Candlestick> candles, std::int64_t lookback, std::int64_t kSmoothing,
    std::int64_t dSmoothing) {
  std::vector<StochasticValue> values;
  if (stochasticUsable(candles.size(), lookback, kSmoothing, dSmoothing)) {
    values.reserve(candles.size() - static_cast<std::size_t>(lookback + kSmoothing + dSmoothing - 3));
  }
  runStochastic(candles, lookback, kSmoothing, dSmoothing,
                [&](std::size_t end, double percentK, double percentD) {
                  values.push_back({candles[end].timestamp, percentK, percentD});
                });
  return values;
}

std::optional<TradingLogic::StochasticValue> TradingLogic::lastStochastic(
    std::span<const Candlestick> candles, std::int64_t lookback, std::int64_t kSmoothing,
    std::int64_t dSmoothing) {
  if (!stochasticUsable(candles.size(), lookback, kSmoothing, dSmoothing)) return std::nullopt;
  // Only the newest k + d − 1 windows feed the last value; they are folded exactly as in the stream.
  const auto length = static_cast<std::size_t>(lookback);
  const auto needed = static_cast<std::size_t>(kSmoothing + dSmoothing - 1);
  const std::size_t first = candles.size() - length + 1 - needed;
  StochasticSmoother smoother(static_cast<std::size_t>(kSmoothing), static_cast<std::size_t>(dSmoothing));
  double percentK = 0;
  double percentD = 0;
  for (std::size_t w = first; w + length <= candles.size(); ++w) {
    double highest;
    double lowest;
    windowExtremes(candles.data() + w, length, highest, lowest);
    smoother.push(rawPercentK(candles[w + length - 1].close, highest, lowest), percentK, percentD);
  }
  return StochasticValue{candles.back().timestamp, percentK, percentD};
}

}  // namespace brevants
