// The dashboard's main thread in an alert storm: what one more alert costs with few and with many
// alerts already active, and a burst of alerts published in one turn. Each figure is the whole
// window's turn (every view catching up with the alerts, and the paint), not the strip's alone; the
// strip's counts are reported beside it.
#include <benchmark/benchmark.h>

#include "bench_ui_storm.h"
#include "ui/BrevantsActiveStrip.h"

namespace brevants {
namespace {

void runStorm(benchmark::State& state, int burst) {
  bench::StormDashboard d;
  d.holdActive(int(state.range(0)));
  BrevantsActiveStrip* strip = d.dashboard->strip();
  if (int64_t(strip->chipCount()) != state.range(0)) state.SkipWithError("strip not caught up");
  for (auto _ : state) d.burst(state, burst);
  state.counters["active"] = double(strip->chipCount());
  state.counters["chip_widgets"] = double(strip->chips().size());
  d.times.report(state);
}

void BM_DashboardTurnOneMoreAlert(benchmark::State& state) {
  runStorm(state, 1);
}
BENCHMARK(BM_DashboardTurnOneMoreAlert)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

void BM_DashboardTurnBurstOf240Alerts(benchmark::State& state) {
  runStorm(state, 240);
}
BENCHMARK(BM_DashboardTurnBurstOf240Alerts)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace
}  // namespace brevants
