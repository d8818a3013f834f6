#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/MinuteSeries.h"
#include "platform/Published.h"
#include "signals/Candlestick.h"
#include "signals/IndicatorSnapshot.h"
#include "signals/Resampling.h"

namespace brevants {

// What one card shows, ready-made on the series queue so that the cards never read the series.
struct AlertCardSnapshot {
  static constexpr int64_t kShownCandles = 40;
  static constexpr int64_t kMaxTimeframeCandles = 500;
  static constexpr int64_t kIndicatorPeriod = 20;
  static constexpr int64_t kAlertGate = 42;

  std::string symbol;
  std::string granularity;
  int64_t minuteCount = 0;
  int64_t tfCount = 0;
  bool showingFallbackOneMinute = false;
  std::optional<double> lastPrice;
  IndicatorSnapshot indicators;
  std::vector<Candlestick> candles;
  int64_t revision = 0;

  bool operator==(const AlertCardSnapshot&) const = default;
  // Same content, whatever the symbol, granularity and revision.
  bool sameContent(const AlertCardSnapshot& other) const;

  std::string statusCaption() const;

  // One card from the symbol's 1-minute series (oldest first). A coarser card with 2 or fewer
  // candles of its own shows the newest 1-minute candles instead.
  static AlertCardSnapshot build(std::span<const Candlestick> oneMinuteSeries, std::string_view symbol,
                                 std::string_view granularity, int64_t shownCount, int64_t previousRevision);
  // The same from a symbol's series as the session keeps it, `source` being its resampleSource()
  // made once for every card of the symbol; the series's tallies give the count of candles.
  static AlertCardSnapshot build(MinuteSeries& series, const ResampleSource& source, std::string_view symbol,
                                 std::string_view granularity, int64_t shownCount, int64_t previousRevision);
};

// Card key → snapshot. Written on the main thread only; a batch of rebuilt cards is published
// once, and only cards whose content changed take the new snapshot.
class AlertCardSnapshotStore {
 public:
  static AlertCardSnapshotStore& shared();

  Published<std::map<std::string, AlertCardSnapshot>> snapshots;

  void apply(const std::map<std::string, AlertCardSnapshot>& incoming);
};

}  // namespace brevants
