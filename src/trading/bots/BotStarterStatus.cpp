// The card's status lines, chart levels and its line in the deployed capital.
#include <cmath>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "settings/Money.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

// Walks each trade manager's long and short keys and gathers counts, chart levels and amounts for
// the card. A price passed in wins over the cached one. With no price, or one not above 0,
// positions are still counted and charted, but unrealized stays 0 and nothing is judged under
// water or given an exit distance.
BotStarter::StatusFigures BotStarter::computeStatusFigures(std::optional<double> latestPrice) {
  const std::optional<double> price = latestPrice ? latestPrice : cachedLatestPrice();
  const bool priceKnown = price && *price > 0;
  StatusFigures figures;
  int64_t longCount = 0;
  int64_t shortCount = 0;
  const Date current = now();
  for (const auto& manager : tradeManagers) {
    // A trade manager without a key has nothing to prune, deploys nothing and is worth nothing.
    if (manager->openPositions.empty() && manager->openPositionsShort.empty()) continue;
    // Pruning and quantity correction run before the sums below, so that deployed and unrealized
    // are taken from the corrected positions.
    manager->pruneUnsizedPositions();
    // The keys are copied first, so the loop does not depend on the manager's own key list staying
    // unchanged while quantities are corrected.
    for (bool isLong : {true, false})
      for (const auto& key : std::vector<std::string>(manager->positionKeys(isLong)))
        manager->correctInflatedQuantity(key, isLong);
    figures.deployed += manager->deployedCapital();
    if (priceKnown) figures.unrealized += manager->openPositionsValue(current, *price);
    for (bool isLong : {true, false}) {
      for (const auto& key : manager->positionKeys(isLong)) {
        const auto entry = manager->entryPrice(key, isLong);
        // Written as a negated comparison so that a NaN entry price is skipped along with zero and
        // negative ones. A skipped key is not counted as open.
        if (!entry || !(*entry > 0)) continue;
        ++figures.openCount;
        ++(isLong ? longCount : shortCount);
        const auto& times = manager->entryTimes(isLong);
        const auto timeIt = times.find(key);
        const std::optional<Date> entryTime = timeIt == times.end() ? std::nullopt : timeIt->second;
        const auto& tps = manager->takeProfitPrices(isLong);
        const auto& sls = manager->stopLossPrices(isLong);
        const auto tpIt = tps.find(key);
        const auto slIt = sls.find(key);
        figures.chartLevels.push_back({key, CardChartLevel::Kind::entry, *entry, isLong, entryTime});
        if (tpIt != tps.end() && tpIt->second > 0)
          figures.chartLevels.push_back(
              {key, CardChartLevel::Kind::takeProfit, tpIt->second, isLong, entryTime});
        if (slIt != sls.end() && slIt->second > 0)
          figures.chartLevels.push_back(
              {key, CardChartLevel::Kind::stopLoss, slIt->second, isLong, entryTime});
        if (!priceKnown) continue;
        // A long entered at 100 is under water at 98, a short entered at 100 is not; a price equal
        // to the entry counts for neither side.
        if (isLong ? *entry > *price : *price > *entry) ++figures.underWaterCount;
        const auto& quantities = manager->quantities(isLong);
        const auto qtyIt = quantities.find(key);
        // A missing or negligible recorded quantity is replaced by one worked out from the entry
        // price.
        const double qty = qtyIt != quantities.end() && qtyIt->second > kPresentQuantity
                               ? qtyIt->second
                               : TradeManager::fallbackQuantity(*entry);
        if (!(qty > kPresentQuantity) || tpIt == tps.end()) continue;
        const double tp = tpIt->second;
        // The dollars gained if the target fills: a long from 100 to 104 with 5 shares gives 20,
        // and so does a short from 100 to 96.
        figures.takeProfitAmounts.push_back((isLong ? tp - *entry : *entry - tp) * qty);
        const std::optional<double> sl =
            slIt == sls.end() ? std::nullopt : std::optional<double>(slIt->second);
        if (auto snapshot = makeExitDistanceSnapshot(isLong, *entry, *price, qty, tp, sl))
          figures.exitSnapshots.push_back(std::move(*snapshot));
      }
    }
  }
  // The order of the tests matters: once the empty case is gone, a zero count on one side means
  // that all positions are on the other.
  figures.side = longCount == 0 && shortCount == 0 ? OpenPositionSide::none
                 : shortCount == 0                 ? OpenPositionSide::longs
                 : longCount == 0                  ? OpenPositionSide::shorts
                                                   : OpenPositionSide::mixed;
  return figures;
}

// The figures are computed on the calling thread and only the finished copy goes to the main
// queue. The weak pointer lets a card released in the meantime be skipped.
void BotStarter::refreshStatusSummaries(std::optional<double> latestPrice) {
  StatusFigures figures = computeStatusFigures(latestPrice);
  mainQueue().post([weak = weakSelf(), figures = std::move(figures)] {
    if (auto bot = weak.lock()) bot->publishStatusSummaries(figures);
  });
}

void BotStarter::publishStatusSummaries(const StatusFigures& figures) {
  openPositionSide.set(figures.side);
  if (chartLevels.get() != figures.chartLevels) chartLevels.set(figures.chartLevels);
  // Positions under water take precedence over the open count: three open with two under water
  // reads "HOLD ×2".
  if (figures.underWaterCount >= 1)
    holdSummary.set(fmt::format("HOLD ×{}", figures.underWaterCount));
  else if (figures.openCount >= 1)
    holdSummary.set(fmt::format("OPEN ×{}", figures.openCount));
  else
    holdSummary.set("");
  tpTargetSummary.set(tpTargetSummaryText(figures.takeProfitAmounts));
  exitDistanceSummary.set(exitDistanceSummaryText(figures.exitSnapshots));

  const std::optional<double> cash = availableCardBankroll();
  const bool folded = isCardFolded.get();
  std::string deployedText;
  if (figures.openCount >= 1) {
    deployedText = "Deployed ~" + formatWholeDollars(figures.deployed) + " · " +
                   formatGroupedInteger(static_cast<double>(figures.openCount)) + " open";
    if (cash) deployedText += " · cash ~" + formatWholeDollars(*cash);
  } else if (folded && cash) {
    const double notional = effectiveTradeNotionalUSD();
    // Casting an infinite or NaN amount to an integer is undefined, so such a notional shows as 0.
    // A finite one is cut to whole dollars, 500.75 to 500.
    deployedText = fmt::format("FOLDED · cash ~{} < ${}/trade", formatWholeDollars(*cash),
                               std::isfinite(notional) ? static_cast<int64_t>(notional) : 0);
  } else if (cash) {
    deployedText =
        "Cash ~" + formatWholeDollars(*cash) + " / ~" +
        formatWholeDollars(static_cast<double>(TradingSettingsStore::shared().perCardBankrollUSD.get()));
  }
  deployedSummary.set(deployedText);
  // Overrides the empty text set above; a folded card that still has open positions keeps its HOLD
  // or OPEN line.
  if (folded && figures.openCount == 0) holdSummary.set("FOLDED");
  // Sent even when all figures are zero, so that a card whose positions have closed replaces its
  // earlier line.
  DeployedCapitalStore::shared().updateLineDeferringPublish(assetSymbol, granularity, figures.deployed,
                                                            figures.openCount, figures.unrealized);
}

}  // namespace brevants
