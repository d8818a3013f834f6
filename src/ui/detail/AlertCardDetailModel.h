#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "alerts/ActiveAlerts.h"
#include "alerts/AlertCardSnapshot.h"
#include "alerts/Brevant.h"
#include "signals/Candlestick.h"
#include "ui/cards/AlertCandlestickCanvas.h"

namespace brevants {

// How an alert fared against the loaded candles, each positive in the alert's favour.
struct HistoryRowMetrics {
  std::optional<double> since;
  std::optional<double> best;
  std::optional<double> worst;
  bool operator==(const HistoryRowMetrics&) const = default;
};

// The card's alerts of one pattern, newest first.
struct PatternGroup {
  Pattern pattern = Pattern::five;
  std::vector<const Brevant*> alerts;
  int64_t longCount() const;
  int64_t total() const { return static_cast<int64_t>(alerts.size()); }
  int64_t shortCount() const { return total() - longCount(); }
};

// One row of the same symbol on another timeframe.
struct OtherTimeframeRow {
  std::string granularity;
  std::optional<double> lastPrice;  // absent without a snapshot
  std::optional<double> rsi;
  std::optional<Brevant> activeAlert;
  std::optional<Brevant> lastAlert;
  bool operator==(const OtherTimeframeRow&) const = default;
};

// Everything the card detail sheet derives from its fields and the stores, computed afresh at
// each render.
struct AlertCardDetailModel {
  struct Inputs {
    std::string symbol;
    std::vector<std::string> granularities;
    std::string granularity;
    std::span<const Candlestick> candles;
    std::optional<std::string> selectedAlertID;
    bool showAllHistory = false;
    const std::map<std::string, AlertCardSnapshot>* snapshots = nullptr;
    const ActiveAlerts* active = nullptr;
    const std::vector<Brevant>* history = nullptr;
    Date now;
  };

  static constexpr size_t kChartCandleCount = 90;
  static constexpr size_t kHistoryPreviewCount = 25;
  static constexpr int64_t kCandleRequestCount = 300;

  std::string cardKey;
  std::optional<AlertCardSnapshot> currentSnapshot;
  // Into the feed's lists, newest first: the card's alerts in the history and, when the history no
  // longer holds it, the card's active alert, so that the counts never deny the banner above them.
  std::vector<const Brevant*> cardHistory;
  std::optional<Brevant> activeAlert;
  std::optional<double> currentPrice;
  std::span<const Candlestick> chartCandles;
  std::optional<double> changePercent;
  std::vector<AlertChartMarker> chartMarkers;
  int64_t longCount = 0;
  int64_t todayCount = 0;
  size_t shownRows = 0;                       // the first rows of cardHistory that the table lists
  std::vector<HistoryRowMetrics> rowMetrics;  // one per shown row
  std::vector<PatternGroup> groups;           // patternGroups of cardHistory
  std::vector<OtherTimeframeRow> otherTimeframes;

  static AlertCardDetailModel build(const Inputs& inputs);

  // Absent everywhere when the alert price is not a positive finite number (there is nothing to
  // measure a move against).
  static HistoryRowMetrics historyRowMetrics(const Brevant& alert, std::span<const Candlestick> candles,
                                             std::optional<double> currentPrice);
  static std::vector<PatternGroup> patternGroups(const std::vector<const Brevant*>& alerts);
  static std::optional<double> changeAcross(std::span<const Candlestick> chartCandles);
};

}  // namespace brevants
