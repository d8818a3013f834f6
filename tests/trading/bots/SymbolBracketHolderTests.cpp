#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backtest/BacktestCompoundingState.h"
#include "platform/Preferences.h"
#include "support/FakeHistoryProvider.h"
#include "trading/bots/BrokerAnswerTestSupport.h"

namespace brevants::testing {
namespace {

// One broker bracket, one holder across every card of its symbol, whether the card that stores it
// is loaded or not.
class SymbolBracketHolderTest : public BrokerAnswerHolderTest {
 protected:
  static WorkingExposure exposureOf(int64_t parent) {
    return WorkingExposure{"long", 10, 100, parent, parent + 1, parent + 2, 101.0};
  }

  // A new process: the card bots of the last one are gone, their stored positions are not.
  void restart() {
    releaseCardBots(registry);
    registry = std::make_unique<CardBotRegistry>();
  }
};

// XTFA 5m's pattern five stores a bracket; the next session runs with 5m turned off, so XTFA 15m is
// the symbol's only card, and its reconcile leaves the bracket to the card that stored it; 5m is
// turned on again and restores it with its own record. One holder, and one close of the 10 shares.
TEST_F(SymbolBracketHolderTest, ABracketOfATimeframeTurnedOffAndOnAgainHasOneHolder) {
  const std::string key = makeBracketKey(1001, 1002, 1003);
  placeLong(*card("XTFA", "5m").tradeManagers[0], candle, 1001);
  testMainQueue().runDue();
  ASSERT_EQ(holders(bot("XTFA", "5m"), key), 1);

  restart();
  BotStarter& fifteen = card("XTFA", "15m");
  broker->scriptExposure(exposureOf(1001));
  fifteen.reconcileBrokerPositions();
  testMainQueue().runDue();
  EXPECT_EQ(broker->exposureRequests(), 0);
  EXPECT_TRUE(fifteen.didAttemptIBKRReconcile);
  EXPECT_EQ(holders(fifteen, key), 0);

  BotStarter& five = card("XTFA", "5m");
  EXPECT_EQ(five.tradeManagers[0]->openPositions, std::vector<std::string>{key});
  EXPECT_EQ(five.tradeManagers[0]->entryTimes(true), (TradeManager::TimeMap{{key, candle}}));
  broker->scriptClose(true, 100.5);
  feedLaterCandles(fifteen, candle);
  expectOneCloseAtTheTimeExit(five, 1001);
}

// A card of the symbol holds the bracket already (adopted while the card that stored it was not
// loaded, as an earlier version did) when that card loads, or starts with its pattern turned on
// again: the restore yields to the holder, whose store keeps it, and the time exit sells it once.
TEST_F(SymbolBracketHolderTest, ARestoreYieldsToACardHoldingTheBracket) {
  struct Case {
    const char* name;
    bool managersRebuilt;
  };
  const Case cases[] = {{"the card loads", false}, {"the card starts again", true}};
  int64_t parent = 1101;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    broker = std::make_shared<FakeOrderExecutor>();
    const std::string symbol = "YLD" + std::to_string(parent);
    const std::string key = makeBracketKey(parent, parent + 1, parent + 2);
    {
      TradeManager stored(symbol, "5m", Pattern::five, 13.0, 13.0);
      openPosition(stored, key, true, 100, 10, 103, 98, candle);
      stored.writeOpenPositionsArray(true);
      stored.persistOpenPositions();
    }
    const std::string fiveLongs = "patternBot_openPositionsLong_" + symbol + "5m5";
    BotStarter& fifteen = card(symbol, "15m");
    TradeManager& adopter = *fifteen.tradeManagers[0];
    openPosition(adopter, key, true, 100, 10, 101, 0, candle.adding(86'400));
    adopter.writeOpenPositionsArray(true);
    adopter.persistOpenPositions();

    ConsoleCapture console;
    if (c.managersRebuilt) {
      changeSettings([](TradingSettingsSnapshot& s) { s.enabledPatterns = {7}; });
      BotStarter& five = bot(symbol, "5m");
      ASSERT_EQ(holders(five, key), 0);
      changeSettings([](TradingSettingsSnapshot& s) { s.enabledPatterns = {5, 7}; });
      five.reloadTradeManagers();
    }
    BotStarter& five = card(symbol, "5m");
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"🧹 Dropping LONG " + key + " of pattern 5 on " + symbol +
                                       " 5m (held by pattern 5 on " + symbol + " 15m)"});
    EXPECT_EQ(holders(five, key), 0);
    EXPECT_EQ(adopter.openPositions, std::vector<std::string>{key});
    EXPECT_EQ(preferences().stringList(fiveLongs), std::nullopt);
    EXPECT_EQ(preferences().stringList(adopter.openLongsKey), std::vector<std::string>{key});

    broker->scriptClose(true, 100.5);
    feedLaterCandles(five, candle);
    expectOneCloseAtTheTimeExit(fifteen, parent);
    parent += 10;
  }
}

// Pattern five of a 5m card holds a position whose stored record could not be read, without its
// values, while the broker works its bracket; the same bracket is stored with its full record by
// the card's other pattern, or by pattern five of the symbol's 15m card, loaded later. Within the
// card the pattern that knows the entry keeps the key; across the symbol's cards the card that
// holds it keeps it, and the card loaded later lets it go, whatever it knows. One holder either way.
TEST_F(SymbolBracketHolderTest, AKeptAsideKeyKeepsOneHolderAcrossPatternsAndCards) {
  struct Holder {
    std::string granularity;
    Pattern pattern;
  };
  struct Case {
    const char* name;
    Holder fullRecord;  // where the bracket is also stored, with its record
    Holder keeper;
    Holder letGo;
    std::string dropped;  // the console line of the one that lets it go, after the key
  };
  const Holder keptAsideHolder{"5m", Pattern::five};
  const Case cases[] = {{"the card's other pattern",
                         {"5m", Pattern::seven},
                         {"5m", Pattern::seven},
                         keptAsideHolder,
                         " of pattern 5 on {} 5m (held by pattern 7)"},
                        {"the symbol's card loaded later",
                         {"15m", Pattern::five},
                         keptAsideHolder,
                         {"15m", Pattern::five},
                         " of pattern 5 on {} 15m (held by pattern 5 on {} 5m)"}};
  int64_t parent = 1301;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    broker = std::make_shared<FakeOrderExecutor>();
    const std::string symbol = "KSA" + std::to_string(parent);
    const std::string key = makeBracketKey(parent, parent + 1, parent + 2);
    const auto storedUnder = [&](const Holder& h) {
      return "patternBot_openPositionsLong_" + symbol + h.granularity + std::to_string(rawValue(h.pattern));
    };
    const std::string keptAside = storedUnder(keptAsideHolder);
    preferences().set(keptAside, PlistValue::array({key}));
    preferences().set(keptAside + "_meta", PlistValue::array({"unreadable"}));
    broker->setWorkingBracketKeys({key});
    {
      TradeManager stored(symbol, c.fullRecord.granularity, c.fullRecord.pattern, 13.0, 13.0);
      openPosition(stored, key, true, 100, 10, 103, 98, candle);
      stored.writeOpenPositionsArray(true);
      stored.persistOpenPositions();
    }

    ConsoleCapture console;
    BotStarter& five = card(symbol, "5m");
    BotStarter& fifteen = card(symbol, "15m");
    std::vector<std::string> drops;
    std::ranges::copy_if(console.lines(), std::back_inserter(drops),
                         [](const std::string& line) { return line.starts_with("🧹"); });
    EXPECT_EQ(drops, std::vector<std::string>{"🧹 Dropping LONG " + key +
                                              fmt::format(fmt::runtime(c.dropped), symbol, symbol)});
    EXPECT_EQ(holders(five, key) + holders(fifteen, key), 1);
    const BotStarter& keeping = c.keeper.granularity == "5m" ? five : fifteen;
    const auto keeper = std::ranges::find(keeping.tradeManagers, c.keeper.pattern, &TradeManager::pattern);
    ASSERT_NE(keeper, keeping.tradeManagers.end());
    EXPECT_EQ((*keeper)->openPositions, std::vector<std::string>{key});
    EXPECT_EQ(preferences().stringList(storedUnder(c.keeper)), std::vector<std::string>{key});
    EXPECT_EQ(preferences().stringList(storedUnder(c.letGo)), std::nullopt);
    parent += 10;
  }
}

