#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "backtest/BacktestCompoundingState.h"
#include "backtest/BacktestPortfolioCapitalTracker.h"
#include "backtest/BacktestPositionRegistry.h"
#include "backtest/BacktestReturnMetrics.h"
#include "backtest/BacktestRunAllCoordinator.h"
#include "backtest/runlog/BacktestRunLog.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/TaskStop.h"
#include "platform/WorkerPool.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Resampling.h"
#include "storage/SymbolListStore.h"
#include "storage/TestModeStore.h"
#include "trading/CapitalTimelineStore.h"
#include "trading/CardBacktestReplay.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/SessionActivityStore.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

namespace {

constexpr const char* kQuittingReason = "the application is quitting";

std::string priceText(double price) {
  return fmt::format("{:.2f}", price);
}

}  // namespace

// One run's history request. `started` says whether the start step has happened, so a run whose
// card goes away during the fetch still gives back the running-card count it took (main thread
// only). The history answer and its timeout race: whichever settles the request first takes the
// completion and goes on; the other finds it settled and does nothing.
struct BotStarter::BacktestTicket {
  bool started = false;
  std::atomic<bool> historySettled{false};
  BacktestCompletion completion;  // taken by whichever settles the history request

  // Whether the caller settles the request; only that caller takes `completion`.
  bool settleHistory() { return !historySettled.exchange(true, std::memory_order_acq_rel); }
};

namespace {

// Runs every step whatever the steps before it threw; the first exception goes on after the last.
template <typename... Steps>
void runEachStep(Steps&&... steps) {
  std::exception_ptr first;
  const auto run = [&](auto& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  (run(steps), ...);
  if (first) std::rethrow_exception(first);
}

}  // namespace

// Ends a card's backtest state on every way out of the step that ends the run, a throw included:
// the published flag and the run-all's running-card count first, the card's activity last, each
// once. An observer that throws on the way still lets every part end; its exception goes on.
class BotStarter::BacktestEnding {
 public:
  explicit BacktestEnding(BotStarter& card) : card_(card) {}
  // The step reached its explicit end, or it is unwinding: a second exception here would end the
  // process, and the first one already goes on.
  ~BacktestEnding() {
    try {
      freeCard();
    } catch (...) {
    }
  }
  BacktestEnding(const BacktestEnding&) = delete;
  BacktestEnding& operator=(const BacktestEnding&) = delete;

  void stopRunning() {
    if (!running_) return;
    running_ = false;
    runEachStep([this] { card_.isBacktestRunning.set(false); },
                [] { BacktestRunAllCoordinator::shared().decrementRunningCardCount(); });
  }
  void freeCard() {
    runEachStep([this] { stopRunning(); },
                [this] {
                  if (std::exchange(freed_, true)) return;
                  card_.activity_.store(Activity::idle, std::memory_order_release);
                  // Posted, not run here: the step may be unwinding, and the rebuild reads the
                  // preferences and publishes.
                  mainQueue().post([weak = card_.weakSelf()] {
                    if (auto card = weak.lock()) card->returnToLiveState();
                  });
                });
  }

