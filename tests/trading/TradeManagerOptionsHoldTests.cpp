#include <cmath>

#include "storage/ProductIdentity.h"
#include "trading/TradeManagerTestSupport.h"

namespace brevants::testing {
namespace {

// Options mode: hold until profit with an expiry, in the backtesting edition.
class OptionsHoldTest : public TradeManagerTest {
 protected:
  void SetUp() override {
    TradeManagerTest::SetUp();
    previousProduct_ = productName();
    setProductName("Ostrel");
    setExpiry(3);
  }
  void TearDown() override {
    setProductName(previousProduct_);
    TradeManagerTest::TearDown();
  }
  static void setExpiry(int64_t months, bool holdUntilProfit = true) {
    auto s = TradingSettingsStore::shared().snapshot();
    s.holdUntilProfit = holdUntilProfit;
    s.holdExpiryMonths = months;
    TradingSettingsStore::shared().apply(s);
  }
  // A position opened at `entry` with its fallback (option-sized) quantity.
  static std::string open(TradeManager& m, double entry, Date at, bool isLong = true) {
    const std::string key = isLong ? "sim_long" : "sim_short";
    m.positionKeys(isLong).push_back(key);
    m.entryPrices(isLong)[key] = entry;
    m.entryTimes(isLong)[key] = at;
    return key;
  }

