#pragma once

#include <cstdint>

#include "settings/TradingSettingsStore.h"

namespace brevants {

// A value copy of the 37 trading settings, in the store's order with `backtestMonths` last. The
// defaults are the alert edition's first-run values.
struct TradingSettingsSnapshot {
  bool holdUntilProfit = true;
  bool allowShorts = false;
  bool widenStopLoss = false;
  bool timeBasedExitEnabled = false;
  int64_t timeExitCandles = 30;
  int64_t holdExpiryMonths = 6;
  double longStopLossBase = 13.0;
  double longTakeProfitBase = 13.0;
  double shortStopLossBase = 8.0;
  double shortTakeProfitBase = 16.0;
  int64_t maxOpenPositionsPerCard = 2;
  int64_t tradeNotionalUSD = 1600;
  int64_t scaleInStepPercent = 0;
  EntrySpacing entrySpacing = EntrySpacing::week;
  MinimumHold minimumHold = MinimumHold::off;
  bool minimumHoldAllowsTakeProfit = false;
  bool capitalLimitEnabled = true;
  int64_t capitalLimitUSD = 50000;
  bool perCardBankrollEnabled = false;
  int64_t perCardBankrollUSD = 3200;
  bool restrictToBrokerCashEnabled = false;
  BacktestCompoundingPeriod backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
  BacktestCompoundingAllocation backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
  BacktestCompoundTaxMode backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
  int64_t backtestCompoundingAggressionPercent = 100;
  double rsiUpOffset = 0;
  double rsiDownOffset = 0;
  double stoUpOffset = 0;
  double stoDownOffset = 0;
  bool volumeFilterEnabled = true;
  double volumeMultiplier = 1.2;
  bool tradingHoursEnabled = false;
  int64_t tradingHoursStartMinutes = 570;
  int64_t tradingHoursEndMinutes = 945;
  GranularitySet enabledGranularities = TradingSettingsStore::defaultEnabledGranularities();
  PatternIdSet enabledPatterns = TradingSettingsStore::proPatternIDs();
  int64_t backtestMonths = 120;

  // Every field equal; numbers by numeric equality (not-a-number equals nothing), sets as sets.
  bool operator==(const TradingSettingsSnapshot&) const = default;

  // The alert edition's first-run defaults.
  static TradingSettingsSnapshot alertEditionDefault() { return {}; }
  // The "best run" preset of the settings sheet.
  static TradingSettingsSnapshot preset(MinimumHold minimumHold, int64_t capitalLimitUSD);
  // The first-run defaults of the running edition.
  static TradingSettingsSnapshot editionDefault(bool liveBotEdition);
  static TradingSettingsSnapshot editionDefault();
};

}  // namespace brevants