 private:
  BotStarter& card_;
  bool running_ = true;
  bool freed_ = false;
};

// A run whose last step threw before the card's trade managers were rebuilt left them in the
// replay's hands, in backtest mode, where an answer recorded would never be stored: the card's live
// state comes back first, unless another run has the card by now (and rebuilds them itself).
void BotStarter::returnToLiveState() {
  if (backtestInFlight()) return;
  if (replayManagersInPlace()) reloadOnMain();
  for (auto& settle : std::exchange(answersAfterReplay_, {})) settleOutsideReplay(std::move(settle));
}

// One progress update, made on the replay thread from the replay's own state.
struct BotStarter::ReplayProgress {
  double fraction = 0.1;
  int64_t percent = 0;
  int64_t index = 0;
  int64_t count = 0;
  double price = 0;
  std::vector<Candlestick> chart;
  IndicatorSnapshot indicators;
  std::optional<StatusFigures> status;  // none while a run-all runs
};

// Everything the finish step publishes, computed on the replay thread before it hands over.
struct BotStarter::ReplayResult {
  BacktestSummary summary;
  StatusFigures status;
  std::vector<std::pair<Pattern, std::string>> statsSummaries;  // trade-manager order
  std::string summaryLines;
  double lastClose = 0;
  // The run's own records, for its run log: its events (oldest first) and its positions.
  std::vector<TradeActivityEvent> events;
  std::unordered_map<std::string, BacktestPositionRegistry::Entry> positions;
};

// One replay's state, made at dispatch and carried through the steps on the replay thread.
struct BotStarter::CardReplay {
  std::shared_ptr<BotStarter> card;
  std::vector<Candlestick> candles;
  BacktestCompletion completion;
  int64_t months = 0;
  int64_t symbolCount = 0;  // the watchlist's size at the start, for the compounding steps
  bool runAll = false;
  std::vector<std::shared_ptr<TradeManager>> managers;  // the card's, as rebuilt for the replay
  std::shared_ptr<TradeDateLedger> ledger = std::make_shared<TradeDateLedger>();
  std::shared_ptr<CardReplayRecords> records;
  std::vector<DeploymentEvent> deploymentEvents;
  double lastDeployed = -1.0;
  double peak = 0.0;
  std::optional<Date> peakAt;

