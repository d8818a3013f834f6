// The dashboard in an alert storm with and without a card detail sheet open on a card that none of
// the alerts is on: what the sheet adds to one more alert and to a burst published in one turn.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_ui_storm.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/detail/AlertCardDetailView.h"

namespace brevants {
namespace {

// range(0): the active alerts held; range(1): 1 with the sheet open.
void runStormWithSheet(benchmark::State& state, int burst) {
  bench::StormDashboard d;
  // The storm's alerts fall on the other 29 symbols; the history still holds alerts of the sheet's,
  // which the storm pushes out one by one.
  const std::string quiet = d.symbols.front();
  d.symbols.erase(d.symbols.begin());
  d.holdActive(int(state.range(0)));
  AlertCardDetailView* sheet = nullptr;
  if (state.range(1)) {
    d.dashboard->grid()->open({quiet, "5m"});
    sheet = dynamic_cast<AlertCardDetailView*>(d.dashboard->grid()->detailSheet());
    if (!sheet) return state.SkipWithError("no detail sheet");
    bench::StormDashboard::settle();
  }
  const int renders = sheet ? sheet->renderCount() : 0;
  for (auto _ : state) d.burst(state, burst);
  state.counters["active"] = double(d.feed->active.size());
  state.counters["sheet_renders"] =
      sheet ? double(sheet->renderCount() - renders) / double(state.iterations()) : 0;
  d.times.report(state);
}

void BM_StormOneMoreAlertBesideDetailSheet(benchmark::State& state) {
  runStormWithSheet(state, 1);
}
BENCHMARK(BM_StormOneMoreAlertBesideDetailSheet)
    ->ArgsProduct({{10, 1000, 30000}, {0, 1}})
    ->ArgNames({"active", "sheet"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

void BM_StormBurstOf240BesideDetailSheet(benchmark::State& state) {
  runStormWithSheet(state, 240);
}
BENCHMARK(BM_StormBurstOf240BesideDetailSheet)
    ->ArgsProduct({{10}, {0, 1}})
    ->ArgNames({"active", "sheet"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace
}  // namespace brevants
