#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "signals/Pattern.h"
#include "signals/TradingLogic.h"
#include "trading/CardBotLink.h"
#include "trading/LiveEntryClaim.h"
#include "trading/OptionsHold.h"
#include "trading/OrderExecutor.h"
#include "trading/PatternDetailSection.h"
#include "trading/TradeActivityEvent.h"
#include "trading/TradeDates.h"

namespace brevants {

struct CardReplayRecords;
class BacktestPortfolioCapitalTracker;

// Position keys. A live bracket is "parent_<id>_tp_<id>_sl_<id>" from the broker's three order
// ids; a simulated position is "sim_<card>_<pattern>_<entry seconds>" and never parsed.
struct BracketIds {
  int64_t parentId = 0;
  int64_t takeProfitId = 0;
  int64_t stopLossId = 0;
  bool operator==(const BracketIds&) const = default;
};
std::string makeBracketKey(int64_t parentId, int64_t tpId, int64_t slId);
// Exactly six non-empty "_"-separated pieces with decimal integers in the 2nd, 4th and 6th;
// anything else (a simulated key, a non-number, a number out of range) is refused.
std::optional<BracketIds> parseBracketKey(std::string_view key);

// The persisted record of one open live position.
struct OpenBracketMeta {
  double entry = 0;
  double qty = 0;
  double tp = 0;
  double sl = 0;
  std::optional<Date> entryAt;
  bool operator==(const OpenBracketMeta&) const = default;
};
// The dictionary of meta records under a preferences key; empty when absent or not a dictionary.
// A record that is not a dictionary of numbers is skipped with one console line.
std::map<std::string, OpenBracketMeta> loadOpenBracketMeta(const std::string& key);

// "_live" while the broker gateway port preference is 4001; read anew on every call.
std::string liveKeySuffix();

// Quantities and bankroll cash count as present only above this.
inline constexpr double kPresentQuantity = 1e-9;

// How long a live placement or close waits for the broker's answer before the user is alerted:
// far longer than either takes. The placement keeps its claim (the card's entry slot, capital
// reservation and stake) past it, and a close keeps its position checked: a late answer is still
// the broker's word and must not take the card over its limits or close a position twice.
inline constexpr double kPlacementAnswerTimeoutSeconds = 600;
inline constexpr double kCloseAnswerTimeoutSeconds = 600;

// Trades one pattern on one card. Live positions are broker brackets (persisted in the
// preferences so a restart finds them again); in backtest mode positions are simulated in memory.
// Used from the thread that feeds it candles; broker completions hop to the main queue first.
// The card bot and the flow code read and write the fields directly.
class TradeManager {
 public:
  using PriceMap = std::unordered_map<std::string, double>;
  using OptionalPriceMap = std::unordered_map<std::string, std::optional<double>>;
  using TimeMap = std::unordered_map<std::string, std::optional<Date>>;
  using KeySet = std::unordered_set<std::string>;

  TradeManager(std::string assetSymbol, std::string granularity, Pattern pattern, double stopLoss,
               double takeProfit);
  // The same on the account that `accountSuffix` (a `liveKeySuffix()` read earlier) names, whatever
  // the gateway port says now.
  TradeManager(std::string assetSymbol, std::string granularity, Pattern pattern, double stopLoss,
               double takeProfit, std::string accountSuffix);
  // Gives back a live entry claim still held. A placement still out keeps the claim and stake:
  // its answer records the position for the card's next trade manager of this pattern (or in
  // the stored positions a start restores), and the audit log says the manager went first.
  ~TradeManager();
  TradeManager(const TradeManager&) = delete;
  TradeManager& operator=(const TradeManager&) = delete;