  int64_t count() const { return static_cast<int64_t>(candles.size()); }
};

std::string BotStarter::backtestSummaryLine(const TradeManager& manager) {
  return fmt::format("P{}: {} trades · ${:.2f}", rawValue(manager.pattern), manager.totalTrades,
                     manager.totalProfit);
}

// ---- start ----

void BotStarter::runCardBacktest(int64_t months, BacktestCompletion completion) {
  // Taken here rather than read from the published flag, which the start step sets only later:
  // two quick starts of one card would otherwise both replay on the same trade managers. The same
  // step refuses a card whose live loop runs: it drives these trade managers on the main thread,
  // and a replay would drive them from another thread at the same time.
  Activity found = Activity::idle;
  if (!activity_.compare_exchange_strong(found, Activity::backtest, std::memory_order_acq_rel)) {
    if (found == Activity::live) {
      runOnMain([weak = weakSelf(), completion = std::move(completion)] {
        if (auto card = weak.lock()) {
          card->backtestLastError.set(std::string(kLiveLoopRefusal));
          card->backtestProgress.set(kLiveLoopRefusal);
        }
        if (completion) completion(std::nullopt);
      });
      return;
    }
    if (completion) completion(std::nullopt);
    return;
  }
  auto ticket = std::make_shared<BacktestTicket>();
  ticket->completion = std::move(completion);
  // Installed ahead of the start step, so that a start step that ends the run takes away this
  // run's handler, never another card's.
  setHistoryFetchProgressHandler([weak = weakSelf()](const std::string& text, double fraction) {
    runOnMain([weak, text, fraction] {
      if (auto card = weak.lock()) card->publishHistoryProgress(text, fraction);
    });
  });
  // On the main thread the start step runs now, so it always precedes the replay (a provider may
  // answer on the calling thread); from elsewhere it is posted ahead of anything the fetch posts.
  runOnMain([weak = weakSelf(), ticket, months] {
    if (auto card = weak.lock()) card->startCardBacktest(ticket, months);
  });
  candleProvider().fetchHistory(
      months, [weak = weakSelf(), ticket, months](std::expected<CandleHistory, CandleFetchError> result) {
        // An answer after the timeout finds the run ended and the card free: it starts nothing.
        if (!ticket->settleHistory()) return;
        BacktestCompletion completion = std::move(ticket->completion);
        handleBacktestHistory(std::move(result), weak, ticket, std::move(completion), months);
      });
}

// Main thread: the history request went unanswered for the whole timeout. The run ends as a
// failed fetch, so the card is free for a live start or another backtest.
void BotStarter::historyFetchTimedOut(const std::weak_ptr<BotStarter>& weak,
                                      const std::shared_ptr<BacktestTicket>& ticket) {
  if (!ticket->settleHistory()) return;
  setHistoryFetchProgressHandler({});
  BacktestCompletion completion = std::move(ticket->completion);
  auto card = weak.lock();
  if (!card) {
    BacktestRunAllCoordinator::shared().decrementRunningCardCount();
    if (completion) completion(std::nullopt);
    return;
  }
  consolePrint(fmt::format("⏱️ Backtest of {} {} ended: its history request went unanswered for {:.0f} s",
                           card->assetSymbol, card->granularity, kHistoryFetchTimeout));
  card->failBacktestFetch(kHistoryFetchTimeoutReason, std::move(completion));
}

// Main thread: the start step, then the timer of the history request. A start step that throws
// (an observer of what it publishes) ends the run at once, as a throw at its end does, and its
// exception goes on; the history, when it comes, finds the request settled and starts nothing. A
// history that came first is already on its way to the run's end, which ends it.
void BotStarter::startCardBacktest(const std::shared_ptr<BacktestTicket>& ticket, int64_t months) {
  ticket->started = true;  // every start step raises the count, one that throws too
  try {
    beginCardBacktest(months);
  } catch (...) {
    if (ticket->settleHistory()) endUnfetchedRun(std::move(ticket->completion));
    throw;
  }
  // Once the history has come, the timer finds the request settled and does nothing.
  mainQueue().postAfter(kHistoryFetchTimeout,
                        [weak = weakSelf(), ticket] { historyFetchTimedOut(weak, ticket); });
}

// Every step runs whatever an observer of an earlier one throws, as at the run's end: the
// running-card count is raised once by every start step, so the end lowers it once.
void BotStarter::beginCardBacktest(int64_t months) {
  auto& coordinator = BacktestRunAllCoordinator::shared();
  const bool runAll = isBacktestRunAllRunning();
  runEachStep(
      [runAll] {
        if (!runAll) SessionActivityStore::shared().beginBacktestSession();
      },
      [&] {
        if (!runAll) coordinator.pass1Stats.set(std::nullopt);
      },
      [this] { isBacktestRunning.set(true); }, [&] { coordinator.incrementRunningCardCount(); },
      [this] { backtestLastError.set(std::nullopt); }, [this] { backtestProgressFraction.set(0.04); },
      [&] { backtestProgress.set("Fetching " + holdMonthsLabel(months) + " history…"); },
      [this] {
        // The watchlist is main-thread state; the replay's compounding keeps the count it had here.
        backtestSymbolCount_.store(static_cast<int64_t>(SymbolListStore::shared().symbols.get().size()),
                                   std::memory_order_release);
      });
}

// Main thread, the history request settled here: the card's running state ends and the card is
// free, its held broker answers settled. Called while another exception is on its way, so nothing
// here adds one.
void BotStarter::endUnfetchedRun(BacktestCompletion completion) {
  try {
    runEachStep([] { setHistoryFetchProgressHandler({}); }, [this] { BacktestEnding(*this).freeCard(); },
                [&] {
                  if (completion) completion(std::nullopt);
                });
  } catch (...) {
  }
}

void BotStarter::publishHistoryProgress(const std::string& text, double fraction) {
  backtestProgress.set(text);
  backtestProgressFraction.set(std::clamp(fraction, 0.04, 0.1));
}

// ---- history ----

void BotStarter::handleBacktestHistory(std::expected<CandleHistory, CandleFetchError> result,
                                       const std::weak_ptr<BotStarter>& weak,
                                       std::shared_ptr<BacktestTicket> ticket, BacktestCompletion completion,
                                       int64_t months) {
  setHistoryFetchProgressHandler({});
  auto card = weak.lock();
  if (!card) {
    mainQueue().post([ticket = std::move(ticket), completion = std::move(completion)] {
      if (ticket->started) BacktestRunAllCoordinator::shared().decrementRunningCardCount();
      if (completion) completion(std::nullopt);
    });
    return;
  }
  if (!result) {
    mainQueue().post(
        [weak, reason = result.error().description, completion = std::move(completion)]() mutable {
          if (auto card = weak.lock())
            card->failBacktestFetch(reason, std::move(completion));
          else if (completion)
            completion(std::nullopt);
        });
    return;
  }
  CandleHistory history = std::move(*result);
  const int64_t count = static_cast<int64_t>(history.candles.size());
  mainQueue().post([weak, source = std::string(history.fromCache ? "Cached" : "Fetched"), count] {
    if (auto card = weak.lock()) card->announceReplayStart(source, count);
  });
  card->dispatchBacktestReplay(std::move(history.candles), months, std::move(completion));
}

void BotStarter::failBacktestFetch(const std::string& reason, BacktestCompletion completion) {
  endBacktestWithError(reason, "Fetch failed: " + reason, std::move(completion));
}

void BotStarter::failBacktestTooFewCandles(const std::string& reason, BacktestCompletion completion) {
  failBacktestReplay(reason, std::move(completion));
}

void BotStarter::failBacktestReplay(const std::string& reason, BacktestCompletion completion) {
  endBacktestWithError(reason, reason, std::move(completion));
}

void BotStarter::endBacktestWithError(const std::string& reason, const std::string& progress,
                                      BacktestCompletion completion) {
  BacktestEnding ending(*this);
  // A replay emptied the trade managers for itself: the card's live state comes back. A rebuild
  // that throws still ends the run, and the ending rebuilds the card again.
  if (replayManagersInPlace()) reloadOnMain();
  ending.stopRunning();
  backtestProgressFraction.set(0);
  backtestLastError.set(reason);
  backtestProgress.set(progress);
  if (!isBacktestRunAllRunning()) relayBacktestFailure(assetSymbol, granularity, reason);
  ending.freeCard();
  if (completion) completion(std::nullopt);
}

void BotStarter::announceReplayStart(const std::string& source, int64_t count) {
  backtestProgressFraction.set(0.1);
  backtestProgress.set(fmt::format("{} {} candles — replaying…", source, count));
}

// ---- replay ----

void BotStarter::dispatchBacktestReplay(std::vector<Candlestick> candles, int64_t months,
                                        BacktestCompletion completion) {
  reloadTradeManagers();
  auto replay = std::make_shared<CardReplay>();
  replay->card = shared_from_this();
  replay->candles = std::move(candles);
  replay->completion = std::move(completion);
  replay->months = months;
  replay->symbolCount = backtestSymbolCount_.load(std::memory_order_acquire);
  // A replay the pool drops at the end of the process ends as one stopped between its candles.
  WorkerPool::global(WorkerPool::Priority::userInitiated)
      .async([replay] { replayCardBacktest(std::move(*replay)); },
             [replay] { endFailedReplay(*replay, kQuittingReason); });
}

void BotStarter::replayCardBacktest(CardReplay replay) {
  try {
    runReplay(replay);
  } catch (const std::exception& error) {
    failReplay(replay, error.what());
  } catch (...) {
    failReplay(replay, "unknown error");
  }
}

// A replay that throws ends the run as a failure: the replay's marks are gone with the unwinding.
void BotStarter::failReplay(CardReplay& replay, const std::string& what) {
  SessionActivityStore::shared().flushBacktestIngestBuffer();
  endFailedReplay(replay, what);
}

// The card is named on the console, rebuilt from its live state and freed, and the process goes on.
void BotStarter::endFailedReplay(CardReplay& replay, const std::string& what) {
  if (!replay.card) return;  // the finish step was already handed over
  consolePrint(fmt::format("❌ Backtest replay of {} {} failed: {}", replay.card->assetSymbol,
                           replay.card->granularity, what));
  mainQueue().post([card = std::move(replay.card), reason = "Replay failed: " + what,
                    completion = std::move(replay.completion)]() mutable {
    card->failBacktestReplay(reason, std::move(completion));
  });
}

void BotStarter::runReplay(CardReplay& replay) {
  replay.runAll = isBacktestRunAllRunning();
  BotStarter& card = *replay.card;
  card.enterReplayMode(replay);
  resetReplayCompounding(replay.runAll);
  if (replay.count() <= kBacktestWarmup) {
    mainQueue().post([card = std::move(replay.card),
                      reason = fmt::format("Not enough candles ({})", replay.count()),
                      completion = std::move(replay.completion)]() mutable {
      card->failBacktestTooFewCandles(reason, std::move(completion));
    });
    return;
  }
  ReplayResult result;
  {
    // Counted, so another card's replay ending never switches the console and audit log back on
    // under this one.
    CardBacktestReplayScope replaying;
    card.prepareReplayCard(replay);
    card.replayCandles(replay);
    result = card.closeReplay(replay);
  }
  // The run's trade events reach the activity store on the main queue ahead of the finish step.
  SessionActivityStore::shared().handOverBacktestEvents(result.events);
  SessionActivityStore::shared().flushBacktestIngestBuffer();
  mainQueue().post([card = std::move(replay.card), candles = std::move(replay.candles),
                    result = std::move(result), completion = std::move(replay.completion)]() mutable {
    card->finishCardBacktest(candles, std::move(result), std::move(completion));
  });
}

// The replay's trade managers in backtest mode, sharing the run's trade-date ledger and keeping
// the run's records apart from any other card replaying at the same time.
void BotStarter::enterReplayMode(CardReplay& replay) {
  replay.managers = tradeManagers;
  replay.records = std::make_shared<CardReplayRecords>(replay.runAll);
  for (const auto& manager : replay.managers) {
    manager->enterBacktestMode();
    manager->tradeDateLedger = replay.ledger;
    manager->backtestRecords = replay.records;
  }
}

void BotStarter::resetReplayCompounding(bool runAll) {
  auto& compounding = BacktestCompoundingState::shared();
  if (runAll) {
    compounding.setCardRealizedAtLastPeriodEnd(0);
    compounding.setCardActivePeriodKey(std::nullopt);
  } else if (TradingSettingsStore::shared().backtestCompoundingPeriod.get() !=
             BacktestCompoundingPeriod::off) {
    compounding.resetForRun();
    compounding.setCardRealizedAtLastPeriodEnd(0);
    compounding.setCardActivePeriodKey(std::nullopt);
  }
}

// The card's last entry and bankroll start afresh, and each trade manager learns the card it
// trades for and how to ask the card's deployed total and open count.
void BotStarter::prepareReplayCard(CardReplay& replay) {
  replay.deploymentEvents = {{replay.candles[kBacktestWarmup].timestamp, 0.0}};
  {
    std::lock_guard lock(entryClaimLock_);
    lastCardEntryAt_.reset();
  }
  resetCardBankroll();
  const std::string cardId = tradingCardKey(assetSymbol, granularity);
  const std::weak_ptr<BotStarter> weak = weakSelf();
  for (const auto& manager : replay.managers) {
    manager->backtestCardId = cardId;
    manager->backtestCardDeployedTotal = [weak] {
      auto card = weak.lock();
      if (!card) return 0.0;
      double total = 0;
      for (const auto& m : card->tradeManagers) total += m->deployedCapital();
      return total;
    };
    manager->backtestCardOpenCount = [weak]() -> int64_t {
      auto card = weak.lock();
      return card ? card->openPositionCount() : 0;
    };
  }
}

void BotStarter::replayCandles(CardReplay& replay) {
  const int64_t stride = replay.runAll ? kRunAllReplayProgressStride : kReplayProgressStride;
  const int64_t count = replay.count();
  for (int64_t i = kBacktestWarmup; i < count; ++i) {
    // A replay is long work on a shared pool: the end of the process must not wait for it.
    if (shouldStop({})) throw std::runtime_error(kQuittingReason);
    replayCandle(replay, i);
    if (i % stride == 0 || i == count - 1)
      mainQueue().post([card = shared_from_this(), progress = makeReplayProgress(replay, i)] {
        card->publishReplayProgress(progress);
      });
  }
}

// One candle: the trade managers see the window ending at it, then the compounding, the deployment
// timeline and the peak follow what they did.
void BotStarter::replayCandle(CardReplay& replay, int64_t i) {
  const std::span<const Candlestick> all(replay.candles);
  const int64_t first = std::max<int64_t>(0, i - (kMemoryWindow - 1));
  const Date time = replay.candles[static_cast<std::size_t>(i)].timestamp;
  feedTradeManagers(all.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(i - first + 1)),
                    time, *replay.ledger);
  double realized = 0;
  double deployed = 0;
  for (const auto& manager : replay.managers) {
    realized += manager->totalProfit;
    deployed += manager->deployedCapital();
  }
  BacktestCompoundingState::shared().recordRealizedPnL(time, replay.symbolCount, realized);
  if (deployed != replay.lastDeployed) {
    replay.deploymentEvents.push_back({time, deployed});
    replay.lastDeployed = deployed;
  }
  // Strictly greater: a later equal total keeps the time the peak was first reached.
  if (deployed > replay.peak) {
    replay.peak = deployed;
    replay.peakAt = time;
  }
}

