#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "backtest/BacktestSummary.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/RepeatingCandleTimerManager.h"
#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"
#include "signals/Candlestick.h"
#include "signals/IndicatorSnapshot.h"
#include "trading/CardBotLink.h"
#include "trading/ExitDistanceSnapshot.h"
#include "trading/LiveEntryClaim.h"
#include "trading/OrderExecutor.h"
#include "trading/TradeDates.h"
#include "trading/TradeManager.h"
#include "trading/TradingCardKey.h"

namespace brevants {

class CardBotRegistry;
struct BotCardDetailReport;

// One horizontal price level of an open position on the card's chart.
struct CardChartLevel {
  enum class Kind { entry, takeProfit, stopLoss };

  std::string positionKey;
  Kind kind = Kind::entry;
  double price = 0;
  bool isLong = true;
  std::optional<Date> entryTime;

  std::string id() const;
  bool operator==(const CardChartLevel&) const = default;
};
std::string_view rawValue(CardChartLevel::Kind kind);

// The bot of one card (one symbol at one granularity): one trade manager per enabled pattern, the
// card's last entry and bankroll, its live candle loop and the texts its view shows. Published
// fields change on the main thread only. Made through a registry and held by shared pointer, so
// timers and completions hold it weakly: a released card bot turns them into no-ops.
class BotStarter final : public CardBotLink, public std::enable_shared_from_this<BotStarter> {
 public:
  enum class OpenPositionSide { none, longs, shorts, mixed };
  using LiveEntryClaim = brevants::LiveEntryClaim;

  // Loop constants.
  static constexpr double kPriceTimerInterval = 6796.22;
  static constexpr double kFetchTimerOffset = -3.13;
  static constexpr int64_t kMemoryWindow = 126;
  static constexpr int64_t kMinimumWindow = 42;
  static constexpr int64_t kRsiPeriod = 20;
  static constexpr double kTradeManagerTextDelay = 10.0;
  static constexpr int kMaxStartDelaySeconds = 19;

  // The card bot of the process-wide registry, made and registered on a miss. Any thread.
  static BotStarter& instance(const std::string& symbol, const std::string& granularity);

  // Builds the trade managers, loads the last entry and resets the bankroll. Main thread (the
  // trade managers restore their persisted positions). Enters no registry.
  BotStarter(std::string assetSymbol, std::string granularity, CardBotRegistry* registry = nullptr);
  ~BotStarter() override;
  BotStarter(const BotStarter&) = delete;
  BotStarter& operator=(const BotStarter&) = delete;

  // ---- published (main thread) ----
  Published<std::string> candlestickStringPro;
  Published<std::string> candlestickString;
  Published<std::string> lastSnapshot;
  Published<std::string> currentPrice;
  Published<IndicatorSnapshot> indicators;
  Published<std::string> holdSummary;
  Published<std::string> tpTargetSummary;
  Published<std::string> exitDistanceSummary;
  Published<std::string> deployedSummary;
  Published<std::optional<BacktestSummary>> backtestSummary;
  Published<std::string> backtestProgress;
  Published<double> backtestProgressFraction{0.0};
  Published<std::optional<std::string>> backtestLastError;
  Published<std::optional<std::string>> liveCandleFetchError;
  Published<bool> isBacktestRunning{false};
  Published<OpenPositionSide> openPositionSide{OpenPositionSide::none};
  Published<std::vector<CardChartLevel>> chartLevels;
  Published<bool> isCardFolded{false};
  Published<std::vector<Candlestick>> latestCandleSticks;

  // ---- plain state ----
  const std::string assetSymbol;
  const std::string granularity;
  // The granularity analysed when set; nothing assigns it.
  const std::optional<std::string> targetGranularity;
  // Main thread: the broker reconcile ran since the last start.
  bool didAttemptIBKRReconcile = false;
  // Main thread (live) or the replay thread (backtest); rebuilt by reloadTradeManagers.
  std::vector<std::shared_ptr<TradeManager>> tradeManagers;

  // g: the analysed granularity.
  const std::string& analysedGranularity() const {
    return targetGranularity ? *targetGranularity : granularity;
  }

  // ---- construction and trade managers ----
  static std::vector<std::shared_ptr<TradeManager>> makeTradeManagers(const std::string& assetSymbol,
                                                                      const std::string& granularity);
  // Main thread; from another thread it runs there synchronously.
  void reloadTradeManagers();
  // Made on first read through the process-wide factory and kept; any thread.
  CandleProvider& candleProvider();

  // ---- last entry ----
  std::string lastCardEntryAtKey() const;
  std::optional<Date> loadLastCardEntryAt() const;
  void persistLastCardEntryAt();
  std::optional<Date> lastCardEntryAt() const;
  int64_t pendingLiveEntries() const;

