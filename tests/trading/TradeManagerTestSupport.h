#pragma once

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/Preferences.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "support/FakeOrderExecutor.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/TradeManager.h"

namespace brevants::testing {

// A trade manager's world for one test: private preferences, the shared settings at the alert
// edition's defaults with a 1,000-dollar trade, and no executor unless the test installs one.
class TradeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto snapshot = TradingSettingsSnapshot::alertEditionDefault();
    snapshot.tradeNotionalUSD = 1000;
    TradingSettingsStore::shared().apply(snapshot);
  }
  void TearDown() override {
    TradingSettingsStore::shared().apply(TradingSettingsSnapshot::alertEditionDefault());
  }

  std::unique_ptr<TradeManager> makeManager(std::string symbol = "AAPL", std::string granularity = "5m",
                                            Pattern pattern = Pattern::seven) {
    return std::make_unique<TradeManager>(std::move(symbol), std::move(granularity), pattern, 13.0, 13.0);
  }
  static PlistValue meta(double entry, double qty, double tp = 0, double sl = 0, double entryAt = 0) {
    return PlistValue{{"entry", entry}, {"qty", qty}, {"tp", tp}, {"sl", sl}, {"entryAt", entryAt}};
  }

  ScopedPreferences prefs;
};

}  // namespace brevants::testing