BotStarter::ReplayProgress BotStarter::makeReplayProgress(const CardReplay& replay, int64_t i) {
  const int64_t count = replay.count();
  ReplayProgress progress;
  const double p = static_cast<double>(i - kBacktestWarmup) / static_cast<double>(count - kBacktestWarmup);
  progress.percent = static_cast<int64_t>(p * 100);
  progress.fraction = 0.1 + 0.9 * p;
  progress.index = i;
  progress.count = count;
  progress.price = replay.candles[static_cast<std::size_t>(i)].close;
  const int64_t chartFirst = std::max<int64_t>(kBacktestWarmup, i - (kChartCandles - 1));
  progress.chart.assign(replay.candles.begin() + chartFirst, replay.candles.begin() + i + 1);
  progress.indicators = makeIndicatorSnapshot(progress.chart, kRsiPeriod);
  // Figured here, where the trade managers live during the replay.
  if (!replay.runAll) progress.status = computeStatusFigures(progress.price);
  return progress;
}

// The end of the history: positions flattened unless they are held until profit, the summary read
// from the replay's own trade managers before anything else sees them, and the trade managers let
// go of the run.
BotStarter::ReplayResult BotStarter::closeReplay(CardReplay& replay) {
  const Candlestick& last = replay.candles.back();
  const bool holdUntilProfit = TradingSettingsStore::shared().holdUntilProfit.get();
  if (!holdUntilProfit)
    for (const auto& manager : replay.managers)
      manager->flattenSimulatedPositions(last.timestamp, last.close);
  ReplayResult result;
  result.status = computeStatusFigures(last.close);
  result.lastClose = last.close;

  BacktestSummary& summary = result.summary;
  summary.symbol = assetSymbol;
  summary.granularity = granularity;
  summary.months = replay.months;
  summary.candleCount = replay.count();
  double realized = 0;
  for (const auto& manager : replay.managers) {
    summary.totalTrades += manager->totalTrades;
    summary.wins += manager->wins;
    summary.losses += manager->losses;
    realized += manager->totalProfit;
    summary.openPositionsAtEnd +=
        static_cast<int64_t>(manager->openPositions.size() + manager->openPositionsShort.size());
    summary.deployedAtEnd += manager->deployedCapital();
    if (holdUntilProfit) summary.unrealizedPnL += manager->openPositionsValue(last.timestamp, last.close);
  }
  summary.netPnL = realized + summary.unrealizedPnL;
  summary.winRate = summary.totalTrades > 0
                        ? static_cast<double>(summary.wins) / static_cast<double>(summary.totalTrades) * 100
                        : 0;
  summary.maxDeployedPeak = replay.peak;
  summary.peakDeployedAt = replay.peakAt;
  summary.deploymentEvents = std::move(replay.deploymentEvents);

  std::vector<std::string> lines;
  for (const auto& manager : replay.managers) {
    result.statsSummaries.emplace_back(manager->pattern, manager->statsSummary());
    lines.push_back(backtestSummaryLine(*manager));
    // These trade managers are dropped at the finish (the card's are rebuilt from its live
    // state); they stay in backtest mode until then, so nothing of the replay is persisted.
    manager->tradeDateLedger.reset();
    manager->backtestCardId.reset();
    manager->backtestCardDeployedTotal = nullptr;
    manager->backtestCardOpenCount = nullptr;
    manager->backtestRecords.reset();
  }
  result.summaryLines = fmt::format("{}", fmt::join(lines, "\n"));

  // The run log reads its events oldest first, as the activity store's merge orders them.
  result.events = std::move(replay.records->events);
  const auto byTime = [](const TradeActivityEvent& a, const TradeActivityEvent& b) {
    return a.time < b.time;
  };
  if (!std::is_sorted(result.events.begin(), result.events.end(), byTime))
    std::stable_sort(result.events.begin(), result.events.end(), byTime);
  result.positions = replay.records->positions.entries();
  return result;
}

