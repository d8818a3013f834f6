// RSI and Stochastic of the detector object. Both run as streams without intermediate lists, and
// every value goes through exactly the arithmetic of the textbook transcription (same operations,
// same order), so the fast forms give bit-identical results.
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

// Wilder smoothing over n closes; calls emit(avgGain, avgLoss) after each smoothed change.
template <class CloseAt, class Emit>
void wilderRSI(std::int64_t period, std::size_t n, CloseAt closeAt, Emit emit) {
  if (period < 1 || static_cast<std::uint64_t>(period) >= n) return;
  const auto p = static_cast<std::size_t>(period);
  double gainSum = 0;
  double lossSum = 0;
  for (std::size_t i = 0; i < p; ++i) {
    const double change = closeAt(i + 1) - closeAt(i);
    gainSum += change > 0 ? change : 0.0;
    lossSum += change <= 0 ? -change : 0.0;
  }
  const auto periodValue = static_cast<double>(period);
  const auto carried = static_cast<double>(period - 1);
  double avgGain = gainSum / periodValue;
  double avgLoss = lossSum / periodValue;
  double previous = closeAt(p);
  for (std::size_t i = p; i + 1 < n; ++i) {
    const double next = closeAt(i + 1);
    const double change = next - previous;
    previous = next;
    const double gain = change > 0 ? change : 0.0;
    const double loss = change <= 0 ? -change : 0.0;
    avgGain = (avgGain * carried + gain) / periodValue;
    avgLoss = (avgLoss * carried + loss) / periodValue;
    emit(avgGain, avgLoss);
  }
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

// Smooths raw %K into %K and %D: each is the plain sum, oldest first from 0, divided by the run length.
class StochasticSmoother {
 public:
  StochasticSmoother(std::size_t kRun, std::size_t dRun) : kRun_(kRun), dRun_(dRun), raws_(kRun), ks_(dRun) {}

  // Returns true when a %D is ready; percentK and percentD then hold the newest pair.
  bool push(double raw, double& percentK, double& percentD) {
    raws_[rawCount_++ % kRun_] = raw;
    if (rawCount_ < kRun_) return false;
    percentK = meanOfNewest(raws_, rawCount_, kRun_);
    ks_[kCount_++ % dRun_] = percentK;
    if (kCount_ < dRun_) return false;
    percentD = meanOfNewest(ks_, kCount_, dRun_);
    return true;
  }

 private:
  static double meanOfNewest(const std::vector<double>& ring, std::size_t pushed, std::size_t run) {
    double sum = 0;
    for (std::size_t j = pushed - run; j < pushed; ++j) sum += ring[j % run];
    return sum / static_cast<double>(run);
  }

  std::size_t kRun_;
  std::size_t dRun_;
  std::vector<double> raws_;
  std::vector<double> ks_;
  std::size_t rawCount_ = 0;
  std::size_t kCount_ = 0;
};

bool stochasticArgumentsUsable(std::size_t n, std::int64_t lookback, std::int64_t k, std::int64_t d) {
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

// Window extremes for a block of consecutive windows at once. Without NaNs the largest and smallest
// values do not depend on the order of comparison (a signed zero may differ, and a zero's sign never
// reaches a result), so the block is scanned column by column, which vectorises.
constexpr std::size_t kBlock = 256;

void blockExtremes(const Candlestick* first, std::size_t windows, std::size_t length, double* highest,
                   double* lowest) {
  double highs[kBlock + 64];
  double lows[kBlock + 64];
  const std::size_t span = windows + length - 1;
  for (std::size_t t = 0; t < span; ++t) {
    highs[t] = first[t].high;
    lows[t] = first[t].low;
  }
  std::copy(highs, highs + windows, highest);
  std::copy(lows, lows + windows, lowest);
  for (std::size_t j = 1; j < length; ++j) {
    std::size_t t = 0;
#if defined(__SSE2__)
    for (; t + 2 <= windows; t += 2) {
      _mm_storeu_pd(highest + t, _mm_max_pd(_mm_loadu_pd(highest + t), _mm_loadu_pd(highs + t + j)));
      _mm_storeu_pd(lowest + t, _mm_min_pd(_mm_loadu_pd(lowest + t), _mm_loadu_pd(lows + t + j)));
    }
#endif
    for (; t < windows; ++t) {
      highest[t] = std::max(highest[t], highs[t + j]);
      lowest[t] = std::min(lowest[t], lows[t + j]);
    }
  }
}

// Runs the Stochastic over all candles; emit(candle index, %K, %D) for every value, oldest first.
template <class Emit>
void stochasticStream(std::span<const Candlestick> candles, std::int64_t lookback, std::int64_t k,
                      std::int64_t d, Emit emit) {
  const std::size_t n = candles.size();
  if (!stochasticArgumentsUsable(n, lookback, k, d)) return;
  const auto length = static_cast<std::size_t>(lookback);
  StochasticSmoother smoother(static_cast<std::size_t>(k), static_cast<std::size_t>(d));
  double percentK = 0;
  double percentD = 0;
  const std::size_t windows = n - length + 1;

  if (length > 64 || hasNaNExtremes(candles)) {
    for (std::size_t w = 0; w < windows; ++w) {
      double highest;
      double lowest;
      windowExtremes(candles.data() + w, length, highest, lowest);
      const std::size_t end = w + length - 1;
      if (smoother.push(rawPercentK(candles[end].close, highest, lowest), percentK, percentD)) {
        emit(end, percentK, percentD);
      }
    }
    return;
  }

  double highest[kBlock];
  double lowest[kBlock];
  for (std::size_t w0 = 0; w0 < windows; w0 += kBlock) {
    const std::size_t count = std::min(kBlock, windows - w0);
    blockExtremes(candles.data() + w0, count, length, highest, lowest);
    for (std::size_t t = 0; t < count; ++t) {
      const std::size_t end = w0 + t + length - 1;
      if (smoother.push(rawPercentK(candles[end].close, highest[t], lowest[t]), percentK, percentD)) {
        emit(end, percentK, percentD);
      }
    }
  }
}

}  // namespace

std::vector<double> TradingLogic::calculateRSI(std::int64_t period, std::span<const double> closes) {
  std::vector<double> values;
  if (period >= 1 && static_cast<std::uint64_t>(period) < closes.size()) {
    values.reserve(closes.size() - 1 - static_cast<std::size_t>(period));
  }
  wilderRSI(
      period, closes.size(), [&](std::size_t i) { return closes[i]; },
      [&](double avgGain, double avgLoss) { values.push_back(rsiValue(avgGain, avgLoss)); });
  return values;
}

std::optional<double> TradingLogic::lastRSI(std::int64_t period, std::span<const double> closes) {
  std::optional<double> last;
  double avgGain = 0;
  double avgLoss = 0;
  wilderRSI(
      period, closes.size(), [&](std::size_t i) { return closes[i]; },
      [&](double gain, double loss) {
        avgGain = gain;
        avgLoss = loss;
        last = 0;
      });
  if (last) last = rsiValue(avgGain, avgLoss);
  return last;
}

std::optional<double> TradingLogic::lastRSI(std::int64_t period, std::span<const Candlestick> candles) {
  std::optional<double> last;
  double avgGain = 0;
  double avgLoss = 0;
  wilderRSI(
      period, candles.size(), [&](std::size_t i) { return candles[i].close; },
      [&](double gain, double loss) {
        avgGain = gain;
        avgLoss = loss;
        last = 0;
      });
  if (last) last = rsiValue(avgGain, avgLoss);
  return last;
}

std::vector<TradingLogic::StochasticValue> TradingLogic::calculateStochastic(
    std::span<const Candlestick> candles, std::int64_t lookback, std::int64_t kSmoothing,
    std::int64_t dSmoothing) {
  std::vector<StochasticValue> values;
  if (stochasticArgumentsUsable(candles.size(), lookback, kSmoothing, dSmoothing)) {
    values.reserve(candles.size() - static_cast<std::size_t>(lookback + kSmoothing + dSmoothing - 3));
  }
  stochasticStream(candles, lookback, kSmoothing, dSmoothing,
                   [&](std::size_t end, double percentK, double percentD) {
                     values.push_back({candles[end].timestamp, percentK, percentD});
                   });
  return values;
}

std::optional<TradingLogic::StochasticValue> TradingLogic::lastStochastic(
    std::span<const Candlestick> candles, std::int64_t lookback, std::int64_t kSmoothing,
    std::int64_t dSmoothing) {
  if (!stochasticArgumentsUsable(candles.size(), lookback, kSmoothing, dSmoothing)) return std::nullopt;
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