  // ---- open positions ----
  int64_t openPositionCount() override;

  // ---- broker answers (main thread) ----
  // While a backtest of the card is under way, from its start until the card's live trade managers
  // are back, the answer waits: the replay rebuilds the trade managers and drives them from
  // another thread, and an end step that throws leaves them in backtest mode, where nothing that
  // is recorded is stored, until the ending rebuilds them.
  void settleOutsideReplay(std::function<void()> settle) override;
  std::shared_ptr<TradeManager> tradeManagerStoringUnder(const std::string& openLongsKey) override;

  // ---- bankroll ----
  void resetCardBankroll();
  std::optional<double> availableCardBankroll() override;
  bool debitCardBankroll(double amount) override;
  void creditCardBankroll(double amount) override;
  void settleCardBankroll(double stake, double result) override;
  std::optional<Stake> takeCardStake(double amount) override;
  void returnCardStake(const Stake& stake) override;
  void refreshCardFolded();
  void setCardFolded(bool value);
  std::optional<double> cardBankrollCash() const;

  // ---- live entry claims (any thread) ----
  std::optional<LiveEntryClaim> claimLiveEntry(Date candleTime, const std::string& side) override;
  void releaseLiveEntryClaim(const LiveEntryClaim& claim, bool entered) override;
  bool isEntrySpacingActive(Date candleTime) override;
  // The trade manager's own entry stamp, under the entry-claim lock.
  void stampLastCardEntry(Date at) override;

  // ---- live candle loop ----
  // Main thread. Refused while the card's backtest is under way: both would drive the same trade
  // managers, the replay from another thread.
  void start();
  // Main thread: the timers stop, a batch still in flight feeds nothing, and the card is free for
  // a backtest or a later start.
  void stopLiveLoop();
  bool wantsLiveFetching() const { return activity_.load(std::memory_order_acquire) == Activity::live; }
  // Shown in the card's live status when a live start finds the card replaying.
  static constexpr const char* kBacktestReplayRefusal =
      "Live start refused: this card is replaying a backtest. Start it again once the backtest is done.";
  void fetchCandles();  // the card's fetch queue
  // The card's fetch queue; `loop` is the live loop's stop count when the batch's fetch began.
  void processCandles(const std::vector<Candlestick>& candles, uint64_t loop);
  std::optional<double> cachedLatestPrice() const;
  std::optional<Date> lastPriceUpdateTime() const;
  // Main thread.
  void runTradeManagers(const std::vector<Candlestick>& candles);
  void feedLatestCandle(std::span<const Candlestick> candles, const TradeDateLedger& ledger);
  void feedTradeManagers(std::span<const Candlestick> candles, Date latestTime,
                         const TradeDateLedger& ledger);
  // New entries wait while the card is full or any card recorded a trade at this candle time.
  bool entriesBlocked(Date latestTime, const TradeDateLedger& ledger);
  void updateTradeManagerText();
  SerialQueue& fetchQueue() { return repeatingTimers_->fetchQueue(); }

  // ---- per-card backtest ----
  // The per-card record a run-all keeps of a finished backtest.
  struct CardBacktestSnapshot {
    std::string symbol;
    std::string granularity;
    std::optional<BacktestSummary> summary;
    OpenPositionSide openPositionSide = OpenPositionSide::none;
    bool operator==(const CardBacktestSnapshot&) const = default;
  };
  using BacktestCompletion = std::function<void(std::optional<BacktestSummary>)>;
  static constexpr int64_t kBacktestWarmup = 42;
  static constexpr int64_t kReplayProgressStride = 25;
  static constexpr int64_t kRunAllReplayProgressStride = 200;
  static constexpr int64_t kChartCandles = 40;
  // Shown when a backtest is asked of a card that trades live: both would drive the same trade
  // managers.
  static constexpr const char* kLiveLoopRefusal =
      "Backtest refused: this card is trading live. Stop its live loop first.";
  // A history request unanswered this long ends the run as a failed fetch and frees the card.
  static constexpr double kHistoryFetchTimeout = 1800.0;
  static constexpr const char* kHistoryFetchTimeoutReason = "No history arrived within 30 minutes.";

  // Any thread; returns at once. The completion gets the summary at the end of a replay and none
  // on failure or refusal, on the main thread (at once on the caller's thread when the card is
  // already running a backtest).
  void runCardBacktest(int64_t months, BacktestCompletion completion = {});
  // Any thread: a backtest of this card is under way (from its start to its end on the main queue).
  bool backtestInFlight() const { return activity_.load(std::memory_order_acquire) == Activity::backtest; }
  // "P<raw>: <trades> trades · $<profit>".
  static std::string backtestSummaryLine(const TradeManager& manager);
  // Main thread: the summaries of every card's last backtest, in enabled granularities, become the
  // deployed capital's lines.
  void collectCardSummaries();
  // Main thread: the history source's progress while it fetches.
  void publishHistoryProgress(const std::string& text, double fraction);

