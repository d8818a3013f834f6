#include "trading/TradingStats.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/Console.h"
#include "platform/MainQueue.h"
#include "platform/Preferences.h"

namespace brevants {

namespace {

struct Registry {
  std::mutex mutex;
  TradingStats::Instances byCard;
};

Registry& registry() {
  static auto* held = new Registry();
  return *held;
}

}  // namespace

TradingStats& TradingStats::instance(const std::string& symbol, const std::string& gran) {
  auto& held = registry();
  std::lock_guard lock(held.mutex);
  auto& stats = held.byCard[tradingCardKey(symbol, gran)];
  if (!stats) stats = std::make_unique<TradingStats>(symbol, gran);
  return *stats;
}

TradingStats::Instances TradingStats::takeInstances() {
  auto& held = registry();
  std::lock_guard lock(held.mutex);
  return std::exchange(held.byCard, {});
}

void TradingStats::restoreInstances(Instances instances) {
  auto& held = registry();
  {
    std::lock_guard lock(held.mutex);
    std::swap(held.byCard, instances);
  }
  // Those made since go here, outside the lock.
}

TradingStats::TradingStats(std::string symbolText, std::string granText)
    : symbol(std::move(symbolText)),
      gran(std::move(granText)),
      totalRealProfit(preferences().number(profitKey()).value_or(0.0)),
      totalFeesCharged(preferences().number(feesKey()).value_or(0.0)) {}

void TradingStats::addTrade(double profit, double fees) {
  // A figure that is not a number would turn the stored total into one, which the preferences
  // cannot hold: the card's lifetime total would be lost. Such a figure is left out.
  const bool addsProfit = std::isfinite(profit);
  const bool addsFees = std::isfinite(fees);
  if (!addsProfit || !addsFees) {
    consolePrint(fmt::format(
        "⚠️ Trading stats of {} {}: {} not a number — left out of the stored totals", symbol, gran,
        !addsProfit && !addsFees ? "profit and fees"
        : !addsProfit            ? "profit"
                                 : "fees"));
  }
  if (!addsProfit && !addsFees) return;
  // Registry instances live for the process, so the posted work may hold this one.
  mainQueue().post([this, profit, fees, addsProfit, addsFees] {
    if (addsProfit) {
      totalRealProfit.set(totalRealProfit.get() + profit);
      preferences().set(profitKey(), totalRealProfit.get());
    }
    if (addsFees) {
      totalFeesCharged.set(totalFeesCharged.get() + fees);
      preferences().set(feesKey(), totalFeesCharged.get());
    }
  });
}

}  // namespace brevants
