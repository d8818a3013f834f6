#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marketdata/CandleProvider.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"
#include "support/FakeSoundPlayer.h"
#include "support/InMemoryPreferences.h"
#include "support/ScopedCapitalReservations.h"
#include "support/TestEnvironment.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/OrderAuditLog.h"
#include "trading/OrderExecutor.h"
#include "trading/SessionActivityStore.h"
#include "trading/bots/BotStarter.h"

namespace brevants::testing {

// Runs the cards' queued work to its end: every fetch queue runs dry (twice, for the batch a fetch
// queues behind itself) and the main queue runs what they posted, until a round finds nothing more.
// A batch still on a card's fetch queue when its test ends keeps the card alive past the test's
// registry: its posted publication would then run in a later test and wait on the lock of that
// freed registry for ever, and its fetch-failure alerts would land in a later test's alert centre.
inline void settleCardBots(const CardBotRegistry& registry) {
  for (int round = 0; round < 1000; ++round) {
    for (const auto& card : registry.all()) {
      if (!card->fetchQueue().hasThread()) continue;  // never used: nothing queued
      card->fetchQueue().sync([] {});
      card->fetchQueue().sync([] {});
    }
    if (testMainQueue().runDue() == 0) return;
  }
  ADD_FAILURE() << "the card bots' queued work never ran out";
}

// Releases the registry's card bots, the only owners they should have once their work is settled.
// A card that outlives its registry would still reach it through its queued work.
inline void releaseCardBots(std::unique_ptr<CardBotRegistry>& registry) {
  if (!registry) return;
  settleCardBots(*registry);
  std::vector<std::weak_ptr<BotStarter>> cards;
  for (const auto& card : registry->all()) cards.push_back(card);
  registry.reset();
  for (const auto& card : cards)
    if (auto kept = card.lock())
      ADD_FAILURE() << kept->assetSymbol << " " << kept->granularity << " outlived its registry";
}

// A card bot's world for one test: a private home, preferences and registry, the shared settings
// at the alert edition's defaults with a 1,000-dollar trade and one pattern, no executor and no
// candle provider unless the test installs them. Everything shared is put back afterwards.
class CardBotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The virtual clock is shared with the tests before: each card-bot test starts at the same
    // instant (Monday 11:00 New York, the market open), so that where the clock stands against
    // the next candle boundary, and so whether a fetch timer fires within a step, is always the same.
    testMainQueue().setNow(Date::fromEpoch(1767628800.0));
    auto snapshot = TradingSettingsSnapshot::alertEditionDefault();
    snapshot.tradeNotionalUSD = 1000;
    snapshot.enabledPatterns = {7};
    TradingSettingsStore::shared().apply(snapshot);
    savedProvider_ = candleProviderFactory();
    savedExecutor_ = orderExecutorFactory();
    orderExecutorFactory() = makeNoOrderExecutor;
    // Trade managers reach the bots of this test's registry.
    brevants::installCardBotLinkLookup(
        [this](const std::string& symbol, const std::string& granularity) -> CardBotLink& {
          return registry->bot(symbol, granularity);
        });
  }
  void TearDown() override {
    if (registry) settleCardBots(*registry);
    // The cards' lines in the shared deployed capital go with them.
    if (registry)
      for (const auto& card : registry->all())
        DeployedCapitalStore::shared().updateLine(card->assetSymbol, card->granularity, 0, 0, 0);
    brevants::installCardBotLinkLookup(CardBotLinkLookup());
    releaseCardBots(registry);
    testMainQueue().runDue();
    // The audit records and the activity save of this test are written into its own home before
    // that home goes, not by a later test's clock into a deleted one.
    liveAuditQueue().sync([] {});
    SessionActivityStore::shared().finishPendingSave();
    candleProviderFactory() = savedProvider_;
    orderExecutorFactory() = savedExecutor_;
    setProductName("Brevants");
    TradingSettingsStore::shared().apply(TradingSettingsSnapshot::alertEditionDefault());
  }

  template <typename F>
  static void changeSettings(F&& change) {
    auto snapshot = TradingSettingsStore::shared().snapshot();
    change(snapshot);
    TradingSettingsStore::shared().apply(snapshot);
  }

  // The options-style hold of the backtesting edition, under which a card keeps a bankroll.
  static void turnBankrollOn(int64_t bankroll, int64_t notional = 1000) {
    setProductName("Ostrel Pro");
    changeSettings([&](TradingSettingsSnapshot& s) {
      s.holdUntilProfit = true;
      s.holdExpiryMonths = 3;
      s.perCardBankrollEnabled = true;
      s.perCardBankrollUSD = bankroll;
      s.tradeNotionalUSD = notional;
    });
  }

  // Starts a backtest on the main thread and runs the main queue until its completion came.
  static std::optional<BacktestSummary> runToEnd(BotStarter& card, int64_t months) {
    bool done = false;
    std::optional<BacktestSummary> result;
    card.runCardBacktest(months, [&](std::optional<BacktestSummary> summary) {
      result = std::move(summary);
      done = true;
    });
    EXPECT_TRUE(testMainQueue().pumpUntil([&] { return done; }, 120));
    testMainQueue().runDue();
    return result;
  }

  BotStarter& bot(const std::string& symbol = "AAPL", const std::string& granularity = "5m") {
    return registry->bot(symbol, granularity);
  }

  // Puts an open position into a trade manager as a restored live bracket would stand.
  static void openPosition(TradeManager& manager, const std::string& key, bool isLong, double entry,
                           double qty, double tp = 0, double sl = 0,
                           std::optional<Date> entryAt = std::nullopt) {
    manager.positionKeys(isLong).push_back(key);
    manager.entryPrices(isLong)[key] = entry;
    manager.quantities(isLong)[key] = qty;
    if (tp > 0) manager.takeProfitPrices(isLong)[key] = tp;
    if (sl > 0) manager.stopLossPrices(isLong)[key] = sl;
    manager.entryTimes(isLong)[key] = entryAt;
  }

  // Made first, so that it puts the shared reservations back last.
  ScopedCapitalReservations reservations;
  TempHome home;
  ScopedFakeSound sounds;
  ScopedPreferences prefs;
  std::unique_ptr<CardBotRegistry> registry = std::make_unique<CardBotRegistry>();

 private:
  CandleProviderFactory savedProvider_;
  OrderExecutorFactory savedExecutor_;
};

}  // namespace brevants::testing