void BotStarter::publishReplayProgress(const ReplayProgress& progress) {
  backtestProgressFraction.set(progress.fraction);
  backtestProgress.set(
      fmt::format("Replaying… {}% ({}/{})", progress.percent, progress.index, progress.count));
  latestCandleSticks.set(progress.chart);
  currentPrice.set(priceText(progress.price));
  indicators.set(progress.indicators);
  if (progress.status) publishStatusSummaries(*progress.status);
}

// ---- finish ----

void BotStarter::finishCardBacktest(const std::vector<Candlestick>& candles, ReplayResult result,
                                    BacktestCompletion completion) {
  BacktestEnding ending(*this);
  const int64_t count = static_cast<int64_t>(candles.size());
  latestCandleSticks.set(count > 0 ? candleWindow(candles, count - 1, kMemoryWindow)
                                   : std::vector<Candlestick>{});
  indicators.set(makeIndicatorSnapshot(latestCandleSticks.get(), kRsiPeriod));
  currentPrice.set(count > 0 ? priceText(candles.back().close) : std::string());

  ending.stopRunning();
  backtestLastError.set(std::nullopt);
  backtestProgressFraction.set(1.0);
  backtestProgress.set("Done");
  publishStatusSummaries(result.status);

  // The replay's trade managers held simulated positions; the card trades on from its persisted
  // live state, and each pattern's trade manager keeps the text of its backtest.
  reloadOnMain();
  for (const auto& manager : tradeManagers)
    for (const auto& [pattern, text] : result.statsSummaries)
      if (manager->pattern == pattern) manager->lastSnapshot = text;
  lastSnapshot.set(std::move(result.summaryLines));

  const BacktestSummary& summary = result.summary;
  backtestSummary.set(summary);
  CapitalTimelineStore::shared().ingestCardTimeline(
      CardCapitalTimeline{summary.symbol, summary.granularity, summary.maxDeployedPeak,
                          summary.peakDeployedAt, summary.deploymentEvents},
      summary.months);
  if (TestModeStore::shared().isEnabled.get()) collectCardSummaries();

  if (!isBacktestRunAllRunning()) {
    const bool compoundingOn =
        TradingSettingsStore::shared().backtestCompoundingPeriod.get() != BacktestCompoundingPeriod::off;
    std::optional<BacktestCompoundingSnapshot> snapshot;
    if (compoundingOn) {
      snapshot = BacktestCompoundingState::shared().makeSnapshot();
      if (snapshot->compoundStepCount >= 1)
        BacktestRunAllCoordinator::shared().publishCompoundingSnapshot(*snapshot);
    }
    writeSingleCardRunLog(summary, snapshot, now(),
                          RunLogSources::forRun(std::move(result.events), std::move(result.positions)));
    if (compoundingOn) BacktestCompoundingState::shared().setRunActive(false);
    relayBacktestDoneSummary(summary);
  }
  ending.freeCard();
  if (completion) completion(summary);
}

void BotStarter::collectCardSummaries() {
  const auto enabled = TradingSettingsStore::shared().enabledGranularities.get();
  std::vector<BacktestSummary> summaries;
  for (const auto& card : registry().all()) {
    const auto& summary = card->backtestSummary.get();
    if (summary && enabled.contains(summary->granularity)) summaries.push_back(*summary);
  }
  DeployedCapitalStore::shared().rebuildPerBotLines(summaries);
}

}  // namespace brevants
