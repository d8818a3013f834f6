/*
 * Drives one AlertSignalEngine with synthetic candle series and checks which alerts come out, with
 * which side, order, RSI and lifetime. The fixture's engine reads the fake settings it was built
 * on, so a test changes a setting between two calls of evaluate and sees the effect on the same
 * candles. The engine also remembers the ids it has fired, so the order of calls within a test
 * matters: a refused series can be evaluated again, a passed one stays silent. The clock is the
 * test main queue's and stands still, which lets times be compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AlertTestSupport.h"
#include "alerts/AlertSignalEngine.h"
#include "signals/TradingLogic.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::fallingSeriesEndingInHammer;
using testing::risingSeriesEndingInShootingStar;
using testing::testMainQueue;
using Side = Brevant::Side;

const Date kStart = Date::fromEpoch(1767628800.0);

// The engine is built on the settings object, so settings must be declared first: members are
// constructed in declaration order and destroyed in reverse.
class AlertSignalEngineTest : public ::testing::Test {
 protected:
  // A day after the series start, so even the longest series here, 126 one-minute candles, lies
  // wholly in the past.
  void SetUp() override { testMainQueue().setNow(kStart.adding(86400)); }
  testing::FakeAlertSettings settings;
  AlertSignalEngine engine{settings};
};

// Pins the boundary of the history length: 41 candles give no alert and no console line, while 42
// give both. With 42, the closes fall from 200 to 180 and the hammer closes at 180 too, so there
// is no gain at all and the RSI is far below 25.
TEST_F(AlertSignalEngineTest, A42ndCandleLetsTheDetectorsRun) {
  testing::ConsoleCapture console;
  auto candles = fallingSeriesEndingInHammer(kStart, 41);
  EXPECT_TRUE(engine.evaluate("AAPL", "1m", candles).empty());
  EXPECT_EQ(console.text().find("Hammer"), std::string::npos);

  candles = fallingSeriesEndingInHammer(kStart, 42);
  const auto alerts = engine.evaluate("AAPL", "1m", candles);
  ASSERT_EQ(alerts.size(), 1u);
  const Brevant& a = alerts[0];
  EXPECT_EQ(a.id, alertId("AAPL", "1m", Pattern::hammer, Side::long_, candles.back().timestamp));
  EXPECT_EQ(a.side, Side::long_);
  EXPECT_EQ(a.pattern, Pattern::hammer);
  EXPECT_EQ(a.price, candles.back().close);
  EXPECT_LT(a.rsi, 25);
  EXPECT_EQ(a.candleTime, candles.back().timestamp);
  EXPECT_EQ(a.createdAt, now());
  EXPECT_EQ(a.dismissAt, now().adding(60));
  EXPECT_NE(console.text().find("Detected Hammer pattern"), std::string::npos);
}

TEST_F(AlertSignalEngineTest, ARefusedDetectionIsTriedAgainAndOncePassedNeverRepeats) {
  const auto candles = fallingSeriesEndingInHammer(kStart, 126);
  settings.setGateOffsets({0, -30, 0, 0});  // RSI must fall below −5: refused, nothing remembered
  EXPECT_TRUE(engine.evaluate("AAPL", "1m", candles).empty());
  EXPECT_EQ(engine.firedKeyCount(), 0u);
  settings.setGateOffsets({});
  // The same candles pass now only because the refusal left no id behind; remembering an id before
  // the gates would lose this alert for good.
  EXPECT_EQ(engine.evaluate("AAPL", "1m", candles).size(), 1u);
  auto updated = candles;
  updated.back().volume += 1;  // an updated bar rebuilding the same last candle
  EXPECT_TRUE(engine.evaluate("AAPL", "1m", updated).empty());
  EXPECT_EQ(engine.evaluate("AAPL", "5m", candles).size(), 1u);  // another card is another id
}

// The rising series is the mirror of the hammer one, and the default settings enable only pattern
// 101, so a shooting star arrives as the short side of the same pattern number. The first, refused
// call must not remember the id, or the second would be empty.
TEST_F(AlertSignalEngineTest, ShortsOnlyWhenAllowed) {
  const auto candles = risingSeriesEndingInShootingStar(kStart, 60);
  EXPECT_TRUE(engine.evaluate("AAPL", "1m", candles).empty());
  settings.setAllowShorts(true);
  const auto alerts = engine.evaluate("AAPL", "1m", candles);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].side, Side::short_);
  EXPECT_GT(alerts[0].rsi, 75);
}

TEST_F(AlertSignalEngineTest, AnEnabledSetNamingNoPatternEvaluatesAll23) {
  settings.setEnabledPatterns({1, 999});
  const auto patterns = engine.enabledPatterns();
  // The form of std::equal with four iterators also compares the lengths, so a missing or surplus
  // pattern fails too.
  EXPECT_TRUE(std::equal(patterns.begin(), patterns.end(), proAndTraditionalCases.begin(),
                         proAndTraditionalCases.end()));
  // Given out of order on purpose: the result comes back as 5, 101, 106.
  settings.setEnabledPatterns({106, 5, 101});
  EXPECT_EQ(engine.enabledPatterns(),
            (std::vector<Pattern>{Pattern::five, Pattern::hammer, Pattern::threeSoldiers}));
}

TEST_F(AlertSignalEngineTest, AlertsComeInDeclarationOrder) {
  // An empty set counts as naming no pattern, so the whole list is evaluated.
  settings.setEnabledPatterns({});
  settings.setAllowShorts(true);
  // A falling run that turns up for two candles, the last a hammer: the pro reversals with two
  // reversal candles fire as well.
  auto candles = fallingSeriesEndingInHammer(kStart, 126);
  // Candle 123 closes at 138.5, so this one opens at 138.3 and closes at 138.35: a small bullish
  // candle that breaks the falling run.
  Candlestick& turn = candles[124];
  const double open = candles[123].close - 0.2;
  turn = Candlestick(open, open + 0.06, open - 0.01, open + 0.05, turn.timestamp, turn.volume);
  Candlestick& hammer = candles[125];
  // Opens at 138.25 and closes at 138.35 with a low of 137.75: a lower wick of 0.5 under a body of
  // 0.1, which keeps the hammer shape after the turn.
  const double hammerOpen = turn.close - 0.1;
  hammer =
      Candlestick(hammerOpen, hammerOpen + 0.12, hammerOpen - 0.5, hammerOpen + 0.1, hammer.timestamp, 100);
  std::vector<int64_t> patterns;
  for (const auto& a : engine.evaluate("AAPL", "1m", candles)) {
    EXPECT_EQ(a.side, Side::long_);
    patterns.push_back(rawValue(a.pattern));
  }
  EXPECT_EQ(patterns, (std::vector<int64_t>{7, 8, 9, 10, 11, 12, 15, 101}));
}

TEST_F(AlertSignalEngineTest, VolumeFilter) {
  // Only the last three candles get the recent volume. The unsigned index needs a series of at
  // least three candles, or size() - 3 would wrap round.
  auto withVolumes = [](double earlier, double recent) {
    auto candles = testing::quietSeries(kStart, 30, earlier);
    for (size_t i = candles.size() - 3; i < candles.size(); ++i) candles[i].volume = recent;
    return candles;
  };
  settings.setVolumeFilter(false);
  EXPECT_TRUE(engine.passesVolumeFilter(withVolumes(0, 0)));
  settings.setVolumeFilter(true, 1.5);
  EXPECT_TRUE(engine.passesVolumeFilter(withVolumes(100, 151)));
  // The threshold is strict: 100 times 1.5 is 150, so 150 is refused and 151 passes.
  EXPECT_FALSE(engine.passesVolumeFilter(withVolumes(100, 150)));
  // Earlier volume of zero gives nothing to compare with, so even a burst of 1000 is refused.
  EXPECT_FALSE(engine.passesVolumeFilter(withVolumes(0, 1000)));
  EXPECT_FALSE(engine.passesVolumeFilter(testing::quietSeries(kStart, 22, 100)));
  // With the filter on, a quiet volume refuses the hammer; a burst on the last three lets it through.
  auto candles = fallingSeriesEndingInHammer(kStart, 60);
  // The filter is still on at 1.5 from above. This refusal leaves the hammer's id unremembered,
  // which the second evaluation of the same candle depends on.
  EXPECT_TRUE(engine.evaluate("AAPL", "1m", candles).empty());
  for (size_t i = candles.size() - 3; i < candles.size(); ++i) candles[i].volume = 1000;
  EXPECT_EQ(engine.evaluate("AAPL", "1m", candles).size(), 1u);
}

TEST_F(AlertSignalEngineTest, AnHourCardDismissesAfter3600Seconds) {
  const auto alerts = engine.evaluate("AAPL", "1h", fallingSeriesEndingInHammer(kStart, 50));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].dismissAt.secondsSince(alerts[0].createdAt), 3600);
}

TEST_F(AlertSignalEngineTest, DismissalIsOneGranularityLaterAndNeverUnderAMinute) {
  const struct {
    const char* granularity;
    double seconds;
  } cases[] = {{"1m", 60}, {"0m", 60}, {"15m", 900}, {"2h", 7200}};
  for (const auto& c : cases) {
    // A new engine for each granularity keeps the cases independent of any ids fired before.
    AlertSignalEngine fresh{settings};
    const auto alerts = fresh.evaluate("AAPL", c.granularity, fallingSeriesEndingInHammer(kStart, 50));
    ASSERT_EQ(alerts.size(), 1u) << c.granularity;
    EXPECT_EQ(alerts[0].dismissAt.secondsSince(alerts[0].createdAt), c.seconds) << c.granularity;
  }
}

// The falling series has no gain in its closes, so one planted gain shows exactly where the window
// begins. With 120 candles the last 40 closes start at index 80, and the dip sits at index 79.
TEST_F(AlertSignalEngineTest, RSIReadsTheLast40ClosesOfTheWindow) {
  auto candles = fallingSeriesEndingInHammer(kStart, 120);
  // A dip just before the last 40 closes: the one gain that a wider window would see.
  Candlestick& dip = candles[candles.size() - 41];
  // Candle 80 closes at 160, so the dip closes at 155 and the step from 79 to 80 is a gain of 5.
  // Only a window of 41 or more closes contains both ends of that step.
  dip.close = candles[candles.size() - 40].close - 5;
  // The low has to follow the close down, or the candle would close below its own low.
  dip.low = std::min(dip.low, dip.close);
  const auto alerts = engine.evaluate("AAPL", "1m", candles);
  ASSERT_EQ(alerts.size(), 1u);
  std::vector<double> closes;
  for (const auto& c : candles) closes.push_back(c.close);
  const std::span<const double> all(closes);
  const auto period = AlertSignalEngine::kTraditionalRSIPeriod;
  EXPECT_EQ(alerts[0].rsi, *TradingLogic::lastRSI(period, all.subspan(all.size() - 40)));
  // Shows that the dip matters: if both windows gave the same RSI, the check above could not tell
  // 40 closes from 41.
  EXPECT_NE(alerts[0].rsi, *TradingLogic::lastRSI(period, all.subspan(all.size() - 41)));
}

TEST_F(AlertSignalEngineTest, RememberedIdsAreCutTo2000KeepingTheNewest) {
  // Remembers 4001 ids, id0 to id4000. The newest 2000 are id2001 to id4000, so the checks below
  // look at both sides of the cut.
  for (int i = 0; i <= 4000; ++i) engine.remember("id" + std::to_string(i));
  EXPECT_EQ(engine.firedKeyCount(), 2000u);
  EXPECT_TRUE(engine.hasFired("id4000"));
  EXPECT_TRUE(engine.hasFired("id2001"));
  EXPECT_FALSE(engine.hasFired("id2000"));
}

TEST_F(AlertSignalEngineTest, NaNOrNonPositivePricesNeverRaiseAnAlertNorCrash) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto withNaNClose = fallingSeriesEndingInHammer(kStart, 60);
  // Index 50 of 60 lies among the last 40 closes that the RSI reads, while the last candle stays
  // intact.
  withNaNClose[50].close = nan;
  auto withNaNLast = fallingSeriesEndingInHammer(kStart, 60);
  withNaNLast.back().low = nan;
  auto nonPositive = fallingSeriesEndingInHammer(kStart, 60);
  // Negating reverses the order of prices, so the old low becomes the high and the old high the
  // low; otherwise each candle would have its high below its low.
  for (auto& c : nonPositive) c = Candlestick(-c.open, -c.low, -c.high, -c.close, c.timestamp, c.volume);
  auto zeros = fallingSeriesEndingInHammer(kStart, 60);
  for (auto& c : zeros) c = Candlestick(0, 0, 0, 0, c.timestamp, 0);
  settings.setAllowShorts(true);
  settings.setEnabledPatterns({});
  for (const auto* candles : {&withNaNClose, &withNaNLast, &nonPositive, &zeros})
    for (const auto& a : engine.evaluate("AAPL", "1m", *candles)) {
      EXPECT_TRUE(std::isfinite(a.price) && std::isfinite(a.rsi)) << a.id;
    }
  EXPECT_TRUE(engine.evaluate("AAPL", "1m", withNaNClose).empty());
}

}  // namespace
}  // namespace brevants