  // ---- stored state, in the designed order ----
  std::string granularity;
  std::vector<std::string> actualSLTPs;
  std::string assetSymbol;
  Pattern pattern;
  double stopLoss;
  double takeProfit;
  std::string lastSnapshot;
  TradingLogic tradingLogicBull;
  TradingLogic tradingLogicBear;
  std::optional<Date> lastTradedTime;
  double totalDelta = 0;
  double averageDelta = 0;
  int64_t candlesRead = 0;
  double tradingFees = 0;
  double totalFees = 0;
  std::vector<std::string> openPositions;
  std::vector<std::string> openPositionsShort;
  double initialCapital = 888;
  double capital = 888;
  double capitalPerTrade = 0;
  double positionSize = 0;
  std::vector<Date> tradeTimestamps;
  int64_t bullishTrades = 0;
  int64_t bearishTrades = 0;
  double totalVolumeTraded = 0;
  double maxLoss = 0;
  double maxProfit = 0;
  int64_t totalTrades = 0;
  int64_t wins = 0;
  int64_t losses = 0;
  std::vector<std::string> winPatterns;
  std::map<Date, double> allWithdrawals;
  std::optional<Date> lastWithdrawalDate;
  OptionalPriceMap entryPricesSmart;
  OptionalPriceMap entryPricesShortSmart;
  PriceMap tpTargetPricesSmart;
  PriceMap tpTargetPricesShortSmart;
  TimeMap entryTimestampsSmart;
  TimeMap entryTimestampsShortSmart;
  PriceMap entryVolatilitySmart;
  KeySet optionTakeProfitDeferred;
  RollingVolatility rollingVolatility;
  PriceMap slTargetPricesSmart;
  PriceMap slTargetPricesShortSmart;
  PriceMap positionQtySmart;
  PriceMap positionQtyShortSmart;
  bool isBacktestMode = false;

 private:
  // Resolved once, at construction (restore asks the broker for its working keys); an absent
  // executor is kept as well, so a hook installed later never reaches this manager.
  std::optional<std::shared_ptr<OrderExecutor>> resolvedOrderExecutor_;

 public:
  std::shared_ptr<TradeDateLedger> tradeDateLedger;
  std::optional<std::string> backtestCardId;
  std::function<double()> backtestCardDeployedTotal;
  std::function<int64_t()> backtestCardOpenCount;
  // A card replay's own records; without them backtest records go to the shared books.
  std::shared_ptr<CardReplayRecords> backtestRecords;
  std::string openLongsKey;
  std::string openShortsKey;
  double totalProfit = 0;
  std::optional<LiveEntryClaim> liveEntryClaim;
  KeySet unconfirmedCloses;
  KeySet flaggedInactive;

  // ---- keys, executor, persistence ----
  const std::shared_ptr<OrderExecutor>& orderExecutor();
  // "patternBot_snapshot_<symbol>_<granularity>_<pattern>" with the live suffix.
  std::string snapshotKey() const;

  void restoreOpenPositions();
  // Writes both meta dictionaries, removing the key of a side with no record; nothing in backtest
  // mode.
  void persistOpenPositions();
  // Writes one side's key array, or removes it when empty (live mode only); the operations that
  // change an array call it right before persistOpenPositions().
  void writeOpenPositionsArray(bool isLong);
  void enterBacktestMode();
  // Drops the keys without an entry price or a quantity, except a key restored without its values
  // that the broker still works: it waits for the broker's word on it.
  void pruneUnsizedPositions();
  // Lets go of a position this manager lists without closing it (another holds it): its key and
  // values go, and in live mode the stored side is written again.
  void forgetPosition(const std::string& key, bool isLong);
  // The keys that a pattern of a card stores as open, longs then shorts, under the account the
  // gateway port names now. Main thread.
  static std::vector<std::string> storedPositionKeys(const std::string& assetSymbol,
                                                     const std::string& granularity, Pattern pattern);
  // A card that stores open positions: its symbol as stored and its granularity.
  struct StoredCard {
    std::string symbol;
    std::string granularity;
    bool operator==(const StoredCard&) const = default;
  };
  // Every card of a symbol (letter case aside), loaded or not, that stores an open position under
  // the account the gateway port names now. A symbol followed by digits cannot be told from the
  // symbol without them (the stored key has no separators), so such a card counts for both.
  // Main thread.
  static std::vector<StoredCard> cardsStoringPositions(const std::string& symbol);
  // Whether `key` was restored without its values and waits for the broker's word on it.
  bool awaitsBrokerWord(const std::string& key) const { return awaitingBrokerWord_.contains(key); }

