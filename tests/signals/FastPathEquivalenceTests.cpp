// The fast forms of the signal engine against the plain transcription, on random series that include
// gaps, duplicate and unordered times and (in the bad-input runs) NaN, infinite, zero and negative
// values. Every result must match bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ReferenceSignals.h"
#include "SignalTestSupport.h"
#include "signals/IndicatorSnapshot.h"
#include "signals/PatternDispatch.h"
#include "signals/Resampling.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::sameBits;

// One kind of random input. badValues spoils one field in about 3 % of the candles; disorder swaps
// candles after the series is built; both together also plant a NaN and an infinite timestamp.
struct SeriesKind {
  const char* name;
  bool badValues;
  bool disorder;
};

// Picks one of six awkward doubles. Both zeros are listed because they are equal under == yet
// differ in their bits, which is what these tests compare.
double badValue(std::mt19937_64& rng) {
  static const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  0.0,
                                  -0.0,
                                  -5.0};
  return values[rng() % std::size(values)];
}

// Runs of one colour with random lengths (so that the long detectors fire now and then), prices in
// cents (so that dojis and equal prices occur), minute times with gaps, repeats and odd seconds.
std::vector<Candlestick> randomSeries(std::mt19937_64& rng, std::size_t count, const SeriesKind& kind) {
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Candlestick> out;
  double price = 100;
  // Starts up to 119 minutes after the session start, so the series begins at varying offsets
  // within a resampling bucket.
  double time = testing::kSessionStart + 60.0 * static_cast<double>(rng() % 120);
  int runLeft = 0;
  int colour = 0;
  while (out.size() < count) {
    if (runLeft == 0) {
      runLeft = 1 + static_cast<int>(rng() % 22);
      // Values from -3 to 3: the four with magnitude 2 or 3 keep their colour through the run,
      // apart from the dojis drawn below; the other three redraw the sign of about half their
      // candles.
      colour = static_cast<int>(rng() % 7) - 3;  // mostly one colour, sometimes mixed
    }
    --runLeft;
    int sign = colour > 0 ? 1 : colour < 0 ? -1 : 0;
    if (std::abs(colour) <= 1 && unit(rng) < 0.5) sign = static_cast<int>(rng() % 3) - 1;
    if (unit(rng) < 0.06) sign = 0;
    const double body = std::round(unit(rng) * 150) / 100;
    const double open = std::round((price + (unit(rng) - 0.5) * 0.4) * 100) / 100;
    const double close = open + sign * body;
    const double high = std::max(open, close) + std::round(unit(rng) * 80) / 100;
    const double low = std::min(open, close) - std::round(unit(rng) * 80) / 100;
    const double volume = std::round(unit(rng) * 5000);
    // Taken before a field may be spoiled below, so one NaN cannot spread through the prices of
    // the rest of the series.
    price = close;
    const double step = unit(rng);
    // Out of 100 candles about 5 come after a gap of 2 to 91 minutes, 3 repeat the previous time
    // and 2 follow a half-minute step, which shifts the later times by 30 seconds until the next
    // such step.
    if (step < 0.05) {
      time += 60.0 * static_cast<double>(2 + rng() % 90);
    } else if (step < 0.08) {
      // a repeated minute
    } else if (step < 0.10) {
      time += 30;
    } else {
      time += 60;
    }
    Candlestick c(open, high, low, close, Date::fromEpoch(time), volume);
    if (kind.badValues && unit(rng) < 0.03) {
      double* fields[] = {&c.open, &c.high, &c.low, &c.close, &c.volume};
      *fields[rng() % 5] = badValue(rng);
    }
    out.push_back(c);
  }
  if (kind.disorder) {
    // Each index draws one number and a swap is symmetric, so the unspecified order of evaluating
    // the two arguments cannot change the series.
    for (int i = 0; i < 20; ++i) std::swap(out[rng() % out.size()], out[rng() % out.size()]);
    if (kind.badValues) {
      out[rng() % out.size()].timestamp = Date::fromEpoch(std::numeric_limits<double>::quiet_NaN());
      out[rng() % out.size()].timestamp = Date::fromEpoch(std::numeric_limits<double>::infinity());
    }
  }
  return out;
}

void expectSameCandles(const std::vector<Candlestick>& fast, const std::vector<Candlestick>& reference,
                       const std::string& what) {
  // A fatal assertion leaves this helper only; the calling test goes on with its next comparison.
  ASSERT_EQ(fast.size(), reference.size()) << what;
  for (std::size_t i = 0; i < fast.size(); ++i) {
    ASSERT_TRUE(sameBits(fast[i], reference[i])) << what << " at " << i;
  }
}

class FastPathEquivalence : public ::testing::TestWithParam<SeriesKind> {};

