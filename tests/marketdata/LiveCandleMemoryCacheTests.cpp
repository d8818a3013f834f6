/*
 * Pins how mergeCandles joins two series by exact timestamp and how the live memory cache bounds,
 * shares and warms its series. The fixture builds a disk cache in a temporary home and puts the
 * memory cache on top of it, with the month setting read through a callback. The helpers run each
 * cache call on the cache's own queue and wait for it, so a test sees the stored series as soon as
 * a helper returns.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CandleCacheFixtures.h"
#include "marketdata/CandleCacheSupport.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/LiveCandleMemoryCache.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;
using testing::testMainQueue;

// Takes seconds, while the fixture function wants milliseconds, hence the factor of 1000. The
// close is a free marker that tells candles of equal time apart, which is why it may lie outside
// the fixed 99 to 101.
Candlestick candleAt(double epoch, double close = 100) {
  return makeCachedCandle(epoch * 1000, 100, 101, 99, close, 10);
}

std::vector<Candlestick> series(double firstEpoch, int count) {
  std::vector<Candlestick> out;
  for (int i = 0; i < count; ++i) out.push_back(candleAt(firstEpoch + 60.0 * i));
  return out;
}

std::vector<double> times(const std::vector<Candlestick>& candles) {
  std::vector<double> out;
  for (const auto& c : candles) out.push_back(c.timestamp.epoch());
  return out;
}

TEST(MergeCandles, ReplacesExactTimesAndKeepsTimeOrder) {
  auto existing = series(6000, 3);  // 6000, 6060, 6120
  auto replacement = candleAt(6060, 555);
  // The incoming candles are deliberately out of order, and 6061 is one second off a stored time,
  // so it must be inserted beside 6060 and not replace it.
  auto merged = mergeCandles(existing, {candleAt(6061), replacement, candleAt(60), candleAt(120)});
  EXPECT_EQ(times(merged), (std::vector<double>{60, 120, 6000, 6060, 6061, 6120}));
  EXPECT_DOUBLE_EQ(merged[3].close, 555);
  EXPECT_EQ(merged[3].id, replacement.id) << "the incoming candle replaces the stored one, id included";

  auto twice = mergeCandles({}, {candleAt(10, 1), candleAt(10, 2)});
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_DOUBLE_EQ(twice[0].close, 2) << "the later of two incoming candles stays";
}

class LiveCandleMemoryCacheTest : public ::testing::Test {
 protected:
  fs::path folder() const { return home_.dataHome() / "Brevants" / "CandleCache"; }

  void SetUp() override {
    disk_ = std::make_unique<HistoricalCandleCache>(folder());
    disk_->queue().sync([] {});
    testMainQueue().runDue();
    // The callback reads months_ through this on each call, so a test can change the setting after
    // the cache is built.
    cache_ = std::make_unique<LiveCandleMemoryCache>(*disk_, [this] { return months_; });
  }

  // Returns the series as stored after the append; appending an empty list is therefore how the
  // tests read a series.
  std::vector<Candlestick> append(const std::string& symbol, const std::vector<Candlestick>& candles,
                                  int64_t keep) {
    return cache_->queue().sync([&] { return cache_->appendCandles(symbol, "5m", candles, keep); });
  }
  void warm(const std::string& symbol, int64_t keep) {
    cache_->queue().sync([&] { cache_->warmFromDisk(symbol, "5m", keep); });
  }

  testing::TempHome home_;
  int64_t months_ = 6;
  // The memory cache refers to the disk cache, so it is declared later and destroyed first.
  std::unique_ptr<HistoricalCandleCache> disk_;
  std::unique_ptr<LiveCandleMemoryCache> cache_;
};

TEST_F(LiveCandleMemoryCacheTest, AppendBoundsTheSeriesToTheLastCandles) {
  // Times 0 to 125 * 60 fill the bound exactly; the 127th candle pushes out time 0, which leaves
  // 60 in front.
  append("AAPL", series(0, 126), 126);
  auto stored = append("AAPL", {candleAt(126 * 60)}, 126);
  ASSERT_EQ(stored.size(), 126u);
  EXPECT_EQ(stored.front().timestamp.epoch(), 60);
  EXPECT_EQ(stored.back().timestamp.epoch(), 126 * 60);

  stored = append("aapl", {candleAt(126 * 60 + 1)}, 500);
  EXPECT_EQ(stored.size(), 127u) << "one second off is a new candle; aapl and AAPL share one series";
  EXPECT_EQ(append("MSFT", {}, 126).size(), 0u);
}

TEST_F(LiveCandleMemoryCacheTest, WarmsOnlyAnEmptyOrAbsentSeries) {
  // The cache file keeps whole milliseconds; the shared clock moves on to a whole second, whatever
  // fractions earlier tests advanced it by, so that the newest candle reads back as now.
  testMainQueue().advance(std::ceil(now().epoch()) - now().epoch());
  testing::CacheDocument doc{.newestMs = now().epoch() * 1000, .count = 200};
  ASSERT_TRUE(files::writeAtomically(folder() / "AAPL_5m_6M.json", testing::cacheJSON(doc)));

  append("AAPL", {candleAt(5)}, 126);
  warm("aapl", 126);
  EXPECT_EQ(append("AAPL", {}, 126).size(), 1u) << "a non-empty series is not read from disk";

  // The warmup must also fill a series that exists but holds nothing. The file has 200 candles, of
  // which the newest 126 stay.
  append("MSFT", {}, 126);  // exists, empty
  ASSERT_TRUE(files::writeAtomically(folder() / "MSFT_5m_6M.json", testing::cacheJSON(doc)));
  warm("MSFT", 126);
  auto warmed = append("MSFT", {}, 126);
  ASSERT_EQ(warmed.size(), 126u);
  EXPECT_EQ(warmed.back().timestamp, now());

  months_ = 3;  // the current setting is read: no 3-month file, nothing changes
  warm("TSLA", 126);
  EXPECT_TRUE(append("TSLA", {}, 126).empty());
}

}  // namespace
}  // namespace brevants
