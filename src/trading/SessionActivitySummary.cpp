/*
 * Boils a list of activity events down to counts, profit figures and holding times. The
 * constructor walks the list once for the totals, in the order given, then passes the same list to
 * a helper that matches closes to entries by time. The hold figures stay unset when no pair yields
 * a hold, while the counts and profit figures are filled in regardless.
 */
#include "trading/SessionActivitySummary.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "trading/TradingCardKey.h"

namespace brevants {

namespace {

using Kind = TradeActivityEvent::Kind;

std::string holdKey(const TradeActivityEvent& event) {
  return tradingCardKey(event.symbol, event.granularity) + "_" + std::to_string(rawValue(event.pattern));
}

// Pairs each close with an open entry of the same symbol, granularity and pattern: the entry it
// names when that one is still open, else the oldest. Holds are in seconds; negative ones are
// dropped (their entry is still used up).
std::vector<double> holdSeconds(std::span<const TradeActivityEvent> events) {
  std::vector<const TradeActivityEvent*> sorted;
  sorted.reserve(events.size());
  for (const auto& event : events) sorted.push_back(&event);
  // The sort must be stable: an entry and a close with the same time keep their list order, so an
  // entry listed first can still be matched, with a hold of 0.
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->time < b->time; });

  std::unordered_map<std::string, std::deque<Date>> openEntries;
  std::vector<double> holds;
  for (const auto* event : sorted) {
    if (event->kind == Kind::opened) {
      openEntries[holdKey(*event)].push_back(event->time);
    } else if (event->kind == Kind::closed) {
      const auto found = openEntries.find(holdKey(*event));
      if (found == openEntries.end() || found->second.empty()) continue;
      auto& entries = found->second;
      auto chosen = entries.begin();
      // With entries at 0 s and 60 s, a close at 100 s naming 60 gives a hold of 40; a later close
      // at 130 s naming none takes the entry at 0 and gives 130.
      if (event->entryTime) {
        const auto named = std::find(entries.begin(), entries.end(), *event->entryTime);
        if (named != entries.end()) chosen = named;
      }
      const double hold = event->time.secondsSince(*chosen);
      entries.erase(chosen);
      if (hold >= 0) holds.push_back(hold);
    }
  }
  return holds;
}

}  // namespace

SessionActivitySummary::SessionActivitySummary(std::span<const TradeActivityEvent> events, double unrealized)
    : unrealizedPnL(unrealized) {
  std::unordered_map<std::string, int64_t> closedBySymbol;
  for (const auto& event : events) {
    switch (event.kind) {
      case Kind::opened:
        ++openEvents;
        break;
      case Kind::forgone:
        ++forgoneEvents;
        if (event.forgoneReason == TradeActivityEvent::ForgoneReason::capitalLimit) ++forgoneCapitalLimit;
        break;
      case Kind::closed:
        ++closedTrades;
        // The flag alone decides a win, so a close without a profit still counts as a win or a
        // loss but adds nothing to the gross figures.
        if (event.isWin) ++wins;
        if (event.profit && *event.profit > 0) grossProfit += *event.profit;
        if (event.profit && *event.profit < 0) grossLoss += *event.profit;
        ++closedBySymbol[event.symbol];
        break;
    }
  }
  losses = closedTrades - wins;
  winRate = closedTrades > 0 ? static_cast<double>(wins) / static_cast<double>(closedTrades) * 100.0 : 0.0;
  netPnL = grossProfit + grossLoss;

  int64_t mostClosed = 0;
  for (const auto& [symbol, count] : closedBySymbol) {
    if (count > mostClosed) {
      mostClosed = count;
      mostActiveSymbol = symbol;
    }
  }

  auto holds = holdSeconds(events);
  if (holds.empty()) return;
  std::sort(holds.begin(), holds.end());
  double sum = 0;
  for (double hold : holds) sum += hold;
  const auto count = holds.size();
  // Needs the sorted, non-empty list: holds of 60, 120, 240 and 600 s give (120 + 240) / 2 = 180
  // s, stored as 3 minutes.
  const double median = count % 2 == 1 ? holds[count / 2] : (holds[count / 2 - 1] + holds[count / 2]) / 2.0;
  averageHoldMinutes = sum / static_cast<double>(count) / 60.0;
  medianHoldMinutes = median / 60.0;
  longestHoldMinutes = holds.back() / 60.0;
}

}  // namespace brevants
