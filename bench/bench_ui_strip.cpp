// The dashboard's main thread in an alert storm: what one more alert costs with few and with many
// alerts already in the active strip, and a burst of alerts published in one turn.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "bench_alerts_support.h"
#include "bench_ui_application.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Granularity.h"
#include "signals/IndicatorSnapshot.h"
#include "storage/SymbolListStore.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/BrevantsDashboardView.h"

namespace brevants {
namespace {

const std::vector<std::string> kTimeframes{"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};

// The real dashboard at 1,400 × 900 on 30 symbols × 8 timeframes (240 cards, each with a chart),
// a full alert history, and a feed whose alerts make no sound.
struct StormDashboard {
  struct Application {
    Application() { bench::ensureUiApplication(); }
  } application;
  testing::TempHome home;
  testing::ScopedPreferences prefs{{{"brevants_disclaimer_acceptedVersion", 1}}};
  bench::SilentSoundPlayer sounds;
  AlertCardSnapshotStore snapshots;
  std::unique_ptr<AlertFeedStore> feed;
  std::unique_ptr<BrevantsDashboardView> dashboard;
  std::vector<std::string> symbols = bench::symbols(30);
  std::mt19937 rng{17};
  int64_t made = 0;
  double publishMs = 0, queueMs = 0, eventsMs = 0, paintMs = 0;
  GranularitySet savedTimeframes = TradingSettingsStore::shared().enabledGranularities.get();

  StormDashboard() {
    // No real keyring is wanted while timing.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    AlertFeedStore::Environment environment;
    environment.historyFile = home.dataHome() / "Brevants" / "AlertHistory.json";
    environment.sounds = &sounds;
    feed = std::make_unique<AlertFeedStore>(std::move(environment));
    SymbolListStore::shared().setSymbols(symbols);
    TradingSettingsStore::shared().enabledGranularities.set(
        GranularitySet(kTimeframes.begin(), kTimeframes.end()));
    std::map<std::string, AlertCardSnapshot> map;
    const Date end = now();
    for (const std::string& s : symbols)
      for (const std::string& g : kTimeframes) {
        AlertCardSnapshot snap;
        snap.symbol = s;
        snap.granularity = g;
        snap.minuteCount = 3000;
        snap.tfCount = 200;
        std::normal_distribution<double> step(0, 0.3);
        double price = 100;
        for (int i = 0; i < 60; ++i) {
          const double close = std::max(1.0, price + step(rng));
          snap.candles.emplace_back(price, std::max(price, close) + 0.1, std::min(price, close) - 0.1, close,
                                    end.adding(-300.0 * (59 - i)), 1000 + i);
          price = close;
        }
        snap.lastPrice = snap.candles.back().close;
        snap.indicators = makeIndicatorSnapshot(snap.candles, 20);
        snap.revision = 1;
        map[cardKey(s, g)] = std::move(snap);
      }
    snapshots.snapshots.set(std::move(map));
    std::vector<Brevant> history;
    for (int i = 0; i < int(AlertFeedStore::maxHistory); ++i) history.push_back(next());
    feed->replaceHistory(std::move(history));
    DashboardStores shared = DashboardStores::shared();
    dashboard = std::make_unique<BrevantsDashboardView>(DashboardStores{
        shared.credentials, shared.symbols, shared.settings, shared.voice, shared.session, shared.socket,
        *feed, snapshots, shared.phone, shared.disclaimer, shared.preferencesManager});
    dashboard->resize(1400, 900);
    dashboard->show();
    settle();
  }
  ~StormDashboard() {
    dashboard.reset();
    feed->waitForPendingWrites();
    TradingSettingsStore::shared().enabledGranularities.set(savedTimeframes);
  }

  // A new alert on a random card, shown for the next 20 minutes.
  Brevant next() {
    Brevant a;
    a.symbol = symbols[rng() % symbols.size()];
    a.granularity = kTimeframes[rng() % kTimeframes.size()];
    a.side = rng() % 2 ? Brevant::Side::long_ : Brevant::Side::short_;
    a.pattern = Pattern::hammer;
    a.price = 100;
    a.rsi = 20;
    a.createdAt = now();
    a.candleTime = a.createdAt;
    a.dismissAt = a.createdAt.adding(1200);
    a.id = "storm-" + std::to_string(made++);
    return a;
  }

  // One turn of the main thread: what is posted to it, then the paint.
  static void settle() {
    testing::testMainQueue().runDue();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }

  // The strip holds `count` alerts and has caught up with them.
  void holdActive(int count) {
    std::vector<Brevant> active;
    for (int i = 0; i < count; ++i) active.push_back(next());
    feed->active.set(std::move(active));
    for (int i = 0; i < 10; ++i) settle();
  }

  // Where the main thread's time goes, per iteration: the publications (the feed and the views that
  // follow it at once), the posted work, the events (the strip's update among them) and the paint.
  void report(benchmark::State& state) const {
    const double n = double(state.iterations());
    state.counters["publish_ms"] = publishMs / n;
    state.counters["queue_ms"] = queueMs / n;
    state.counters["events_ms"] = eventsMs / n;
    state.counters["paint_ms"] = paintMs / n;
  }

  // Publishes `count` alerts in one turn and lets the window catch up and paint; then, outside the
  // timing, takes them off again so that every iteration starts from the same strip.
  void burst(benchmark::State& state, int count) {
    std::vector<Brevant> alerts;
    for (int i = 0; i < count; ++i) alerts.push_back(next());
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const auto begin = Clock::now();
    for (const Brevant& a : alerts) feed->publish(a);
    const auto published = Clock::now();
    testing::testMainQueue().runDue();
    const auto ran = Clock::now();
    QApplication::processEvents();
    const auto processed = Clock::now();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const auto painted = Clock::now();
    publishMs += ms(begin, published);
    queueMs += ms(published, ran);
    eventsMs += ms(ran, processed);
    paintMs += ms(processed, painted);
    state.SetIterationTime(std::chrono::duration<double>(painted - begin).count());
    std::vector<std::string> newest;
    for (auto it = feed->active.begin(); it != feed->active.end() && int(newest.size()) < count; ++it)
      newest.push_back(it->id);
    for (const std::string& id : newest) feed->active.remove(id);
    settle();
  }
};

void BM_StripOneMoreAlert(benchmark::State& state) {
  StormDashboard d;
  d.holdActive(int(state.range(0)));
  if (int(d.dashboard->strip()->chips().size()) != state.range(0)) state.SkipWithError("strip not caught up");
  for (auto _ : state) d.burst(state, 1);
  state.counters["chips"] = double(d.dashboard->strip()->chips().size());
  d.report(state);
}
BENCHMARK(BM_StripOneMoreAlert)
    ->Arg(10)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

void BM_StripBurstOf240Alerts(benchmark::State& state) {
  StormDashboard d;
  d.holdActive(int(state.range(0)));
  for (auto _ : state) d.burst(state, 240);
  d.report(state);
}
BENCHMARK(BM_StripBurstOf240Alerts)
    ->Arg(10)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace
}  // namespace brevants
