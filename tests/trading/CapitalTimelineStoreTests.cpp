/*
 * Checks how CapitalTimelineStore merges per-card capital timelines, publishes backtest totals and
 * records live samples. Merging is tested on small written-out cases and then against a slow
 * reference sweep on generated cards. The live test also relies on the shared virtual clock, which
 * stands still unless the test advances it.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "platform/Calendar.h"
#include "support/TestEnvironment.h"
#include "trading/CapitalTimelineStore.h"

namespace brevants::testing {
namespace {

Date at(int hour, int minute) {
  return TimeZone::newYork().date(2026, 1, 5, hour, minute);
}

// Builds a timeline whose peak fields are derived from its events. The strict comparison keeps the
// first time of an equal peak and leaves peakAt empty when nothing above zero was deployed.
CardCapitalTimeline card(std::string symbol, std::vector<DeploymentEvent> events,
                         std::string granularity = "15m") {
  CardCapitalTimeline timeline{std::move(symbol), std::move(granularity), 0, std::nullopt, std::move(events)};
  for (const auto& event : timeline.events)
    if (event.deployed > timeline.maxDeployedPeak) {
      timeline.maxDeployedPeak = event.deployed;
      timeline.peakAt = event.timestamp;
    }
  return timeline;
}

TEST(CapitalTimelineStore, MergeSumsTheCardsAtEveryInstant) {
  struct Case {
    const char* name;
    std::vector<CardCapitalTimeline> cards;
    std::vector<DeploymentEvent> merged;
    double peak;
    std::optional<Date> peakAt;
  };
  // A card holds its last value until its next event: in the first case 9:45 gives 1000 + 2000 =
  // 3000, and 10:00 gives 0 + 500. An unchanged total adds no event, but the first instant does,
  // even at zero. Sums such as 0.1 + 0.2 are left unevaluated because the comparison is exact and
  // that double differs from 0.3.
  const Case cases[] = {
      {"overlapping cards",
       {card("A", {{at(9, 30), 1000}, {at(10, 0), 0}}), card("B", {{at(9, 45), 2000}, {at(10, 0), 500}})},
       {{at(9, 30), 1000}, {at(9, 45), 3000}, {at(10, 0), 500}},
       3000,
       at(9, 45)},
      {"no change, no event",
       {card("A", {{at(9, 30), 1000}}), card("B", {{at(9, 30), 0}, {at(9, 40), 0}})},
       {{at(9, 30), 1000}},
       1000,
       at(9, 30)},
      {"all zero",
       {card("A", {{at(9, 30), 0}}), card("B", {{at(9, 35), 0}})},
       {{at(9, 30), 0}},
       0,
       std::nullopt},
      {"equal later total keeps the first peak",
       {card("A", {{at(9, 30), 0.1}, {at(9, 40), 0}, {at(9, 50), 0.1}}),
        card("B", {{at(9, 35), 0.2}, {at(9, 45), 0}})},
       {{at(9, 30), 0.1}, {at(9, 35), 0.1 + 0.2}, {at(9, 40), 0.2}, {at(9, 45), 0}, {at(9, 50), 0.1}},
       0.1 + 0.2,
       at(9, 35)},
      {"no cards", {}, {}, 0, std::nullopt},
      {"times on both sides of 1970",
       {card("A", {{Date::fromEpoch(-60), 5}, {Date::fromEpoch(60), 0}}),
        card("B", {{Date::fromEpoch(0), 1}})},
       {{Date::fromEpoch(-60), 5}, {Date::fromEpoch(0), 6}, {Date::fromEpoch(60), 1}},
       6,
       Date::fromEpoch(0)},
  };
  for (const auto& c : cases) {
    const auto merged = CapitalTimelineStore::mergeCardTimelines(c.cards);
    EXPECT_EQ(merged.events, c.merged) << c.name;
    EXPECT_EQ(merged.peak, c.peak) << c.name;
    EXPECT_EQ(merged.peakAt, c.peakAt) << c.name;
  }
}

// The sweep as plainly as it can be written: every distinct instant, every card's last value at
// or before it, summed.
MergedTimeline plainMerge(const std::vector<CardCapitalTimeline>& cards) {
  std::set<double> instants;
  for (const auto& c : cards)
    for (const auto& e : c.events) instants.insert(e.timestamp.epoch());
  MergedTimeline merged;
  // No total here is negative, so the first instant always differs from this and yields an event,
  // even for a total of zero.
  double last = -1;
  for (double t : instants) {
    double total = 0;
    for (const auto& c : cards) {
      double value = 0;
      // Runs on without a break: events are in time order, so the last match wins, also among
      // several at the same instant.
      for (const auto& e : c.events)
        if (e.timestamp.epoch() <= t) value = e.deployed;
      total += value;
    }
    if (total != last) merged.events.push_back({Date::fromEpoch(t), total});
    last = total;
    if (total > merged.peak) {
      merged.peak = total;
      merged.peakAt = Date::fromEpoch(t);
    }
  }
  return merged;
}

TEST(CapitalTimelineStore, MergeAgreesWithThePlainSweepOnManyCards) {
  // The fixed seed gives the same cards on every run, so a failure can be repeated.
  std::mt19937 random(11);
  std::vector<CardCapitalTimeline> cards;
  for (int c = 0; c < 40; ++c) {
    std::vector<DeploymentEvent> events;
    double minute = 0;
    for (int i = 0; i < 60; ++i) {
      minute += static_cast<double>(random() % 3) * 15;  // repeated instants within a card too
      // Multiples of 250 add up exactly in a double, so the results can be compared for equality
      // whatever order the cards are summed in.
      events.push_back({at(9, 30).adding(minute * 60), static_cast<double>(random() % 5) * 250});
    }
    cards.push_back(card("C" + std::to_string(c), std::move(events)));
  }
  const auto expected = plainMerge(cards);
  const auto merged = CapitalTimelineStore::mergeCardTimelines(cards);
  EXPECT_EQ(merged.events, expected.events);
  EXPECT_EQ(merged.peak, expected.peak);
  EXPECT_EQ(merged.peakAt, expected.peakAt);
}

TEST(CapitalTimelineStore, IngestingKeepsOneTimelinePerCardAndPublishesTheAggregates) {
  CapitalTimelineStore store;
  store.ingestCardTimeline(card("B", {{at(9, 45), 2000}, {at(10, 0), 500}}), 6);
  store.ingestCardTimeline(card("A", {{at(9, 30), 5}}), 6);
  // Takes the place of the first A timeline, so the count stays at two. The peak is then 1000 +
  // 2000 at 9:45, and 12 replaces 6 as the published months.
  store.ingestCardTimeline(card("A", {{at(9, 30), 1000}, {at(10, 0), 0}}), 12);
  ASSERT_EQ(store.backtestCardCount.get(), 2);
  EXPECT_EQ(store.backtestCardTimelines.get()[0].symbol, "A");
  EXPECT_EQ(store.backtestCardTimelines.get()[0].maxDeployedPeak, 1000);
  EXPECT_EQ(store.backtestMonths.get(), 12);
  EXPECT_EQ(store.backtestPortfolioPeak.get(), 3000);
  EXPECT_EQ(store.backtestPortfolioPeakAt.get(), at(9, 45));
  EXPECT_EQ(store.backtestSumOfCardPeaks.get(), 3000);
  EXPECT_EQ(store.backtestMergedEvents.get().size(), 3u);

  // A deferred batch rebuilds the list from its own collected timelines.
  store.deferBacktestMerge = true;
  store.ingestCardTimeline(card("C", {{at(9, 30), 10}}, "1h"), 12);
  // A and B are gone from the list; had they stayed, the peak would be 3010 at 9:45.
  EXPECT_EQ(store.backtestCardCount.get(), 1);
  EXPECT_EQ(store.backtestPortfolioPeak.get(), 10);
}

TEST(CapitalTimelineStore, LiveSamplesKeepTheNewestFiveThousandAndThePeak) {
  CapitalTimelineStore store;
  store.recordLiveSample(100, 1);
  EXPECT_TRUE(store.liveSamples.get().empty());  // recording is off until enabled
  store.liveRecordingEnabled = true;
  store.recordLiveSample(100, 1);
  store.recordLiveSample(100, 1);  // unchanged: no sample
  EXPECT_EQ(store.liveSamples.get().size(), 1u);
  // The clock has not moved since the sample above, so this is exactly its time; the advance below
  // would expose a peak time that was wrongly renewed.
  const Date peakTime = now();
  testMainQueue().advance(1);
  store.recordLiveSample(100, 3);  // equal peak, more positions: only the count rises
  EXPECT_EQ(store.livePeakAt.get(), peakTime);
  EXPECT_EQ(store.livePeakOpenPositions.get(), 3);

  // Each value differs from the one before, so all 5001 are recorded. Only the newest 5000 stay,
  // which drops the earlier samples and the 1 and leaves 2 to 5001.
  for (int i = 1; i <= 5001; ++i) store.recordLiveSample(i, 1);
  const auto& samples = store.liveSamples.get();
  ASSERT_EQ(samples.size(), 5000u);
  EXPECT_EQ(samples.front().deployed, 2);
  EXPECT_EQ(samples.back().deployed, 5001);
  EXPECT_EQ(store.livePeakDeployed.get(), 5001);
  // A higher peak brings its own position count, so the 3 from the old peak does not survive.
  EXPECT_EQ(store.livePeakOpenPositions.get(), 1);
}

}  // namespace
}  // namespace brevants::testing