  // ---- status lines and chart levels ----
  // Any thread; the publication follows on the main queue.
  void refreshStatusSummaries(std::optional<double> latestPrice = std::nullopt) override;
  struct StatusFigures {
    OpenPositionSide side = OpenPositionSide::none;
    std::vector<CardChartLevel> chartLevels;
    int64_t underWaterCount = 0;
    int64_t openCount = 0;
    std::vector<double> takeProfitAmounts;
    double unrealized = 0;
    std::vector<ExitDistanceSnapshot> exitSnapshots;
    double deployed = 0;
  };
  StatusFigures computeStatusFigures(std::optional<double> latestPrice);
  void publishStatusSummaries(const StatusFigures& figures);  // main thread

  // ---- broker reconcile (main thread) ----
  // Whether the card holds a broker position: a key one of its trade managers lists (a key that
  // waits for the broker's word has no entry price yet), or one stored by a pattern of the card
  // that is not loaded now. A replaying card's live positions are read from its store.
  bool holdsBrokerPositions();
  // A broker key has one holder across the cards of a symbol: the card does not adopt the symbol's
  // position while another card of it (any granularity, loaded or not) holds or stores a position,
  // or places one whose bracket the broker may list already.
  void reconcileBrokerPositions();
  void handleBrokerExposure(const std::optional<WorkingExposure>& exposure);
  void linkBrokerPosition(const std::string& upperSymbol, const WorkingExposure& exposure);

  // ---- detail report ----
  BotCardDetailReport makeDetailReport(double sessionPL) const;

 private:
  friend class CardBotRegistry;

  void handleStartupTimer();
  void handleCandleFetch(std::expected<std::vector<Candlestick>, CandleFetchError> result, uint64_t loop);
  void publishLiveCandleFetchError(const std::string& description);
  void clearCandleFetchError();
  void publishProcessedCandles(const std::vector<Candlestick>& candles, const IndicatorSnapshot& snapshot,
                               std::optional<double> latestClose);
  void updateCandleStrip(const std::vector<Candlestick>& candles);
  void reloadOnMain();
  // Main thread, right after the trade managers are made: a restored key that another loaded card
  // of the symbol holds already is let go, so the card that manages it stays its one holder.
  void yieldPositionsHeldByOtherCards();
  // Who keeps a position key that a restored trade manager and an earlier holder both list.
  enum class SharedKeyRule { entryKnownKeeps, holderKeeps };
  static void keepOneHolderPerKey(std::span<const std::shared_ptr<TradeManager>> holders,
                                  TradeManager& restored, SharedKeyRule rule);
  bool bankrollOn() const;
  double effectiveCash() const;  // bankrollLock_ held
  void writeLastCardEntryAt(std::optional<Date> value);
  bool isEntrySpacingActiveLocked(Date candleTime) const;
  CardBotRegistry& registry() const;

  // ---- per-card backtest ----
  struct BacktestTicket;
  class BacktestEnding;
  struct ReplayProgress;
  struct ReplayResult;
  void startCardBacktest(const std::shared_ptr<BacktestTicket>& ticket, int64_t months);
  void beginCardBacktest(int64_t months);
  void endUnfetchedRun(BacktestCompletion completion);
  static void handleBacktestHistory(std::expected<CandleHistory, CandleFetchError> result,
                                    const std::weak_ptr<BotStarter>& card,
                                    std::shared_ptr<BacktestTicket> ticket, BacktestCompletion completion,
                                    int64_t months);
  void failBacktestFetch(const std::string& reason, BacktestCompletion completion);
  static void historyFetchTimedOut(const std::weak_ptr<BotStarter>& card,
                                   const std::shared_ptr<BacktestTicket>& ticket);
  void failBacktestTooFewCandles(const std::string& reason, BacktestCompletion completion);
  void failBacktestReplay(const std::string& reason, BacktestCompletion completion);
  void endBacktestWithError(const std::string& reason, const std::string& progress,
                            BacktestCompletion completion);
  void announceReplayStart(const std::string& source, int64_t count);
  void dispatchBacktestReplay(std::vector<Candlestick> candles, int64_t months,
                              BacktestCompletion completion);
  // The replay, on a worker thread, in its steps. It holds the card from dispatch to the finish
  // step, and hands that hold to the main queue with its last post, so that nothing on the worker
  // keeps the card once the finish has run.
  struct CardReplay;
  static void replayCardBacktest(CardReplay replay);
  static void runReplay(CardReplay& replay);
  static void failReplay(CardReplay& replay, const std::string& what);
  static void endFailedReplay(CardReplay& replay, const std::string& what);
  void enterReplayMode(CardReplay& replay);
  static void resetReplayCompounding(bool runAll);
  void prepareReplayCard(CardReplay& replay);
  void replayCandles(CardReplay& replay);
  void replayCandle(CardReplay& replay, int64_t i);
  ReplayProgress makeReplayProgress(const CardReplay& replay, int64_t i);
  ReplayResult closeReplay(CardReplay& replay);
  void publishReplayProgress(const ReplayProgress& progress);
  void finishCardBacktest(const std::vector<Candlestick>& candles, ReplayResult result,
                          BacktestCompletion completion);
  // Main thread: the card's trade managers are still the ones a replay drove.
  bool replayManagersInPlace() const;
  // Main thread, once a run has ended: the card's live trade managers come back where the end step
  // left the replay's, and the answers held back meanwhile are settled into them. A run that has
  // the card by now keeps both for its own end.
  void returnToLiveState();
  std::weak_ptr<BotStarter> weakSelf() { return weak_from_this(); }

