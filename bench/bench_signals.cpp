// Speed of the signal engine: one minute of a full alert session, and the two indicators over a
// long series.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Console.h"
#include "signals/PatternDispatch.h"
#include "signals/Resampling.h"
#include "signals/TradingLogic.h"

namespace brevants {
namespace {

// Builds synthetic one-minute candles from fixed seeds before any timing starts, then measures two
// kinds of work on them. The burst benchmark takes each symbol's minutes through resampling to one
// window per granularity and hands it to evaluateCard, whose sum is kept so the work can't be
// optimized away. The other two run the RSI and the Stochastic over one long series and share
// perCandle to report the time per bar.
constexpr std::size_t kSymbols = 30;
constexpr std::size_t kKeptMinutes = 7560;  // max(60 × 126, 60 × 42 + 600)
constexpr std::size_t kCardWindow = 126;
constexpr std::size_t kRSICloses = 40;
constexpr std::array<std::string_view, 8> kGranularities = {"1h",  "30m", "20m", "15m",
                                                            "10m", "5m",  "3m",  "1m"};

// A random walk of one-minute bars, one per minute from an hour boundary.
std::vector<Candlestick> randomWalk(std::mt19937_64& rng, std::size_t count) {
  std::normal_distribution<double> step(0, 0.08);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Candlestick> out;
  out.reserve(count);
  double price = 50 + 100 * unit(rng);
  const double start = 1709301600.0;  // 2024-03-01 14:00 UTC
  for (std::size_t i = 0; i < count; ++i) {
    const double open = std::round(price * 100) / 100;
    const double close = std::round((open + step(rng)) * 100) / 100;
    // Wicks reach 0 to 6 cents beyond the body, so open 80.00 and close 80.05 give a high from
    // 80.05 to 80.11.
    const double high = std::max(open, close) + std::round(unit(rng) * 6) / 100;
    const double low = std::min(open, close) - std::round(unit(rng) * 6) / 100;
    out.emplace_back(open, high, low, close, Date::fromEpoch(start + 60.0 * static_cast<double>(i)),
                     std::round(unit(rng) * 20000));
    // The next bar opens at this close, so the series has no gaps.
    price = close;
  }
  return out;
}

// A pro pattern's period is twice its raw value, so 7 gives 14 and 10 gives 20.
std::int64_t rsiPeriod(Pattern pattern) {
  return isProPattern(pattern) ? 2 * rawValue(pattern) : 14;
}

// What the alert engine does on one card: every pattern on both sides, the RSI with each pattern's
// period over the newest 40 closes, and the Stochastic over the window.
double evaluateCard(TradingLogic& logic, std::span<const Candlestick> window) {
  double sink = 0;
  // Asking a span for more elements than it holds is undefined, hence the min.
  const auto closes = window.last(std::min(kRSICloses, window.size()));
  for (Pattern pattern : proAndTraditionalCases) {
    sink += checkForBullishPattern(logic, window, pattern);
    sink += checkForBearishPattern(logic, window, pattern);
    // The test is whether a value came back, so an RSI of 0 still counts as a result.
    if (const auto rsi = TradingLogic::lastRSI(rsiPeriod(pattern), closes)) sink += *rsi;
  }
  if (const auto stochastic = TradingLogic::lastStochastic(window, 14, 3, 3)) {
    sink += stochastic->percentK + stochastic->percentD;
  }
  return sink;
}

void BM_MinuteBurst(benchmark::State& state) {
  installConsoleSink([](std::string_view) {});
  std::mt19937_64 rng(7);
  std::vector<std::vector<Candlestick>> series;
  // One generator feeds all symbols in turn, so their walks differ yet repeat from run to run.
  for (std::size_t s = 0; s < kSymbols; ++s) series.push_back(randomWalk(rng, kKeptMinutes));
  TradingLogic logic;
  std::vector<Candlestick> card;
  for (auto _ : state) {
    double sink = 0;
    for (const auto& minutes : series) {
      // Built inside the timed loop, so its cost counts, but once per symbol for the seven coarser
      // granularities.
      const ResampleSource source(minutes);
      for (std::string_view granularity : kGranularities) {
        std::span<const Candlestick> window;
        if (granularity == "1m") {
          window = std::span(minutes).last(std::min(kCardWindow, minutes.size()));
        } else {
          source.tail("1m", granularity, kCardWindow, card);
          // The window only views card, which the next tail call refills, so it must be evaluated
          // before the loop moves on.
          window = card;
        }
        if (window.size() >= 42) sink += evaluateCard(logic, window);
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  installConsoleSink({});
}
BENCHMARK(BM_MinuteBurst)->Unit(benchmark::kMillisecond);

constexpr std::size_t kLongSeries = 1'000'000;

void perCandle(benchmark::State& state) {
  // The inverted rate divides the time by candles times iterations: 10 ms per pass over 1,000,000
  // candles reads as 10 ns.
  state.counters["per_candle"] =
      benchmark::Counter(static_cast<double>(kLongSeries),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RSI14(benchmark::State& state) {
  std::mt19937_64 rng(3);
  const auto candles = randomWalk(rng, kLongSeries);
  std::vector<double> closes;
  closes.reserve(candles.size());
  // Closes are copied out before the loop so that only the RSI is timed.
  for (const Candlestick& c : candles) closes.push_back(c.close);
  for (auto _ : state) {
    auto values = TradingLogic::calculateRSI(14, closes);
    benchmark::DoNotOptimize(values.data());
  }
  perCandle(state);
}
BENCHMARK(BM_RSI14)->Unit(benchmark::kMillisecond);

void BM_Stochastic14_3_3(benchmark::State& state) {
  std::mt19937_64 rng(5);
  const auto candles = randomWalk(rng, kLongSeries);
  for (auto _ : state) {
    auto values = TradingLogic::calculateStochastic(candles, 14, 3, 3);
    benchmark::DoNotOptimize(values.data());
  }
  perCandle(state);
}
BENCHMARK(BM_Stochastic14_3_3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevants
