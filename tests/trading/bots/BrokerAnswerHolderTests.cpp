#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "backtest/BacktestCompoundingState.h"
#include "platform/Preferences.h"
#include "support/FakeHistoryProvider.h"
#include "trading/OrderAuditLog.h"
#include "trading/TradeDates.h"
#include "trading/TradeFlowTestSupport.h"
#include "trading/bots/BrokerAnswerTestSupport.h"

namespace brevants::testing {
namespace {

// The broker lists the working bracket of a placement whose answer has not come yet. The reconcile
// leaves it to the answer, whether the card started again meanwhile (its trade managers rebuilt),
// nothing happened, or the broker was asked before the entry and answers after it: one holder,
// one open position, and one close of the bracket's 10 shares at the time exit.
TEST_F(BrokerAnswerHolderTest, TheReconcileLeavesABracketBeingPlacedToItsAnswer) {
  struct Case {
    const char* name;
    bool restart;
    bool askedBeforeTheEntry;
  };
  const Case cases[] = {{"the card started again", true, false},
                        {"nothing in between", false, false},
                        {"the broker was asked before the entry", false, true}};
  int64_t parent = 401;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    broker = std::make_shared<FakeOrderExecutor>();
    BotStarter& bracketCard = card("HOLD" + std::to_string(parent));
    const std::string key = makeBracketKey(parent, parent + 1, parent + 2);
    broker->holdCompletions(true);
    broker->scriptExposure(WorkingExposure{"long", 10, 100, parent, parent + 1, parent + 2, 101.0});
    if (c.askedBeforeTheEntry) bracketCard.reconcileBrokerPositions();
    placeLong(*bracketCard.tradeManagers[1], candle, parent);
    ASSERT_EQ(bracketCard.pendingLiveEntries(), 1);
    if (c.restart) bracketCard.start();
    if (!c.askedBeforeTheEntry) {
      broker->holdCompletions(false);
      bracketCard.reconcileBrokerPositions();
      testMainQueue().runDue();
      // The broker is not asked while the entry is out; a later batch may try again.
      EXPECT_EQ(broker->exposureRequests(), 0);
      EXPECT_FALSE(bracketCard.didAttemptIBKRReconcile);
    }
    broker->deliverPending();
    broker->holdCompletions(false);
    testMainQueue().runDue();

    EXPECT_EQ(holders(bracketCard, key), 1);
    EXPECT_EQ(std::ranges::count(bracketCard.tradeManagers[1]->openPositions, key), 1);
    EXPECT_EQ(bracketCard.openPositionCount(), 1);
    EXPECT_EQ(bracketCard.pendingLiveEntries(), 0);

    expectOneCloseAtTheTimeExit(bracketCard, parent);
    bracketCard.stopLiveLoop();
    parent += 10;
  }
}

// An answer naming a bracket the manager already holds (restored from its stored positions)
// records nothing a second time: the card's slot comes back as entered, and the time exit sells
// the bracket once.
TEST_F(BrokerAnswerHolderTest, AnAnswerForAHeldBracketIsNotRecordedTwice) {
  BotStarter& bracketCard = card("HELD2");
  TradeManager& manager = *bracketCard.tradeManagers[1];
  const std::string key = makeBracketKey(501, 502, 503);
  openPosition(manager, key, true, 100, 10, 0, 0, candle);
  ConsoleCapture console;
  placeLong(manager, candle.adding(300), 501);
  testMainQueue().runDue();

  EXPECT_EQ(manager.openPositions, std::vector<std::string>{key});
  EXPECT_EQ(bracketCard.openPositionCount(), 1);
  EXPECT_EQ(bracketCard.pendingLiveEntries(), 0);
  EXPECT_FALSE(manager.liveEntryClaim);
  EXPECT_EQ(console.text().find("✅ Long bracket saved"), std::string::npos) << console.text();

  expectOneCloseAtTheTimeExit(bracketCard, 501);
}

// Pattern five holds a bracket; it is turned off and the card started, then turned on and the
// card started again. Meanwhile the reconcile leaves the bracket to the pattern that stored it,
// so the card has one holder throughout and the time exit sells the bracket's 10 shares once.
TEST_F(BrokerAnswerHolderTest, ABracketOfAPatternTurnedOffAndOnAgainHasOneHolder) {
  BotStarter& offOnCard = card("OFFON");
  const std::string key = makeBracketKey(701, 702, 703);
  placeLong(*offOnCard.tradeManagers[0], candle, 701);
  testMainQueue().runDue();
  ASSERT_EQ(holders(offOnCard, key), 1);

  changeSettings([](TradingSettingsSnapshot& s) { s.enabledPatterns = {7}; });
  offOnCard.start();
  ASSERT_EQ(offOnCard.tradeManagers.size(), 1u);
  broker->scriptExposure(WorkingExposure{"long", 10, 100, 701, 702, 703, 101.0});
  offOnCard.reconcileBrokerPositions();
  testMainQueue().runDue();
  EXPECT_EQ(holders(offOnCard, key), 0);
  EXPECT_EQ(broker->exposureRequests(), 0);
  offOnCard.stopLiveLoop();

  changeSettings([](TradingSettingsSnapshot& s) { s.enabledPatterns = {5, 7}; });
  offOnCard.start();
  ASSERT_EQ(offOnCard.tradeManagers.size(), 2u);
  EXPECT_EQ(holders(offOnCard, key), 1);
  EXPECT_EQ(offOnCard.tradeManagers[0]->openPositions, std::vector<std::string>{key});

  expectOneCloseAtTheTimeExit(offOnCard, 701);
  offOnCard.stopLiveLoop();
}

// Two patterns of one card stored the same bracket (pattern seven adopted it, without its entry
// time and stop-loss, while pattern five was off). The card keeps one holder, the pattern that
// stored it first, and the other pattern's stored list lets it go: one close of 10 shares.
TEST_F(BrokerAnswerHolderTest, ABracketStoredByTwoPatternsIsRestoredIntoOne) {
  BotStarter& twiceCard = card("TWICE");
  const std::string key = makeBracketKey(801, 802, 803);
  TradeManager& five = *twiceCard.tradeManagers[0];
  TradeManager& seven = *twiceCard.tradeManagers[1];
  openPosition(five, key, true, 100, 10, 103, 98, candle);
  openPosition(seven, key, true, 100, 10, 101, 0, candle.adding(86'400));
  for (TradeManager* manager : {&five, &seven}) {
    manager->writeOpenPositionsArray(true);
    manager->persistOpenPositions();
  }
  const std::string sevenLongs = seven.openLongsKey;

  ConsoleCapture console;
  twiceCard.start();
  EXPECT_EQ(console.lines(), std::vector<std::string>{"🧹 Dropping LONG " + key +
                                                      " of pattern 7 on TWICE 5m (held by pattern 5)"});
  EXPECT_EQ(holders(twiceCard, key), 1);
  EXPECT_EQ(twiceCard.tradeManagers[0]->openPositions, std::vector<std::string>{key});
  EXPECT_EQ(twiceCard.tradeManagers[0]->stopLossPrices(true), (TradeManager::PriceMap{{key, 98}}));
  EXPECT_EQ(preferences().stringList(sevenLongs), std::nullopt);

  expectOneCloseAtTheTimeExit(twiceCard, 801);
  twiceCard.stopLiveLoop();
}

// A position whose stored record could not be read is restored without its values while the broker
// works its bracket. The card's first batch refreshes its status before the reconcile and the
// trade managers: the key stays held until the broker has answered for it, the reconcile leaves it
// alone, and no order goes out, whether the card is alone on its symbol or another card of the
// symbol holds a position, and whether the key holds the signalling pattern's own side or the one
// place of a one-position card whose other pattern restored it (long or short).
TEST_F(BrokerAnswerHolderTest, AKeptAsideKeyIsHeldUntilTheBrokerAnswersForIt) {
  struct Case {
    const char* name;
    bool besideAHeldCard;
    Pattern holder;  // pattern five signals a long
    bool isLong;
  };
  const Case cases[] = {{"alone on its symbol", false, Pattern::five, true},
                        {"beside a card holding a position", true, Pattern::five, true},
                        {"another pattern's long on a one-position card", false, Pattern::seven, true},
                        {"another pattern's short on a one-position card", false, Pattern::seven, false}};
  // A live entry recorded at the signal's candle, by an earlier case or test, would hold every
  // card's entry back and hide a second order.
  const std::vector<TradeDates> savedTradeDates = TradeDateList::shared().all();
  int64_t parent = 901;
  char letter = 'A';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ownSide = c.holder == Pattern::five;
    changeSettings([&](TradingSettingsSnapshot& s) {
      s.enabledPatterns = ownSide ? PatternIdSet{5} : PatternIdSet{5, 7};
      s.maxOpenPositionsPerCard = ownSide ? 3 : 1;
    });
    TradeDateList::shared().clear();
    broker = std::make_shared<FakeOrderExecutor>();
    const std::string symbol = std::string("KEP") + letter++;
    symbols_.push_back(symbol);
    const std::string key = makeBracketKey(parent, parent + 1, parent + 2);
    const std::string stored = std::string("patternBot_openPositions") + (c.isLong ? "Long_" : "Short_") +
                               symbol + "5m" + std::to_string(rawValue(c.holder));
    preferences().set(stored, PlistValue::array({key}));
    preferences().set(stored + "_meta", PlistValue::array({"unreadable"}));
    broker->setWorkingBracketKeys({key});
    if (c.besideAHeldCard)
      openPosition(*bot(symbol, "15m").tradeManagers[0], "parent_1_tp_2_sl_3", true, 50, 2);
    BotStarter& keptCard = bot(symbol);
    TradeManager& manager = *keptCard.tradeManagers[ownSide ? 0 : 1];
    ASSERT_EQ(manager.pattern, c.holder);
    ASSERT_EQ(manager.positionKeys(c.isLong), std::vector<std::string>{key});

    BracketCheckResult stillOn;
    stillOn.state = BracketCheckResult::State::open;
    stillOn.parentAvgPrice = 100;
    stillOn.parentFilledQty = 10;
    broker->scriptCheck(stillOn);
    broker->scriptPlacement(true, BracketPlacement{parent + 50, parent + 51, parent + 52, 100, 10, 0});
    // The first batch, in its order.
    keptCard.refreshStatusSummaries(100);
    testMainQueue().runDue();
    keptCard.reconcileBrokerPositions();
    testMainQueue().runDue();
    keptCard.runTradeManagers(fiveSignalSeries(true));
    testMainQueue().runDue();

    EXPECT_EQ(broker->exposureRequests(), 0);
    EXPECT_EQ(broker->checkCalls(), (std::vector<FakeOrderExecutor::CheckCall>{
                                        {parent, parent + 1, parent + 2, std::nullopt, std::nullopt}}));
    EXPECT_TRUE(broker->placeCalls().empty());
    EXPECT_EQ(holders(keptCard, key), 1);
    EXPECT_EQ(manager.entryPrice(key, c.isLong), 100);
    const auto quantity = manager.quantities(c.isLong).find(key);
    EXPECT_TRUE(quantity != manager.quantities(c.isLong).end() && quantity->second == 10);
    EXPECT_EQ(preferences().stringList(stored), std::vector<std::string>{key});
    EXPECT_EQ(keptCard.pendingLiveEntries(), 0);
    parent += 100;
  }
  TradeDateList::shared().assign(savedTradeDates);
}

// A backtest starts on a card whose placement is out (its live loop stopped meanwhile), and the
// broker's answer comes while the replay drives the card's rebuilt trade managers on its own
// thread. The answer waits for the replay's end, then goes to the card's live trade manager of the
// pattern: held once, stored, the claim given back. Run under both sanitizers.
TEST_F(BrokerAnswerHolderTest, AnAnswerDuringAReplayIsSettledAfterIt) {
  ScopedFakeHistoryProvider provider;
  provider->history = generatedHistory(3, 15);  // a history that trades
  changeSettings(
      [](TradingSettingsSnapshot& s) { s.enabledPatterns = TradingSettingsStore::proPatternIDs(); });
  symbols_.push_back("RPLY");
  BotStarter& replayCard = bot("RPLY", "15m");
  const std::string openLongsKey = replayCard.tradeManagers[0]->openLongsKey;
  const std::string key = makeBracketKey(601, 602, 603);
  broker->holdCompletions(true);
  placeLong(*replayCard.tradeManagers[0], candle, 601);
  ASSERT_EQ(replayCard.pendingLiveEntries(), 1);

  auto& compounding = BacktestCompoundingState::shared();
  ReplayPause pause(compounding);
  installCompoundingStateSource(&pause);
  ConsoleCapture console;
  bool done = false;
  std::optional<BacktestSummary> summary;
  replayCard.runCardBacktest(3, [&](std::optional<BacktestSummary> s) {
    summary = std::move(s);
    done = true;
  });
  const bool reached = pause.waitUntilReached();
  if (reached) {
    broker->deliverPending();
    testMainQueue().runDue();
    EXPECT_TRUE(replayCard.backtestInFlight());
    EXPECT_EQ(replayCard.pendingLiveEntries(), 1) << "settled while the card replays";
    const auto stored = preferences().stringList(openLongsKey).value_or(std::vector<std::string>{});
    EXPECT_EQ(std::ranges::count(stored, key), 0) << "stored while the card replays";
  }
  pause.goOn();
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return done; }, 120));
  testMainQueue().runDue();
  installCompoundingStateSource(&compounding);
  ASSERT_TRUE(reached) << "the replay never sized a trade";
  ASSERT_TRUE(summary);

  EXPECT_EQ(holders(replayCard, key), 1);
  const auto host = std::ranges::find(replayCard.tradeManagers, openLongsKey, &TradeManager::openLongsKey);
  ASSERT_NE(host, replayCard.tradeManagers.end());
  EXPECT_FALSE((*host)->isBacktestMode);
  EXPECT_EQ((*host)->openPositions, std::vector<std::string>{key});
  EXPECT_EQ((*host)->entryPrice(key, true), 100);
  EXPECT_EQ(replayCard.openPositionCount(), 1);
  EXPECT_EQ(replayCard.pendingLiveEntries(), 0);
  EXPECT_EQ(preferences().stringList(openLongsKey), std::vector<std::string>{key});
  EXPECT_EQ(console.text().find("Dropping ghost"), std::string::npos) << console.text();
}

