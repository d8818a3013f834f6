/*
 * Checks resampling on synthetic one-minute candles whose prices and volume derive from their
 * minute, so expected results can be worked out by hand. The first tests pin down bucket
 * membership, minimum fill, ordering and pass-through. Later ones hold the shortcuts to the full
 * computation: the tail against the end of the whole result, the count against the tail's size,
 * and the running tally against a fresh count after each step. The last test covers the bounds of
 * candleWindow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "SignalTestSupport.h"
#include "signals/Resampling.h"

namespace brevants {
namespace {

using testing::kSessionStart;

// One-minute candles at the given minutes after 14:30 UTC; open = minute, close = minute + 0.5.
std::vector<Candlestick> minutes(std::initializer_list<int> at) {
  // Keeps the given order and any duplicates, which the unsorted and same-minute tests rely on.
  std::vector<Candlestick> out;
  for (int m : at) {
    out.emplace_back(m, m + 1.0, m - 1.0, m + 0.5, Date::fromEpoch(kSessionStart + m * 60.0), 10.0 + m);
  }
  return out;
}

// Both ends are included, so 0 to 9 gives ten candles. Volume is 10 plus the minute, so a bucket's
// sum shows which candles went into it.
std::vector<Candlestick> minuteRange(int first, int last) {
  std::vector<Candlestick> out;
  for (int m = first; m <= last; ++m) {
    out.emplace_back(m, m + 1.0, m - 1.0, m + 0.5, Date::fromEpoch(kSessionStart + m * 60.0), 10.0 + m);
  }
  return out;
}

// Minutes 0 to 4 sum to volume 10 + 11 + 12 + 13 + 14 = 60, and minutes 5 to 9 to 85. The low of
// −1 comes from minute 0 and the high of 5 from minute 4. A merged candle must carry an id of its
// own.
TEST(Resampling, TenMinutesMakeTwoFiveMinuteCandles) {
  const auto candles = minuteRange(0, 9);
  const auto five = resampleCandles(candles, "1m", "5m");
  ASSERT_EQ(five.size(), 2u);
  EXPECT_EQ(five[0], Candlestick(0, 5, -1, 4.5, Date::fromEpoch(kSessionStart), 60));
  EXPECT_EQ(five[1], Candlestick(5, 10, 4, 9.5, Date::fromEpoch(kSessionStart + 300), 85));
  EXPECT_NE(five[0].id, candles[0].id);
}

TEST(Resampling, UnderFilledBucketsAreLeftOut) {
  // 09:35's bucket holds one bar, and a five-minute candle needs two.
  EXPECT_EQ(resampleCandles(minuteRange(0, 5), "1m", "5m").size(), 1u);
  // A one-hour bucket needs 30 bars. 14:30 starts an hour's second half, so bars 30 … 58 fall in 15:00.
  EXPECT_EQ(resampleCandles(minuteRange(30, 58), "1m", "1h").size(), 0u);
  // One bar more than above reaches the minimum of 30. The result is stamped with the hour's
  // start, 30 minutes after the session start.
  const auto hour = resampleCandles(minuteRange(30, 59), "1m", "1h");
  ASSERT_EQ(hour.size(), 1u);
  EXPECT_EQ(hour[0].timestamp.epoch(), kSessionStart + 1800);
  // A three-minute bucket needs a single bar.
  EXPECT_EQ(resampleCandles(minutes({0, 4, 8}), "1m", "3m").size(), 3u);
}

// Pass-through must keep the input's order, here deliberately unsorted, and the candles' ids. A
// source granularity of zero takes the same route.
TEST(Resampling, InputComesBackUnchangedWhenTheTargetIsFinerOrZero) {
  const auto candles = minutes({5, 0, 10});
  for (const char* to : {"3m", "0m"}) {
    const auto out = resampleCandles(candles, "5m", to);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(out[i], candles[i]);
      EXPECT_EQ(out[i].id, candles[i].id);
    }
  }
  EXPECT_EQ(resampleCandles(candles, "0m", "5m").size(), 3u);
}

// Open and close depend on which member comes first and last, so bucketing in arrival order would
// give other candles than the sorted series.
TEST(Resampling, UnsortedInputIsSortedBeforeBucketing) {
  const auto sorted = resampleCandles(minuteRange(0, 9), "1m", "5m");
  const auto shuffled = resampleCandles(minutes({7, 2, 9, 0, 4, 1, 8, 3, 6, 5}), "1m", "5m");
  ASSERT_EQ(shuffled.size(), 2u);
  EXPECT_EQ(shuffled[0], sorted[0]);
  EXPECT_EQ(shuffled[1], sorted[1]);
}

// Equal granularities are no pass-through: the two candles of minute 0 merge, with volume 10 + 10
// = 20. The close of 42 comes from the later of the equal times, so ties must keep input order.
// Even the lone candle of minute 1 gets a new id.
TEST(Resampling, SameGranularityMergesCandlesOfOneMinute) {
  auto candles = minutes({0, 0, 1});
  candles[1].close = 42;
  const auto out = resampleCandles(candles, "1m", "1m");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].close, 42);
  EXPECT_EQ(out[0].volume, 20);
  EXPECT_NE(out[1].id, candles[2].id);
}

// Seven minutes divide neither an hour nor a day, so buckets counted from the session start or
// from midnight would generally leave a remainder here.
TEST(Resampling, BucketsAlignToTheEpoch) {
  const auto buckets = bucketCandles(minuteRange(0, 14), 7 * 60);
  ASSERT_FALSE(buckets.empty());
  for (const auto& [start, members] : buckets) EXPECT_EQ(std::fmod(start, 420.0), 0.0);
  EXPECT_EQ(resampleCandles(minuteRange(0, 14), "1m", "15m")[0].timestamp.epoch(), kSessionStart);
}

// Minutes 0 to 5 fill the first bucket with five candles and the second with one. That lone candle
// is too few when five are expected but enough when one is, and no bucket exists at 600 seconds. A
// width of zero or NaN must give no buckets at all.
TEST(Resampling, AggregateBucketNeedsItsBucketAndTheMinimumFill) {
  const auto buckets = bucketCandles(minuteRange(0, 5), 300);
  EXPECT_FALSE(aggregateBucket(kSessionStart + 600, buckets, 5));
  EXPECT_TRUE(aggregateBucket(kSessionStart, buckets, 5));
  EXPECT_FALSE(aggregateBucket(kSessionStart + 300, buckets, 5));
  EXPECT_TRUE(aggregateBucket(kSessionStart + 300, buckets, 1));
  EXPECT_TRUE(bucketCandles(minuteRange(0, 5), 0).empty());
  EXPECT_TRUE(bucketCandles(minuteRange(0, 5), std::numeric_limits<double>::quiet_NaN()).empty());
}

// Minutes 3 and 8 lose their times and must drop out without disturbing their neighbours. Four
// candles remain in each bucket, above the minimum of two, and the first sums to 47 without minute
// 3's 13.
TEST(Resampling, CandlesWithoutAFiniteTimeBelongToNoBucket) {
  auto candles = minuteRange(0, 9);
  candles[3].timestamp = Date::fromEpoch(std::numeric_limits<double>::quiet_NaN());
  candles[8].timestamp = Date::fromEpoch(std::numeric_limits<double>::infinity());
  const auto five = resampleCandles(candles, "1m", "5m");
  ASSERT_EQ(five.size(), 2u);
  EXPECT_EQ(five[0].volume, 10 + 11 + 12 + 14);
  EXPECT_EQ(five[1].timestamp.epoch(), kSessionStart + 300);
  EXPECT_TRUE(resampleCandles({}, "1m", "5m").empty());
}

// 300 minutes make 60 candles, so the newest seven are those from index 53 on. The last check
// covers pass-through, where the cap still applies: 4 of 10 candles.
TEST(Resampling, TailKeepsTheNewestCandles) {
  const auto all = resampleCandles(minuteRange(0, 299), "1m", "5m");
  const auto tail = resampleCandlesTail(minuteRange(0, 299), "1m", "5m", 7);
  ASSERT_EQ(all.size(), 60u);
  ASSERT_EQ(tail.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(tail[i], all[53 + i]);
  EXPECT_EQ(resampleCandlesTail(minuteRange(0, 9), "5m", "3m", 4).size(), 4u);
}

// −0 and +0 compare equal, so only the sign bit and a bitwise comparison can tell whether both
// routes chose the same start.
TEST(Resampling, TailNamesABucketLikeTheFullResampling) {
  // Times of −0 and +0 fall in one bucket, which keeps the start of its first candle.
  const std::vector<Candlestick> candles{Candlestick(1, 2, 0, 1.5, Date::fromEpoch(-0.0), 1),
                                         Candlestick(1, 2, 0, 1.5, Date::fromEpoch(0.0), 1)};
  const auto all = resampleCandles(candles, "1m", "5m");
  const auto tail = resampleCandlesTail(candles, "1m", "5m", 1);
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_TRUE(std::signbit(all[0].timestamp.epoch()));
  EXPECT_TRUE(testing::sameBits(tail[0], all[0]));
}

TEST(Resampling, TailCountMatchesTheTailItCounts) {
  // Gaps that break the guessed bucket length, under-filled buckets, an unsorted copy and a
  // candle without a time, each counted for several granularities and caps.
  std::vector<Candlestick> gappy = minuteRange(0, 120);
  const auto later = minutes({121, 122, 180, 181, 182, 183, 184, 185, 186, 187, 400, 1440, 1441, 3000});
  gappy.insert(gappy.end(), later.begin(), later.end());
  std::vector<Candlestick> unsorted(gappy.rbegin(), gappy.rend());
  unsorted.push_back(Candlestick(1, 2, 0, 1, Date::fromEpoch(std::nan("")), 1));
  const std::vector<Candlestick> series[] = {{}, minuteRange(0, 299), gappy, unsorted};
  for (const auto& candles : series) {
    const ResampleSource source(candles);
    for (const char* to : {"1m", "2m", "5m", "15m", "1h", "4h", "1d", "1w"}) {
      // The caps run from nothing to 500, more than the longest series can yield, so both cut and
      // uncut tails are compared.
      for (std::size_t cap : {0u, 1u, 3u, 40u, 500u}) {
        SCOPED_TRACE(::testing::Message() << candles.size() << " candles → " << to << " cap " << cap);
        // Two links in a chain: the count must equal the size of the source's tail, and that tail
        // must equal the one from the free function.
        EXPECT_EQ(source.tailCount("1m", to, cap), source.tail("1m", to, cap).size());
        EXPECT_EQ(source.tail("1m", to, cap), resampleCandlesTail(candles, "1m", to, cap));
      }
    }
  }
}

TEST(Resampling, ATallyKeptUpCountsTheFullBucketsAWalkFinds) {
  // Gaps, under-filled buckets, times off the minute and either side of a bucket edge, and −0 / +0.
  std::vector<Candlestick> series = minuteRange(0, 130);
  const auto later = minutes({131, 132, 180, 181, 182, 183, 184, 185, 186, 187, 400, 1440, 1441, 3000});
  series.insert(series.end(), later.begin(), later.end());
  // Minute 3000 starts a five-minute bucket. 299.999 seconds later still belongs to it, while
  // 300.0 and 300.5 open the next, so each holds exactly the two candles it needs.
  for (double t : {3000 * 60.0 + 299.999, 3000 * 60.0 + 300.0, 3000 * 60.0 + 300.5}) {
    series.emplace_back(1, 2, 0, 1, Date::fromEpoch(kSessionStart + t), 1);
  }
  const std::vector<Candlestick> aroundZero{
      Candlestick(1, 2, 0, 1, Date::fromEpoch(-60.0), 1), Candlestick(1, 2, 0, 1, Date::fromEpoch(-0.0), 1),
      Candlestick(1, 2, 0, 1, Date::fromEpoch(0.0), 1), Candlestick(1, 2, 0, 1, Date::fromEpoch(59.0), 1)};
  auto timesOf = [](std::span<const Candlestick> candles) {
    std::vector<double> times;
    for (const auto& c : candles) times.push_back(c.timestamp.epoch());
    return times;
  };
  for (const auto& candles : {series, aroundZero}) {
    for (const char* to : {"0m", "1m", "2m", "5m", "15m", "1h", "4h"}) {
      SCOPED_TRACE(::testing::Message() << candles.size() << " candles → " << to);
      auto walked = [&](std::span<const Candlestick> part) {
        // The largest possible cap never cuts anything, which turns the tail count into a count of
        // all resulting candles.
        return ResampleSource(part).tailCount("1m", to, std::numeric_limits<std::size_t>::max());
      };
      // Grown a candle at a time, then shrunk from the front a candle at a time.
      FullBucketTally grown("1m", to);
      for (std::size_t n = 1; n <= candles.size(); ++n) {
        grown.appended(candles[n - 1].timestamp.epoch());
        // Comparing after each candle, not just at the end, catches errors that would later cancel
        // out. ASSERT stops at the first mismatch, as the following counts build on it.
        ASSERT_EQ(grown.count(), walked(std::span(candles).first(n))) << "after " << n;
      }
      // Runs until nothing is left, so the tally must also be right for the empty series.
      for (std::size_t dropped = 1; dropped <= candles.size(); ++dropped) {
        grown.droppedOldest();
        ASSERT_EQ(grown.count(), walked(std::span(candles).subspan(dropped))) << "without " << dropped;
      }
      FullBucketTally counted("1m", to);
      // Counting all times in one go must give the same number as growing the tally candle by
      // candle.
      counted.recount(timesOf(candles));
      EXPECT_EQ(counted.count(), walked(candles));
    }
  }
}

// The arguments are the index of the newest candle and the wanted length. Index 5 with length 3
// gives candles 3 to 5; a length beyond the start is cut to what exists, so index 5 with 126 gives
// six. An index outside the series or a length of zero gives an empty window.
TEST(CandleWindow, Bounds) {
  const auto candles = minuteRange(0, 9);
  EXPECT_EQ(candleWindow(candles, 9, 10).size(), 10u);
  EXPECT_EQ(candleWindow(candles, 9, 126).size(), 10u);
  const auto firstSix = candleWindow(candles, 5, 126);
  ASSERT_EQ(firstSix.size(), 6u);
  EXPECT_EQ(firstSix.front(), candles[0]);
  const auto three = candleWindow(candles, 5, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three.front(), candles[3]);
  EXPECT_TRUE(candleWindow(candles, -1, 5).empty());
  EXPECT_TRUE(candleWindow(candles, 10, 5).empty());
  EXPECT_TRUE(candleWindow(candles, 5, 0).empty());
}

}  // namespace
}  // namespace brevants
