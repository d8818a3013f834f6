/*
 * Builds the complete snapshots used as starting settings. The live-bot edition gets the preset
 * with a two-week minimum hold and a $25,050 limit; the other gets the struct's own defaults.
 */
#include "settings/TradingSettingsSnapshot.h"

#include "storage/ProductIdentity.h"

namespace brevants {

// The presets and the editions' defaults: each is a whole snapshot, which the store applies.

TradingSettingsSnapshot TradingSettingsSnapshot::preset(MinimumHold minimumHold, int64_t capitalLimitUSD) {
  // Starts from the struct's defaults, so a field not set below keeps its alert-edition value,
  // such as two open positions per card.
  TradingSettingsSnapshot s;
  s.holdUntilProfit = false;
  s.holdExpiryMonths = 0;
  s.longTakeProfitBase = 32.0;
  s.tradeNotionalUSD = 1000;
  s.scaleInStepPercent = 25;
  s.entrySpacing = EntrySpacing::twoWeeks;
  s.minimumHold = minimumHold;
  s.minimumHoldAllowsTakeProfit = true;
  s.capitalLimitEnabled = true;
  s.capitalLimitUSD = capitalLimitUSD;
  s.perCardBankrollUSD = 1200;
  s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
  s.backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
  s.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
  s.rsiUpOffset = -6.0;
  s.rsiDownOffset = 6.0;
  s.stoUpOffset = -6.0;
  s.stoDownOffset = 6.0;
  s.tradingHoursEnabled = true;
  // The sets start out filled with defaults; without clearing, 10m, 5m and 3m would stay enabled
  // beside the preset's four.
  s.enabledGranularities.clear();
  for (const char* g : {"1h", "30m", "20m", "15m"}) s.enabledGranularities.insert(g);
  s.enabledPatterns.clear();
  for (int64_t id = 5; id <= 21; ++id) s.enabledPatterns.insert(id);
  return s;
}

TradingSettingsSnapshot TradingSettingsSnapshot::editionDefault(bool liveBotEdition) {
  return liveBotEdition ? preset(MinimumHold::twoWeeks, 25'050) : alertEditionDefault();
}

TradingSettingsSnapshot TradingSettingsSnapshot::editionDefault() {
  // Asks for the running edition; the overload with a parameter lets the store impose one.
  return editionDefault(isLiveBotEdition());
}

}  // namespace brevants
