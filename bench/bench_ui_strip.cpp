// The dashboard's main thread in an alert storm: what one more alert costs with few and with many
// alerts already active, and a burst of alerts published in one turn.
#include <benchmark/benchmark.h>

#include "bench_ui_storm.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/cards/AlertWatchlistCardGrid.h"

namespace brevants {
namespace {

// What the views built and refreshed per iteration: the chips and cards an alert touches.
void reportTouched(benchmark::State& state, const bench::StormDashboard& d, uint64_t chipsBuilt,
                   uint64_t tilesRefreshed) {
  const double n = double(state.iterations());
  BrevantsActiveStrip* strip = d.dashboard->strip();
  state.counters["active"] = double(strip->chipCount());
  state.counters["chip_widgets"] = double(strip->chips().size());
  state.counters["chips_built"] = double(strip->chipsBuilt() - chipsBuilt) / n;
  state.counters["cards_refreshed"] = double(d.dashboard->grid()->tilesRefreshed() - tilesRefreshed) / n;
}

void runStorm(benchmark::State& state, int burst) {
  bench::StormDashboard d;
  d.holdActive(int(state.range(0)));
  BrevantsActiveStrip* strip = d.dashboard->strip();
  if (int64_t(strip->chipCount()) != state.range(0)) state.SkipWithError("strip not caught up");
  const uint64_t chipsBuilt = strip->chipsBuilt();
  const uint64_t tilesRefreshed = d.dashboard->grid()->tilesRefreshed();
  for (auto _ : state) d.burst(state, burst);
  reportTouched(state, d, chipsBuilt, tilesRefreshed);
  d.times.report(state);
}

void BM_StripOneMoreAlert(benchmark::State& state) {
  runStorm(state, 1);
}
BENCHMARK(BM_StripOneMoreAlert)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

void BM_StripBurstOf240Alerts(benchmark::State& state) {
  runStorm(state, 240);
}
BENCHMARK(BM_StripBurstOf240Alerts)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace
}  // namespace brevants
