/*
 * Turns a manager's running totals and open positions into text and rows for display. After a
 * backtest the totals are printed to the console, then joined into one snapshot that is kept in
 * memory and in the preferences. The detail section is built on request without changing the
 * manager: it copies the totals, adds a row for each position with an entry and a quantity, and
 * embeds the short text summary. The helpers at the top fix the date, money and list formats, so
 * the stored text does not depend on locale settings.
 */
#include <cmath>
#include <numeric>
#include <string>

#include <fmt/format.h>

#include "platform/Calendar.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/Preferences.h"
#include "settings/Money.h"
#include "trading/ExitDistanceSnapshot.h"
#include "trading/TradeManager.h"

namespace brevants {

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Hours run from 0 to 23. Hour 0 gives 12 AM, 12 gives 12 PM and 13 gives 1 PM; the minute is
// padded, so five past nine reads 9:05.
std::string shortTime(const DateComponents& c) {
  const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
  return fmt::format("{}:{:02d} {}", hour12, c.minute, c.hour < 12 ? "AM" : "PM");
}

// The user's calendar in the en-US styles: "Mar 4, 2024, 9:41 AM".
std::string abbreviatedDateTime(Date date) {
  const DateComponents c = TimeZone::local().components(date);
  return fmt::format("{} {}, {}, {}", std::string_view(kMonths[c.month - 1]).substr(0, 3), c.day, c.year,
                     shortTime(c));
}

// "Monday, March 4, 2024 at 9:41 AM".
std::string completeDateTime(Date date) {
  const DateComponents c = TimeZone::local().components(date);
  // The table starts at Sunday with index 0, so a weekday of 1 maps to (1 + 6) % 7 = 0, Sunday,
  // and 7 maps to 6, Saturday. Months count from 1 and need just the subtraction.
  return fmt::format("{}, {} {}, {} at {}", kWeekdays[(c.weekday + 6) % 7], kMonths[c.month - 1], c.day,
                     c.year, shortTime(c));
}

// "%.2f" with a "," between every three digits of the whole part: -1,234.50.
std::string grouped(double value) {
  std::string text = fmt::format("{:.2f}", value);
  size_t end = text.find('.');
  // Text for NaN or infinity has no decimal point. The scan below then finds no digit before the
  // end, and the text comes back without commas.
  if (end == std::string::npos) end = text.size();
  // Steps over a minus sign so that it is not counted as a digit; otherwise -123.00 would become
  // -,123.00.
  size_t begin = 0;
  while (begin < end && (text[begin] < '0' || text[begin] > '9')) ++begin;
  // Works from the decimal point leftwards, so an inserted comma never shifts a place still to be
  // visited. For -1234567.50 the commas go in at 5 and then at 2, giving -1,234,567.50. The loop
  // stops once three or fewer digits remain on the left.
  for (size_t at = end; at > begin + 3;) {
    at -= 3;
    text.insert(at, 1, ',');
  }
  return text;
}

// An array of texts as the default array text writes it: ["TP 13.0", "SL \"x\""].
std::string quotedList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    // Read as unsigned so that the bytes of a multi-byte UTF-8 character are not negative. As
    // signed values they would pass the test for control characters below and be escaped.
    for (unsigned char c : items[i]) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (c < 0x20 || c == 0x7f)
            out += fmt::format("\\u{{{:x}}}", c);
          else
            out += static_cast<char>(c);
      }
    }
    out += '"';
  }
  return out + "]";
}

// Win percentage with no trades is 0 rather than a division by zero.
double winPercent(int64_t wins, int64_t totalTrades) {
  return totalTrades < 1 ? 0.0 : static_cast<double>(wins) / static_cast<double>(totalTrades) * 100;
}