TEST_P(FastPathEquivalence, ResamplingMatchesTheTranscription) {
  // The fixed seed makes a run repeatable with the same standard library; the algorithm of
  // uniform_real_distribution is not specified, so another library may produce another series. The
  // generator carries over between rounds, which gives each round its own data.
  std::mt19937_64 rng(11);
  // The source text is part of the request, not a property of the data: the series steps by about
  // a minute even for 3m and 5m. The pairs include equal sizes, exact multiples and a target finer
  // than its source.
  const std::pair<const char*, const char*> requests[] = {
      {"1m", "1m"},  {"1m", "3m"}, {"1m", "5m"}, {"1m", "10m"}, {"1m", "15m"}, {"1m", "20m"},
      {"1m", "30m"}, {"1m", "1h"}, {"1m", "7m"}, {"3m", "9m"},  {"1m", "2h"},  {"5m", "3m"}};
  for (int round = 0; round < 2; ++round) {
    const auto series = randomSeries(rng, 3000, GetParam());
    // Built once per series and asked for every pair, so an answer that depended on earlier
    // requests could show up as a mismatch.
    const ResampleSource source(series);
    for (const auto& [from, to] : requests) {
      const auto reference = reference::resampleCandles(series, from, to);
      const std::string what = std::string(from) + "→" + to;
      expectSameCandles(resampleCandles(series, from, to), reference, what);
      for (std::size_t maxCount :
           {std::size_t{0}, std::size_t{1}, std::size_t{42}, std::size_t{126}, std::size_t{5000}}) {
        // Clamped because the larger counts may exceed what the resampling yields; the expected
        // tail is then the whole result. A count of 0 expects an empty list.
        const std::size_t kept = std::min(maxCount, reference.size());
        const std::vector<Candlestick> newest(reference.end() - static_cast<std::ptrdiff_t>(kept),
                                              reference.end());
        expectSameCandles(source.tail(from, to, maxCount), newest,
                          what + " tail " + std::to_string(maxCount));
      }
    }
  }
}

TEST_P(FastPathEquivalence, IndicatorsMatchTheTranscription) {
  std::mt19937_64 rng(23);
  for (int round = 0; round < 4; ++round) {
    const auto series = randomSeries(rng, 2500, GetParam());
    std::vector<double> closes;
    for (const Candlestick& c : series) closes.push_back(c.close);
    // Period 42 is longer than the 40-value tail and period 40 needs 42 closes, so the short tails
    // also exercise the answer without a value.
    for (std::int64_t period : {1, 2, 10, 14, 20, 40, 42}) {
      const auto reference = reference::calculateRSI(period, closes);
      const auto fast = TradingLogic::calculateRSI(period, closes);
      ASSERT_EQ(fast.size(), reference.size());
      for (std::size_t i = 0; i < fast.size(); ++i) {
        ASSERT_TRUE(sameBits(fast[i], reference[i])) << period << " " << i;
      }
      for (std::size_t n : {std::size_t{0}, std::size_t{15}, std::size_t{40}, std::size_t{126}}) {
        const std::vector<double> tail(closes.end() - static_cast<std::ptrdiff_t>(n), closes.end());
        const auto expected = reference::calculateRSI(period, tail);
        const auto last = TradingLogic::lastRSI(period, tail);
        ASSERT_EQ(last.has_value(), !expected.empty());
        if (last) {
          EXPECT_TRUE(sameBits(*last, expected.back()));
        }
        const std::vector<Candlestick> candles(series.end() - static_cast<std::ptrdiff_t>(n), series.end());
        const auto fromCandles = TradingLogic::lastRSI(period, candles);
        ASSERT_EQ(fromCandles.has_value(), last.has_value());
        if (last) {
          EXPECT_TRUE(sameBits(*fromCandles, *last));
        }
      }
    }
    for (auto [lookback, k, d] :
         {std::tuple{14, 3, 3}, std::tuple{5, 1, 1}, std::tuple{3, 2, 4}, std::tuple{70, 3, 3}}) {
      const auto reference = reference::calculateStochastic(series, lookback, k, d);
      const auto fast = TradingLogic::calculateStochastic(series, lookback, k, d);
      ASSERT_EQ(fast.size(), reference.size());
      for (std::size_t i = 0; i < fast.size(); ++i) {
        ASSERT_TRUE(sameBits(fast[i].percentK, reference[i].percentK)) << lookback << " " << i;
        ASSERT_TRUE(sameBits(fast[i].percentD, reference[i].percentD)) << lookback << " " << i;
        ASSERT_TRUE(sameBits(fast[i].timestamp.epoch(), reference[i].timestamp.epoch()));
      }
      // With 14, 3, 3 the first value appears at 18 candles, so 17 and 18 sit on either side of
      // that limit. Lookback 70 has a value for the 126-candle tail only.
      for (std::size_t n : {std::size_t{17}, std::size_t{18}, std::size_t{126}}) {
        const std::vector<Candlestick> tail(series.end() - static_cast<std::ptrdiff_t>(n), series.end());
        const auto expected = reference::calculateStochastic(tail, lookback, k, d);
        const auto last = TradingLogic::lastStochastic(tail, lookback, k, d);
        ASSERT_EQ(last.has_value(), !expected.empty());
        if (last) {
          EXPECT_TRUE(sameBits(last->percentK, expected.back().percentK));
          EXPECT_TRUE(sameBits(last->percentD, expected.back().percentD));
        }
      }
    }
    for (std::size_t n : {std::size_t{20}, std::size_t{21}, std::size_t{60}, std::size_t{126}}) {
      const std::vector<Candlestick> tail(series.end() - static_cast<std::ptrdiff_t>(n), series.end());
      const IndicatorSnapshot snapshot = makeIndicatorSnapshot(tail, 20);
      std::vector<double> closes40;
      for (std::size_t i = n > 40 ? n - 40 : 0; i < n; ++i) closes40.push_back(tail[i].close);
      const auto rsi = reference::calculateRSI(20, closes40);
      const auto stochastic = reference::calculateStochastic(tail, 14, 3, 3);
      // The snapshot's own minimum of 21 candles comes on top of what the indicator needs. With 20
      // candles the stochastic has values but the snapshot stays empty; with 21 the RSI of period
      // 20 still lacks one close.
      ASSERT_EQ(snapshot.rsi.has_value(), n >= 21 && !rsi.empty());
      if (snapshot.rsi) {
        EXPECT_TRUE(sameBits(*snapshot.rsi, rsi.back()));
      }
      ASSERT_EQ(snapshot.stoK.has_value(), n >= 21 && !stochastic.empty());
      if (snapshot.stoK) {
        EXPECT_TRUE(sameBits(*snapshot.stoK, stochastic.back().percentK));
        EXPECT_TRUE(sameBits(*snapshot.stoD, stochastic.back().percentD));
      }
    }
  }
}

