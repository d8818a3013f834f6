/*
 * Derives what the card detail sheet shows from one set of inputs and keeps nothing between calls.
 * build first completes the card's list of alerts, from the history and the active alert, and then
 * takes the counts, chart markers, row metrics and pattern groups from that list, so the steps
 * after it depend on it being whole and in order. The result borrows: its alert pointers lead into
 * the feed's lists and its chart span into the caller's candles, so it is valid only while those
 * stay unchanged.
 */
#include "ui/detail/AlertCardDetailModel.h"

#include <algorithm>
#include <cmath>

#include "platform/Calendar.h"
#include "signals/Granularity.h"

namespace brevants {

namespace {

std::string keyOf(const Brevant& alert) {
  return cardKey(alert.symbol, alert.granularity);
}

// The length test turns down many alerts without building a string. It counts on cardKey joining
// its two parts with exactly one character; a longer joint would make every alert fail here.
bool hasKey(const Brevant& alert, const std::string& key) {
  return alert.granularity.size() + 1 + alert.symbol.size() == key.size() && keyOf(alert) == key;
}

// The history runs newest first, so the first match is the card's latest alert.
std::optional<Brevant> firstWithKey(const std::vector<Brevant>* alerts, const std::string& key) {
  if (!alerts) return std::nullopt;
  for (const Brevant& alert : *alerts)
    if (hasKey(alert, key)) return alert;
  return std::nullopt;
}

// A look-up by card: the active list can hold tens of thousands of alerts.
const Brevant* newestActive(const ActiveAlerts* active, const std::string& key) {
  return active ? active->newestOfCard(key) : nullptr;
}

}  // namespace

int64_t PatternGroup::longCount() const {
  return std::count_if(alerts.begin(), alerts.end(),
                       [](const Brevant* a) { return a->side == Brevant::Side::long_; });
}

HistoryRowMetrics AlertCardDetailModel::historyRowMetrics(const Brevant& alert,
                                                          std::span<const Candlestick> candles,
                                                          std::optional<double> currentPrice) {
  HistoryRowMetrics m;
  const double p = alert.price;
  if (!std::isfinite(p) || p <= 0) return m;
  // The sign turns a fall into a gain for a short: sold at 100 and now at 95, since is (95 - 100)
  // * -1 / 100 * 100 = 5.
  const double d = alert.side == Brevant::Side::long_ ? 1 : -1;
  if (currentPrice && std::isfinite(*currentPrice)) m.since = (*currentPrice - p) * d / p * 100;
  bool any = false;
  double high = 0;
  double low = 0;
  for (const Candlestick& c : candles) {
    // Starts after the alert's own candle, whose range does not count towards best or worst.
    if (!(c.timestamp > alert.candleTime)) continue;
    // The first later candle seeds both extremes; starting from 0 would pin the low at 0.
    high = any ? std::max(high, c.high) : c.high;
    low = any ? std::min(low, c.low) : c.low;
    any = true;
  }
  // Without a later candle best and worst stay absent, while since may already be set.
  if (!any || !std::isfinite(high) || !std::isfinite(low)) return m;
  if (d > 0) {
    m.best = (high - p) / p * 100;
    m.worst = (low - p) / p * 100;
  } else {
    // A short gains from the low: at 100 with a low of 92 and a high of 103, best is 8 and worst
    // is -3. A long with the same candles gets 3 and -8.
    m.best = (low - p) * -1 / p * 100;
    m.worst = (high - p) * -1 / p * 100;
  }
  return m;
}

std::vector<PatternGroup> AlertCardDetailModel::patternGroups(const std::vector<const Brevant*>& alerts) {
  std::vector<PatternGroup> groups;
  for (const Brevant* alert : alerts) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const PatternGroup& g) { return g.pattern == alert->pattern; });
    if (it == groups.end()) {
      groups.push_back({alert->pattern, {}});
      it = groups.end() - 1;
    }
    it->alerts.push_back(alert);
  }
  // Largest group first. Each pattern has one group, so the raw value settles every tie and the
  // order does not depend on which alert came first.
  std::stable_sort(groups.begin(), groups.end(), [](const PatternGroup& a, const PatternGroup& b) {
    if (a.total() != b.total()) return a.total() > b.total();
    return rawValue(a.pattern) < rawValue(b.pattern);
  });
  return groups;
}

