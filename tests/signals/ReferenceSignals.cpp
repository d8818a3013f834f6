/*
 * Computes candle resampling, RSI, stochastic values and candlestick pattern matches step by step.
 * Resampling parses two granularity strings, sorts candles into epoch-aligned buckets and folds
 * each sufficiently filled bucket into one candle. The two pattern entry points look the pattern
 * up in a table first: a hit is judged as a trend part followed by a reversal part, a miss goes to
 * shapes of one to three candles. Both routes print a line on a match, but only a table match
 * writes ReferenceLogic::latestPattern. Resampling sorts for itself; the other functions take
 * their input in the order given, oldest first.
 */
#include "ReferenceSignals.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>

#include <fmt/format.h>

#include "platform/Console.h"

namespace brevants::reference {

// Takes the first run of digits directly followed by m or h, anywhere in the text and in either
// case: "15min" gives 15 and "1H" gives 60. Text without such a pair, like "1d" or "M15", gives 5.
// "0m" gives 0, so callers must be ready for zero.
std::int64_t granularityMinutes(std::string_view text) {
  std::string lowered(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char may hold.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::regex unit("([0-9]+)([mh])");
  std::smatch match;
  if (!std::regex_search(lowered, match, unit)) return 5;
  try {
    std::size_t used = 0;
    // stoll throws when the digits don't fit a long long; the catch below turns that into the
    // default of 5.
    const long long count = std::stoll(match[1].str(), &used);
    if (match[2].str() == "m") return count;
    // Checked before multiplying, since signed overflow in count * 60 would be undefined
    // behaviour.
    if (count > INT64_MAX / 60) return 5;
    return count * 60;
  } catch (...) {
    return 5;
  }
}

namespace {

// Orders by time alone, so candles of equal time compare as equivalent and a stable sort keeps
// their input order. That order later decides which one supplies a bucket's open or close.
bool byTime(const Candlestick& a, const Candlestick& b) {
  return a.timestamp < b.timestamp;
}

// Like a sequence's max(): keeps the first element unless a later one is strictly larger.
double sequenceMax(const std::vector<double>& values) {
  // The list must not be empty. A NaN in first place stays, because no comparison with it is true,
  // while a later NaN is passed over.
  double result = values[0];
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (result < values[i]) result = values[i];
  }
  return result;
}
// Mirrors sequenceMax: on a tie, including −0 against +0, the earlier element stays.
double sequenceMin(const std::vector<double>& values) {
  double result = values[0];
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] < result) result = values[i];
  }
  return result;
}

}  // namespace

// Merges candles into coarser ones, oldest first. Each result takes its open from the earliest
// member, its close from the latest, the extremes of high and low, the summed volume and the
// bucket's start as its time.
std::vector<Candlestick> resampleCandles(const std::vector<Candlestick>& candles, std::string_view from,
                                         std::string_view to) {
  const std::int64_t f = granularityMinutes(from);
  const std::int64_t g = granularityMinutes(to);
  // Hands the input back as it came, unsorted and with non-finite times still in it. Testing f
  // first also keeps the division below from dividing by zero.
  if (f <= 0 || g < f) return candles;
  std::int64_t ratio = g / f;
  if (ratio < 1) ratio = 1;
  std::vector<Candlestick> sorted;
  for (const Candlestick& c : candles) {
    // A NaN time would break the strict ordering that the sort and the map keys depend on, and an
    // infinite one has no usable bucket start.
    if (std::isfinite(c.timestamp.epoch())) sorted.push_back(c);
  }
  std::stable_sort(sorted.begin(), sorted.end(), byTime);
  const double seconds = static_cast<double>(g * 60);
  std::map<double, std::vector<Candlestick>> buckets;
  for (const Candlestick& c : sorted) {
    // Rounds the time down to a multiple of the bucket length since the epoch: with 300 seconds,
    // 1000 goes to 900. floor rather than truncation sends −60 to −300 instead of 0. The map
    // treats −0 and +0 as one key and keeps whichever was inserted first.
    buckets[std::floor(c.timestamp.epoch() / seconds) * seconds].push_back(c);
  }
  std::vector<Candlestick> out;
  // The map iterates in ascending key order, which is what puts the output in time order.
  for (const auto& [start, members] : buckets) {
    std::vector<Candlestick> bucket = members;
    std::stable_sort(bucket.begin(), bucket.end(), byTime);
    // A bucket needs half of the expected source candles, rounded down but at least one: 1m to 5m
    // needs 2, 1m to 1h needs 30, 1m to 3m needs 1.
    const std::size_t minimum = ratio < 2 ? 1 : static_cast<std::size_t>(ratio / 2);
    if (bucket.size() < minimum) continue;
    std::vector<double> highs;
    std::vector<double> lows;
    std::vector<double> volumes;
    for (const Candlestick& c : bucket) {
      highs.push_back(c.high);
      lows.push_back(c.low);
      volumes.push_back(c.volume);
    }
    double volume = 0;
    for (double v : volumes) volume += v;
    out.emplace_back(bucket.front().open, sequenceMax(highs), sequenceMin(lows), bucket.back().close,
                     Date::fromEpoch(start), volume);
  }
  return out;
}

