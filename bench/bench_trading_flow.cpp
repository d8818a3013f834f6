// The trade flow of a card backtest: 17 trade managers (the pro patterns) fed a 20,000-candle
// series window by window (126 candles each) in backtest mode, against the plain rendering of the
// same steps that the trading tests keep. Both sides must make the same trades.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "backtest/BacktestPortfolioCapitalTracker.h"
#include "backtest/BacktestPositionRegistry.h"
#include "platform/MainQueue.h"
#include "platform/Preferences.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "support/InMemoryPreferences.h"
#include "trading/CardBacktestReplay.h"
#include "trading/CardBotLink.h"
#include "trading/SessionActivityStore.h"
#include "trading/TradeFlowPlainReplay.h"
#include "trading/TradeFlowSeries.h"
#include "trading/TradeManager.h"

namespace brevants {
namespace {

constexpr std::size_t kWindow = 126;
constexpr int kCandles = 20'000;

// The benchmark's thread is the main thread; posted work (activity merges) runs when asked.
class FlowBenchQueue final : public MainQueue {
 public:
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(fn));
  }
  TimerToken postAfter(double, std::function<void()>) override { return token(); }
  TimerToken repeat(double, std::function<void()>) override { return token(); }
  bool isMainThread() const override { return std::this_thread::get_id() == thread_; }
  void drop() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
  }

 private:
  static TimerToken token() { return TimerToken(std::make_shared<std::atomic<bool>>(false)); }
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  std::thread::id thread_ = std::this_thread::get_id();
};

struct FlowWorld {
  FlowWorld() {
    installMainQueue(&queue);
    installPreferences(&prefs);
    // The best-run preset with shorts: bracket exits, volume filter, trading hours.
    auto settings = TradingSettingsSnapshot::preset(MinimumHold::off, 100'000);
    settings.allowShorts = true;
    settings.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
    TradingSettingsStore::shared().apply(settings);
    series = testing::generatedSession(kCandles);
  }
  FlowBenchQueue queue;
  testing::InMemoryPreferences prefs;
  std::vector<Candlestick> series;
};

FlowWorld& world() {
  static auto* w = new FlowWorld();
  return *w;
}

std::vector<std::unique_ptr<TradeManager>> makeManagers() {
  std::vector<std::unique_ptr<TradeManager>> managers;
  for (Pattern pattern : proCases) {
    auto m = std::make_unique<TradeManager>("AAPL", "5m", pattern, 13.0, 13.0);
    m->enterBacktestMode();
    m->backtestCardId = "AAPL_5m";
    m->tradeDateLedger = std::make_shared<TradeDateLedger>();
    managers.push_back(std::move(m));
  }
  return managers;
}

template <class Manager>
void replay(std::vector<Manager*>& managers, std::span<const Candlestick> series) {
  for (std::size_t end = kWindow; end <= series.size(); ++end) {
    const auto window = series.subspan(end - kWindow, kWindow);
    for (Manager* m : managers) m->processCandle(window, false);
  }
}

void resetBacktestRecords() {
  BacktestPortfolioCapitalTracker::shared().clear();
  BacktestPositionRegistry::shared().clear();
  SessionActivityStore::shared().flushBacktestIngestBuffer();
  world().queue.drop();
}

bool sameTrades(const std::vector<std::unique_ptr<TradeManager>>& fast,
                const std::vector<std::unique_ptr<testing::PlainTradeReplay>>& plain, int64_t& trades) {
  trades = 0;
  for (std::size_t i = 0; i < fast.size(); ++i) {
    const auto& dates = fast[i]->tradeDateLedger->dates;
    const auto& records = plain[i]->records;
    if (dates.size() != records.size()) return false;
    for (std::size_t j = 0; j < dates.size(); ++j) {
      if (dates[j].isOpeningTrade != records[j].opening || dates[j].time != records[j].time ||
          dates[j].isWin != records[j].win || dates[j].entryTime != records[j].entryTime ||
          dates[j].side != records[j].side)
        return false;
    }
    if (fast[i]->totalProfit != plain[i]->totalProfit || fast[i]->capital != plain[i]->capital) return false;
    trades += fast[i]->totalTrades;
  }
  return true;
}

// ns per candle per manager of the trade manager, with the plain steps timed beside it.
void BM_TradeFlowReplay(benchmark::State& state) {
  FlowWorld& w = world();
  // These trade managers belong to no card: a lookup another benchmark left installed would hand
  // them a card bot of its registry, whose card-wide entry rules the plain steps do not follow.
  installCardBotLinkLookup(nullptr);
  const std::span<const Candlestick> series(w.series);
  const double perManagerCandles = static_cast<double>(series.size() - kWindow + 1) * proCases.size();
  double fastSeconds = 0;
  double plainSeconds = 0;
  int64_t trades = 0;
  for (auto _ : state) {
    auto fast = makeManagers();
    std::vector<TradeManager*> fastPtrs;
    for (auto& m : fast) fastPtrs.push_back(m.get());
    std::vector<std::unique_ptr<testing::PlainTradeReplay>> plain;
    std::vector<testing::PlainTradeReplay*> plainPtrs;
    for (Pattern pattern : proCases) {
      plain.push_back(std::make_unique<testing::PlainTradeReplay>("AAPL", "5m", pattern));
      plainPtrs.push_back(plain.back().get());
    }
    resetBacktestRecords();
    double fastRun = 0;
    {
      CardBacktestReplayScope replaying;
      const auto a = std::chrono::steady_clock::now();
      replay(fastPtrs, series);
      const auto b = std::chrono::steady_clock::now();
      replay(plainPtrs, series);
      const auto c = std::chrono::steady_clock::now();
      fastRun = std::chrono::duration<double>(b - a).count();
      fastSeconds += fastRun;
      plainSeconds += std::chrono::duration<double>(c - b).count();
    }
    state.SetIterationTime(fastRun);
    if (!sameTrades(fast, plain, trades)) {
      state.SkipWithError("the trade manager and the plain steps made different trades");
      return;
    }
    resetBacktestRecords();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ns_per_candle_per_manager"] = fastSeconds / n / perManagerCandles * 1e9;
  state.counters["plain_ns_per_candle_per_manager"] = plainSeconds / n / perManagerCandles * 1e9;
  state.counters["plain_over_fast"] = plainSeconds / fastSeconds;
  state.counters["trades"] = static_cast<double>(trades);
}
BENCHMARK(BM_TradeFlowReplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brevants