TEST_P(FastPathEquivalence, DetectorsMatchTheTranscription) {
  std::mt19937_64 rng(37);
  const auto series = randomSeries(rng, 2500, GetParam());
  // The return value plus a copy of latestPattern taken right after the call, so a write at the
  // wrong moment is found even when the final text agrees.
  struct Answer {
    bool detected;
    std::string latest;
    bool operator==(const Answer&) const = default;
  };
  std::vector<Answer> fastAnswers;
  std::vector<Answer> referenceAnswers;
  std::vector<std::string> fastLines;
  std::vector<std::string> referenceLines;
  int detections = 0;
  {
    // Each pass has its own block so that one capture ends before the next starts and the two sets
    // of lines stay apart.
    testing::ConsoleCapture capture;
    TradingLogic logic;
    // A window of at most 30 candles slides over the series, starting empty. The longest shape of
    // 21 fits with older candles in front, and the early windows cover lists that are too short.
    for (std::size_t end = 0; end <= series.size(); ++end) {
      const std::span<const Candlestick> candles(series.data() + (end > 30 ? end - 30 : 0),
                                                 series.data() + end);
      for (Pattern pattern : allPatternCases) {
        const bool up = checkForBullishPattern(logic, candles, pattern);
        fastAnswers.push_back({up, logic.latestPattern});
        const bool down = checkForBearishPattern(logic, candles, pattern);
        fastAnswers.push_back({down, logic.latestPattern});
        detections += up + down;
      }
    }
    fastLines = capture.lines();
  }
  {
    testing::ConsoleCapture capture;
    reference::ReferenceLogic logic;
    // Same windows, same pattern order and again a single logic object throughout: the answers are
    // matched by index, and latestPattern carries over from call to call.
    for (std::size_t end = 0; end <= series.size(); ++end) {
      const std::vector<Candlestick> candles(
          series.begin() + static_cast<std::ptrdiff_t>(end > 30 ? end - 30 : 0),
          series.begin() + static_cast<std::ptrdiff_t>(end));
      for (Pattern pattern : allPatternCases) {
        const bool up = reference::checkForBullishPattern(logic, candles, pattern);
        referenceAnswers.push_back({up, logic.latestPattern});
        const bool down = reference::checkForBearishPattern(logic, candles, pattern);
        referenceAnswers.push_back({down, logic.latestPattern});
      }
    }
    referenceLines = capture.lines();
  }
  // Two implementations that stay silent would agree on everything; this demands that the series
  // really triggers detectors.
  EXPECT_GT(detections, 100);
  ASSERT_EQ(fastAnswers.size(), referenceAnswers.size());
  for (std::size_t i = 0; i < fastAnswers.size(); ++i) {
    // With 24 patterns and two directions a window takes 48 answers: index 100 is the window
    // ending at 2, the third pattern, long side.
    ASSERT_EQ(fastAnswers[i], referenceAnswers[i]) << i;
  }
  EXPECT_EQ(fastLines, referenceLines);
}

// GoogleTest appends these names to the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Series, FastPathEquivalence,
                         ::testing::Values(SeriesKind{"clean", false, false},
                                           SeriesKind{"unordered", false, true},
                                           SeriesKind{"bad", true, false},
                                           SeriesKind{"badUnordered", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevants
