/*
 * Gathers a card's published texts, its totals and its pattern sections into one report value. The
 * price text goes through the strict parser first, and the resulting optional price is also handed
 * to each trade manager for its section.
 */
#include "trading/bots/BotCardDetailReport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "settings/TradingSettingsStore.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

std::optional<double> parseStrictDecimal(std::string_view text) {
  // strtod reads nothing from an empty text and gives 0, which would pass the end check below as a
  // real zero.
  if (text.empty()) return std::nullopt;
  // Only digits, one sign, a point and an exponent: this keeps out blanks, "nan", "inf" and
  // hexadecimal forms that strtod would take.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // "1-2" stops at the minus, short of the end, and "1e999" overflows to infinity; both give none.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

BotCardDetailReport BotStarter::makeDetailReport(double sessionPL) const {
  BotCardDetailReport report;
  report.symbol = assetSymbol;
  report.granularity = granularity;
  report.currentPrice = parseStrictDecimal(currentPrice.get());
  report.tradingMode = TradingSettingsStore::shared().modeSummary();
  report.sessionPL = sessionPL;
  report.indicators = indicators.get();
  report.holdSummary = holdSummary.get();
  report.deployedSummary = deployedSummary.get();
  report.tpTargetSummary = tpTargetSummary.get();
  report.exitDistanceSummary = exitDistanceSummary.get();
  for (const auto& manager : tradeManagers) {
    report.totalTrades += manager->totalTrades;
    report.totalWins += manager->wins;
    report.totalLosses += manager->losses;
    report.combinedProfit += manager->totalProfit;
    // Counts every listed position, without the entry price test of openPositionCount(), so the
    // two figures can differ.
    report.openPositionCount +=
        static_cast<int64_t>(manager->openPositions.size() + manager->openPositionsShort.size());
    report.deployedNotional += manager->deployedCapital();
  }
  for (const auto& manager : tradeManagers) {
    PatternDetailSection section = manager->makeDetailSection(report.currentPrice);
    if (section.totalTrades > 0 || !section.openPositions.empty() || !section.recentOutcomes.empty())
      report.patternSections.push_back(std::move(section));
  }
  // Sections with equal pattern numbers stay in trade manager order.
  std::stable_sort(report.patternSections.begin(), report.patternSections.end(),
                   [](const auto& a, const auto& b) { return a.patternNumber < b.patternNumber; });
  report.backtestSummary = backtestSummary.get();
  return report;
}

}  // namespace brevants
