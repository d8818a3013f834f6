/*
 * Checks how simulated positions are closed, first through decideSimulatedExit alone and then
 * through a whole TradeManager replay. The rule tests pass levels, times and one candle and read
 * back the kind, reason and price. The replay tests open a position from a hand-made signal
 * series, append one exit candle and look for the result in the position maps, the ledger and the
 * console. A last test follows a leveraged position to its option expiry and recomputes the booked
 * profit. Settings are shared, so the replay table resets them for each case.
 */
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/Format.h"
#include "settings/Money.h"
#include "signals/Granularity.h"
#include "trading/OptionsHold.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeFlowTestSupport.h"

namespace brevants::testing {
namespace {

// ---- the exit rule itself, on the levels of the worked examples ----

struct RuleCase {
  const char* name;
  bool isLong;
  double tp;
  // An absent stop and a stop of 0 are separate inputs: with no record only the take-profit is
  // tested, while 0 is a recorded stop that never triggers.
  std::optional<double> sl;
  double open, high, low, close;
  // For a kind of none, the reason and price below are placeholders and are not compared.
  SimulatedExitDecision::Kind kind;
  const char* reason;
  double price;
};

// The open is judged first: if it is already past a level, the fill is at the open, as a long with
// its stop at 95 opening at 94 exits at 94. Otherwise the high and low are tested and the fill is
// at the level. Since a candle doesn't tell which extreme came first, the stop wins when both are
// touched. Touching the stop is enough: a low of exactly 95 triggers it.
TEST(SimulatedExitRule, PriceLevelsFromOpenHighLowClose) {
  using K = SimulatedExitDecision::Kind;
  const RuleCase cases[] = {
      {"long gaps over the take-profit", true, 110, 95, 112, 113, 111, 112, K::takeProfit, "TP", 112},
      {"long gaps under the stop", true, 110, 95, 94, 96, 93, 95, K::exit, "SL", 94},
      {"long touches both: the stop first", true, 110, 95, 100, 111, 95, 105, K::exit, "SL", 95},
      {"long reaches the take-profit", true, 110, 95, 100, 111, 96, 105, K::takeProfit, "TP", 110},
      {"long in between", true, 110, 95, 100, 109, 96, 105, K::none, "", 0},
      {"long with a zero stop never stops", true, 110, 0.0, 50, 60, 40, 45, K::none, "", 0},
      {"long without a stop record is tested for take-profit only", true, 110, std::nullopt, 50, 111, 40, 45,
       K::takeProfit, "TP", 110},
      {"short gaps under the take-profit", false, 90, 105, 89, 89.5, 88, 89, K::takeProfit, "TP", 89},
      {"short gaps over the stop", false, 90, 105, 106, 107, 104, 106, K::exit, "SL", 106},
      {"short touches both: the stop first", false, 90, 105, 100, 105, 89, 95, K::exit, "SL", 105},
      {"short reaches the take-profit", false, 90, 105, 100, 104, 89, 95, K::takeProfit, "TP", 90},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The time and hold inputs keep their defaults, so only the price levels can decide these
    // cases.
    SimulatedExitInputs in;
    in.isLong = c.isLong;
    in.takeProfit = c.tp;
    in.stopLoss = c.sl;
    in.entryTime = kSessionOpen;
    const auto d =
        decideSimulatedExit(in, Candlestick(c.open, c.high, c.low, c.close, kSessionOpen.adding(300), 1));
    EXPECT_EQ(d.kind, c.kind);
    if (c.kind != K::none) {
      EXPECT_EQ(d.reason, c.reason);
      EXPECT_DOUBLE_EQ(d.price, c.price);
    }
  }
}

TEST(SimulatedExitRule, TimeExitCountsWholeIntervalsAndGranularityFallsBackToFiveMinutes) {
  SimulatedExitInputs in;
  // Levels of 200 and 1 lie far outside the candle's range of 99 to 101, which leaves the time
  // rules as the only way out.
  in.takeProfit = 200;
  in.stopLoss = 1;
  in.entryTime = kSessionOpen;  // 09:30
  in.timeBasedExitEnabled = true;
  in.timeExitCandles = 12;
  in.granularityMinutes = 5;
  // Captures the inputs by reference, so the fields changed further down take effect in later
  // calls.
  const auto at = [&](double seconds) {
    return decideSimulatedExit(in, Candlestick(100, 101, 99, 100.5, kSessionOpen.adding(seconds), 1));
  };
  // 3300 seconds are 11 intervals of 300 and stay below the limit of 12; 3600 are exactly 12, and
  // reaching the limit is enough.
  EXPECT_EQ(at(3300).kind, SimulatedExitDecision::Kind::none);  // 10:25, 11 intervals
  const auto due = at(3600);                                    // 10:30, 12 intervals
  EXPECT_EQ(due.reason, "TIME");
  EXPECT_DOUBLE_EQ(due.price, 100.5);
  // A granularity without its own minute count falls back to 5, so such a card counts its time
  // exit in five-minute steps.
  EXPECT_EQ(granularityMinutes("1d"), 5);
  // Under hold-until-profit no time exit applies.
  in.holdUntilProfit = true;
  EXPECT_EQ(at(3600).kind, SimulatedExitDecision::Kind::none);
  // A hold expiry exits at the close once the months have passed, and not a second before.
  in.holdExpiryMonths = 3;
  // Asked from holdExpiryDate and not written as a number, because calendar months differ in
  // length.
  const double expiry = holdExpiryDate(kSessionOpen, 3)->secondsSince(kSessionOpen);
  // The time exit is still enabled and long overdue here, so this also shows that
  // hold-until-profit keeps it off right up to the expiry.
  EXPECT_EQ(at(expiry - 1).kind, SimulatedExitDecision::Kind::none);
  const auto expired = at(expiry);
  EXPECT_EQ(expired.kind, SimulatedExitDecision::Kind::exit);
  EXPECT_EQ(expired.reason, "EXPIRED");
  EXPECT_DOUBLE_EQ(expired.price, 100.5);
}

// ---- every exit path through the replay of a hand-made series ----

// Where a price of an exit candle lies, for either side.
enum class Spot { entry, tp, sl, beyondTP, beyondSL, farAgainst };

struct ReplayCase {
  const char* name;
  // Applied on top of the reset base settings, after shorts have been allowed.
  std::function<void(TradingSettingsSnapshot&)> settings;
  // Written relative to the trade's direction, so one row serves both sides: favourable becomes
  // the high for a long and the low for a short.
  Spot open, favourable, adverse, close;
  // Distance from the signal candle to the exit candle; the time and hold rules depend on it, the
  // price rules don't.
  double secondsAfterEntry;
  const char* reason;  // nullptr: the position stays open
  Spot price;
};

class TradeFlowExits : public TradeFlowTest {};

// Each row runs once as a long and once as a short. The signal series opens the position, the
// levels are read from the manager, and one more candle built from them must either close it for
// the given reason or leave it open.
TEST_F(TradeFlowExits, EveryExitPathForLongAndShort) {
  const auto none = [](TradingSettingsSnapshot&) {};
  const auto timeExit = [](TradingSettingsSnapshot& s) {
    s.timeBasedExitEnabled = true;
    s.timeExitCandles = 12;
  };
  const auto holdKeepsTakeProfit = [](TradingSettingsSnapshot& s) {
    s.minimumHold = MinimumHold::oneDay;
    s.minimumHoldAllowsTakeProfit = false;
  };
  const auto holdAllowsTakeProfit = [](TradingSettingsSnapshot& s) {
    s.minimumHold = MinimumHold::oneDay;
    s.minimumHoldAllowsTakeProfit = true;
  };
  const auto holdUntilProfit = [](TradingSettingsSnapshot& s) { s.holdUntilProfit = true; };
  const auto holdExpiry = [](TradingSettingsSnapshot& s) {
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 3;
  };
  // Rows differing in one thing pin down a boundary: 3600 against 3300 seconds for the time exit,
  // or the same passed stop at 300 seconds and at a day plus 300. In the last row 93 days are
  // beyond three calendar months, yet the position stays open because the edition is not the
  // backtesting one.
  const ReplayCase cases[] = {
      {"take-profit at its level", none, Spot::entry, Spot::beyondTP, Spot::entry, Spot::entry, 300, "TP",
       Spot::tp},
      {"take-profit gap fills at the open", none, Spot::beyondTP, Spot::beyondTP, Spot::beyondTP,
       Spot::beyondTP, 300, "TP", Spot::beyondTP},
      {"stop-loss at its level", none, Spot::entry, Spot::entry, Spot::beyondSL, Spot::beyondSL, 300, "SL",
       Spot::sl},
      {"stop-loss gap fills at the open", none, Spot::beyondSL, Spot::beyondSL, Spot::beyondSL,
       Spot::beyondSL, 300, "SL", Spot::beyondSL},
      {"the stop is tested before the take-profit", none, Spot::entry, Spot::beyondTP, Spot::beyondSL,
       Spot::entry, 300, "SL", Spot::sl},
      {"no level reached", none, Spot::entry, Spot::entry, Spot::entry, Spot::entry, 300, nullptr,
       Spot::entry},
      {"time exit after twelve candles", timeExit, Spot::entry, Spot::entry, Spot::entry, Spot::entry, 3600,
       "TIME", Spot::entry},
      {"no time exit after eleven", timeExit, Spot::entry, Spot::entry, Spot::entry, Spot::entry, 3300,
       nullptr, Spot::entry},
      {"minimum hold keeps the take-profit back", holdKeepsTakeProfit, Spot::entry, Spot::beyondTP,
       Spot::entry, Spot::entry, 300, nullptr, Spot::entry},
      {"minimum hold lets the take-profit through", holdAllowsTakeProfit, Spot::entry, Spot::beyondTP,
       Spot::entry, Spot::entry, 300, "TP", Spot::tp},
      {"minimum hold ignores the stop", holdAllowsTakeProfit, Spot::beyondSL, Spot::beyondSL, Spot::beyondSL,
       Spot::beyondSL, 300, nullptr, Spot::entry},
      {"after the hold a passed stop exits at the open", holdKeepsTakeProfit, Spot::beyondSL, Spot::beyondSL,
       Spot::beyondSL, Spot::beyondSL, 86'400 + 300, "SL", Spot::beyondSL},
      {"hold until profit never stops out", holdUntilProfit, Spot::farAgainst, Spot::farAgainst,
       Spot::farAgainst, Spot::farAgainst, 300, nullptr, Spot::entry},
      {"hold until profit takes the profit", holdUntilProfit, Spot::entry, Spot::beyondTP, Spot::entry,
       Spot::entry, 300, "TP", Spot::tp},
      {"no hold expiry outside the backtesting edition", holdExpiry, Spot::entry, Spot::entry,
       Spot::farAgainst, Spot::farAgainst, 93 * 86'400, nullptr, Spot::entry},
  };
  for (bool isLong : {true, false}) {
    for (const ReplayCase& c : cases) {
      SCOPED_TRACE(std::string(isLong ? "long: " : "short: ") + c.name);
      // Settings outlive a case, so without this reset a hold or time exit from an earlier row
      // would change the later ones.
      TradingSettingsStore::shared().apply(flowSettings());
      change([&](TradingSettingsSnapshot& s) {
        s.allowShorts = true;
        c.settings(s);
      });
      auto manager = backtestManager();
      const auto series = fiveSignalSeries(isLong);
      manager->processCandle(series, false);
      // Has to stop the test on failure, because the key is taken from the front of this list.
      ASSERT_EQ(manager->positionKeys(isLong).size(), 1u);
      const std::string key = manager->positionKeys(isLong).front();
      // Entry, take-profit and stop are read now because closing the position erases them from the
      // maps.
      const double e = *manager->entryPrice(key, isLong);
      const double tp = manager->takeProfitPrices(isLong).at(key);
      const double sl = manager->stopLossPrices(isLong).at(key);
      // Turns "further into profit" into a sign: beyondTP is 0.5 above the take-profit for a long
      // and 0.5 below it for a short. With entries near 80.65 and 119.35, farAgainst is about
      // 60.65 and 139.35.
      const double dir = isLong ? 1 : -1;
      const auto at = [&](Spot spot) {
        switch (spot) {
          case Spot::entry:
            return e;
          case Spot::tp:
            return tp;
          case Spot::sl:
            return sl;
          case Spot::beyondTP:
            return tp + dir * 0.5;
          case Spot::beyondSL:
            return sl - dir * 0.5;
          case Spot::farAgainst:
            return e - dir * 20;
        }
        return e;
      };
      const double favourable = at(c.favourable), adverse = at(c.adverse);
      const Date when = series.back().timestamp.adding(c.secondsAfterEntry);
      // withCandle extends a copy, so series.back() remains the signal candle and can still be
      // compared with the entry time below.
      manager->processCandle(withCandle(series, at(c.open), isLong ? favourable : adverse,
                                        isLong ? adverse : favourable, at(c.close), when),
                             false);
      const auto& dates = manager->tradeDateLedger->dates;
      // An open position leaves just its opening record in the ledger, which also shows that the
      // extra candle opened nothing new.
      if (!c.reason) {
        EXPECT_EQ(manager->positionKeys(isLong).size(), 1u);
        EXPECT_EQ(dates.size(), 1u);
        continue;
      }
      EXPECT_TRUE(manager->positionKeys(isLong).empty());
      const std::string line = std::string(isLong ? "🧪 Sim LONG closed (" : "🧪 Sim SHORT closed (") +
                               c.reason + ") @ " + swiftDouble(at(c.price));
      EXPECT_NE(console.text().find(line), std::string::npos) << line;
      // The opening is record 0 and the closing record 1, while totalTrades counts the round trip
      // once.
      ASSERT_EQ(dates.size(), 2u);
      EXPECT_FALSE(dates[1].isOpeningTrade);
      EXPECT_EQ(dates[1].side, isLong ? "long" : "short");
      EXPECT_EQ(dates[1].entryTime, series.back().timestamp);
      EXPECT_EQ(dates[1].time, when);
      EXPECT_EQ(manager->totalTrades, 1);
      // Every per-key value goes with the position.
      EXPECT_FALSE(manager->entryPrices(isLong).contains(key));
      EXPECT_FALSE(manager->stopLossPrices(isLong).contains(key));
      EXPECT_FALSE(manager->entryTimes(isLong).contains(key));
      EXPECT_FALSE(manager->quantities(isLong).contains(key));
    }
  }
}

// With a hold expiry in the backtesting edition the position is booked as a call option struck at
// the entry price. It survives a loss that a stop would have ended, then expires at what the close
// is worth above the strike. The expected profit is rebuilt here step by step from stake, premium
// and fees.
TEST_F(TradeFlowExits, HoldExpiryClosesAnOptionPositionAtItsIntrinsicValue) {
  useBacktestEdition();
  change([](TradingSettingsSnapshot& s) {
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 3;
  });
  auto manager = backtestManager();
  const auto series = fiveSignalSeries(true);
  manager->processCandle(series, false);
  ASSERT_EQ(manager->openPositions.size(), 1u);
  const std::string key = manager->openPositions.front();
  const double e = *manager->entryPrice(key, true);
  const double q = manager->positionQtySmart.at(key);
  // The series falls to 80.5 and recovers to about 80.65, so 5000 dollars buy 61 shares.
  EXPECT_EQ(q, std::floor(1000 * 5.0 / e));  // the option's leverage buys five times the shares
  const double entryFee = 0.0002 * e * q;
  const double sigma = manager->entryVolatilitySmart.at(key);
  EXPECT_DOUBLE_EQ(sigma, 0.72);  // too few returns for a realised volatility

  // Still inside the three months: far under water, nothing happens.
  manager->processCandle(
      withCandle(series, e - 10, e - 9, e - 11, e - 10, series.back().timestamp.adding(86'400)), false);
  ASSERT_EQ(manager->openPositions.size(), 1u);

  // Three calendar months after the entry the option expires, worth what the price is above the strike.
  const Date expiry = *holdExpiryDate(series.back().timestamp, 3);
  // Ten dollars above the strike, which is the intrinsic value of one option at expiry.
  const double close = e + 10;
  manager->processCandle(withCandle(series, e + 9, e + 11, e + 8, close, expiry), false);
  ASSERT_TRUE(manager->openPositions.empty());

  // Dividing by the leverage gives back the money really put in, about 983.93 for 61 shares;
  // rounding down to whole shares keeps it under 1000.
  const double stake = e * q / 5.0;
  // Spot and strike are both the entry price, and the term is a fixed 91 days of a 365-day year,
  // not the calendar distance to the expiry.
  const double premium = blackScholesCall(e, e, 91.0 / 365, sigma);
  // Stake divided by premium is the number of options held, fractions included, each worth 10.
  const double worth = 10 * (stake / premium);
  // One percent is charged on the way in and one percent on the way out, each on its own amount.
  const double fee = 0.01 * stake + 0.01 * worth;
  const double profit = worth - stake - fee;
  // The entry fee was already booked when the position opened, so the total is lower than this
  // trade's profit by that amount. The tolerance absorbs rounding from a different order of
  // operations.
  EXPECT_NEAR(manager->totalProfit, profit - entryFee, 1e-9);
  EXPECT_EQ(manager->losses, 1);  // an expiry is never a win
  EXPECT_FALSE(manager->tradeDateLedger->dates.back().isWin);
  // This line shows the profit before the entry fee, and the 72% is the volatility stored at
  // entry.
  EXPECT_NE(console.text().find("📆 EXPIRED " + formatSignedDollars(profit) + " — BS σ 72% · option $"),
            std::string::npos);
  // The closing line carries the close of the underlying, not the value of the option.
  EXPECT_NE(console.text().find("🧪 Sim LONG closed (EXPIRED) @ " + swiftDouble(close)), std::string::npos);
}

}  // namespace
}  // namespace brevants::testing
