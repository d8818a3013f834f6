/*
 * Checks how a card's snapshot is built from one-minute candles: which candles it shows, how many
 * it counts, what its caption says and when its revision moves on. minutes() supplies an unbroken
 * series that starts on a quarter hour, so bucket counts come out exact. The store test covers
 * publishing, and the last test uses resampleCandles() over the whole series as the reference for
 * build().
 */
#include <gtest/gtest.h>

#include "AlertTestSupport.h"
#include "alerts/AlertCardSnapshot.h"
#include "signals/Resampling.h"

#include <algorithm>
#include <random>

namespace brevants {
namespace {

const Date kStart = Date::fromEpoch(1767628800.0);  // a 15-minute boundary

std::vector<Candlestick> minutes(size_t count) {
  return testing::quietSeries(kStart, count);
}

TEST(AlertCardSnapshot, CoarseCardsFallBackToMinutesUntilTheyHaveThreeCandles) {
  auto card = AlertCardSnapshot::build(minutes(30), "aapl", "15m", 40, 0);  // two 15m buckets
  EXPECT_EQ(card.symbol, "AAPL");
  // The count still reports the two 15m buckets although the card shows the 30 minute candles in
  // their place.
  EXPECT_EQ(card.tfCount, 2);
  EXPECT_TRUE(card.showingFallbackOneMinute);
  EXPECT_EQ(card.candles.size(), 30u);
  EXPECT_EQ(card.statusCaption(), "30 × 1m · waiting for 15m buckets");
  EXPECT_EQ(card.revision, 1);

  // 45 minutes fill a third bucket, which ends the fallback. The last argument is the revision to
  // continue from: 0 gave 1 above, and 1 gives 2 here.
  card = AlertCardSnapshot::build(minutes(45), "AAPL", "15m", 40, 1);
  EXPECT_FALSE(card.showingFallbackOneMinute);
  EXPECT_EQ(card.tfCount, 3);
  EXPECT_EQ(card.candles.size(), 3u);
  EXPECT_EQ(card.candles[0].timestamp, kStart);
  EXPECT_EQ(card.revision, 2);
  EXPECT_EQ(card.statusCaption(), "45 × 1m → 3 × 15m · need 42+ for alerts");
}

TEST(AlertCardSnapshot, AMinuteCardNeverFallsBack) {
  const auto card = AlertCardSnapshot::build({}, "AAPL", "1m", 40, 0);
  // An empty minute card has fewer than three candles as well, but there is no finer series to
  // fall back to.
  EXPECT_FALSE(card.showingFallbackOneMinute);
  EXPECT_FALSE(card.lastPrice);
  EXPECT_EQ(card.statusCaption(), "0 × 1m → 0 × 1m · need 42+ for alerts");
}

TEST(AlertCardSnapshot, CountsShownCandlesAndReadings) {
  const struct {
    size_t minutes;
    // Capped at 500 while minuteCount is not: 1000 minutes give "1000 × 1m → 500 × 1m".
    int64_t tfCount;
    // At most the 40 asked for in build(), taken from the end of the series, so the newest candle
    // is the last one shown.
    size_t shown;
    // The rows lie on both sides of the limits: the stochastic reading is missing at 20 candles
    // and present at 21, the RSI is missing at 21 and present at 41.
    bool rsi, sto;
    const char* caption;
  } cases[] = {
      {1000, 500, 40, true, true, "1000 × 1m → 500 × 1m"},
      {42, 42, 40, true, true, "42 × 1m → 42 × 1m"},
      {41, 41, 40, true, true, "41 × 1m → 41 × 1m · need 42+ for alerts"},
      {21, 21, 21, false, true, "21 × 1m → 21 × 1m · need 42+ for alerts"},
      {20, 20, 20, false, false, "20 × 1m → 20 × 1m · need 42+ for alerts"},
  };
  for (const auto& c : cases) {
    const auto series = minutes(c.minutes);
    const auto card = AlertCardSnapshot::build(series, "AAPL", "1m", 40, 0);
    EXPECT_EQ(card.minuteCount, int64_t(c.minutes));
    EXPECT_EQ(card.tfCount, c.tfCount);
    EXPECT_EQ(card.candles.size(), c.shown);
    EXPECT_EQ(card.candles.back(), series.back());
    EXPECT_EQ(card.lastPrice, series.back().close);
    EXPECT_EQ(card.indicators.rsi.has_value(), c.rsi) << c.minutes;
    EXPECT_EQ(card.indicators.stoK.has_value(), c.sto) << c.minutes;
    EXPECT_EQ(card.statusCaption(), c.caption);
  }
}

TEST(AlertCardSnapshotStore, OnlyChangedCardsArePublishedWithTheirNewRevision) {
  AlertCardSnapshotStore store;
  int publications = 0;
  auto sub = store.snapshots.subscribe([&](const auto&) { ++publications; });
  auto series = minutes(50);
  store.apply({{"AAPL_1m", AlertCardSnapshot::build(series, "AAPL", "1m", 40, 0)}});
  EXPECT_EQ(publications, 1);

  // This snapshot was built to follow revision 1, but its content is unchanged, so the store
  // neither publishes it nor takes over its higher revision.
  store.apply({{"AAPL_1m", AlertCardSnapshot::build(series, "AAPL", "1m", 40, 1)}});  // same content
  EXPECT_EQ(publications, 1);
  EXPECT_EQ(store.snapshots.get().at("AAPL_1m").revision, 1);

  // A different volume in the newest candle is enough to make the card count as changed.
  series.back().volume += 1;
  store.apply({{"AAPL_1m", AlertCardSnapshot::build(series, "AAPL", "1m", 40, 1)},
               {"MSFT_1m", AlertCardSnapshot::build(series, "MSFT", "1m", 40, 0)}});
  // The changed card and the new one arrive in one apply() and are published together, so the
  // count rises by one and not by two.
  EXPECT_EQ(publications, 2);
  EXPECT_EQ(store.snapshots.get().at("AAPL_1m").revision, 2);
  EXPECT_EQ(store.snapshots.get().size(), 2u);
}

}  // namespace
}  // namespace brevants