// The reconcile leaves the symbol's broker position alone, without asking the broker, while a
// pattern of the card turned off, or a card of the symbol not loaded now, stores a position on
// the account in force (either side), or another card of the symbol places an entry; a position
// stored on the other account, or by a symbol that only begins like this one, does not count.
TEST_F(SymbolBracketHolderTest, TheReconcileLeavesThePositionToTheCardThatStoresOrPlacesIt) {
  struct Case {
    const char* name;
    int64_t port;
    // The stored list: its side, what follows the symbol, the granularity, the pattern and the
    // account's suffix; no side for an entry that the symbol's 5m card places instead.
    const char* side;
    const char* symbolTail;
    const char* granularity;
    int pattern;
    const char* account;
    bool asks;
  };
  const Case cases[] = {
      {"a pattern turned off stores a long", 4002, "Long", "", "15m", 9, "", false},
      {"a pattern turned off stores a short", 4002, "Short", "", "15m", 9, "", false},
      {"a pattern turned off stores it on the live account", 4001, "Long", "", "15m", 9, "_live", false},
      {"a timeframe turned off stores a long", 4002, "Long", "", "5m", 5, "", false},
      {"a timeframe turned off stores a short on the live account", 4001, "Short", "", "5m", 5, "_live",
       false},
      {"another card places an entry", 4002, nullptr, "", "", 0, "", false},
      {"a timeframe turned off stores it on the paper account", 4001, "Long", "", "5m", 5, "", true},
      {"a longer symbol stores it", 4002, "Long", "X", "5m", 5, "", true},
  };
  int64_t parent = 1201;
  char letter = 'A';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    broker = std::make_shared<FakeOrderExecutor>();
    prefs->set("ibkr_gatewayPort", c.port);
    const std::string symbol = std::string("RCN") + letter++;
    if (c.side)
      prefs->set(std::string("patternBot_openPositions") + c.side + "_" + symbol + c.symbolTail +
                     c.granularity + std::to_string(c.pattern) + c.account,
                 PlistValue::array({makeBracketKey(parent, parent + 1, parent + 2)}));
    BotStarter& reconciling = card(symbol, "15m");
    if (!c.side) {
      broker->holdCompletions(true);
      placeLong(*card(symbol, "5m").tradeManagers[1], candle, parent);
    }
    broker->scriptExposure(exposureOf(parent));
    reconciling.reconcileBrokerPositions();
    testMainQueue().runDue();
    EXPECT_EQ(broker->exposureRequests(), c.asks ? 1 : 0);
    EXPECT_EQ(reconciling.openPositionCount(), c.asks ? 1 : 0);
    if (!c.side) {
      // Once the entry is answered the card that placed it holds it, and the symbol is held.
      EXPECT_FALSE(reconciling.didAttemptIBKRReconcile);
      broker->holdCompletions(false);
      broker->deliverPending();
      testMainQueue().runDue();
      reconciling.reconcileBrokerPositions();
      EXPECT_EQ(broker->exposureRequests(), 0);
      EXPECT_TRUE(reconciling.didAttemptIBKRReconcile);
    }
    parent += 10;
  }
}