  CardBotRegistry* registry_;
  std::unique_ptr<RepeatingCandleTimerManager> repeatingTimers_ =
      std::make_unique<RepeatingCandleTimerManager>();

  std::once_flag providerOnce_;
  std::shared_ptr<CandleProvider> candleProvider_;

  mutable std::mutex entryClaimLock_;
  std::optional<Date> lastCardEntryAt_;  // entryClaimLock_
  int64_t pendingLiveEntries_ = 0;       // entryClaimLock_

  mutable std::mutex bankrollLock_;
  std::optional<double> cardBankrollCash_;  // bankrollLock_
  // Counts the resets: the bankroll a stake was taken from. The constructor's reset starts the
  // first, so no bankroll is ever numbered as the stakes taken while the card kept none.
  uint64_t bankrollGeneration_ = Stake::kNoBankroll;  // bankrollLock_

  // Written by the fetch queue, read by the main thread's price timer and status refresh.
  mutable std::mutex priceLock_;
  std::optional<double> cachedLatestPrice_;
  std::optional<Date> lastPriceUpdateTime_;
  std::optional<Date> lastCandleTimestamp_;  // fetch queue only

  // What drives the trade managers: the live loop (from its start until it stops) or a backtest
  // (from its start until its end step on the main queue), never both. One value, so that a live
  // start and a backtest start racing on two threads cannot both go ahead; any thread.
  enum class Activity : uint8_t { idle, live, backtest };
  std::atomic<Activity> activity_{Activity::idle};
  // How many times the live loop stopped: a batch fetched before a stop feeds nothing after it.
  std::atomic<uint64_t> liveLoopStops_{0};
  std::atomic<int64_t> backtestSymbolCount_{0};  // the watchlist's size at the backtest's start
  TimerToken startupTimer_;
  TimerToken tradeManagerTextTimer_;
  // Broker answers that came while the card replayed or before its live trade managers were back,
  // in arrival order; main thread.
  std::vector<std::function<void()>> answersAfterReplay_;
};

// The card bots by card key (tradingCardKey). Owns them for the life of the
// process; lookups and insertions are guarded, since replay threads reach it as well as the main
// thread.
class CardBotRegistry {
 public:
  static CardBotRegistry& shared();

  CardBotRegistry() = default;
  CardBotRegistry(const CardBotRegistry&) = delete;
  CardBotRegistry& operator=(const CardBotRegistry&) = delete;

  static std::string key(const std::string& symbol, const std::string& granularity) {
    return tradingCardKey(symbol, granularity);
  }

  // The card's bot, made and registered when missing. A bot is built on the main thread; from
  // another thread the build runs there.
  BotStarter& bot(const std::string& symbol, const std::string& granularity);
  std::shared_ptr<BotStarter> botPointer(const std::string& symbol, const std::string& granularity);
  BotStarter* find(const std::string& key) const;
  std::vector<std::string> keys() const;
  // Every registered bot, in key order.
  std::vector<std::shared_ptr<BotStarter>> all() const;
  // Main thread: lets go of the card bots whose key is not among `kept` and that have nothing under
  // way (no live loop, no backtest, no open position, no entry claim), so cards that left the
  // watchlist cost nothing. Returns how many went.
  std::size_t releaseIdleExcept(const std::set<std::string>& kept);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<BotStarter>> bots_;
};

// The symbols whose broker position was handed to a card, process-wide. True when the symbol was
// not there and has now been added.
bool insertReconciledSymbol(const std::string& symbol);
void removeReconciledSymbol(const std::string& symbol);
bool isReconciledSymbol(const std::string& symbol);

// Lets every trade manager reach the card bot of its card in the process-wide registry. Start-up
// calls it once, before any trade manager trades.
void installCardBotLinkLookup();

}  // namespace brevants