// Counts whole lots of 10,000, with 1 as the floor for small, negative or non-finite capital.
// Rounding comes before the comparison: 19,999.5 becomes 20,000 and gives 2, while 39,999 gives 3.
double excessCapitalUnits(double capital) {
  if (!std::isfinite(capital)) return 1.0;
  const double n = std::round(capital);  // halves away from zero
  if (n < 20'000) return 1.0;
  return std::floor(n / 10'000);
}

// Both fields stay empty when no snapshot can be made for the position.
struct ExitDistance {
  std::optional<double> progress;
  std::optional<std::string> label;
};

// How far a marked position has come from its entry towards its take-profit: the status lines' rule.
ExitDistance exitDistance(bool isLong, double entry, double mark, double quantity, std::optional<double> tp,
                          std::optional<double> sl) {
  // A missing take-profit goes in as 0, while a missing stop-loss is passed on as missing.
  auto snapshot = makeExitDistanceSnapshot(isLong, entry, mark, quantity, tp.value_or(0), sl);
  if (!snapshot) return {};
  return {snapshot->progressToTP, std::move(snapshot->label)};
}

}  // namespace

// Reads the totals as they stand, so it belongs after the last trade of the run has been booked.
// The figures are printed twice, first as plain numbers and then in money format; the second set
// is reused for the snapshot.
void TradeManager::summarizeBacktest() {
  const double winPct = winPercent(wins, totalTrades);
  gatedPrint("Backtest Completed");
  gatedPrint(fmt::format("Total Trades: {}", totalTrades));
  gatedPrint(fmt::format("Wins: {}, Losses: {}, Win Percentage: {}%", wins, losses, swiftDouble(winPct)));
  gatedPrint(fmt::format("Total Profit: {}", swiftDouble(totalProfit)));
  gatedPrint(fmt::format("Remaining Capital: {}", swiftDouble(capital)));
  const std::string profitText = grouped(totalProfit);
  const std::string feesText = grouped(totalFees);
  const std::string capitalText = grouped(capital);
  // The amount is the second half of each withdrawal entry. The result takes its type from the
  // starting value, so 0.0 must stay a double: with a plain 0 the cents would be cut off at each
  // step.
  const double withdrawn = std::accumulate(allWithdrawals.begin(), allWithdrawals.end(), 0.0,
                                           [](double sum, const auto& entry) { return sum + entry.second; });
  const std::string withdrawalText = grouped(withdrawn);
  const auto openCount = static_cast<double>(openPositions.size() + openPositionsShort.size());
  // An estimate from the capital per trade, not from market prices: 500 per trade with two longs
  // and one short open gives 1500.00.
  const std::string valueText = fmt::format("{:.2f}", capitalPerTrade * openCount);
  gatedPrint(fmt::format("Total Trades: {}", totalTrades));
  gatedPrint(fmt::format("Wins: {}, Losses: {}", wins, losses));
  gatedPrint(fmt::format("Win Percentage: {:.2f}%", winPct));
  gatedPrint("Total Profit: $" + profitText);
  gatedPrint("Remaining Capital: $" + capitalText);
  gatedPrint("~ Value of Holding: $" + valueText);
  gatedPrint("Total Fees: $" + feesText);

  // One element is one line of the snapshot, in this order. Without a last trade the date line
  // keeps its label and ends there.
  const std::vector<std::string> lines = {
      std::string(description(pattern)),
      fmt::format("Total Trades: {}", totalTrades),
      fmt::format("Wins: {}, Losses: {}", wins, losses),
      fmt::format("Win Percentage: {:.2f}%", winPct),
      "Total Profit: $" + profitText,
      "Remaining Capital: $" + capitalText,
      "~ Value of Holding: $" + valueText,
      "Total Fees: $" + feesText,
      fmt::format("Withdrawals: {}", allWithdrawals.size()),
      "Total All Withdrawals: $" + withdrawalText,
      fmt::format("Average Delta {:.6f}", averageDelta),
      "~Date: " + (lastTradedTime ? completeDateTime(*lastTradedTime) : std::string()),
      fmt::format("Max Loss: {:.2f}", maxLoss),
      fmt::format("Max Profit: {:.2f}", maxProfit),
      "Excess Capital Units: " + swiftDouble(excessCapitalUnits(capital)),
      fmt::format("Bull: {}", bullishTrades),
      fmt::format("Bear: {}", bearishTrades),
      quotedList(actualSLTPs),
  };
  // Replaces the previous snapshot both in memory and under this manager's snapshot key.
  lastSnapshot = fmt::format("{}", fmt::join(lines, "\n"));
  preferences().set(snapshotKey(), PlistValue(lastSnapshot));
}

// Changes nothing and prints nothing. It is also the live text of the detail section, so an edit
// here shows up there too.
std::string TradeManager::statsSummary() const {
  const std::vector<std::string> lines = {
      fmt::format("{} · {} · {}", assetSymbol, granularity, patternFamilyName(pattern)),
      fmt::format("Total Trades: {}", totalTrades),
      fmt::format("Wins: {}, Losses: {} ({:.1f}% win)", wins, losses, winPercent(wins, totalTrades)),
      fmt::format("Total Profit: ${:.2f}", totalProfit),
      fmt::format("Total Fees: ${:.2f}", totalFees),
      fmt::format("Open: {} long, {} short", openPositions.size(), openPositionsShort.size()),
      fmt::format("~ Value of holdings: ${:.2f}",
                  capitalPerTrade * static_cast<double>(openPositions.size() + openPositionsShort.size())),
      fmt::format("Average delta: {:.6f}", averageDelta),
      fmt::format("Max loss / max profit: {:.2f} / {:.2f}", maxLoss, maxProfit),
      fmt::format("Long entries: {} · Short entries: {}", bullishTrades, bearishTrades),
      "Last trade: " + (lastTradedTime ? abbreviatedDateTime(*lastTradedTime) : std::string("—")),
  };
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// The mark is the current price and may be missing; rows are still listed then, without the
// figures that depend on it.
PatternDetailSection TradeManager::makeDetailSection(std::optional<double> mark) const {
  PatternDetailSection section;
  section.id = rawValue(pattern);
  section.symbol = assetSymbol;
  section.granularity = granularity;
  section.patternNumber = rawValue(pattern);
  section.totalTrades = totalTrades;
  section.wins = wins;
  section.losses = losses;
  section.winRate = winPercent(wins, totalTrades);
  section.totalProfit = totalProfit;
  section.totalFees = totalFees;
  section.maxProfit = maxProfit;
  section.maxLoss = maxLoss;
  section.averageDelta = averageDelta;
  section.bullishEntries = bullishTrades;
  section.bearishEntries = bearishTrades;
  section.lastTradeTime = lastTradedTime;
  // Notional is divided by the same factor as in deployedCapital, and the same positions are
  // skipped, so the rows' notionals add up to the deployed capital.
  const double factor = optionSizingFactor();
  for (bool isLong : {true, false}) {
    for (const auto& key : positionKeys(isLong)) {
      const auto entry = entryPrice(key, isLong);
      if (!entry) continue;
      // When no usable quantity is stored this is the fallback computed from the trade notional,
      // so a row can show an estimated size.
      const double quantity = positionQuantity(key, isLong, *entry);
      if (!(quantity > kPresentQuantity)) continue;
      OpenPositionDetail row;
      row.side = isLong ? "LONG" : "SHORT";
      row.entry = *entry;
      if (auto it = takeProfitPrices(isLong).find(key); it != takeProfitPrices(isLong).end())
        row.takeProfit = it->second;
      if (auto it = stopLossPrices(isLong).find(key); it != stopLossPrices(isLong).end())
        row.stopLoss = it->second;
      row.quantity = quantity;
      row.notional = *entry * quantity / factor;
      if (mark && std::isfinite(*mark)) {
        // A short gains as the price falls: entry 100, mark 95 and quantity 10 give 50, where a
        // long would show -50. The sizing factor plays no part here.
        row.unrealizedPnL = (isLong ? *mark - *entry : *entry - *mark) * quantity;
        // Uses the exits already copied into the row, so both must be filled in before this call.
        auto distance = exitDistance(isLong, *entry, *mark, quantity, row.takeProfit, row.stopLoss);
        row.progressToTP = distance.progress;
        row.exitDistanceLabel = std::move(distance.label);
      }
      section.openPositions.push_back(std::move(row));
    }
  }
  // Keeps the newest outcomes, which sit at the end: of 30 the last 12 are taken, and a shorter
  // list is taken whole. The cap at the list's size keeps the start iterator inside the vector.
  const size_t keep = std::min<size_t>(actualSLTPs.size(), 12);
  section.recentOutcomes.assign(actualSLTPs.end() - static_cast<std::ptrdiff_t>(keep), actualSLTPs.end());
  section.liveDetailText = statsSummary();
  return section;
}

}  // namespace brevants
