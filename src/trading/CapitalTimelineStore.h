#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backtest/DeploymentEvent.h"
#include "platform/Date.h"
#include "platform/Published.h"
#include "trading/RecordId.h"
#include "trading/TradingCardKey.h"

namespace brevants {

// One reading of the live deployed total.
struct CapitalSample {
  RecordId id = RecordId::fresh();
  Date timestamp;
  double deployed = 0;
  int64_t openPositions = 0;

  bool operator==(const CapitalSample&) const = default;
};

// The deployment timeline of one card backtest.
struct CardCapitalTimeline {
  std::string symbol;
  std::string granularity;
  double maxDeployedPeak = 0;
  std::optional<Date> peakAt;
  std::vector<DeploymentEvent> events;  // ascending by time

  bool operator==(const CardCapitalTimeline&) const = default;
  std::string id() const { return tradingCardKey(symbol, granularity); }
};

// The backtest half of the store as a value (kept with a previous Run All).
struct BacktestTimelineSnapshot {
  std::vector<CardCapitalTimeline> cardTimelines;
  std::vector<DeploymentEvent> mergedEvents;
  double portfolioPeak = 0;
  std::optional<Date> portfolioPeakAt;
  double sumOfCardPeaks = 0;
  int64_t months = 0;
  int64_t cardCount = 0;
};

struct MergedTimeline {
  double peak = 0;
  std::optional<Date> peakAt;
  std::vector<DeploymentEvent> events;
};

// Deployed capital over time: a ring of live samples with its peak, and the portfolio timeline
// merged from the card backtests' timelines. Main thread only.
class CapitalTimelineStore {
 public:
  static constexpr std::size_t kMaxLiveSamples = 5000;

  static CapitalTimelineStore& shared();
  CapitalTimelineStore() = default;
  CapitalTimelineStore(const CapitalTimelineStore&) = delete;
  CapitalTimelineStore& operator=(const CapitalTimelineStore&) = delete;

  Published<std::vector<CapitalSample>> liveSamples;  // newest last
  Published<double> livePeakDeployed{0.0};
  Published<std::optional<Date>> livePeakAt;
  Published<int64_t> livePeakOpenPositions{0};
  Published<std::vector<CardCapitalTimeline>> backtestCardTimelines;  // by symbol, then granularity
  Published<std::vector<DeploymentEvent>> backtestMergedEvents;
  Published<double> backtestPortfolioPeak{0.0};
  Published<std::optional<Date>> backtestPortfolioPeakAt;
  Published<double> backtestSumOfCardPeaks{0.0};
  Published<int64_t> backtestMonths{0};
  Published<int64_t> backtestCardCount{0};
  Published<int64_t> backtestExpectedCardCount{0};
  Published<bool> backtestBatchInProgress{false};

  // While set, card timelines collect in `pendingCardTimelines` and the published list is rebuilt
  // from those alone.
  bool deferBacktestMerge = false;
  std::map<std::string, CardCapitalTimeline> pendingCardTimelines;
  // Live samples are taken only while set.
  bool liveRecordingEnabled = false;

  // A finished card backtest's timeline: replaces the card's previous one or adds it.
  void ingestCardTimeline(CardCapitalTimeline timeline, int64_t months);
  void publishMergedTimeline();
  // The portfolio timeline: at every instant at which any card's deployment changed, the sum over
  // all cards (each holding its last value, 0 before its first event); the peak is the first
  // instant of the largest total. Card identities must be unique.
  static MergedTimeline mergeCardTimelines(const std::vector<CardCapitalTimeline>& timelines);
  void recordLiveSample(double deployed, int64_t openPositions);

 private:
  double lastLiveDeployed_ = -1.0;
  int64_t lastLiveOpenCount_ = -1;
};

}  // namespace brevants