  // ---- quantities ----
  // floor(optionSizedAmount(notional) ÷ entry), or 0 without a positive entry and notional.
  static double fallbackQuantity(double entry);
  double positionQuantity(const std::string& key, bool isLong, double entry) const;
  double deployedCapital() const;
  void adoptParentFill(const BracketCheckResult& result, const std::string& key, bool isLong);
  void rehydrateEntryForSettle(const std::string& key, bool isLong, const BracketCheckResult& result);
  void correctInflatedQuantity(const std::string& key, bool isLong);

  // ---- options hold ----
  void recordEntryVolatility(const std::string& key);
  double optionPositionValue(const std::string& key, bool isLong, Date time, double entry, double quantity,
                             double mark) const;
  bool optionTakeProfitAllowed(const std::string& key, bool isLong, Date time, double price);

  // ---- reports ----
  void summarizeBacktest();
  std::string statsSummary() const;
  PatternDetailSection makeDetailSection(std::optional<double> mark) const;

  // ---- one side's keys and maps, for the code that serves both sides ----
  std::vector<std::string>& positionKeys(bool isLong) { return isLong ? openPositions : openPositionsShort; }
  const std::vector<std::string>& positionKeys(bool isLong) const {
    return isLong ? openPositions : openPositionsShort;
  }
  OptionalPriceMap& entryPrices(bool isLong) { return isLong ? entryPricesSmart : entryPricesShortSmart; }
  const OptionalPriceMap& entryPrices(bool isLong) const {
    return isLong ? entryPricesSmart : entryPricesShortSmart;
  }
  PriceMap& takeProfitPrices(bool isLong) { return isLong ? tpTargetPricesSmart : tpTargetPricesShortSmart; }
  const PriceMap& takeProfitPrices(bool isLong) const {
    return isLong ? tpTargetPricesSmart : tpTargetPricesShortSmart;
  }
  PriceMap& stopLossPrices(bool isLong) { return isLong ? slTargetPricesSmart : slTargetPricesShortSmart; }
  const PriceMap& stopLossPrices(bool isLong) const {
    return isLong ? slTargetPricesSmart : slTargetPricesShortSmart;
  }
  TimeMap& entryTimes(bool isLong) { return isLong ? entryTimestampsSmart : entryTimestampsShortSmart; }
  const TimeMap& entryTimes(bool isLong) const {
    return isLong ? entryTimestampsSmart : entryTimestampsShortSmart;
  }
  PriceMap& quantities(bool isLong) { return isLong ? positionQtySmart : positionQtyShortSmart; }
  const PriceMap& quantities(bool isLong) const { return isLong ? positionQtySmart : positionQtyShortSmart; }
  const std::string& openKey(bool isLong) const { return isLong ? openLongsKey : openShortsKey; }
  // The entry price of a key when it has one (a record holding a value).
  std::optional<double> entryPrice(const std::string& key, bool isLong) const;

  // ---- candle flow (built in its own files) ----
  // The one per-candle entry point: body statistics, the open positions of both sides (simulated
  // exits or broker checks), then detection, confirmation, the entry gates and the entry of a side
  // with nothing open. `candles` is the card's window, oldest first.
  void processCandle(std::span<const Candlestick> candles, bool entriesBlocked);
  // An entry without indicator confirmation, for smoke tests of the order path.
  void openTesterSmokeLong(const Candlestick& candle);

  // ---- entry gates (true = go on for passes…, true = skip for the others) ----
  bool passesTradingHours(Date candleTime);
  bool passesSplitCheck(Date candleTime);
  bool checkCapitalCapacity(std::optional<Date> at);
  bool isBlockedByCapitalLimit(std::optional<Date> at, const std::string& side);
  bool claimEntrySlot(Date at, const std::string& side);
  bool isCardBankrollBroke(Date at, const std::string& side);
  void recordForgoneEntry(const std::string& side, Date at, TradeActivityEvent::ForgoneReason reason);
  void refundCardStake();
  void announceScaleIn(double amount);
  void releaseCardDeployment(double stake, double result);
  void stampLastCardEntry(Date at);
  void releaseLiveEntryClaim(bool entered);
  // The card's open positions (the card backtest's count during a replay).
  int64_t cardOpenCount();
  // The per-trade amount with the scale-in of the card's open count.
  double entryAmount();

