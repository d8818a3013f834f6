#include "trading/CapitalTimelineStore.h"

#include <algorithm>
#include <queue>
#include <tuple>

#include "platform/Clock.h"

namespace brevants {

namespace {

// The sum of every card's current value, kept as a fixed binary tree of partial sums. Each total
// is computed afresh from the current values (no running sum that drifts), so cards that all
// return to 0 give exactly 0, and a change costs log(cards) additions instead of a full pass.
class CardValueSums {
 public:
  explicit CardValueSums(std::size_t cards) {
    while (width_ < cards) width_ *= 2;
    nodes_.assign(2 * width_, 0.0);
  }
  void set(std::size_t card, double value) {
    std::size_t node = width_ + card;
    nodes_[node] = value;
    for (node /= 2; node >= 1; node /= 2) nodes_[node] = nodes_[2 * node] + nodes_[2 * node + 1];
  }
  double total() const { return nodes_[1]; }

 private:
  std::size_t width_ = 1;
  std::vector<double> nodes_;
};

bool bySymbolThenGranularity(const CardCapitalTimeline& a, const CardCapitalTimeline& b) {
  return std::tie(a.symbol, a.granularity) < std::tie(b.symbol, b.granularity);
}

}  // namespace

CapitalTimelineStore& CapitalTimelineStore::shared() {
  static auto* store = new CapitalTimelineStore();
  return *store;
}

void CapitalTimelineStore::ingestCardTimeline(CardCapitalTimeline timeline, int64_t months) {
  backtestMonths.set(months);
  std::vector<CardCapitalTimeline> working;
  if (deferBacktestMerge) {
    pendingCardTimelines[timeline.id()] = std::move(timeline);
    for (const auto& [key, held] : pendingCardTimelines) working.push_back(held);
  } else {
    working = backtestCardTimelines.get();
    const auto same = std::find_if(working.begin(), working.end(),
                                   [&](const auto& held) { return held.id() == timeline.id(); });
    if (same != working.end())
      *same = std::move(timeline);
    else
      working.push_back(std::move(timeline));
  }
  std::stable_sort(working.begin(), working.end(), bySymbolThenGranularity);
  backtestCardTimelines.set(std::move(working));
  publishMergedTimeline();
}

void CapitalTimelineStore::publishMergedTimeline() {
  const auto& timelines = backtestCardTimelines.get();
  backtestCardCount.set(static_cast<int64_t>(timelines.size()));
  double sumOfPeaks = 0;
  for (const auto& timeline : timelines) sumOfPeaks += timeline.maxDeployedPeak;
  backtestSumOfCardPeaks.set(sumOfPeaks);
  auto merged = mergeCardTimelines(timelines);
  backtestPortfolioPeak.set(merged.peak);
  backtestPortfolioPeakAt.set(merged.peakAt);
  backtestMergedEvents.set(std::move(merged.events));
}

MergedTimeline CapitalTimelineStore::mergeCardTimelines(const std::vector<CardCapitalTimeline>& timelines) {
  MergedTimeline merged;
  if (timelines.empty()) return merged;

  // A k-way merge of the cards' ascending events visits the distinct instants in order; at each
  // instant every card whose next event is due takes its values up to that instant.
  using Head = std::pair<double, std::size_t>;  // (next event time, card)
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  std::vector<std::size_t> cursors(timelines.size(), 0);
  std::size_t eventCount = 0;
  for (std::size_t card = 0; card < timelines.size(); ++card) {
    eventCount += timelines[card].events.size();
    if (!timelines[card].events.empty())
      heads.emplace(timelines[card].events.front().timestamp.epoch(), card);
  }
  merged.events.reserve(std::min<std::size_t>(eventCount, 1 << 20));

  CardValueSums sums(timelines.size());
  double last = -1.0;
  while (!heads.empty()) {
    const double instant = heads.top().first;
    while (!heads.empty() && heads.top().first <= instant) {
      const std::size_t card = heads.top().second;
      heads.pop();
      const auto& events = timelines[card].events;
      auto& cursor = cursors[card];
      double value = 0;
      while (cursor < events.size() && events[cursor].timestamp.epoch() <= instant)
        value = events[cursor++].deployed;
      sums.set(card, value);
      if (cursor < events.size()) heads.emplace(events[cursor].timestamp.epoch(), card);
    }
    const double total = sums.total();
    const Date at = Date::fromEpoch(instant);
    if (total != last) {
      merged.events.push_back(DeploymentEvent{at, total});
      last = total;
    }
    if (total > merged.peak) {
      merged.peak = total;
      merged.peakAt = at;
    }
  }
  return merged;
}

void CapitalTimelineStore::recordLiveSample(double deployed, int64_t openPositions) {
  if (!liveRecordingEnabled) return;
  if (deployed == lastLiveDeployed_ && openPositions == lastLiveOpenCount_ && !liveSamples.get().empty())
    return;
  lastLiveDeployed_ = deployed;
  lastLiveOpenCount_ = openPositions;
  const Date at = now();
  liveSamples.modify([&](auto& samples) {
    samples.push_back(CapitalSample{RecordId::fresh(), at, deployed, openPositions});
    if (samples.size() > kMaxLiveSamples)
      samples.erase(samples.begin(),
                    samples.begin() + static_cast<std::ptrdiff_t>(samples.size() - kMaxLiveSamples));
  });
  if (deployed > livePeakDeployed.get()) {
    livePeakDeployed.set(deployed);
    livePeakAt.set(at);
    livePeakOpenPositions.set(openPositions);
  } else if (deployed == livePeakDeployed.get() && openPositions > livePeakOpenPositions.get()) {
    livePeakOpenPositions.set(openPositions);
  }
}

}  // namespace brevants
