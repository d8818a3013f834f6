#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marketdata/CandleProvider.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"
#include "support/FakeSoundPlayer.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/OrderExecutor.h"
#include "trading/bots/BotStarter.h"

namespace brevants::testing {

// A card bot's world for one test: a private home, preferences and registry, the shared settings
// at the alert edition's defaults with a 1,000-dollar trade and one pattern, no executor and no
// candle provider unless the test installs them. Everything shared is put back afterwards.
class CardBotTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    testMainQueue().runDue();
    // The cards' lines in the shared deployed capital go with them.
    if (registry)
      for (const auto& card : registry->all())
        DeployedCapitalStore::shared().updateLine(card->assetSymbol, card->granularity, 0, 0, 0);
    brevants::installCardBotLinkLookup(CardBotLinkLookup());
    registry.reset();
    testMainQueue().runDue();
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

  TempHome home;
  ScopedFakeSound sounds;
  ScopedPreferences prefs;
  std::unique_ptr<CardBotRegistry> registry = std::make_unique<CardBotRegistry>();

 private:
  CandleProviderFactory savedProvider_;
  OrderExecutorFactory savedExecutor_;
};

}  // namespace brevants::testing
