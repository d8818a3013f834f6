/*
 * Values a backtest's trades day by day from its events and cached candles. Opened trades are
 * paired with their closes by position key and given entry price and exposure from the registry;
 * each symbol's candles are then reduced to one closing price per New York day. A single forward
 * walk over those days adds up realized profit and the paper result of open positions. The
 * overloads at the end run the same steps on the shared registry and candle cache.
 */
#include "backtest/runlog/BacktestMarkToMarket.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "marketdata/HistoricalCandleCache.h"
#include "platform/AsciiCase.h"
#include "settings/NewYorkClock.h"

namespace brevants::BacktestMarkToMarket {

namespace {

// One opened trade as the daily walk needs it. Without a closeTime it stays open through the last
// marked day.
struct Position {
  std::string symbol;  // upper-cased
  bool isLong = true;
  Date openTime;
  std::optional<Date> closeTime;
  double entryPrice = 0;
  double exposure = 0;
};

// The time is part of the key, so an open and its close only meet when both pass the entry time.
// An event without a side has no key and cannot be paired.
std::optional<std::string> positionKey(const TradeActivityEvent& e, Date time) {
  if (!e.side) return std::nullopt;
  return backtestPositionKey(e.symbol, e.granularity, rawValue(e.pattern), *e.side, time);
}

// The New York day of each candle, with the day's span cached so a candle inside the day costs
// two comparisons.
class NewYorkDays {
 public:
  int32_t dayKey(Date t) {
    if (known_ && t >= start_ && t < end_) return key_;
    const TimeZone& zone = newYorkTimeZone();
    const DateComponents c = zone.components(t);
    // 5 March 2024 becomes 20240305, so keys sort in calendar order.
    key_ = c.year * 10000 + c.month * 100 + c.day;
    start_ = zone.startOfDay(t);
    // A day can last 23 or 25 hours when the clocks change. Midnight plus 36 hours still lands
    // inside the next day, whose start is the end of this one.
    end_ = zone.startOfDay(start_.adding(36 * 3600.0));
    // The cached span is used again only if it really holds t; otherwise the next call goes back
    // to the calendar.
    known_ = end_ > t && start_ <= t;
    return key_;
  }