// Smooths gains and losses with Wilder's running average. n closes give n − 1 changes; the first
// period of them only seed the averages, so n − 1 − period values come out, none when period is n
// − 1. Closes 10, 11, 10, 11 with period 2 seed both averages at 0.5; the last change makes them
// 0.75 and 0.25, so rs is 3 and the one value is 75.
std::vector<double> calculateRSI(std::int64_t period, const std::vector<double>& closes) {
  const auto n = static_cast<std::int64_t>(closes.size());
  if (period < 1 || period >= n) return {};
  std::vector<double> gains;
  std::vector<double> losses;
  for (std::int64_t i = 0; i + 1 < n; ++i) {
    const double change = closes[i + 1] - closes[i];
    // Exactly one of the two lists receives the size of the change and the other gets zero, so
    // both stay aligned with the index of the change.
    gains.push_back(change > 0 ? change : 0);
    losses.push_back(change <= 0 ? -change : 0);
  }
  double gainSum = 0;
  double lossSum = 0;
  for (std::int64_t i = 0; i < period; ++i) {
    gainSum += gains[i];
    lossSum += losses[i];
  }
  double avgGain = gainSum / static_cast<double>(period);
  double avgLoss = lossSum / static_cast<double>(period);
  std::vector<double> values;
  for (std::int64_t i = period; i < n - 1; ++i) {
    avgGain = (avgGain * static_cast<double>(period - 1) + gains[i]) / static_cast<double>(period);
    avgLoss = (avgLoss * static_cast<double>(period - 1) + losses[i]) / static_cast<double>(period);
    // Without any loss the ratio would divide by zero, so it is fixed at 100, giving about 99.01
    // rather than 100. A completely flat series ends up here too.
    if (avgLoss == 0) {
      values.push_back(100 - 100 / (100.0 + 1));
    } else {
      const double rs = avgGain / avgLoss;
      values.push_back(100 - 100 / (rs + 1));
    }
  }
  return values;
}

// Builds three lists in turn: the close's position within the lookback range, its k-wide mean, and
// the d-wide mean of that. Each stage shortens the list by its width minus one, so 14, 3, 3 needs
// at least 18 candles and then yields one value.
std::vector<TradingLogic::StochasticValue> calculateStochastic(const std::vector<Candlestick>& candles,
                                                               std::int64_t lookback, std::int64_t k,
                                                               std::int64_t d) {
  const auto n = static_cast<std::int64_t>(candles.size());
  if (lookback < 1 || k < 1 || d < 1 || n < lookback + k + d - 2) return {};
  std::vector<double> raws;
  for (std::int64_t i = lookback - 1; i < n; ++i) {
    std::vector<double> highs;
    std::vector<double> lows;
    for (std::int64_t j = i - lookback + 1; j <= i; ++j) {
      highs.push_back(candles[j].high);
      lows.push_back(candles[j].low);
    }
    const double hh = sequenceMax(highs);
    const double ll = sequenceMin(lows);
    // A range without height would divide by zero; it counts as 0.
    raws.push_back(hh - ll == 0 ? 0 : (candles[i].close - ll) / (hh - ll) * 100);
  }
  std::vector<double> ks;
  // The bound is written as a sum because the sizes are unsigned and a subtraction could wrap
  // around.
  for (std::size_t i = 0; i + k <= raws.size(); ++i) {
    double sum = 0;
    for (std::int64_t j = 0; j < k; ++j) sum += raws[i + j];
    ks.push_back(sum / static_cast<double>(k));
  }
  std::vector<TradingLogic::StochasticValue> values;
  for (std::size_t i = 0; i + d <= ks.size(); ++i) {
    double sum = 0;
    for (std::int64_t j = 0; j < d; ++j) sum += ks[i + j];
    const std::size_t newestK = i + d - 1;
    // Maps an index in ks back to the newest candle behind it by adding what the two earlier
    // stages cut off. With 14, 3, 3 the first value has newestK 2, so the candle is 2 + 2 + 13 =
    // 17, the last of 18.
    const std::size_t candle = newestK + (k - 1) + (lookback - 1);
    values.push_back({candles[candle].timestamp, ks[newestK], sum / static_cast<double>(d)});
  }
  return values;
}

