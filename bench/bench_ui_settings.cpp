// The trading settings sheet: opening it to its first paint, and one control change through the
// store's bulk apply (no file is written).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QToolButton>

#include <cstdlib>

#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/TradingSettingsSheet.h"

namespace brevants {
namespace {

// An offscreen application for the whole program; another benchmark may have made it already.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    new QApplication(argc, argv);
  }
  testing::testMainQueue().install();
}

void BM_SettingsSheetOpenToFirstPaint(benchmark::State& state) {
  ensureApplication();
  testing::TempHome home;
  testing::ScopedPreferences prefs;
  SymbolListStore::shared().setSymbols(defaultWatchlistSymbols());
  auto& settings = TradingSettingsStore::shared();
  for (auto _ : state) {
    TradingSettingsSheet sheet(
        settings, false, [] {}, SymbolListStore::shared());
    sheet.resize(720, 820);
    sheet.show();
    QPixmap frame = sheet.grab();
    benchmark::DoNotOptimize(frame);
    state.PauseTiming();
    sheet.model().cancel();
    sheet.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SettingsSheetOpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(20);

// One click of the notional stepper, timed either to the end of the click or until the sheet has
// also laid out and repainted what the click changed.
void clickNotional(benchmark::State& state, bool settle) {
  ensureApplication();
  testing::TempHome home;
  testing::ScopedPreferences prefs;
  SymbolListStore::shared().setSymbols(defaultWatchlistSymbols());
  TradingSettingsSheet sheet(
      TradingSettingsStore::shared(), false, [] {}, SymbolListStore::shared());
  sheet.resize(720, 820);
  sheet.show();
  QApplication::processEvents();
  auto* stepper = sheet.findChild<StepperRow*>("notionalStepper");
  const int writesBefore = prefs->writeCount();
  bool up = true;
  for (auto _ : state) {
    (up ? stepper->incrementButton() : stepper->decrementButton())->click();
    up = !up;
    if (settle) {
      QApplication::processEvents();
      QPixmap frame = sheet.grab();
      benchmark::DoNotOptimize(frame);
    }
  }
  state.counters["preference_writes"] = double(prefs->writeCount() - writesBefore);
  sheet.model().cancel();
}

void BM_SettingsSheetOneControlChange(benchmark::State& state) {
  clickNotional(state, false);
}
BENCHMARK(BM_SettingsSheetOneControlChange)->Unit(benchmark::kMicrosecond);

void BM_SettingsSheetOneControlChangeRepainted(benchmark::State& state) {
  clickNotional(state, true);
}
BENCHMARK(BM_SettingsSheetOneControlChangeRepainted)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brevants
