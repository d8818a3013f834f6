/*
 * Builds an alert session over made-up one-minute candles and warms it up, so that a benchmark
 * starts from a filled history. The constructor draws one random walk per symbol, and the
 * coordinator gets those walks through its warm-up callback once started. Queued work is run by
 * settle(), so a benchmark that hands bars to the coordinator calls it before looking at the
 * stores.
 */
#pragma once

// An alert session streaming to the benchmarks of the card views and the dashboard.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "bench_alerts_support.h"
#include "support/TestEnvironment.h"

namespace brevants::bench {

inline constexpr int kStreamedSymbols = 30;

inline std::vector<Candlestick> minuteWalk(std::mt19937& rng, double start, Date first, int count) {
  std::normal_distribution<double> step(0, 0.2);
  std::vector<Candlestick> candles;
  candles.reserve(size_t(count));
  double price = start;
  for (int i = 0; i < count; ++i) {
    const double close = std::max(1.0, price + step(rng));
    // The high and low lie 0.05 outside the body: an open of 50 and a close of 50.1 give 50.15 and
    // 49.95.
    candles.emplace_back(price, std::max(price, close) + 0.05, std::min(price, close) - 0.05, close,
                         first.adding(60.0 * i), 1000 + i % 300);
    price = close;
  }
  return candles;
}

// A session on 30 symbols and every timeframe, warmed up with as many minutes as it keeps. Its
// stream is `stream` (by default one that connects nowhere: the benchmark hands bars to the
// coordinator itself).
struct StreamingSession {
  testing::TempHome home;
  BenchAlertSettings settings;
  AlertCardSnapshotStore snapshots;
  std::unique_ptr<AlertFeedStore> feed;
  std::unique_ptr<AlertSessionCoordinator> coordinator;
  std::vector<std::string> symbols = bench::symbols(kStreamedSymbols);
  std::vector<std::vector<Candlestick>> warm;
  Date streamStart;

  explicit StreamingSession(AlertSessionCoordinator::StreamPort stream = {
                                [](const auto&) {}, [] {}, [](auto) {}, {}}) {
    settings.granularities = {"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};
    feed = std::make_unique<AlertFeedStore>(
        AlertFeedStore::Environment{home.dataHome() / "Brevants" / "AlertHistory.json", {}, nullptr});
    AlertSessionCoordinator::Environment environment{
        [this] { return symbols; },
        [] { return true; },
        {},
        {},
        [this](const std::vector<std::string>&, double, AlpacaWarmup::Completion completion,
               std::stop_token) {
          AlpacaWarmupBars bars;
          for (size_t i = 0; i < symbols.size(); ++i) bars[symbols[i]] = warm[i];
          completion(std::move(bars));
        },
        std::move(stream),
        feed.get(),
        &snapshots,
        &settings,
    };
    coordinator = std::make_unique<AlertSessionCoordinator>(std::move(environment));
    std::mt19937 rng(11);
    const int minutes = int(coordinator->oneMinuteCandlesToKeep());
    // Whole hours keep the walk aligned: at 10:37 with 120 minutes it runs from 08:00 to 09:59,
    // and streamStart is 10:00.
    const Date first = Date::fromEpoch(std::floor(now().epoch() / 3600) * 3600 - 60.0 * minutes);
    for (size_t i = 0; i < symbols.size(); ++i)
      warm.push_back(minuteWalk(rng, 50 + double(i), first, minutes));
    streamStart = first.adding(60.0 * minutes);
    // The warm-up callback indexes warm by symbol, so every walk must be in place before this.
    coordinator->start();
    settle();
  }
  ~StreamingSession() {
    // symbols and warm are declared after the coordinator and so destroyed before it; stopping
    // here comes while its callbacks can still read them.
    coordinator->stop();
    settle();
  }
  void settle() {
    // Repeated so that work one queue hands to the other gets a later pass; the count is fixed,
    // not a wait for empty queues.
    for (int i = 0; i < 3; ++i) {
      coordinator->drainSeriesQueue();
      testing::testMainQueue().runDue();
    }
  }
};

}  // namespace brevants::bench