 private:
  bool known_ = false;
  int32_t key_ = 0;
  Date start_, end_;
};

}  // namespace

// The first granularity with candles supplies the whole history; granularities are not mixed
// within a symbol.
std::optional<std::vector<DailyMark>> makeDailyMarkDates(std::string_view symbol, int64_t months,
                                                         const CandleSource& source) {
  std::optional<std::vector<Candlestick>> candles;
  for (std::string_view granularity : kMarkGranularities) {
    candles = source(symbol, granularity, months);
    if (candles && !candles->empty()) break;
    // Clears an empty answer, so that one from the last granularity does not pass for a history.
    candles.reset();
  }
  if (!candles) return std::nullopt;
  // In time order a day's candles stand together, so comparing with the last mark is enough, and
  // overwriting it leaves the day's final close.
  std::stable_sort(candles->begin(), candles->end(),
                   [](const Candlestick& a, const Candlestick& b) { return a.timestamp < b.timestamp; });
  std::vector<DailyMark> marks;
  NewYorkDays days;
  for (const auto& candle : *candles) {
    const int32_t key = days.dayKey(candle.timestamp);
    if (!marks.empty() && marks.back().dayKey == key) {
      marks.back().time = candle.timestamp;
      marks.back().close = candle.close;
    } else {
      marks.push_back({key, candle.timestamp, candle.close});
    }
  }
  return marks;
}

std::optional<MarkToMarketResult> compute(std::span<const TradeActivityEvent> events, int64_t months,
                                          const BacktestPositionRegistry& registry,
                                          const CandleSource& source) {
  // These point into the caller's events, which must stay in place during the call.
  std::vector<const TradeActivityEvent*> opens, closes;
  for (const auto& e : events) {
    if (e.kind == TradeActivityEvent::Kind::opened) opens.push_back(&e);
    if (e.kind == TradeActivityEvent::Kind::closed) closes.push_back(&e);
  }
  if (opens.empty() || closes.empty()) return std::nullopt;
  std::stable_sort(closes.begin(), closes.end(), [](auto* a, auto* b) { return a->time < b->time; });

  // Same-key trades pair first in, first out.
  std::unordered_map<std::string, std::deque<Date>> closeTimes;
  // The closes are already sorted, so each queue is filled from earliest to latest. A close
  // without an entry time is keyed by its own time.
  for (const auto* c : closes)
    if (auto key = positionKey(*c, c->entryTime.value_or(c->time))) closeTimes[*key].push_back(c->time);

  std::vector<Position> positions;
  for (const auto* o : opens) {
    const auto key = positionKey(*o, o->time);
    if (!key) continue;
    const auto entry = registry.lookUp(*key);
    if (!entry) continue;
    // Fits the registry's exposure to the size of this trade: an event of 500 against an entry of
    // 1000 with exposure 2000 gives a scale of 0.5 and an exposure of 1000.
    const double scale = o->notional && entry->notional > 0 ? *o->notional / entry->notional : 1.0;
    std::optional<Date> closeTime;
    if (auto it = closeTimes.find(*key); it != closeTimes.end() && !it->second.empty()) {
      closeTime = it->second.front();
      // A used close leaves the queue, so a second open with the same key takes the next one.
      it->second.pop_front();
    }
    positions.push_back({asciiUppercased(o->symbol), *o->side != "short", o->time, closeTime,
                         entry->entryPrice, entry->exposure * scale});
  }

  // Marks per symbol; a symbol without cached candles drops its positions from the valuation.
  std::map<std::string, std::unordered_map<int32_t, double>> closeBySymbolDay;
  // The latest mark time of each day over all priced symbols. The map's key order is what makes
  // the walk below chronological.
  std::map<int32_t, Date> markTimeOfDay;
  std::set<std::string> unmarked;
  for (const auto& p : positions) {
    if (closeBySymbolDay.count(p.symbol) || unmarked.count(p.symbol)) continue;
    auto marks = makeDailyMarkDates(p.symbol, months, source);
    if (!marks) {
      unmarked.insert(p.symbol);
      continue;
    }
    auto& byDay = closeBySymbolDay[p.symbol];
    for (const auto& m : *marks) {
      byDay[m.dayKey] = m.close;
      auto [it, inserted] = markTimeOfDay.try_emplace(m.dayKey, m.time);
      if (!inserted && m.time > it->second) it->second = m.time;
    }
  }
  std::erase_if(positions, [&](const Position& p) { return unmarked.count(p.symbol) > 0; });
  if (positions.empty()) return std::nullopt;

  Date start = opens.front()->time;
  for (const auto* o : opens) start = std::min(start, o->time);
  // The closes are sorted, so the front one is the earliest.
  start = std::min(start, closes.front()->time);

  // The walk opens positions with a cursor that only moves forward, which needs this order. The
  // indices in active and lastPrice refer to the sorted list, so it must not be reordered after
  // this.
  std::stable_sort(positions.begin(), positions.end(),
                   [](const Position& a, const Position& b) { return a.openTime < b.openTime; });
  MarkToMarketResult result;
  result.points.push_back({RecordId::fresh(), start, 0, false});
  // Sums the profit of all closes, including those of positions dropped for want of candles.
  double realized = 0;
  size_t nextClose = 0, nextOpen = 0;
  std::vector<size_t> active;
  std::vector<std::optional<double>> lastPrice(positions.size());
  for (const auto& [dayKey, t] : markTimeOfDay) {
    if (t < start) continue;
    for (; nextClose < closes.size() && closes[nextClose]->time <= t; ++nextClose)
      realized += closes[nextClose]->profit.value_or(0);
    for (; nextOpen < positions.size() && positions[nextOpen].openTime <= t; ++nextOpen)
      active.push_back(nextOpen);
    // Uses the same "at or before t" test as the realized sum, so a trade closed today leaves the
    // paper result on the day its profit is booked and is not counted twice.
    std::erase_if(active, [&](size_t i) { return positions[i].closeTime && *positions[i].closeTime <= t; });
    double unrealized = 0;
    for (size_t i : active) {
      const Position& p = positions[i];
      const auto& byDay = closeBySymbolDay[p.symbol];
      // The day's close is preferred, then the last price used for this position, and the entry
      // price only before its first mark.
      double price = p.entryPrice;
      if (auto it = byDay.find(dayKey); it != byDay.end())
        price = it->second;
      else if (lastPrice[i])
        price = *lastPrice[i];
      lastPrice[i] = price;
      // Entry 100, price 110 and exposure 1000 give a move of 100, a gain for a long and a loss
      // for a short.
      const double move = (price / p.entryPrice - 1.0) * p.exposure;
      unrealized += p.isLong ? move : -move;
    }
    // The figure starts at 0, so a run whose open total never drops below zero keeps 0 and no
    // time.
    if (unrealized < result.worstOpenLoss) {
      result.worstOpenLoss = unrealized;
      result.worstOpenLossAt = t;
    }
    result.points.push_back({RecordId::fresh(), t, realized + unrealized, false});
  }
  result.pricedPositions = static_cast<int64_t>(positions.size());
  // Counts all opened trades, also those left out for a missing side, registry entry or candle
  // history, so the gap to pricedPositions shows how much went unvalued.
  result.totalPositions = static_cast<int64_t>(opens.size());
  return result;
}

std::optional<std::vector<DailyMark>> makeDailyMarkDates(std::string_view symbol, int64_t months) {
  return makeDailyMarkDates(symbol, months, [](std::string_view s, std::string_view g, int64_t m) {
    return HistoricalCandleCache::shared().loadCandles(s, g, m);
  });
}

std::optional<MarkToMarketResult> compute(std::span<const TradeActivityEvent> events, int64_t months) {
  return compute(events, months, BacktestPositionRegistry::shared(),
                 [](std::string_view s, std::string_view g, int64_t m) {
                   return HistoricalCandleCache::shared().loadCandles(s, g, m);
                 });
}

}  // namespace brevants::BacktestMarkToMarket
