/*
 * Values an open position as an option and uses that value to decide whether a take-profit may
 * close it. The volatility noted under a position's key at entry is reused by later valuations,
 * which add the entry time, the expiry tenor from the settings and the option sizing factor. The
 * take-profit gate asks for the value at the current price and lets the exit through when it is
 * positive. A refused key is remembered, so its message is printed once and not again until a
 * profit clears it.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/Console.h"
#include "settings/Money.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "trading/TradeManager.h"

namespace brevants {

namespace {

// An unknown entry time counts as no days held, and so does a time before the entry. 129,600
// seconds give 1.5 days.
double elapsedDaysSince(const std::optional<Date>& entryTime, Date time) {
  if (!entryTime) return 0;
  return std::max(0.0, time.secondsSince(*entryTime) / 86'400);
}

}  // namespace

// A second call for the same key replaces the earlier volatility. Nothing is stored while options
// mode is off, so a position entered then is valued with the volatility current at the time of
// asking.
void TradeManager::recordEntryVolatility(const std::string& key) {
  if (!isOptionsModeEnabled()) return;
  entryVolatilitySmart[key] =
      optionRepricingVolatility(rollingVolatility.annualizedVolatility(), assetSymbol);
}

double TradeManager::optionPositionValue(const std::string& key, bool isLong, Date time, double entry,
                                         double quantity, double mark) const {
  const auto& times = entryTimes(isLong);
  auto timeIt = times.find(key);
  const std::optional<Date> entryTime = timeIt != times.end() ? timeIt->second : std::nullopt;
  auto volIt = entryVolatilitySmart.find(key);
  const double volatility =
      volIt != entryVolatilitySmart.end()
          ? volIt->second
          : optionRepricingVolatility(rollingVolatility.annualizedVolatility(), assetSymbol);
  const int64_t months = TradingSettingsStore::shared().holdExpiryMonths.get();
  OptionValuationInput input{isLong,
                             entry,
                             quantity,
                             mark,
                             optionSizingFactor(),
                             holdExpiryTenorDays(months),
                             elapsedDaysSince(entryTime, time),
                             volatility};
  // One non-finite input would spoil the whole valuation. The 0 returned instead is not a profit,
  // so the take-profit gate holds the position.
  if (!std::isfinite(entry) || !std::isfinite(quantity) || !std::isfinite(mark) ||
      !std::isfinite(volatility)) {
    gatedPrint(
        fmt::format("⚠️ Skipping option value of {} (non-finite price, quantity or volatility)", key));
    return 0;
  }
  return optionPositionProfit(input);
}

// Returns true where there is nothing to value: options mode off, no positive entry or no quantity
// present. The negated comparisons send NaN the same way, since it fails any ordering test.
bool TradeManager::optionTakeProfitAllowed(const std::string& key, bool isLong, Date time, double price) {
  if (!isOptionsModeEnabled()) return true;
  auto entry = entryPrice(key, isLong);
  if (!entry || !(*entry > 0)) return true;
  const double quantity = positionQuantity(key, isLong, *entry);
  if (!(quantity > kPresentQuantity)) return true;
  const double profit = optionPositionValue(key, isLong, time, *entry, quantity, price);
  if (profit > 0) {
    optionTakeProfitDeferred.erase(key);
    return true;
  }
  // The insert succeeds only on the first refusal since the last profit, which keeps repeated
  // price checks from printing the line again. A tenor of 30 days with 12.4 elapsed shows as 18d
  // left.
  if (optionTakeProfitDeferred.insert(key).second) {
    const auto& times = entryTimes(isLong);
    auto timeIt = times.find(key);
    const double elapsed = elapsedDaysSince(timeIt != times.end() ? timeIt->second : std::nullopt, time);
    const double tenor = holdExpiryTenorDays(TradingSettingsStore::shared().holdExpiryMonths.get());
    gatedPrint(fmt::format("⏳ TP hit but option underwater ({}, {:.0f}d left) — holding {}",
                           formatSignedDollars(profit), std::max(0.0, tenor - elapsed), key));
  }
  return false;
}

}  // namespace brevants