  // ---- simulated positions ----
  void openLongTrade(double entry, double takeProfitDelta, double stopLossDelta);
  void openShortTrade(double entry, double takeProfitDelta, double stopLossDelta);
  std::string simulatedPositionKey(Date entryTime) const;
  void logSkippedEntry(const std::string& side, double entry, double amount, Date entryTime);
  void closeSimulatedLong(const std::string& key, const Candlestick& candle);
  void closeSimulatedShort(const std::string& key, const Candlestick& candle);
  bool isTimeExitDue(const std::string& key, Date time, bool isLong) const;
  bool isHoldExpiryDue(const std::string& key, Date time, bool isLong) const;
  void flattenSimulatedPositions(Date time, double price);
  double openPositionsValue(Date time, double mark) const;
  double positionCapital(const std::string& key, bool isLong) const;
  void registerBacktestPosition(const std::string& key, Date openTime, double notional);
  void closeBacktestPosition(const std::string& key, Date closeTime, double notional);
  bool adoptWorkingExposure(const WorkingExposure& exposure);

  // ---- broker brackets ----
  void placeLongBracket(double entry);
  void placeShortBracket(double entry);
  void checkBracketStatus(const std::string& key, bool isLong, double candleClose,
                          std::function<void()> onDone = {});
  // Main thread.
  void handleBracketCheck(const BracketCheckResult& result, const std::string& key, bool isLong,
                          double candleClose, std::function<void()> onDone = {});
  void flattenPosition(const std::string& key, bool isLong, const std::string& reason, double candleClose);

  // ---- close accounting ----
  void completeCloseTrade(const std::string& key, bool maker, Date closedAt, bool brokerFill, bool expired,
                          bool confirmed, double exitPrice);
  void completeCloseShortTrade(const std::string& key, bool maker, Date closedAt, bool brokerFill,
                               bool expired, bool confirmed, double exitPrice);
  void logLongEntry(Date at, bool maker);
  void logShortEntry(Date at, bool maker, const std::string& key);