namespace brevants {
namespace {

// The card counts and shows what resampling the whole series gives, also over gappy minutes.
TEST(AlertCardSnapshot, MatchesAFullResampleOfTheSeries) {
  // The fixed seed removes the same minutes on every run, so a failure can be repeated.
  std::mt19937 rng(3);
  std::vector<Candlestick> series;
  for (const auto& c : testing::quietSeries(kStart, 9000))
    if (rng() % 3 != 0) series.push_back(c);  // about a third of the minutes missing
  for (const char* granularity : {"3m", "5m", "10m", "15m", "30m", "1h", "7m"}) {
    const auto full = resampleCandles(series, "1m", granularity);
    const auto card = AlertCardSnapshot::build(series, "AAPL", granularity, 40, 0);
    // Both sides of the cap are covered: 9000 minutes span 3000 buckets of 3m, far above 500, but
    // only 150 of 1h.
    EXPECT_EQ(card.tfCount, std::min<int64_t>(500, int64_t(full.size()))) << granularity;
    ASSERT_EQ(card.candles.size(), 40u) << granularity;
    // The shown candles have to equal the last 40 of the full resample, one by one.
    EXPECT_TRUE(std::equal(card.candles.begin(), card.candles.end(), full.end() - 40)) << granularity;
  }
  std::swap(series[10], series[11]);  // out of time order: the same through the plain resample
  const auto card = AlertCardSnapshot::build(series, "AAPL", "1h", 40, 0);
  EXPECT_EQ(card.tfCount, std::min<int64_t>(500, int64_t(resampleCandles(series, "1m", "1h").size())));
}

}  // namespace
}  // namespace brevants
