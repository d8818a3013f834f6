// The alert session's hot paths on full series: the minute burst (every symbol's new bar merged
// and evaluated on the series queue) and the 2-second snapshot build of every card.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "alerts/AlertSessionCoordinator.h"
#include "bench_alerts_support.h"

namespace brevants::bench {
namespace {

constexpr int kSymbols = 30;

// One session with every granularity enabled and a full series per symbol.
struct FullSession {
  FullSession() {
    const std::filesystem::path folder = temporaryFolder();
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);  // the triage log and history stay out of the user's files
    mainQueue.install();
    settings.granularities = {"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};
    feed = std::make_unique<AlertFeedStore>(
        AlertFeedStore::Environment{folder / "AlertHistory.json", AlertFeedStore::Delivery{}, &sounds});
    coordinator = std::make_unique<AlertSessionCoordinator>(AlertSessionCoordinator::Environment{
        [] { return symbols(kSymbols); },
        [] { return true; },
        {},
        {},
        [this](const auto&, double, AlpacaWarmup::Completion completion, std::stop_token) {
          warmup = std::move(completion);
        },
        AlertSessionCoordinator::StreamPort{[](const auto&) {}, [] {}, [](auto) {}, {}},
        feed.get(),
        &snapshots,
        &settings,
    });
    coordinator->start();
    keep = size_t(coordinator->oneMinuteCandlesToKeep());
    AlpacaWarmupBars bars;
    for (const auto& symbol : symbols(kSymbols)) {
      bars[symbol] = randomWalk(symbol, start, keep);
      prices[symbol] = bars[symbol].back().close;
    }
    warmup(bars);
    settle();
  }

  void settle() {
    for (int i = 0; i < 3; ++i) {
      coordinator->drainSeriesQueue();
      mainQueue.runAll();
    }
  }

  // The next minute's bar of every symbol, through the stream handler.
  void burst() {
    const Date minute = start.adding(60.0 * double(keep + minutesStreamed++));
    for (const auto& symbol : symbols(kSymbols))
      coordinator->handleBar(randomBar(symbol, minute, prices[symbol], rng));
    coordinator->drainSeriesQueue();
  }

  BenchMainQueue mainQueue;
  BenchAlertSettings settings;
  SilentSoundPlayer sounds;
  AlertCardSnapshotStore snapshots;
  std::unique_ptr<AlertFeedStore> feed;
  std::unique_ptr<AlertSessionCoordinator> coordinator;
  AlpacaWarmup::Completion warmup;
  Date start = Date::fromEpoch(1767628800.0);
  size_t keep = 0;
  int64_t minutesStreamed = 0;
  std::mt19937 rng{7};
  std::map<std::string, double> prices;
};

FullSession& session() {
  static auto* s = new FullSession;
  return *s;
}

void BM_MinuteBurst30Symbols8Granularities(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    s.burst();
    state.PauseTiming();
    s.mainQueue.runAll();
    state.ResumeTiming();
  }
  state.counters["series"] = double(s.keep);
}
BENCHMARK(BM_MinuteBurst30Symbols8Granularities)->Unit(benchmark::kMillisecond);

void BM_SnapshotBuild240Cards(benchmark::State& state) {
  auto& s = session();
  for (auto _ : state) {
    state.PauseTiming();
    s.burst();  // marks every symbol for the next flush
    s.mainQueue.runAll();
    state.ResumeTiming();
    s.coordinator->flushDirtySnapshots();
    s.coordinator->drainSeriesQueue();
  }
  s.mainQueue.runAll();
  state.counters["cards"] = double(s.snapshots.snapshots.get().size());
}
BENCHMARK(BM_SnapshotBuild240Cards)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevants::bench