// A card whose backtest replays a month of 15-minute candles that the test hands over when it
// chooses.
class AnswerBehindABacktestTest : public BrokerAnswerHolderTest {
 protected:
  void SetUp() override {
    BrokerAnswerHolderTest::SetUp();
    history->history = generatedHistory(1, 15);
  }

  BotStarter& replayingCard(const std::string& symbol) {
    symbols_.push_back(symbol);
    return bot(symbol, "15m");
  }

  // The card's first trade manager places a long bracket whose answer the broker holds; a backtest
  // of the card starts and waits for its history, and the broker answers
  // meanwhile: the answer waits for the run's end.
  void queueAnswerBehindFetch(BotStarter& replayCard, int64_t parent,
                              BotStarter::BacktestCompletion completion) {
    broker->holdCompletions(true);
    placeLong(*replayCard.tradeManagers[0], candle, parent);
    history->holdAnswers = true;
    replayCard.runCardBacktest(1, std::move(completion));
    broker->deliverPending();
    broker->holdCompletions(false);
    testMainQueue().runDue();
    ASSERT_TRUE(replayCard.backtestInFlight());
    ASSERT_EQ(replayCard.pendingLiveEntries(), 1) << "settled while the card replays";
  }

  static std::vector<std::string> stored(const std::string& openLongsKey) {
    return preferences().stringList(openLongsKey).value_or(std::vector<std::string>{});
  }

