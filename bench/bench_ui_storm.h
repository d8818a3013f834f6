#pragma once

// The real dashboard in an alert storm, for the benchmarks of the main thread's cost per alert: 240
// cards with charts at 1,400 × 900, a full alert history, any number of active alerts, and a way to
// publish alerts and time the turn in which the window catches up with them.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "bench_alerts_support.h"
#include "bench_ui_application.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Granularity.h"
#include "signals/IndicatorSnapshot.h"
#include "storage/SymbolListStore.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/cards/AlertWatchlistCardGrid.h"

namespace brevants::bench {

inline const std::vector<std::string>& stormTimeframes() {
  static const std::vector<std::string> timeframes{"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};
  return timeframes;
}

// Where the main thread's time goes in the timed turns: the publications (the feed and what follows
// it at once), the posted work, the events (the views' updates among them) and the paint; and what
// the views touched: the chip widgets built and the cards given a new alert or summary.
struct TurnTimes {
  double publishMs = 0, queueMs = 0, eventsMs = 0, paintMs = 0;
  uint64_t chipsBuilt = 0, cardsRefreshed = 0;
  int64_t turns = 0;

  void report(benchmark::State& state) const {
    const double n = double(std::max<int64_t>(turns, 1));
    state.counters["publish_ms"] = publishMs / n;
    state.counters["queue_ms"] = queueMs / n;
    state.counters["events_ms"] = eventsMs / n;
    state.counters["paint_ms"] = paintMs / n;
    state.counters["chips_built"] = double(chipsBuilt) / n;
    state.counters["cards_refreshed"] = double(cardsRefreshed) / n;
  }
};

// The real dashboard at 1,400 × 900 on 30 symbols × 8 timeframes (240 cards, each with a chart), a
// full alert history, and a feed whose alerts make no sound.
struct StormDashboard {
  struct Application {
    Application() { ensureUiApplication(); }
  } application;
  testing::TempHome home;
  testing::ScopedPreferences prefs{{{"brevants_disclaimer_acceptedVersion", 1}}};
  SilentSoundPlayer sounds;
  AlertCardSnapshotStore snapshots;
  std::unique_ptr<AlertFeedStore> feed;
  std::unique_ptr<BrevantsDashboardView> dashboard;
  std::vector<std::string> symbols = bench::symbols(30);
  std::mt19937 rng{17};
  int64_t made = 0;
  TurnTimes times;
  GranularitySet savedTimeframes = TradingSettingsStore::shared().enabledGranularities.get();

  StormDashboard() {
    // No real keyring is wanted while timing.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    AlertFeedStore::Environment environment;
    environment.historyFile = home.dataHome() / "Brevants" / "AlertHistory.json";
    environment.sounds = &sounds;
    feed = std::make_unique<AlertFeedStore>(std::move(environment));
    SymbolListStore::shared().setSymbols(symbols);
    const auto& timeframes = stormTimeframes();
    TradingSettingsStore::shared().enabledGranularities.set(
        GranularitySet(timeframes.begin(), timeframes.end()));
    std::map<std::string, AlertCardSnapshot> map;
    const Date end = now();
    for (const std::string& s : symbols)
      for (const std::string& g : timeframes) {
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
    a.granularity = stormTimeframes()[rng() % stormTimeframes().size()];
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

  // The window holds `count` active alerts and has caught up with them.
  void holdActive(int count) {
    std::vector<Brevant> active;
    active.reserve(size_t(count));
    for (int i = 0; i < count; ++i) active.push_back(next());
    feed->active.set(std::move(active));
    for (int i = 0; i < 10; ++i) settle();
  }

  // Publishes `alerts` in one turn and lets the window catch up and paint; the turn's time is the
  // iteration's time.
  void publishInOneTurn(benchmark::State& state, const std::vector<Brevant>& alerts) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const uint64_t chipsBefore = dashboard->strip()->chipsBuilt();
    const uint64_t cardsBefore = dashboard->grid()->tilesRefreshed();
    const auto begin = Clock::now();
    for (const Brevant& a : alerts) feed->publish(a);
    const auto published = Clock::now();
    testing::testMainQueue().runDue();
    const auto ran = Clock::now();
    QApplication::processEvents();
    const auto processed = Clock::now();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const auto painted = Clock::now();
    times.publishMs += ms(begin, published);
    times.queueMs += ms(published, ran);
    times.eventsMs += ms(ran, processed);
    times.paintMs += ms(processed, painted);
    ++times.turns;
    times.chipsBuilt += dashboard->strip()->chipsBuilt() - chipsBefore;
    times.cardsRefreshed += dashboard->grid()->tilesRefreshed() - cardsBefore;
    state.SetIterationTime(std::chrono::duration<double>(painted - begin).count());
  }

  // Publishes `count` new alerts in one turn, timed; then, outside the timing, takes them off again
  // so that every iteration starts from the same number of active alerts.
  void burst(benchmark::State& state, int count) {
    std::vector<Brevant> alerts;
    alerts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) alerts.push_back(next());
    publishInOneTurn(state, alerts);
    for (const Brevant& a : alerts) feed->removeActive(a.id);
    settle();
  }
};

}  // namespace brevants::bench