 private:
  std::string previousProduct_;
};

TEST_F(OptionsHoldTest, SizingFactorAndTenorFollowTheExpiryTable) {
  struct Case {
    int64_t months;
    bool hold;
    double factor;
    double tenor;
  } cases[] = {{3, true, 5.0, 91}, {6, true, 3.5, 182}, {12, true, 2.5, 365},
               {4, true, 1.0, 0},  {3, false, 1.0, 91}, {0, true, 1.0, 0}};
  for (const auto& c : cases) {
    setExpiry(c.months, c.hold);
    EXPECT_EQ(optionSizingFactor(), c.factor) << c.months << c.hold;
    EXPECT_EQ(holdExpiryTenorDays(c.months), c.tenor) << c.months;
  }
  setProductName("Brevants");  // outside the backtesting edition nothing is option-sized
  setExpiry(3);
  EXPECT_EQ(optionSizingFactor(), 1.0);
  EXPECT_EQ(holdExpiryTenorDays(3), 0);
  EXPECT_EQ(holdExpiryExplanation(HoldExpiryMonths::off),
            "No option expiry — stock-sized holds until take-profit.");
  EXPECT_EQ(
      holdExpiryExplanation(HoldExpiryMonths::three),
      "~3-month ATM option (sizing Ω ≈ 5.0×). P/L: Black–Scholes reprice at close using the symbol’s "
      "realized "
      "volatility and time left (θ + intrinsic), 1% spread each side. Take-profit only sells once the option "
      "is in profit.");
  EXPECT_NE(holdExpiryExplanation(HoldExpiryMonths::twelve).find("~1-year ATM option (sizing Ω ≈ 2.5×)"),
            std::string::npos);
  EXPECT_EQ(holdExpiryMonthsFromRaw(6), HoldExpiryMonths::six);
  EXPECT_EQ(holdExpiryMonthsFromRaw(4), std::nullopt);
}

TEST_F(OptionsHoldTest, WorkedExampleHundredSharesAndAThousandPremium) {
  auto m = makeManager();
  const Date t0 = Date::fromEpoch(1.7e9);
  const std::string key = open(*m, 50, t0);
  EXPECT_EQ(m->positionQuantity(key, true, 50), 100);  // floor(1000 × 5 ÷ 50)
  EXPECT_EQ(m->deployedCapital(), 1000);               // 100 × 50 ÷ 5: the premium
  // At entry (no time elapsed, mark = entry) both spreads are paid: −0.02 × 1000.
  EXPECT_NEAR(m->optionPositionValue(key, true, t0, 50, 100, 50), -20, 1e-9);
  // A zero tenor (any other expiry) values every position at −1.01 × premium.
  setExpiry(4);
  EXPECT_NEAR(m->optionPositionValue(key, true, t0, 50, 100, 50), -1.01 * 100 * 50, 1e-9);
}

TEST(OptionValuation, IntrinsicAfterExpiryAndTheFailureRows) {
  // E 100, M 130, long, after expiry: intrinsic 30 per share; 10 contracts → W = 300.
  // Contracts U = P ÷ P0, so pick a premium that buys exactly 10 of the entry price.
  const double p0 = blackScholesCall(100, 100, 91.0 / 365, 0.3);
  const double premium = 10 * p0;
  OptionValuationInput in{true, 100, premium / 100, 130, 1.0, 91, 200, 0.3};
  const double w = 300;
  EXPECT_NEAR(optionPositionProfit(in), w - premium - (0.01 * premium + 0.01 * w), 1e-9);
  // Put-call parity with r = 0: call − put = S − K.
  EXPECT_NEAR(blackScholesCall(110, 100, 0.5, 0.4) - blackScholesPut(110, 100, 0.5, 0.4), 10, 1e-9);
  struct Case {
    const char* name;
    OptionValuationInput input;
  } rows[] = {
      {"mark 0", {true, 100, 10, 0, 1.0, 91, 0, 0.3}},
      {"volatility 0", {true, 100, 10, 100, 1.0, 91, 0, 0}},
      {"entry 0 leaves no premium", {true, 0, 10, 100, 1.0, 91, 0, 0.3}},
      {"zero tenor", {false, 100, 10, 90, 1.0, 0, 0, 0.3}},
  };
  for (const auto& row : rows) {
    const double paid = row.input.quantity * row.input.entry / row.input.sizingFactor;
    EXPECT_NEAR(optionPositionProfit(row.input), -1.01 * paid, 1e-9) << row.name;
  }
  EXPECT_EQ(optionPositionProfit({true, NAN, 10, 100, 1, 91, 0, 0.3}), 0);
  EXPECT_EQ(optionPositionProfit({true, 100, 10, INFINITY, 1, 91, 0, 0.3}), 0);
}

TEST(OptionValuation, RepricingVolatilityFloorsAndCap) {
  EXPECT_EQ(optionRepricingVolatility(std::nullopt, "tqqq"), 0.72);
  EXPECT_DOUBLE_EQ(optionRepricingVolatility(0.2, "AAPL"), 0.24);
  EXPECT_EQ(optionRepricingVolatility(0.2, "NUGT"), 0.30);
  EXPECT_EQ(optionRepricingVolatility(0.1, "soxl"), 0.45);
  EXPECT_EQ(optionRepricingVolatility(3.0, "AAPL"), 2.0);
  EXPECT_EQ(optionRepricingVolatility(NAN, "AAPL"), 0.72);
}

std::vector<Candlestick> candles(int count, double startEpoch, double spacing, double firstClose = 100) {
  std::vector<Candlestick> out;
  for (int i = 0; i < count; ++i) {
    const double close = firstClose * (1 + 0.01 * ((i % 2) ? 1 : -1) * (i % 3 + 1));
    out.emplace_back(close, close, close, close, Date::fromEpoch(startEpoch + i * spacing), 1000);
  }
  return out;
}

double plainSumOfSquares(const std::vector<Candlestick>& c, size_t from) {
  double sum = 0;
  for (size_t i = from; i < c.size(); ++i) {
    const double r = std::log(c[i].close / c[i - 1].close);
    sum += r * r;
  }
  return sum;
}

TEST(RollingVolatilityWindow, NeedsTwentyReturnsOverFiveDays) {
  const double day = 86'400;
  struct Case {
    const char* name;
    int candleCount;  // returns = candles − 1
    double spanDays;  // from the first return to the last candle
    bool present;
  } cases[] = {
      {"19 returns", 20, 10, false},
      {"20 returns over 4 days", 21, 4, false},
      {"20 returns over 10 days", 21, 10, true},
  };
  for (const auto& c : cases) {
    // The first return is closed by candle 1, so candle 1 … last span spanDays.
    const double spacing = c.spanDays * day / (c.candleCount - 2);
    auto series = candles(c.candleCount, 1.7e9 - spacing, spacing);
    RollingVolatility window;
    window.update(series);
    auto sigma = window.annualizedVolatility();
    ASSERT_EQ(sigma.has_value(), c.present) << c.name;
    if (sigma) {
      EXPECT_NEAR(*sigma, std::sqrt(plainSumOfSquares(series, 1) / (c.spanDays / 365.25)), 1e-12) << c.name;
    }
  }
}

TEST(RollingVolatilityWindow, TakesOnlyNewCandlesResetsWhenTimeGoesBackAndCompacts) {
  auto series = candles(30, 1.7e9, 3600);
  RollingVolatility window;
  window.update(std::span(series).first(20));
  EXPECT_EQ(window.times.size(), 19u);
  window.update(series);  // the overlap is not taken twice
  EXPECT_EQ(window.times.size(), 29u);
  window.update(series);  // the newest timestamp repeated: nothing new
  EXPECT_EQ(window.times.size(), 29u);
  EXPECT_NEAR(window.sum, plainSumOfSquares(series, 1), 1e-12);

  auto older = candles(5, 1.6e9, 3600);
  window.update(older);
  EXPECT_EQ(window.times.size(), 4u);  // reset, then the older window taken in
  EXPECT_EQ(window.head, 0);

  // One candle per hour for 250 days: everything older than 91 days is dead; once more than
  // 2048 entries are dead and they are over half of the arrays, the arrays are compacted and the
  // sum is recomputed from what is left.
  RollingVolatility long_window;
  auto hourly = candles(250 * 24, 1.7e9, 3600);
  int compactions = 0;
  for (size_t end = 1; end <= hourly.size(); ++end) {
    const int64_t headBefore = long_window.head;
    long_window.update(std::span(hourly).first(end));
    if (long_window.head < headBefore) ++compactions;
    ASSERT_LE(long_window.head, 2 * RollingVolatility::kCompactionHead);
  }
  EXPECT_GE(compactions, 1);
  const size_t live = long_window.times.size() - static_cast<size_t>(long_window.head);
  EXPECT_EQ(live, 91u * 24u + 1);  // returns within the last 91 days, both ends included
  const size_t firstLive = hourly.size() - live;
  EXPECT_NEAR(long_window.sum, plainSumOfSquares(hourly, firstLive), 1e-9);
  for (size_t i = static_cast<size_t>(long_window.head); i < long_window.times.size(); ++i)
    ASSERT_GE(long_window.times[i], hourly.back().timestamp.adding(-RollingVolatility::kWindowSeconds));
}

TEST_F(OptionsHoldTest, TakeProfitGateHoldsAnUnderwaterOptionAndLogsOnce) {
  auto m = makeManager();
  const Date t0 = Date::fromEpoch(1.7e9);
  const std::string key = open(*m, 100, t0);
  m->recordEntryVolatility(key);
  EXPECT_EQ(m->entryVolatilitySmart.at(key), 0.72);  // no realised volatility yet
  ConsoleCapture console;
  const Date later = t0.adding(10 * 86'400);
  EXPECT_FALSE(m->optionTakeProfitAllowed(key, true, later, 100.5));
  EXPECT_FALSE(m->optionTakeProfitAllowed(key, true, later, 100.5));
  EXPECT_TRUE(m->optionTakeProfitDeferred.contains(key));
  const auto text = console.text();
  const auto first = text.find("⏳ TP hit but option underwater (-$");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find(", 81d left) — holding sim_long"), std::string::npos);
  EXPECT_EQ(text.find("⏳", first + 1), std::string::npos);  // logged once per key
  EXPECT_TRUE(m->optionTakeProfitAllowed(key, true, later, 130));
  EXPECT_FALSE(m->optionTakeProfitDeferred.contains(key));
  // Without options mode, and for a key without an entry price, the gate lets the TP through.
  EXPECT_TRUE(m->optionTakeProfitAllowed("unknown", true, later, 1));
  setExpiry(3, false);
  EXPECT_TRUE(m->optionTakeProfitAllowed(key, true, later, 100.5));
}

}  // namespace
}  // namespace brevants::testing
