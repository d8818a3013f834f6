/*
 * Fixes the wording and arithmetic of the texts that report a backtest's result. The return is
 * measured against the starting cap when the capital limit is on and against peak deployed capital
 * when it is off; a second percentage appears once compounding has changed the cap. The done
 * summary builds on the same line, and the relay tests pass such texts to an installed sender. The
 * small builders at the top supply the limit and compounding inputs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BacktestTestSupport.h"
#include "backtest/BacktestCompoundingState.h"
#include "backtest/BacktestReturnMetrics.h"

namespace brevants {
namespace {

using Period = BacktestCompoundingPeriod;

// No compounding: zero steps, and the same cap at both ends.
ReturnMetricsInputs limitOn(int64_t cap) {
  return {true, cap, Period::off, 0, cap, cap};
}
// Carries a cap of 50000 although the limit is off, so a result that used it would show.
ReturnMetricsInputs limitOff() {
  return {false, 50000, Period::off, 0, 50000, 50000};
}
ReturnMetricsInputs compounded(int64_t start, int64_t now, int64_t steps, bool limit = true) {
  return {limit, start, Period::monthly, steps, now, start};
}

TEST(BacktestReturnMetrics, NetPnLLineTable) {
  struct Case {
    const char* name;
    double pnl, peak;
    ReturnMetricsInputs in;
    const char* line;
  };
  // In the first case 1250 / 25050 is 4.99 % and shows as 5.0%, while 1250 / 28050 is 4.46 % and
  // shows as 4.5%. Caps are shortened to thousands, so 25050 reads $25k.
  const Case cases[] = {
      {"the worked example", 1250, 0, compounded(25050, 28050, 3),
       "Net P/L $1,250.00 · 5.0% on $25k starting cap · 4.5% compounded to $28k cap"},
      {"limit off: on the peak", 412.30, 5000, limitOff(), "Net P/L $412.30 · 8.2% on peak capital"},
      {"limit off, no peak: no return", 412.30, 0, limitOff(), "Net P/L $412.30"},
      {"limit on with a cap of 0: no return", 100, 5000, limitOn(0), "Net P/L $100.00"},
      {"limit on ignores the peak", -500, 1000, limitOn(50000),
       "Net P/L -$500.00 · -1.0% on $50k starting cap"},
      {"steps that brought the cap back: no compounded part", 500, 0, compounded(50000, 50000, 2),
       "Net P/L $500.00 · 1.0% on $50k starting cap"},
      {"compounding with the limit off: no compounded part", 500, 1000, compounded(50000, 60000, 2, false),
       "Net P/L $500.00 · 50.0% on peak capital"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatBacktestNetPnLLine(c.pnl, c.peak, c.in), c.line);
  }
}

TEST(BacktestReturnMetrics, ReturnsAndLabels) {
  // Without a limit there is no cap to divide by, so the result is empty and not zero.
  EXPECT_EQ(computeCapLimitReturnPercent(500, limitOff()), std::nullopt);
  EXPECT_DOUBLE_EQ(*computeCapLimitReturnPercent(500, limitOn(25000)), 2.0);
  EXPECT_EQ(formatCapitalReturnBasisLabel(limitOn(25000)), "on $25k starting cap");
  EXPECT_EQ(formatCapitalReturnBasisLabel(limitOn(0)), "on $0k starting cap");
  EXPECT_EQ(formatCapitalReturnBasisLabel(limitOff()), "on peak capital");
  EXPECT_EQ(computeCompoundedCapitalReturnPercent(500, compounded(50000, 60000, 0)), std::nullopt);
  // Divides by the cap reached, not the starting one: 600 / 60000 is 1 %. Without a step, as in
  // the line before, there is no such return.
  EXPECT_DOUBLE_EQ(*computeCompoundedCapitalReturnPercent(600, compounded(50000, 60000, 1)), 1.0);
  // The label does not look at the capital-limit switch.
  EXPECT_EQ(formatCompoundedCapLabel(compounded(50000, 60000, 1, false)), "compounded to $60k cap");
  EXPECT_EQ(formatCompoundedCapLabel(compounded(50000, 50000, 4)), std::nullopt);
}

TEST(BacktestReturnMetrics, ResultTexts) {
  BacktestSummary s;
  s.symbol = "AAPL";
  s.granularity = "5m";
  s.months = 6;
  s.totalTrades = 37;
  s.wins = 21;
  s.losses = 16;
  s.netPnL = 412.30;
  s.winRate = 21.0 / 37.0 * 100;
  s.maxDeployedPeak = 5000;
  EXPECT_EQ(backtestDoneSummaryText(s, limitOff()),
            "Backtest done · AAPL · $412.30 · 8.2%\n"
            "6M · 37 trades · 56.8% win\n"
            "Net P/L $412.30 · 8.2% on peak capital\n"
            "Peak deployed ~$5,000");
  // A zero peak leaves no basis, so the percentage goes from both lines and the peak line
  // disappears. The open positions add a line of their own, and 12 months reads 1Y.
  s.maxDeployedPeak = 0;
  s.winRate = 0;
  s.months = 12;
  s.openPositionsAtEnd = 2;
  s.unrealizedPnL = -35;
  EXPECT_EQ(backtestDoneSummaryText(s, limitOff()),
            "Backtest done · AAPL · $412.30\n"
            "1Y · 37 trades · 0.0% win\n"
            "Net P/L $412.30\n"
            "2 still open · unrealized -$35.00");
  EXPECT_EQ(backtestFailureText("AAPL", "5m", "Only 12 candles"),
            "Backtest failed · AAPL · 5m\nOnly 12 candles");
}

class BacktestRelayTest : public testing::BacktestSettingsTest {
 protected:
  void TearDown() override {
    // The sender is shared by the process and refers to a vector local to the test, so it must be
    // removed before another test relays anything.
    installBacktestRelaySender(nullptr);
    BacktestSettingsTest::TearDown();
  }
};

TEST_F(BacktestRelayTest, TextsGoOnlyToAnInstalledSender) {
  BacktestSummary s;
  s.symbol = "SPY";
  relayBacktestDoneSummary(s);  // nothing installed: dropped
  std::vector<std::string> sent;
  installBacktestRelaySender([&](const std::string& text) { sent.push_back(text); });
  // With the limit on, a profit of 0 has a cap to be measured against and shows 0.0%; with it off
  // and no peak, the percentage would be absent.
  change([](TradingSettingsSnapshot& x) { x.capitalLimitEnabled = true; });
  relayBacktestDoneSummary(s);
  relayBacktestFailure("SPY", "1h", "No candle provider is configured for this product.");
  // Two and not three: the summary relayed before the sender existed was not kept for later.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].substr(0, sent[0].find('\n')),
            "Backtest done · SPY · $0.00 · 0.0%");  // on the shared cap
  EXPECT_EQ(sent[1], "Backtest failed · SPY · 1h\nNo candle provider is configured for this product.");
}

}  // namespace
}  // namespace brevants
