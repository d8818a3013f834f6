/*
 * Turns a symbol's 1-minute candles into what one card shows, and publishes finished cards through
 * a shared store. Both build overloads end in the same template and differ in where the series
 * comes from and how the coarser candles are counted. The result carries the previous revision
 * plus one, while the store compares content without the revision, so a rebuild that changes
 * nothing is not published.
 */
#include "alerts/AlertCardSnapshot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/AsciiCase.h"
#include "signals/Granularity.h"
#include "signals/Resampling.h"

namespace brevants {

namespace {

// The result views the caller's candles and copies nothing. A negative count gives an empty span,
// and a count above the size gives the whole series.
std::span<const Candlestick> newest(std::span<const Candlestick> candles, int64_t count) {
  const size_t n = std::min(candles.size(), size_t(std::max<int64_t>(0, count)));
  return candles.subspan(candles.size() - n);
}

}  // namespace

// Leaving the revision out matters: build raises it each time, so comparing it would make every
// rebuild look changed.
bool AlertCardSnapshot::sameContent(const AlertCardSnapshot& o) const {
  return minuteCount == o.minuteCount && tfCount == o.tfCount && lastPrice == o.lastPrice &&
         indicators == o.indicators && candles == o.candles &&
         showingFallbackOneMinute == o.showingFallbackOneMinute;
}

// The fallback is tested first because it also has a count below the gate. With 300 minute candles
// on a 5m card, 60 buckets read "300 × 1m → 60 × 5m", while 41 add "need 42+ for alerts".
std::string AlertCardSnapshot::statusCaption() const {
  if (showingFallbackOneMinute)
    return fmt::format("{} × 1m · waiting for {} buckets", minuteCount, granularity);
  if (tfCount >= kAlertGate) return fmt::format("{} × 1m → {} × {}", minuteCount, tfCount, granularity);
  return fmt::format("{} × 1m → {} × {} · need {}+ for alerts", minuteCount, tfCount, granularity,
                     kAlertGate);
}

namespace {

// `countBuckets()` is the source's tailCount("1m", granularity, kMaxTimeframeCandles).
template <typename CountBuckets>
AlertCardSnapshot buildCard(const ResampleSource& source, std::span<const Candlestick> series,
                            std::string_view symbol, std::string_view granularity, int64_t shownCount,
                            int64_t previousRevision, CountBuckets countBuckets) {
  using Card = AlertCardSnapshot;
  Card card;
  card.symbol = asciiUppercased(symbol);
  card.granularity = std::string(granularity);
  card.minuteCount = int64_t(series.size());
  const bool oneMinute = granularity == "1m";
  std::vector<Candlestick> resampled;
  std::span<const Candlestick> shown;
  if (oneMinute) {
    // The count is capped but minuteCount is not: 800 minute candles give a tfCount of 500.
    card.tfCount = std::min<int64_t>(int64_t(series.size()), Card::kMaxTimeframeCandles);
    shown = newest(series, std::min(shownCount, card.tfCount));
  } else {
    // Up to 500 candles are counted but only the shown ones are built.
    card.tfCount = int64_t(countBuckets());
    // Two buckets still fall back to 1-minute candles; three are enough for the card to show its
    // own.
    card.showingFallbackOneMinute = card.tfCount <= 2;
    if (card.showingFallbackOneMinute) {
      shown = newest(series, shownCount);
    } else {
      source.tail("1m", granularity, size_t(std::max<int64_t>(0, std::min(shownCount, card.tfCount))),
                  resampled);
      // This span views the local vector, which therefore has to live until the candles are copied
      // into the card.
      shown = resampled;
    }
  }
  card.candles.assign(shown.begin(), shown.end());
  // Works on the shown candles alone, so shownCount limits how much history the indicators see.
  card.indicators = makeIndicatorSnapshot(card.candles, Card::kIndicatorPeriod);
  // With no candles lastPrice stays unset, which keeps "no price" apart from a price of 0.
  if (!card.candles.empty()) card.lastPrice = card.candles.back().close;
  card.revision = previousRevision + 1;
  return card;
}

}  // namespace

AlertCardSnapshot AlertCardSnapshot::build(std::span<const Candlestick> series, std::string_view symbol,
                                           std::string_view granularity, int64_t shownCount,
                                           int64_t previousRevision) {
  // This source serves a single card; the other overload takes one that is shared between the
  // symbol's cards.
  const ResampleSource source(series);
  return buildCard(source, series, symbol, granularity, shownCount, previousRevision,
                   [&] { return source.tailCount("1m", granularity, size_t(kMaxTimeframeCandles)); });
}

AlertCardSnapshot AlertCardSnapshot::build(MinuteSeries& series, const ResampleSource& source,
                                           std::string_view symbol, std::string_view granularity,
                                           int64_t shownCount, int64_t previousRevision) {
  return buildCard(source, series.view(), symbol, granularity, shownCount, previousRevision,
                   [&] { return series.fullBuckets(granularity, size_t(kMaxTimeframeCandles)); });
}

AlertCardSnapshotStore& AlertCardSnapshotStore::shared() {
  // Allocated once and never destroyed, so code that runs during process exit can still use it.
  static auto* store = new AlertCardSnapshotStore;
  return *store;
}

void AlertCardSnapshotStore::apply(const std::map<std::string, AlertCardSnapshot>& incoming) {
  // Only the changed cards are copied in, in place: the store holds every card of the grid.
  const auto& current = snapshots.get();
  const auto isNew = [&current](const auto& entry) {
    auto it = current.find(entry.first);
    return it == current.end() || !it->second.sameContent(entry.second);
  };
  // Returning here spares the store's observers a change when each incoming card matches the
  // stored one. Cards missing from the batch stay as they are, and an unchanged card keeps its old
  // revision.
  if (std::ranges::none_of(incoming, isNew)) return;
  snapshots.modify([&](std::map<std::string, AlertCardSnapshot>& cards) {
    for (const auto& entry : incoming)
      if (isNew(entry)) cards[entry.first] = entry.second;
  });
}

}  // namespace brevants
