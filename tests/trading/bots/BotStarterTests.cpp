/*
 * Checks how a card's bot is made, looked up and kept solvent, with the test thread acting as the
 * main thread. Settings and preferences are changed first and the bot is asked afterwards, so the
 * tests also show which answers follow a later change. Work that a bot or the registry hands to
 * the main thread runs only when a test pumps the main queue, so the cases with threads depend on
 * the order of pumping, joining and checking.
 */
#include <thread>

#include "platform/Preferences.h"
#include "settings/SettingsRules.h"
#include "trading/bots/BotStarter.h"
#include "trading/bots/CardBotTestSupport.h"

namespace brevants::testing {
namespace {

using BotStarterTest = CardBotTest;

TEST_F(BotStarterTest, TradeManagersFollowTheEnabledPatternsInCatalogueOrder) {
  struct Case {
    PatternIdSet enabled;
    std::vector<int64_t> expected;
  };
  std::vector<int64_t> pro;
  // The fallback is the raw values 5 to 21, both included: 17 managers in rising order.
  for (int64_t raw = 5; raw <= 21; ++raw) pro.push_back(raw);
  const std::vector<Case> cases{
      {{106, 7, 1}, {1, 7, 106}},
      {{}, pro},            // nothing enabled: the pro patterns
      {{2, 99, 400}, pro},  // no raw value names a pattern: as if nothing were enabled
  };
  for (const auto& c : cases) {
    // The settings must change before the managers are made, because the set of patterns is taken
    // from them at that call.
    changeSettings([&](TradingSettingsSnapshot& s) { s.enabledPatterns = c.enabled; });
    std::vector<int64_t> made;
    for (const auto& manager : BotStarter::makeTradeManagers("AAPL", "5m"))
      made.push_back(rawValue(manager->pattern));
    EXPECT_EQ(made, c.expected);
  }
}

TEST_F(BotStarterTest, RegistryKeepsOneBotPerExactCardKey) {
  BotStarter& first = bot("AAPL", "5m");
  EXPECT_EQ(&bot("AAPL", "5m"), &first);
  EXPECT_NE(&bot("aapl", "5m"), &first);  // no change of case
  // The key is symbol, underscore, timeframe. Upper case sorts before lower case, which puts
  // AAPL_5m first although both cards exist.
  EXPECT_EQ(registry->keys(), (std::vector<std::string>{"AAPL_5m", "aapl_5m"}));
}

TEST_F(BotStarterTest, RegistryLookupsFromManyThreadsMakeOneBotPerCard) {
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  // Sized up front so that each thread writes its own element; growing the vector from the threads
  // would be a data race.
  std::vector<BotStarter*> seen(8, nullptr);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      seen[i] = &registry->bot("MSFT", i % 2 ? "5m" : "15m");
      registry->keys();
      ++done;
    });
  // Bots are built on the main thread; the lookups wait for it.
  testMainQueue().pumpUntil([&] { return done.load() == 8; });
  // Joining before pumping would deadlock: the threads wait for the main thread to build their
  // bots while it waits for them to end.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(registry->keys().size(), 2u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], registry->find(i % 2 ? "MSFT_5m" : "MSFT_15m"));
}

// The key is worked out again at each call, so one bot follows the port as it changes: unset and
// 4002 give the plain key, 4001 the suffixed one.
TEST_F(BotStarterTest, LastEntryKeyCarriesTheLiveSuffixOnlyForTheLiveGatewayPort) {
  EXPECT_EQ(bot().lastCardEntryAtKey(), "korvane_lastCardEntryAt_AAPL_5m");
  prefs->set("ibkr_gatewayPort", 4001);
  EXPECT_EQ(bot().lastCardEntryAtKey(), "korvane_lastCardEntryAt_AAPL_5m_live");
  prefs->set("ibkr_gatewayPort", 4002);
  EXPECT_EQ(bot().lastCardEntryAtKey(), "korvane_lastCardEntryAt_AAPL_5m");
}