  ScopedFakeHistoryProvider history;
};

// The last step of a run throws before it rebuilds the card's trade managers (a view of its
// progress fails on "Done") while a broker answer waits for the run's end: the answer still goes to
// the card's live trade manager of the pattern — stored, held once, and held after the next rebuild.
TEST_F(AnswerBehindABacktestTest, AnEndingThatThrowsStillStoresAndHoldsIt) {
  BotStarter& replayCard = replayingCard("THRW");
  const std::string openLongsKey = replayCard.tradeManagers[0]->openLongsKey;
  const std::string key = makeBracketKey(701, 702, 703);
  Subscription view = replayCard.backtestProgress.subscribe([](const std::string& text) {
    if (text == "Done") throw std::runtime_error("progress view failed");
  });
  queueAnswerBehindFetch(replayCard, 701, {});
  history->releaseHeld();
  EXPECT_THROW(testMainQueue().pumpUntil([] { return false; }, 120), std::runtime_error);
  view.reset();
  testMainQueue().runDue();

  EXPECT_FALSE(replayCard.backtestInFlight());
  EXPECT_EQ(replayCard.pendingLiveEntries(), 0);
  EXPECT_EQ(stored(openLongsKey), std::vector<std::string>{key});
  for (const char* when : {"after the run", "after a rebuild"}) {
    SCOPED_TRACE(when);
    EXPECT_EQ(holders(replayCard, key), 1);
    for (const auto& manager : replayCard.tradeManagers) EXPECT_FALSE(manager->isBacktestMode);
    replayCard.reloadTradeManagers();
  }
}