 private:
  enum class EntryOutcome { goOn, endCall };
  struct PlacementInFlight;
  CardBotLink& cardBot();
  void manageOpenPositions(bool isLong, const Candlestick& candle);
  EntryOutcome runEntry(std::span<const Candlestick> candles, bool isLong);
  void openTrade(bool isLong, double entry, double takeProfitDelta, double stopLossDelta);
  void closeSimulated(bool isLong, const std::string& key, const Candlestick& candle);
  void closeSimulatedAt(bool isLong, const std::string& key, Date time, const std::string& reason,
                        double price);
  // A new position's key (appended to its side) and its values, simulated or at the broker; false,
  // changing nothing, when the side holds the key already.
  bool recordPosition(bool isLong, const std::string& key, double entry, double quantity, double takeProfit,
                      double stopLoss, std::optional<Date> entryTime);
  void placeBracket(bool isLong, double entry);
  // Main thread. Whether `placement` is the placement the live entry claim waits for; its
  // timer stops either way once it has answered.
  bool takePendingPlacement(const std::shared_ptr<PlacementInFlight>& placement);
  void placementAnswerTimedOut(const std::shared_ptr<PlacementInFlight>& late);
  // Records a placed bracket with its own placement's entry time; `releasesClaim` gives back the
  // claim this manager holds (not when the bracket is another placement's, answered late).
  void saveBracket(bool isLong, const std::string& key, double quantity, double entry, double takeProfitDelta,
                   double stopLossDelta, std::optional<Date> entryTime, bool releasesClaim);
  // Main thread. False, with a console line, for a key that is neither open on its side nor
  // still valued (closed already, or never held): a broker answer for it changes nothing.
  bool answerFindsPosition(const std::string& key, bool isLong);
  void removeClosedBracket(bool isLong, const std::string& key, double exitPrice, bool brokerFill,
                           bool confirmed, std::function<void()> onDone);
  void finishFlatten(const std::weak_ptr<int>& alive, bool isLong, const std::string& key,
                     const std::string& reason, double candleClose, bool success,
                     std::optional<double> fillPrice);
  void settleFlattenedPosition(bool isLong, const std::string& key, const std::string& reason,
                               double exitPrice, bool brokerFill);
  void completeClose(bool isLong, const std::string& key, bool maker, Date closedAt, bool brokerFill,
                     bool expired, bool confirmed, double exitPrice);
  void reportOutcome(bool isLong, double entry, double exitPrice, double quantity, double amount);
  void logEntry(bool isLong, Date at, bool maker);
  void recordTradeDate(bool opening, Date time, bool win, std::optional<Date> entryTime, bool isLong,
                       std::optional<double> profit);
  void writeBacktestRegistryEntry(bool isLong, Date entryTime, double entry, double quantity);
  double backtestPortfolioDeployedByOthers(Date at) const;
  BacktestPortfolioCapitalTracker& portfolioCapitalTracker() const;
  // Completions that outlive this trade manager find the token expired and do nothing.
  std::shared_ptr<int> flowAlive_ = std::make_shared<int>(0);
  // A live placement waiting for the broker's answer: what the answer needs to record the
  // position, the stake debited for it and the timer that alerts when the answer is late. Shared
  // with the answer, which finds here the card's claim once the manager that placed it is gone.
  // Main thread, like every live placement and answer.
  struct PlacementInFlight {
    bool isLong = true;
    double takeProfitDelta = 0;
    double stopLossDelta = 0;
    std::optional<Date> entryTime;
    std::optional<CardBotLink::Stake> stake;
    TimerToken timeout;
    // Set by the first answer as it reaches the main thread, even while it waits there for the
    // card's replay to end; a broker that answers again changes nothing.
    bool settled = false;
    // The placing manager's card, pattern and keys, for an answer that outlives it.
    std::string assetSymbol;
    std::string granularity;
    Pattern pattern = Pattern::testerSmoke;
    double stopLossParameter = 0;
    double takeProfitParameter = 0;
    std::string openLongsKey;
    // The account of the placing manager's keys: the position is stored there, whichever
    // account the gateway port names by the time the answer comes.
    std::string accountSuffix;
    bool orphaned = false;
    std::optional<LiveEntryClaim> orphanedClaim;
  };
  struct PlacementOutcome {
    bool placed = false;
    std::string key;
    double quantity = 0;
    double price = 0;
  };
  // The answer thread's half: the log lines and the position's figures.
  static PlacementOutcome readPlacementAnswer(bool success, const std::optional<BracketPlacement>& placement,
                                              double entry, double amount);
  // Any thread: hands the answer to the manager on the main queue, or, once the manager is gone,
  // settles it there for the card; while the card replays, the card keeps it until the replay ends.
  static void answerPlacement(TradeManager* self, const std::weak_ptr<int>& alive,
                              std::shared_ptr<PlacementInFlight> placement, PlacementOutcome outcome);
  // Main thread. Records or refunds the answered placement; a manager that took over the answer of
  // another's placement records it without touching a claim of its own.
  void settlePlacement(const std::shared_ptr<PlacementInFlight>& placement, const PlacementOutcome& outcome);
  static void settleOrphanedPlacement(const std::shared_ptr<PlacementInFlight>& placement,
                                      const PlacementOutcome& outcome);
  // A further answer to a settled placement: said on the console and in the audit log, nothing more.
  static void reportRepeatedAnswer(const PlacementInFlight& placement, const PlacementOutcome& outcome);
  void creditStake(std::optional<CardBotLink::Stake> stake);
  std::shared_ptr<PlacementInFlight> pendingPlacement_;
  // The stake the bankroll gate debited for the entry under way, until its placement takes it.
  std::optional<CardBotLink::Stake> debitedStake_;
  // "_live" or "", as the keys were built.
  std::string accountSuffix_;
  // Keys that restore kept without their values because the broker may still work their bracket:
  // held, whatever their entry price, until a broker answer gives them values or closes them.
  KeySet awaitingBrokerWord_;
  void eraseKeyValues(const std::string& key, bool isLong);
  // Closes sent to the broker and not yet answered, each with the timer that alerts when the
  // answer is late: no second close goes out meanwhile, and the position is still checked every
  // candle. Main thread.
  std::unordered_map<std::string, TimerToken> closesInFlight_;
  void closeAnswerTimedOut(const std::string& key, bool isLong, const std::string& reason);
  void forgetCloseInFlight(const std::string& key);
  // granularityMinutes of `granularity`, read again only when the text changes.
  mutable int64_t granularityMinutesCache_ = -1;
  mutable std::string granularityMinutesText_;
  int64_t cachedGranularityMinutes() const;

 public:
};

}  // namespace brevants