// The broker is asked; before it answers, the card's second pattern places an entry that the
// broker confirms at once, and the broker's position is that very bracket: the link finds the card
// holding a position and adopts nothing, so the bracket keeps one holder and is sold once.
TEST_F(SymbolBracketHolderTest, TheLinkAdoptsNothingForACardThatCameToHoldAPosition) {
  BotStarter& linking = card("LINK");
  const std::string key = makeBracketKey(1301, 1302, 1303);
  broker->holdCompletions(true);
  broker->scriptExposure(exposureOf(1301));
  linking.reconcileBrokerPositions();
  ASSERT_EQ(broker->exposureRequests(), 1);
  broker->holdCompletions(false);
  placeLong(*linking.tradeManagers[1], candle, 1301);
  testMainQueue().runDue();
  ASSERT_EQ(holders(linking, key), 1);
  ASSERT_EQ(linking.pendingLiveEntries(), 0);

  broker->deliverPending();
  testMainQueue().runDue();
  EXPECT_EQ(holders(linking, key), 1);
  EXPECT_TRUE(linking.tradeManagers[0]->openPositions.empty());
  EXPECT_FALSE(isReconciledSymbol("LINK"));
  expectOneCloseAtTheTimeExit(linking, 1301);
}

// The broker is asked, and the card's backtest is replaying when the broker answers: the card's
// trade managers are the replay's, so the answer adopts nothing into them. The symbol stays free
// for a later reconcile, and the card holds nothing after the run.
TEST_F(SymbolBracketHolderTest, AnAnswerDuringTheCardsReplayAdoptsNothing) {
  changeSettings(
      [](TradingSettingsSnapshot& s) { s.enabledPatterns = TradingSettingsStore::proPatternIDs(); });
  ScopedFakeHistoryProvider history;
  history->history = generatedHistory(3, 15);  // a history that trades
  symbols_.push_back("BKTR");
  BotStarter& replaying = bot("BKTR", "15m");
  broker->holdCompletions(true);
  broker->scriptExposure(exposureOf(1501));
  replaying.reconcileBrokerPositions();
  ASSERT_EQ(broker->exposureRequests(), 1);

  auto& compounding = BacktestCompoundingState::shared();
  ReplayPause pause(compounding);
  installCompoundingStateSource(&pause);
  ConsoleCapture console;
  bool done = false;
  replaying.runCardBacktest(3, [&](std::optional<BacktestSummary>) { done = true; });
  const bool reached = pause.waitUntilReached();
  if (reached) {
    broker->deliverPending();
    testMainQueue().runDue();
  }
  pause.goOn();
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return done; }, 120));
  testMainQueue().runDue();
  installCompoundingStateSource(&compounding);
  ASSERT_TRUE(reached) << "the replay never sized a trade";

  EXPECT_FALSE(isReconciledSymbol("BKTR"));
  EXPECT_EQ(holders(replaying, makeBracketKey(1501, 1502, 1503)), 0);
  EXPECT_EQ(console.text().find("Adopted orphaned"), std::string::npos) << console.text();
}

}  // namespace
}  // namespace brevants::testing