// The broker answers a placement while the card's backtest waits for a history that takes longer
// than the placement's timeout: the answer is in, so nothing says the order is unanswered — no
// alert, no console line, no audit record, neither at the timeout nor when the replay drops the
// placing trade manager — and the run's end settles it.
TEST_F(AnswerBehindABacktestTest, ALongHistoryFetchDoesNotReportItUnanswered) {
  LiveAlertsOn alerts;
  BotStarter& replayCard = replayingCard("LATE");
  ConsoleCapture console;
  bool done = false;
  queueAnswerBehindFetch(replayCard, 801, [&](std::optional<BacktestSummary>) { done = true; });
  testMainQueue().advance(kPlacementAnswerTimeoutSeconds + 60);
  ASSERT_TRUE(replayCard.backtestInFlight()) << "the history request timed out";
  history->releaseHeld();
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return done; }, 120));
  testMainQueue().runDue();

  EXPECT_EQ(holders(replayCard, makeBracketKey(801, 802, 803)), 1);
  EXPECT_EQ(replayCard.pendingLiveEntries(), 0);
  EXPECT_EQ(console.text().find("No broker answer"), std::string::npos) << console.text();
  EXPECT_EQ(console.text().find("awaits the broker"), std::string::npos) << console.text();
  const auto alert = LiveErrorAlertCenter::shared().presentedAlert.get();
  EXPECT_FALSE(alert) << alert->title;
  for (const auto& record : orderAuditRecords())
    EXPECT_FALSE(record["symbol"] == "LATE" && record["event"] == "placement_unanswered") << record.dump();
}

