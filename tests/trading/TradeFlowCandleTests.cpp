/*
 * Drives a backtesting TradeManager with candle series and checks what it counts, when it refuses
 * an entry and which positions it opens or closes. A typical test adjusts the shared settings,
 * builds a manager, passes a series to processCandle and reads back the position lists, price
 * maps, ledger or console text. The second argument of processCandle blocks new entries while
 * exits go on. Two longer tests slide a window over a generated session: one compares the manager
 * with PlainTradeReplay, the other compares cards replayed in parallel threads with a card
 * replayed alone.
 */
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "trading/CardBacktestReplay.h"
#include "trading/TradeFlowPlainReplay.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeFlowSeries.h"
#include "trading/TradeFlowTestSupport.h"

namespace brevants::testing {
namespace {

class TradeFlowCandles : public TradeFlowTest {};

// One call adds one candle to the statistics, the newest, however long the series is. A body
// counts as |close - open| / open, so 100 to 99 adds 0.01 just as 100 to 101 does. Without a
// positive open the candle still raises candlesRead but adds nothing to totalDelta.
TEST_F(TradeFlowCandles, BodyStatisticsCountEveryCandleAndSkipOnesWithoutAPositiveOpen) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double open, close;
    double addsToDelta;
  };
  const Case cases[] = {
      {"open 100, close 101", 100, 101, 0.01},
      {"falling bodies count too", 100, 99, 0.01},
      {"an open of 0 has no ratio", 0, 1, 0},
      {"a negative open has no ratio", -5, 1, 0},
      {"an open that is not a number has no ratio", nan, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manager = backtestManager();
    // 38 quiet candles plus the one under test make 39, one short of the 40 needed to go on to
    // signals, so the statistics must already be updated before that early return.
    auto series = quietSeries(38);
    series = withCandle(series, c.open, 102, 98, c.close);  // 39 candles
    // Capturing starts after the manager and the series exist, because the comparison below is
    // with the complete list of printed lines.
    ConsoleCapture lines;
    manager->processCandle(series, false);
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Not Enough Data"});
    EXPECT_EQ(manager->candlesRead, 1);
    EXPECT_NEAR(manager->totalDelta, c.addsToDelta, 1e-12);
    EXPECT_NEAR(manager->averageDelta, c.addsToDelta, 1e-12);
  }
}

// An RSI of period n needs n price changes, and 40 closes give only 39, so periods 40 and 42 can't
// be computed. A missing RSI has to count as a refusal, not as a confirmation.
TEST_F(TradeFlowCandles, PatternsWhoseRSIOutgrowsTheFortyClosesNeverTrade) {
  // The same oversold series fires the detectors of five, six, twenty and twentyOne; the RSI over
  // the newest 40 closes has no value for periods 40 and 42, just as on the alert path.
  struct Case {
    Pattern pattern;
    bool trades;
  };
  for (const Case& c : {Case{Pattern::five, true}, Case{Pattern::six, true}, Case{Pattern::twenty, false},
                        Case{Pattern::twentyOne, false}}) {
    SCOPED_TRACE(rawValue(c.pattern));
    ConsoleCapture lines;
    auto manager = backtestManager(c.pattern);
    manager->processCandle(fiveSignalSeries(true), false);
    EXPECT_EQ(manager->openPositions.size(), c.trades ? 1u : 0u);
    // An empty position list would also result from a call that did nothing, so the refused
    // patterns must print this line and the trading ones must not.
    EXPECT_EQ(lines.text().find("SHIT Check...") != std::string::npos, !c.trades);
  }
  EXPECT_EQ(confirmationRSIPeriod(Pattern::twenty), 40);
  EXPECT_EQ(confirmationRSIPeriod(Pattern::hammer), 14);
}

TEST_F(TradeFlowCandles, AnRSIExactlyAtTheThresholdDoesNotConfirm) {
  const auto series = fiveSignalSeries(true);
  // Uses period 10 over the newest 40 closes, the same input as the confirmation; any other span
  // could give a slightly different RSI and miss the exact boundary.
  const double rsi = *TradingLogic::lastRSI(10, std::span(series).last(40));
  // An offset that puts the long threshold (offset + 25) exactly on the RSI.
  double offset = rsi - 25;
  while (offset + 25 < rsi) offset = std::nextafter(offset, 1e9);
  while (offset + 25 > rsi) offset = std::nextafter(offset, -1e9);
  // Subtracting 25 and adding it back can round to a neighbouring double. The loops step the
  // offset one representable value at a time, and this stops the test if no offset lands exactly
  // on the RSI.
  ASSERT_EQ(offset + 25, rsi);
  // The comparison is strict: with shift 0 the RSI equals the threshold and is refused, while 1e-9
  // lifts the threshold just above it and the trade opens.
  for (const auto& [shift, trades] : {std::pair{0.0, false}, std::pair{1e-9, true}}) {
    change([&](TradingSettingsSnapshot& s) { s.rsiDownOffset = offset + shift; });
    auto manager = backtestManager();
    manager->processCandle(series, false);
    EXPECT_EQ(manager->openPositions.size(), trades ? 1u : 0u) << "offset + " << shift;
  }
}

// Runs the same signal first with entries blocked, then allowed, so the first empty result is due
// to the flag and not to a weak signal.
TEST_F(TradeFlowCandles, BlockedEntriesStillManageOpenPositions) {
  auto manager = backtestManager();
  const auto series = fiveSignalSeries(true);
  manager->processCandle(series, true);
  EXPECT_TRUE(manager->openPositions.empty());
  EXPECT_EQ(console.text().find("RSI: "), std::string::npos);  // nothing was confirmed

  manager->processCandle(series, false);
  ASSERT_EQ(manager->openPositions.size(), 1u);
  const double tp = manager->tpTargetPricesSmart.begin()->second;
  // The whole candle lies one dollar above the take-profit, so the position must close as a win
  // although entries are blocked again.
  manager->processCandle(withCandle(series, tp + 1, tp + 1, tp + 1, tp + 1), true);
  EXPECT_TRUE(manager->openPositions.empty());
  EXPECT_EQ(manager->wins, 1);
}

TEST_F(TradeFlowCandles, WithoutShortsOpenShortsAreManagedAndNoShortIsOpened) {
  change([](TradingSettingsSnapshot& s) { s.allowShorts = false; });
  auto manager = backtestManager();
  const auto series = fiveSignalSeries(false);
  manager->processCandle(series, false);
  EXPECT_TRUE(manager->openPositionsShort.empty());

  // A short left open from before is still closed at its take-profit.
  const std::string key = manager->simulatedPositionKey(series.back().timestamp);
  // A position is one key in the list plus its entries in the per-key maps. A hand-made one needs
  // them filled under the same key, since the exit looks its levels up there.
  manager->openPositionsShort.push_back(key);
  manager->entryPricesShortSmart[key] = 100;
  manager->positionQtyShortSmart[key] = 10;
  manager->tpTargetPricesShortSmart[key] = 90;
  manager->slTargetPricesShortSmart[key] = 110;
  manager->entryTimestampsShortSmart[key] = series.back().timestamp;
  // The low of 89 passes the take-profit at 90 while the high of 96 stays under the stop at 110.
  // The open of 95 is no gap, so the fill is at the level, 90.0.
  manager->processCandle(withCandle(series, 95, 96, 89, 92), false);
  EXPECT_TRUE(manager->openPositionsShort.empty());
  EXPECT_NE(console.text().find("🧪 Sim SHORT closed (TP) @ 90.0"), std::string::npos);
}

TEST_F(TradeFlowCandles, ShortSignalOpensAShortWithMirroredLevels) {
  change([](TradingSettingsSnapshot& s) { s.allowShorts = true; });
  auto manager = backtestManager();
  const auto series = fiveSignalSeries(false);
  manager->processCandle(series, false);
  ASSERT_EQ(manager->openPositionsShort.size(), 1u);
  const std::string key = manager->openPositionsShort.front();
  // The key ends in the signal candle's time in whole seconds: 41 candles of 300 seconds after
  // 1767623400 gives 1767635700.
  EXPECT_EQ(key, "sim_AAPL_5m_5_" + std::to_string(static_cast<int64_t>(series.back().timestamp.epoch())));
  const double e = series.back().close;
  const double average = manager->tradingLogicBear.averageDeltaOfPatternBear;
  EXPECT_GT(average, 0);
  // For a short the profit lies below the entry and the stop above it, at half the distance. An
  // average of 0.001 would put them 1.6% below and 0.8% above.
  EXPECT_DOUBLE_EQ(manager->tpTargetPricesShortSmart.at(key), (1 - 16 * average) * e);
  EXPECT_DOUBLE_EQ(manager->slTargetPricesShortSmart.at(key), (1 + 8 * average) * e);
  // Whole shares only: the series rises to 119.5 and eases back to about 119.35, so 1000 dollars
  // buy 8.
  EXPECT_EQ(manager->positionQtyShortSmart.at(key), std::floor(1000 / e));
  EXPECT_EQ(manager->bearishTrades, 1);
  EXPECT_EQ(manager->tradeDateLedger->dates.back().side, "short");
}

// A short opens only with both sides empty: a long still open refuses the short signal.
TEST_F(TradeFlowCandles, AShortSignalOpensNothingWhileALongIsOpen) {
  change([](TradingSettingsSnapshot& s) { s.allowShorts = true; });
  const auto series = fiveSignalSeries(false);
  // The run without a long is the control: it proves that the signal opens a short when nothing
  // stands in its way.
  for (const bool longOpen : {false, true}) {
    SCOPED_TRACE(longOpen ? "a long open" : "both sides empty");
    auto manager = backtestManager();
    if (longOpen) {
      // Far from its take-profit and without a stop, it stays open through the series.
      const std::string key = manager->simulatedPositionKey(series.front().timestamp);
      manager->openPositions.push_back(key);
      manager->entryPricesSmart[key] = 100;
      manager->positionQtySmart[key] = 10;
      manager->tpTargetPricesSmart[key] = 1000;
      manager->slTargetPricesSmart[key] = 0;
      manager->entryTimestampsSmart[key] = series.front().timestamp;
    }
    manager->processCandle(series, false);
    EXPECT_EQ(manager->openPositionsShort.size(), longOpen ? 0u : 1u);
    // The long must survive the call; had it been closed first, the missing short would say
    // nothing about the refusal.
    EXPECT_EQ(manager->openPositions.size(), longOpen ? 1u : 0u);
  }
}

// The trade manager and the plain rendering of the steps make the same trades on a long series.
TEST_F(TradeFlowCandles, ReplayMakesTheSameTradesAsThePlainSteps) {
  change([](TradingSettingsSnapshot& s) {
    s.allowShorts = true;
    s.volumeFilterEnabled = true;
    s.timeBasedExitEnabled = true;
    s.timeExitCandles = 40;
    s.maxOpenPositionsPerCard = 1;
  });
  const auto series = generatedSession(3000);
  int64_t trades = 0;
  for (Pattern pattern : proCases) {
    SCOPED_TRACE(rawValue(pattern));
    auto manager = backtestManager(pattern);
    PlainTradeReplay plain("AAPL", "5m", pattern);
    // Both sides keep their state from window to window, so positions and capital carry over. The
    // window grows from 40 candles to 126 and then slides: end 200 covers candles 74 to 199.
    for (std::size_t end = 40; end <= series.size(); ++end) {
      const auto window =
          std::span(series).subspan(end - std::min<std::size_t>(end, 126), std::min<std::size_t>(end, 126));
      manager->processCandle(window, false);
      plain.processCandle(window, false);
    }
    const auto& dates = manager->tradeDateLedger->dates;
    ASSERT_EQ(dates.size(), plain.records.size());
    for (std::size_t i = 0; i < dates.size(); ++i) {
      EXPECT_EQ(dates[i].isOpeningTrade, plain.records[i].opening);
      EXPECT_EQ(dates[i].time, plain.records[i].time);
      EXPECT_EQ(dates[i].isWin, plain.records[i].win);
      EXPECT_EQ(dates[i].entryTime, plain.records[i].entryTime);
      EXPECT_EQ(dates[i].side, plain.records[i].side);
    }
    // Sums are compared for exact equality, so both sides must do their floating-point arithmetic
    // in the same order; even a harmless-looking regrouping of terms can fail here.
    EXPECT_EQ(manager->totalProfit, plain.totalProfit);
    EXPECT_EQ(manager->totalFees, plain.totalFees);
    EXPECT_EQ(manager->capital, plain.capital);
    EXPECT_EQ(manager->wins, plain.wins);
    EXPECT_EQ(manager->losses, plain.losses);
    trades += manager->totalTrades;
  }
  // Two replays that never trade would also agree, so the patterns together must produce more than
  // five trades.
  EXPECT_GT(trades, 5);
}

// Card replays run on worker threads side by side, sharing the backtest records (portfolio
// tracker, position registry, activity buffer) and the settings; each card trades as it does alone.
TEST_F(TradeFlowCandles, ParallelCardReplaysTradeAsTheyDoAlone) {
  change([](TradingSettingsSnapshot& s) {
    s.allowShorts = true;
    s.capitalLimitEnabled = true;
    // A limit that was reached would tie one card's entries to what the others hold at that
    // moment, and so to thread timing. Ten million dollars keeps it far from that.
    s.capitalLimitUSD = 10'000'000;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
  });
  const auto series = generatedSession(1500, 11);
  const std::vector<std::string> symbols{"AAA", "BBB", "CCC", "DDD"};
  const auto replayCard = [&](const std::string& symbol) {
    // Lives until the lambda returns, so it covers the window loop and the final flattening on the
    // thread that runs the card.
    CardBacktestReplayScope replaying;
    std::vector<std::unique_ptr<TradeManager>> managers;
    for (Pattern pattern : proCases) {
      auto m = std::make_unique<TradeManager>(symbol, "5m", pattern, 13.0, 13.0);
      m->enterBacktestMode();
      m->backtestCardId = symbol + "_5m";
      m->tradeDateLedger = std::make_shared<TradeDateLedger>();
      managers.push_back(std::move(m));
    }
    for (std::size_t end = 126; end <= series.size(); ++end) {
      for (auto& m : managers) m->processCandle(std::span(series).subspan(end - 126, 126), false);
    }
    std::vector<TradeDates> dates;
    for (auto& m : managers) {
      // Closes what is still open at the last close, so open positions at the end of the series
      // also reach the compared records.
      m->flattenSimulatedPositions(series.back().timestamp, series.back().close);
      // Copies each record, so clearing the id leaves the ledger as it was.
      for (auto d : m->tradeDateLedger->dates) {
        d.id = {};
        dates.push_back(d);
      }
    }
    return dates;
  };
  // The reference run finishes before any worker starts. It serves all four symbols because they
  // replay the same series; only the asset name may differ.
  const auto alone = replayCard("AAA");
  ASSERT_FALSE(alone.empty());
  // Sized before the threads start: each worker writes its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<std::vector<TradeDates>> results(symbols.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the rest may be
    // captured by reference, since the threads are joined before those objects go away.
    threads.emplace_back([&, i] { results[i] = replayCard(symbols[i]); });
  }
  for (auto& t : threads) t.join();
  // Comes after the joins, when no worker can still be adding to the shared buffer.
  SessionActivityStore::shared().flushBacktestIngestBuffer();
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    ASSERT_EQ(results[i].size(), alone.size()) << symbols[i];
    for (std::size_t j = 0; j < alone.size(); ++j) {
      EXPECT_EQ(results[i][j].time, alone[j].time);
      EXPECT_EQ(results[i][j].isWin, alone[j].isWin);
      EXPECT_EQ(results[i][j].asset, symbols[i]);
    }
  }
}

}  // namespace
}  // namespace brevants::testing
