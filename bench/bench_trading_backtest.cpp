// A card backtest end to end: ten years (backtestMonths 120) of 15-minute candles from a fake
// history source, replayed by a card bot with the 17 pro patterns on its worker thread while the
// main thread takes its progress, then the finish with the timeline, the summary and the run log.
// Reports the wall time of the whole run, the nanoseconds per replayed candle per trade manager
// and the peak resident memory above the idle process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "backtest/runlog/BacktestRunLog.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "support/FakeHistoryProvider.h"
#include "support/InMemoryPreferences.h"
#include "support/ManualMainQueue.h"
#include "support/TestEnvironment.h"
#include "trading/bots/BotStarter.h"

namespace brevants {
namespace {

constexpr int64_t kMonths = 120;
constexpr std::ptrdiff_t kCandles = 65'000;

// Kilobytes of one "VmRSS:" / "VmHWM:" line of /proc/self/status.
int64_t statusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
  return 0;
}

// Starts a new peak: the kernel sets the high-water mark back to the current resident size.
void resetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct BacktestWorld {
  BacktestWorld() {
    queue.install();
    installPreferences(&prefs);
    TradingSettingsStore::shared().apply(TradingSettingsSnapshot::alertEditionDefault());
    installLookup();
    auto history = testing::generatedHistory(kMonths, 15);
    // Ten years of regular sessions come to about 65,000 bars once holidays are left out.
    history.erase(history.begin(), history.end() - std::min<std::ptrdiff_t>(kCandles, std::ssize(history)));
    provider->history = std::move(history);
    card = registry.botPointer("BRVB", "15m");
  }
  // The card's trade managers reach their card bot in this registry.
  void installLookup() {
    brevants::installCardBotLinkLookup(
        [this](const std::string& symbol, const std::string& granularity) -> CardBotLink& {
          return registry.bot(symbol, granularity);
        });
  }
  testing::TempHome home;
  testing::ManualMainQueue queue;
  testing::InMemoryPreferences prefs;
  testing::ScopedFakeHistoryProvider provider;
  CardBotRegistry registry;
  std::shared_ptr<BotStarter> card;
};

BacktestWorld& world() {
  static auto* w = new BacktestWorld();
  return *w;
}

void BM_CardBacktestTenYears(benchmark::State& state) {
  auto& w = world();
  w.queue.install();             // other benchmarks of this program install their own main queue, preferences
  installPreferences(&w.prefs);  // and card-bot lookup
  w.installLookup();
  const auto candles = static_cast<int64_t>(w.provider->history.size());
  const double managers = static_cast<double>(w.card->tradeManagers.size());
  int64_t peakAboveIdleKB = 0;
  int64_t trades = 0;
  double totalSeconds = 0;
  for (auto _ : state) {
    w.queue.runDue();
    BacktestRunLogWriter::shared().waitUntilIdle();
    resetPeakResident();
    const int64_t idle = statusKilobytes("VmRSS:");
    bool done = false;
    std::optional<BacktestSummary> summary;
    const auto start = std::chrono::steady_clock::now();
    w.card->runCardBacktest(kMonths, [&](std::optional<BacktestSummary> s) {
      summary = std::move(s);
      done = true;
    });
    w.queue.pumpUntil([&] { return done; }, 600);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    totalSeconds += seconds;
    BacktestRunLogWriter::shared().waitUntilIdle();
    peakAboveIdleKB = std::max(peakAboveIdleKB, statusKilobytes("VmHWM:") - idle);
    if (!summary) state.SkipWithError("the backtest did not finish");
    trades = summary ? summary->totalTrades : 0;
  }
  state.counters["candles"] = static_cast<double>(candles);
  state.counters["trades"] = static_cast<double>(trades);
  const double perRun = totalSeconds / static_cast<double>(state.iterations());
  state.counters["seconds"] = perRun;
  state.counters["ns_per_candle_per_manager"] =
      perRun * 1e9 / (static_cast<double>(candles - BotStarter::kBacktestWarmup) * managers);
  state.counters["peak_MB_above_idle"] = static_cast<double>(peakAboveIdleKB) / 1024.0;
}
BENCHMARK(BM_CardBacktestTenYears)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brevants