// A backtest started from the completion of the card's previous one takes the card before the
// answers the previous run held back are settled: they wait again, for the new run's end, and are
// then settled once.
TEST_F(AnswerBehindABacktestTest, ItWaitsForARunStartedAsTheRunHoldingItEnds) {
  BotStarter& replayCard = replayingCard("NEXT");
  const std::string openLongsKey = replayCard.tradeManagers[0]->openLongsKey;
  const std::string key = makeBracketKey(901, 902, 903);
  bool firstDone = false;
  bool secondDone = false;
  queueAnswerBehindFetch(replayCard, 901, [&](std::optional<BacktestSummary>) {
    firstDone = true;
    replayCard.runCardBacktest(1, [&](std::optional<BacktestSummary>) { secondDone = true; });
  });
  history->releaseHeld();
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return firstDone; }, 120));
  testMainQueue().runDue();
  EXPECT_TRUE(replayCard.backtestInFlight());
  EXPECT_EQ(replayCard.pendingLiveEntries(), 1) << "settled while the second run has the card";
  EXPECT_EQ(std::ranges::count(stored(openLongsKey), key), 0) << "stored while the second run has the card";

  history->releaseHeld();
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return secondDone; }, 120));
  testMainQueue().runDue();
  EXPECT_EQ(holders(replayCard, key), 1);
  EXPECT_EQ(replayCard.pendingLiveEntries(), 0);
  EXPECT_EQ(stored(openLongsKey), std::vector<std::string>{key});
}

}  // namespace
}  // namespace brevants::testing
