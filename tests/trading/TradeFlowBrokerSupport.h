#pragma once

// The flow tests of live brackets: a trade manager of its own card trading through a scriptable
// broker.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakeOrderExecutor.h"
#include "trading/TradeFlowTestSupport.h"

namespace brevants::testing {

// A card of its own for one case, holding $5,000 in its bankroll.
struct CardWithBankroll {
  CardWithBankroll() { card.bankrollCash = 5000; }
  FakeCardBotLink card;
  ScopedCardBotLink link{card};
};

inline BracketCheckResult checkResult(BracketCheckResult::State state,
                                      std::optional<std::string> closeType = std::nullopt,
                                      std::optional<double> fill = std::nullopt,
                                      std::string raw = "STATUS=X") {
  BracketCheckResult r;
  r.state = state;
  r.closeType = std::move(closeType);
  r.fillPrice = fill;
  r.rawFirstLine = std::move(raw);
  return r;
}

// A live trade manager of its own card (live positions persist under the card's keys) with the
// scriptable broker installed before it resolves its executor.
class TradeFlowBroker : public TradeFlowTest {
 protected:
  std::unique_ptr<TradeManager> manager(const std::string& symbol) {
    return std::make_unique<TradeManager>(symbol, "5m", Pattern::five, 13.0, 13.0);
  }
  // Feeds the long signal and lets the broker's answers reach the main thread.
  std::vector<Candlestick> enterLong(TradeManager& m) {
    const auto series = fiveSignalSeries(true);
    m.processCandle(series, false);
    testMainQueue().runDue();
    return series;
  }
  // Option holds with a stake debited from the card's bankroll at each entry.
  void usePerCardBankroll() {
    useBacktestEdition();
    change([](TradingSettingsSnapshot& s) {
      s.holdUntilProfit = true;
      s.holdExpiryMonths = 3;
      s.perCardBankrollEnabled = true;
    });
  }
  // Positions are closed after twelve candles.
  void useTimeExit() {
    change([](TradingSettingsSnapshot& s) {
      s.timeBasedExitEnabled = true;
      s.timeExitCandles = 12;
    });
  }
  // A long whose time-exit close the broker holds unanswered while its take-profit fills: the
  // bracket check has closed the position with the close's answer still out.
  struct CloseOutAtTakeProfit {
    std::unique_ptr<TradeManager> m;
    std::vector<Candlestick> series;
    // Feeds the next hour's candle and runs what is due.
    void candle() {
      series = withCandle(series, 81.5, 82, 81, 81.8, series.back().timestamp.adding(3600));
      m->processCandle(series, false);
      testMainQueue().runDue();
    }
  };
  CloseOutAtTakeProfit closeOutAtTakeProfit(const std::string& symbol, BracketPlacement placement) {
    useTimeExit();
    broker->scriptPlacement(true, placement);
    CloseOutAtTakeProfit flow{manager(symbol), {}};
    flow.series = enterLong(*flow.m);
    broker->holdCompletions(true);
    broker->scriptClose(true, 81.0);
    flow.candle();
    EXPECT_EQ(broker->closeCalls().size(), 1u);
    broker->holdCompletions(false);
    broker->scriptCheck(checkResult(BracketCheckResult::State::closed, "TP", 82.0));
    flow.candle();
    return flow;
  }
  std::shared_ptr<FakeOrderExecutor> broker = std::make_shared<FakeOrderExecutor>();
  ScopedOrderExecutorFactory factory{broker};
};

}  // namespace brevants::testing
