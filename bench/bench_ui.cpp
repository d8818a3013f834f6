// Application start to the first painted dashboard.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>

#include "app/BrevantsWindow.h"
#include "app/StartApplication.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsDisclaimerStore.h"

namespace {

QApplication& application() {
  // These are static because QApplication keeps a reference to argc and uses argv for as long as
  // it lives.
  static int argc = 1;
  static char name[] = "bench_ui";
  static char* argv[] = {name, nullptr};
  static auto* app = [] {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first; a
    // value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No real keyring or sound server is wanted while timing.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto* a = new QApplication(argc, argv);
    brevants::applyApplicationPalette();
    brevants::testing::testMainQueue().install();
    return a;
  }();
  return *app;
}

void BM_StartToFirstPaintedDashboard(benchmark::State& state) {
  // Called ahead of the loop so that creating the QApplication is not timed.
  application();
  brevants::testing::TempHome home;
  brevants::testing::ScopedPreferences prefs({{"brevants_disclaimer_acceptedVersion", 1}});
  for (auto _ : state) {
    brevants::setApplicationNames();
    brevants::BrevantsDisclaimerStore disclaimer;
    brevants::BrevantsWindow window(disclaimer);
    window.show();
    brevants::startApplication();
    // grab() renders the widget synchronously into the pixmap, so no event loop has to run to get
    // the frame.
    QPixmap frame = window.grab();
    benchmark::DoNotOptimize(frame);
  }
}
// Each of the five iterations also times the destruction of its window and store.
BENCHMARK(BM_StartToFirstPaintedDashboard)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
