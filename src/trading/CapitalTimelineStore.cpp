#include "trading/CapitalTimelineStore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <tuple>
#include <utility>

#include "platform/Clock.h"

namespace brevants {

namespace {

// The current value of every card. Each instant's total is summed afresh from these values (no
// running sum that drifts), so cards that all return to 0 give exactly 0. The sum runs in eight
// fixed lanes: the same values always give the same total, and the lanes pipeline.
class CardValues {
 public:
  explicit CardValues(std::size_t cards) : values_((cards + 7) / 8 * 8, 0.0) {}
  void set(std::size_t card, double value) { values_[card] = value; }
  double total() const {
    std::array<double, 8> lanes{};
    for (std::size_t i = 0; i < values_.size(); i += 8)
      for (std::size_t lane = 0; lane < 8; ++lane) lanes[lane] += values_[i + lane];
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
  }

 private:
  std::vector<double> values_;
};

struct TimedChange {
  std::uint64_t key;  // the time, as bits that order like the time itself
  std::uint32_t card;
  std::uint32_t event;  // index in the card's events
};

std::uint64_t orderKey(double time) {
  const auto bits = std::bit_cast<std::uint64_t>(time);
  constexpr std::uint64_t sign = 1ULL << 63;
  return bits & sign ? ~bits : bits | sign;
}

double timeOfKey(std::uint64_t key) {
  constexpr std::uint64_t sign = 1ULL << 63;
  return std::bit_cast<double>(key & sign ? key & ~sign : ~key);
}

// A stable least-significant-digit radix sort on the keys, 11 bits per pass; a digit that is the
// same in every key (the high bits of times a few years apart) costs no pass. Hundreds of
// thousands of changes sort in a few passes with no comparisons to mispredict.
void sortByKeyStable(std::vector<TimedChange>& changes, std::vector<TimedChange>& scratch) {
  constexpr int kBits = 11, kDigits = (64 + kBits - 1) / kBits;
  constexpr std::uint64_t kMask = (std::uint64_t{1} << kBits) - 1;
  std::uint64_t anySet = 0, allSet = ~std::uint64_t{0};
  for (const auto& change : changes) {
    anySet |= change.key;
    allSet &= change.key;
  }
  const std::uint64_t varying = anySet ^ allSet;
  std::vector<std::uint32_t> count(kMask + 1);
  for (int digit = 0; digit < kDigits; ++digit) {
    const int shift = digit * kBits;
    if (((varying >> shift) & kMask) == 0) continue;
    scratch.resize(changes.size());
    std::fill(count.begin(), count.end(), 0);
    for (const auto& change : changes) ++count[(change.key >> shift) & kMask];
    std::uint32_t offset = 0;
    for (auto& c : count) offset += std::exchange(c, offset);
    for (const auto& change : changes) scratch[count[(change.key >> shift) & kMask]++] = change;
    changes.swap(scratch);
  }
}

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

  // Every change of every card in time order; among equal times the cards keep their order and
  // each card its own, so a card's last change at an instant is the one that holds. The two work
  // lists are kept between merges (a Run All merges after every card), so a merge reuses memory
  // already mapped instead of faulting in megabytes of fresh pages.
  thread_local std::vector<TimedChange> changes, scratch;
  changes.clear();
  std::size_t eventCount = 0;
  for (const auto& timeline : timelines) eventCount += timeline.events.size();
  changes.reserve(eventCount);
  for (std::size_t card = 0; card < timelines.size(); ++card) {
    const auto& events = timelines[card].events;
    for (std::size_t i = 0; i < events.size(); ++i)
      changes.push_back({orderKey(events[i].timestamp.epoch()), static_cast<std::uint32_t>(card),
                         static_cast<std::uint32_t>(i)});
  }
  sortByKeyStable(changes, scratch);

  CardValues sums(timelines.size());
  double last = -1.0;
  for (std::size_t i = 0; i < changes.size();) {
    const std::uint64_t key = changes[i].key;
    for (; i < changes.size() && changes[i].key == key; ++i)
      sums.set(changes[i].card, timelines[changes[i].card].events[changes[i].event].deployed);
    const double total = sums.total();
    const Date at = Date::fromEpoch(timeOfKey(key));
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