namespace {

// One multi-candle pattern: n candles, of which the first trend ones run one way and the rest the
// other. allowed matters only when exceptions is set. The two strings are stored verbatim in
// latestPattern, so their exact spelling is part of the result.
struct ProRow {
  int n;
  int trend;
  bool exceptions;
  int allowed;
  const char* bullish;
  const char* opposite;
};

// Matches the pattern's raw value against n. Null means the pattern isn't in the table and belongs
// to traditional(). The rows are static, so the returned pointer stays valid.
const ProRow* proRow(Pattern pattern) {
  static const ProRow rows[] = {
      {5, 2, false, 0, "checkForFiveCandlePattern", "checkForFiceandlePatternOpposite"},
      {6, 3, false, 0, "checkForSixCandlePattern", "checkForSixCandlePatternOpposite"},
      {7, 5, false, 0, "checkForSevenCandlePattern", "checkForSevenCandlePatternOpposite"},
      {8, 6, false, 0, "checkForEightCandlePattern", "checkForEightCandlePatternOpposite"},
      {9, 7, false, 0, "checkForNineCandlePattern", "checkForNineCandlePatternOpposite"},
      {10, 8, false, 0, "checkForTenCandlePattern", "checkForTenCandlePatternOpposite"},
      {11, 9, false, 0, "checkForElevenCandlePattern", "checkForElevenCandlePattern_opposite"},
      {12, 10, false, 0, "checkForTwelveCandlePattern", "checkForTwelveCandlePatternOpposite"},
      {13, 10, true, 1, "checkForThirteenCandlePattern", "checkForThirteenCandlePatternOpposite"},
      {14, 11, true, 1, "checkForFourteenCandlePattern", "checkForFourteenCandlePatternOpposite"},
      {15, 13, true, 1, "checkForFifteenCandlePattern", "checkForFifteenCandlePatternOpposite"},
      {16, 13, false, 0, "checkForSixteenCandlePattern", "checkForSixteenCandlePatternOpposite"},
      {17, 14, true, 1, "checkForSeventeenCandlePattern", "checkForSeventeenCandlePatternOpposite"},
      {18, 15, true, 2, "checkForEighteenCandlePattern", "checkForEighteenCandlePatternOpposite"},
      {19, 16, true, 2, "checkForNineteenCandlePattern", "checkForNineteenCandlePatternOpposite"},
      {20, 17, true, 2, "checkForTwentyCandlePattern", "checkForTwentyCandlePatternOpposite"},
      {21, 18, true, 3, "checkForTwentyOneCandlePattern", "checkForTwentyOneCandlePatternOpposite"},
  };
  for (const ProRow& row : rows) {
    if (row.n == rawValue(pattern)) return &row;
  }
  return nullptr;
}

// Strict, as is bearish(): a candle that closes where it opened is neither.
bool bullish(const Candlestick& c) {
  return c.close > c.open;
}
bool bearish(const Candlestick& c) {
  return c.close < c.open;
}

// Judges only the newest row.n candles. The bullish form wants a bearish trend and then a bullish
// reversal; the other form swaps the colours. latestPattern is written only once every check has
// passed, so a failed call leaves the previous name in place.
bool runPro(ReferenceLogic& logic, const std::vector<Candlestick>& candles, const ProRow& row,
            bool bullishForm) {
  if (static_cast<int>(candles.size()) < row.n) return false;
  const std::vector<Candlestick> window(candles.end() - row.n, candles.end());
  const std::vector<Candlestick> trend(window.begin(), window.begin() + row.trend);
  const std::vector<Candlestick> reversal(window.begin() + row.trend, window.end());
  auto trendColour = [&](const Candlestick& c) { return bullishForm ? bearish(c) : bullish(c); };
  auto reversalColour = [&](const Candlestick& c) { return bullishForm ? bullish(c) : bearish(c); };
  const int v = row.n - row.trend;
  std::string line =
      bullishForm
          ? fmt::format("📉 Detected {}-Candle Pattern ({} bearish → {} bullish)", row.n, row.trend, v)
          : fmt::format("📈 Detected {}-Candle Pattern ({} bullish → {} bearish)", row.n, row.trend, v);
  // Rows without exceptions need every candle in its part's colour, so a single flat candle
  // rejects the window.
  if (!row.exceptions) {
    for (const Candlestick& c : trend) {
      if (!trendColour(c)) return false;
    }
    for (const Candlestick& c : reversal) {
      if (!reversalColour(c)) return false;
    }
    if (row.n == 11) {
      line = bullishForm ? "✅ Detected 11-Candle Bearish-to-Bullish Reversal Pattern"
                         : "✅ Detected 11-Candle Bullish-to-Bearish Reversal Pattern";
    }
  } else {
    std::vector<Candlestick> collected;
    for (const Candlestick& c : trend) {
      // Flat candles count towards the trend only in the bullish form of the 21-candle row.
      const bool counts = (row.n == 21 && bullishForm) ? c.open >= c.close : trendColour(c);
      if (counts) collected.push_back(c);
    }
    // The 13-candle row has a trend of 10 with 1 allowed, so 9 candles of the trend's colour are
    // enough.
    const int needed = row.trend - row.allowed;
    if (static_cast<int>(collected.size()) < needed) return false;
    std::vector<double> bodies;
    for (const Candlestick& c : collected) bodies.push_back(std::fabs(c.close - c.open));
    // Ascending order makes the mean cover the smallest needed bodies: with 10 collected and 9
    // needed, the largest is left out. It also fixes the order of the additions, which affects the
    // rounding.
    std::stable_sort(bodies.begin(), bodies.end());
    double sum = 0;
    for (int i = 0; i < needed; ++i) sum += bodies[i];
    const double referenceBody = sum / needed;
    int exceptions = 0;
    for (const Candlestick& c : trend) {
      // Counts reversal-coloured candles inside the trend whose body is no larger than the
      // reference; this is the number that the printed line reports.
      if (reversalColour(c) && std::fabs(c.close - c.open) <= referenceBody) ++exceptions;
    }
    for (const Candlestick& c : reversal) {
      if (!reversalColour(c)) return false;
    }
    if (exceptions > row.allowed) return false;
    line += fmt::format(" with {} exceptions (max allowed: {})", exceptions, row.allowed);
  }
  gatedPrint(line);
  logic.latestPattern = bullishForm ? row.bullish : row.opposite;
  return true;
}

// Returns true so that it can close a chain of && conditions: short-circuiting means it prints
// only when everything before it held.
bool found(const char* name) {
  gatedPrint(fmt::format("Detected {} pattern", name));
  return true;
}

// Tests the newest one to three candles for a classic shape, with bullishSide choosing between a
// shape and its mirror. All price comparisons are strict, so touching prices don't match. Each
// case checks the size first, because n is unsigned and n − 2 would wrap on a short list.
bool traditional(const std::vector<Candlestick>& candles, Pattern pattern, bool bullishSide) {
  const std::size_t n = candles.size();
  auto body = [](const Candlestick& c) { return std::fabs(c.open - c.close); };
  auto upper = [](const Candlestick& c) { return c.high - std::max(c.open, c.close); };
  auto lower = [](const Candlestick& c) { return std::min(c.open, c.close) - c.low; };
  auto mid = [](const Candlestick& c) { return (c.open + c.close) * 0.5; };
  switch (pattern) {
    case Pattern::hammer: {
      if (n < 1) return false;
      const Candlestick& c = candles[n - 1];
      if (bullishSide)
        return c.open != c.close && lower(c) > 2 * body(c) && body(c) > upper(c) && found("Hammer");
      return c.open != c.close && upper(c) > 2 * body(c) && body(c) > lower(c) && found("Shooting Star");
    }
    case Pattern::engulfing: {
      if (n < 2) return false;
      const Candlestick& p = candles[n - 2];
      const Candlestick& l = candles[n - 1];
      if (bullishSide) {
        // The newest body must reach past the previous one at both ends: 10 → 8 followed by 7 → 11
        // matches.
        return p.open > p.close && p.close > l.open && l.open < l.close && l.close > p.open &&
               found("Bullish Engulfing");
      }
      return p.open < p.close && p.close < l.open && l.open > l.close && l.close < p.open &&
             found("Bearish Engulfing");
    }
    case Pattern::harami: {
      if (n < 2) return false;
      const Candlestick& p = candles[n - 2];
      const Candlestick& l = candles[n - 1];
      if (bullishSide) {
        // The opposite of engulfing: the newest body lies inside the previous one, as with 10 → 6
        // followed by 7 → 9.
        return p.open > p.close && l.close < p.open && l.open > p.close && l.close > l.open &&
               found("Bullish Harami");
      }
      return p.open < p.close && l.close > p.open && l.open < p.close && l.close < l.open &&
             found("Bearish Harami");
    }
    case Pattern::piercingLine: {
      if (n < 2) return false;
      const Candlestick& p = candles[n - 2];
      const Candlestick& l = candles[n - 1];
      if (bullishSide) {
        // The open must lie below the previous low, not just below the previous close, and the
        // close above the middle of the previous body. No upper limit applies to the close.
        return bearish(p) && bullish(l) && l.close > mid(p) && l.open < p.low && found("Piercing Line");
      }
      return bullish(p) && bearish(l) && l.close < mid(p) && l.open > p.high && found("Dark Cloud Cover");
    }
    case Pattern::morningStar: {
      if (n < 3) return false;
      const std::vector<Candlestick> three(candles.end() - 3, candles.end());
      const Candlestick& a = three[0];
      const Candlestick& b = three[1];
      const Candlestick& c = three[2];
      if (bullishSide) {
        // The middle candle only needs a smaller body than the first; its colour and position are
        // free. The third must close beyond the middle of the first body.
        return a.open > a.close && a.open - a.close > std::fabs(b.open - b.close) && c.close > c.open &&
               c.close > mid(a) && found("Morning Star");
      }
      return a.close > a.open && a.close - a.open > std::fabs(b.open - b.close) && c.open > c.close &&
             c.close < mid(a) && found("Evening Star");
    }
    case Pattern::threeSoldiers: {
      if (n < 3) return false;
      const Candlestick& a = candles[n - 3];
      const Candlestick& b = candles[n - 2];
      const Candlestick& c = candles[n - 1];
      if (bullishSide) {
        // Each candle must open above the close before it, so an open inside the previous body
        // doesn't match.
        return bullish(a) && bullish(b) && c.open > b.close && b.open > a.close && bullish(c) &&
               found("Three White Soldiers");
      }
      return bearish(a) && bearish(b) && c.open < b.close && b.open < a.close && bearish(c) &&
             found("Three Black Crows");
    }
    default:
      return false;
  }
}

}  // namespace

// The table takes precedence; only patterns without a row reach traditional(), which gets no logic
// object and so can't change latestPattern.
bool checkForBullishPattern(ReferenceLogic& logic, const std::vector<Candlestick>& candles, Pattern pattern) {
  if (const ProRow* row = proRow(pattern)) return runPro(logic, candles, *row, true);
  return traditional(candles, pattern, true);
}

bool checkForBearishPattern(ReferenceLogic& logic, const std::vector<Candlestick>& candles, Pattern pattern) {
  if (const ProRow* row = proRow(pattern)) return runPro(logic, candles, *row, false);
  return traditional(candles, pattern, false);
}

}  // namespace brevants::reference