std::optional<double> AlertCardDetailModel::changeAcross(std::span<const Candlestick> chart) {
  if (chart.empty()) return std::nullopt;
  const double first = chart.front().open;
  const double last = chart.back().close;
  // Written as a negation so that a NaN open is refused along with zero and negative ones. An open
  // of 200 and a close of 205 give 2.5.
  if (!(first > 0) || !std::isfinite(first) || !std::isfinite(last)) return std::nullopt;
  return (last - first) / first * 100;
}

AlertCardDetailModel AlertCardDetailModel::build(const Inputs& in) {
  AlertCardDetailModel m;
  m.cardKey = brevants::cardKey(in.symbol, in.granularity);
  if (in.snapshots) {
    if (auto it = in.snapshots->find(m.cardKey); it != in.snapshots->end()) m.currentSnapshot = it->second;
  }
  const TimeZone zone = TimeZone::local();
  const Date dayStart = zone.startOfDay(in.now);
  const Date nextDay = zone.startOfDay(in.now.adding(36 * 3600));
  if (in.history) {
    for (const Brevant& alert : *in.history)
      if (hasKey(alert, m.cardKey)) m.cardHistory.push_back(&alert);
  }
  if (const Brevant* active = newestActive(in.active, m.cardKey)) {
    m.activeAlert = *active;
    // A storm can push the active alert out of the newest 2000 that the history keeps while the
    // banner still shows it: the history section lists it in its place, so that the sheet never
    // says "No alerts yet" under an active alert.
    const bool held =
        std::ranges::any_of(m.cardHistory, [&](const Brevant* a) { return a->id == active->id; });
    // Going in before the first older alert keeps the list newest first, which matters because its
    // front is read as the latest alert. With no older alert it goes to the end.
    if (!held)
      m.cardHistory.insert(
          std::ranges::find_if(m.cardHistory,
                               [&](const Brevant* a) { return a->createdAt < active->createdAt; }),
          active);
  }
  for (const Brevant* alert : m.cardHistory) {
    if (alert->side == Brevant::Side::long_) ++m.longCount;
    if (alert->createdAt >= dayStart && alert->createdAt < nextDay) ++m.todayCount;
  }
  if (!in.candles.empty()) {
    // The newest loaded close wins over the snapshot's price, so the price agrees with the right
    // edge of the chart.
    m.currentPrice = in.candles.back().close;
  } else if (m.currentSnapshot) {
    m.currentPrice = m.currentSnapshot->lastPrice;
  }
  // 300 candles give a span that starts at 210; with none the span is empty and changePercent
  // absent.
  const size_t chartCount = std::min(in.candles.size(), kChartCandleCount);
  m.chartCandles = in.candles.subspan(in.candles.size() - chartCount);
  m.changePercent = changeAcross(m.chartCandles);
  m.chartMarkers.reserve(m.cardHistory.size());
  for (const Brevant* alert : m.cardHistory) {
    m.chartMarkers.push_back({alert->id, alert->candleTime, alert->side == Brevant::Side::long_,
                              in.selectedAlertID && *in.selectedAlertID == alert->id});
  }
  m.shownRows =
      in.showAllHistory ? m.cardHistory.size() : std::min(m.cardHistory.size(), kHistoryPreviewCount);
  // Metrics are computed for the listed rows alone, but against all loaded candles and not just
  // the charted ones, so an alert older than the chart is still measured over what is loaded.
  m.rowMetrics.reserve(m.shownRows);
  for (size_t i = 0; i < m.shownRows; ++i)
    m.rowMetrics.push_back(historyRowMetrics(*m.cardHistory[i], in.candles, m.currentPrice));
  m.groups = patternGroups(m.cardHistory);
  for (const std::string& g : in.granularities) {
    if (g == in.granularity) continue;
    OtherTimeframeRow row;
    row.granularity = g;
    const std::string key = brevants::cardKey(in.symbol, g);
    if (in.snapshots) {
      if (auto it = in.snapshots->find(key); it != in.snapshots->end()) {
        row.lastPrice = it->second.lastPrice;
        row.rsi = it->second.indicators.rsi;
      }
    }
    // Both alerts are copied into the row, which therefore stays valid after the feed's lists
    // change.
    if (const Brevant* active = newestActive(in.active, key)) row.activeAlert = *active;
    row.lastAlert = firstWithKey(in.history, key);
    m.otherTimeframes.push_back(std::move(row));
  }
  return m;
}

}  // namespace brevants
