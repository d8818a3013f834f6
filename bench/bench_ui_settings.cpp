// The trading settings sheet: opening it to its first paint, one control change through the
// store's bulk apply (no file is written), and one pattern switch.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include <cstdlib>

#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "ui/patterns/PatternGuideView.h"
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

// An open sheet over the shared stores, in a private home, shown at its opening size.
struct OpenSheet {
  OpenSheet() {
    sheet.resize(720, 820);
    sheet.show();
    QApplication::processEvents();
  }
  ~OpenSheet() { sheet.model().cancel(); }

  bool ready = (ensureApplication(), true);
  testing::TempHome home;
  testing::ScopedPreferences prefs;
  bool watchlist = (SymbolListStore::shared().setSymbols(defaultWatchlistSymbols()), true);
  TradingSettingsSheet sheet{TradingSettingsStore::shared(), false, [] {}, SymbolListStore::shared()};
};

// One click of the notional stepper, timed either to the end of the click or until the sheet has
// also laid out and repainted what the click changed.
void clickNotional(benchmark::State& state, bool settle) {
  OpenSheet open;
  auto* stepper = open.sheet.findChild<StepperRow*>("notionalStepper");
  const int writesBefore = open.prefs->writeCount();
  bool up = true;
  for (auto _ : state) {
    (up ? stepper->incrementButton() : stepper->decrementButton())->click();
    up = !up;
    if (settle) {
      QApplication::processEvents();
      QPixmap frame = open.sheet.grab();
      benchmark::DoNotOptimize(frame);
    }
  }
  state.counters["preference_writes"] = double(open.prefs->writeCount() - writesBefore);
}

void BM_SettingsSheetOneControlChange(benchmark::State& state) {
  clickNotional(state, false);
}
BENCHMARK(BM_SettingsSheetOneControlChange)->Unit(benchmark::kMicrosecond);

void BM_SettingsSheetOneControlChangeRepainted(benchmark::State& state) {
  clickNotional(state, true);
}
BENCHMARK(BM_SettingsSheetOneControlChangeRepainted)->Unit(benchmark::kMicrosecond);

// One pattern switch in the Patterns tab, until the guide has followed the draft and the sheet has
// repainted.
void BM_SettingsSheetPatternSwitchRepainted(benchmark::State& state) {
  OpenSheet open;
  open.sheet.tabPicker()->segment(1)->click();
  QApplication::processEvents();
  for (auto _ : state) {
    open.sheet.patternGuide()->card(Pattern::harami)->toggle()->click();
    QApplication::processEvents();
    QPixmap frame = open.sheet.grab();
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_SettingsSheetPatternSwitchRepainted)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brevants
