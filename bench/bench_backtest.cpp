// The compounding model's per-candle cost over a long replay, and the cap lookup a trade manager
// makes at every entry.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "backtest/BacktestCompoundingState.h"
#include "platform/Calendar.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "storage/UserDefaultsManager.h"
#include "support/InMemoryPreferences.h"
#include "support/ManualMainQueue.h"

namespace brevants {
namespace {

// A private settings store with monthly compounding, business-income tax and 80 % aggression.
struct CompoundingSettings {
  CompoundingSettings() {
    queue.install();
    TimeZone::installLocal("America/New_York");
    store = std::make_unique<TradingSettingsStore>(&prefs, &manager, false);
    auto x = store->snapshot();
    x.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
    x.backtestCompoundTaxMode = BacktestCompoundTaxMode::businessIncome;
    x.backtestCompoundingAggressionPercent = 80;
    store->apply(x);
  }
  testing::ManualMainQueue queue;
  testing::InMemoryPreferences prefs;
  UserDefaultsManager manager{&prefs, nullptr};
  std::unique_ptr<TradingSettingsStore> store;
};

CompoundingSettings& compoundingSettings() {
  static auto* settings = new CompoundingSettings();
  return *settings;
}

constexpr int kCandles = 1'000'000;
constexpr double kTenYears = 3653.0 * 86400.0;

// One replay per iteration: a million candles over ten years (about 120 period ends and 10 year
// ends), each reporting the card's realized P/L so far.
void BM_RecordRealizedPnLPerCandle(benchmark::State& state) {
  auto& settings = compoundingSettings();
  BacktestCompoundingState compounding(settings.store.get());
  std::mt19937_64 rng(7);
  std::normal_distribution<double> move(0.4, 25.0);
  std::vector<double> realized(kCandles);
  double total = 0;
  for (double& r : realized) r = (total += move(rng));
  const Date start = Date::fromEpoch(1'420'070'400.0);  // 2015-01-01
  const double step = kTenYears / kCandles;
  for (auto _ : state) {
    state.PauseTiming();
    compounding.resetForRun();
    state.ResumeTiming();
    for (int i = 0; i < kCandles; ++i) compounding.recordRealizedPnL(start.adding(i * step), 25, realized[i]);
    benchmark::DoNotOptimize(compounding.capitalLimitUSD());
  }
  state.counters["steps"] = static_cast<double>(compounding.compoundStepCount());
  state.counters["per_call"] = benchmark::Counter(static_cast<double>(kCandles) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordRealizedPnLPerCandle)->Unit(benchmark::kMillisecond);

// A run with 240 steps (twenty years, monthly); the trade manager asks for the cap at random
// entry times across it.
void BM_LookUpCapitalLimit240Steps(benchmark::State& state) {
  auto& settings = compoundingSettings();
  BacktestCompoundingState compounding(settings.store.get());
  compounding.resetForRun();
  const Date start = Date::fromEpoch(1'262'304'000.0);  // 2010-01-01
  for (int i = 0; i < 239; ++i)
    compounding.applyCompoundStep(nullptr, 25, start.adding(i * 30.4 * 86400), 250 + i, 250 + i, 0, 0);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> when(0, 240 * 30.4 * 86400);
  std::vector<Date> times(4096);
  for (Date& t : times) t = start.adding(when(rng));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(compounding.lookUpCapitalLimit(times[i++ & 4095]));
  state.counters["steps"] = static_cast<double>(compounding.capSteps().size());
}
BENCHMARK(BM_LookUpCapitalLimit240Steps);

}  // namespace
}  // namespace brevants