TEST_F(BotStarterTest, LastEntryIsTheNewestOfTheStoredTimeAndTheTradeManagersStamps) {
  BotStarter& card = bot();
  EXPECT_EQ(card.loadLastCardEntryAt(), std::nullopt);
  const Date stored = Date::fromEpoch(1'767'000'000);
  prefs->set(card.lastCardEntryAtKey(), stored.epoch());
  EXPECT_EQ(card.loadLastCardEntryAt(), stored);
  card.tradeManagers[0]->entryTimestampsShortSmart["k"] = stored.adding(60);
  // A key without a time must not count as an entry or hide the newer stamp beside it.
  card.tradeManagers[0]->entryTimestampsSmart["j"] = std::nullopt;
  EXPECT_EQ(card.loadLastCardEntryAt(), stored.adding(60));
  // An unreadable stored value is passed over instead of failing the lookup, so the manager's
  // stamp, 60 seconds after the earlier stored time, still wins.
  prefs->set(card.lastCardEntryAtKey(), "not a date");
  EXPECT_EQ(card.loadLastCardEntryAt(), stored.adding(60));
}

TEST_F(BotStarterTest, OpenPositionsCountOnlyKeysWithAnEntryPrice) {
  BotStarter& card = bot();
  auto& manager = *card.tradeManagers[0];
  openPosition(manager, "a", true, 100, 1);
  openPosition(manager, "b", false, 90, 1);
  manager.openPositions.push_back("no-entry");
  manager.openPositionsShort.push_back("zero");
  manager.entryPricesShortSmart["zero"] = 0.0;
  // The long "a" and the short "b" count. "no-entry" has no price at all, and a price of 0 is
  // treated the same way.
  EXPECT_EQ(card.openPositionCount(), 2);
}

TEST_F(BotStarterTest, BankrollOffAcceptsEveryDebitAndNeverFolds) {
  BotStarter& card = bot();
  EXPECT_TRUE(card.debitCardBankroll(1e12));
  EXPECT_EQ(card.availableCardBankroll(), std::nullopt);
  EXPECT_EQ(card.cardBankrollCash(), std::nullopt);
  EXPECT_FALSE(card.isCardFolded.get());
}

TEST_F(BotStarterTest, BankrollDebitsWithinTheToleranceAndFoldsBelowOneTrade) {
  turnBankrollOn(1000);
  BotStarter& card = bot();
  ASSERT_EQ(card.availableCardBankroll(), 1000.0);
  // 0.01 over the cash is refused and leaves it untouched, while 5e-10 over passes as rounding
  // noise and leaves the cash that far below zero.
  EXPECT_FALSE(card.debitCardBankroll(1000.01));
  EXPECT_EQ(card.cardBankrollCash(), 1000.0);
  EXPECT_TRUE(card.debitCardBankroll(1000.0000000005));
  EXPECT_NEAR(*card.cardBankrollCash(), -5e-10, 1e-12);
  EXPECT_TRUE(card.isCardFolded.get());

  card.resetCardBankroll();
  card.debitCardBankroll(0.5);  // 999.5 left, a trade costs 1000
  EXPECT_TRUE(card.isCardFolded.get());
  // 999.5 + 0.5 is exactly the 1000 one trade costs, so equality is enough to unfold the card.
  card.creditCardBankroll(0.5);
  EXPECT_FALSE(card.isCardFolded.get());
  // Settling adds both the stake and the result: 1000 + 400 - 900 = 500, which is under the cost
  // of a trade and folds the card again.
  card.settleCardBankroll(400, -900);  // a loss may take the cash below zero
  EXPECT_EQ(card.cardBankrollCash(), 500.0);
  EXPECT_TRUE(card.isCardFolded.get());
}

TEST_F(BotStarterTest, BankrollTurnedOnAfterTheResetStartsFromTheSetting) {
  BotStarter& card = bot();
  turnBankrollOn(500);
  ASSERT_EQ(card.cardBankrollCash(), std::nullopt);
  // The cash stays unset until the first debit, which fills it from the setting before judging the
  // amount. Even a refused debit, 600 against 500, therefore leaves 500 behind.
  EXPECT_FALSE(card.debitCardBankroll(600));
  EXPECT_EQ(card.cardBankrollCash(), 500.0);
}

// A stake given back to a bankroll that did not pay it leaves the cash as it is, and the line says
// why: the bankroll was off when the stake was taken, or it was reset while the stake was out.
TEST_F(BotStarterTest, AStakeNotReturnedSaysWhatHappenedToItsBankroll) {
  struct Case {
    const char* name;
    bool onWhenTaken;
    const char* line;
  };
  const Case cases[] = {
      {"off when taken", false,
       "ℹ️ Stake of $1000 not returned to OFF 5m — it was taken while its bankroll was off"},
      {"reset since", true,
       "ℹ️ Stake of $1000 not returned to RSET 5m — its bankroll was reset since"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changeSettings([](TradingSettingsSnapshot& s) { s.perCardBankrollEnabled = false; });
    if (c.onWhenTaken) turnBankrollOn(5000);
    // A symbol for each case gives each a new bot; a shared one would carry its bankroll from the
    // first case into the second.
    BotStarter& card = bot(c.onWhenTaken ? "RSET" : "OFF");
    const auto stake = card.takeCardStake(1000);
    ASSERT_TRUE(stake);
    if (c.onWhenTaken)
      card.resetCardBankroll();
    else
      turnBankrollOn(5000);
    // Capturing starts after the stake is taken and the bankroll changed, so the lines compared
    // come from the return alone.
    ConsoleCapture console;
    card.returnCardStake(*stake);
    EXPECT_EQ(console.lines(), std::vector<std::string>{c.line});
    // Crediting the stake by mistake would show 6000 here.
    EXPECT_EQ(card.availableCardBankroll(), 5000.0);
  }
}

TEST_F(BotStarterTest, FoldFlagComputedOnAnotherThreadReachesTheMainThread) {
  turnBankrollOn(1000);
  BotStarter& card = bot();
  // The debit leaves 400, less than a trade costs. The join proves it has finished, yet the flag
  // stays false until the main queue runs the update.
  std::thread([&] { card.debitCardBankroll(600); }).join();
  EXPECT_FALSE(card.isCardFolded.get());
  testMainQueue().runDue();
  EXPECT_TRUE(card.isCardFolded.get());
}

TEST(ReconciledSymbols, OnlyTheFirstInsertionOfASymbolWins) {
  std::atomic<int> wins{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (insertReconciledSymbol("RACE")) ++wins;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wins.load(), 1);
  EXPECT_TRUE(insertReconciledSymbol("race"));  // a different entry
  // The set of symbols outlives this test, so both entries are taken out again for the tests that
  // follow.
  removeReconciledSymbol("RACE");
  removeReconciledSymbol("race");
  EXPECT_FALSE(isReconciledSymbol("RACE"));
}

}  // namespace
}  // namespace brevants::testing
