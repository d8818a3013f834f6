#pragma once

#include <gtest/gtest.h>

#include "platform/Calendar.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"

namespace brevants::testing {

// The backtest engine reads the shared settings store; each test starts from the defaults in UTC
// and leaves them so.
class BacktestSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TimeZone::installLocal("UTC");
    settings().apply(TradingSettingsSnapshot::alertEditionDefault());
  }
  void TearDown() override {
    settings().apply(TradingSettingsSnapshot::alertEditionDefault());
    TimeZone::installLocal(std::nullopt);
  }
  static TradingSettingsStore& settings() { return TradingSettingsStore::shared(); }
  template <typename F>
  static void change(F&& edit) {
    auto x = settings().snapshot();
    edit(x);
    settings().apply(x);
  }
  static Date utc(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    return TimeZone::utc().date(y, m, d, h, min, s);
  }
};

}  // namespace brevants::testing
