#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backtest/runlog/BacktestRunLog.h"
#include "settings/CapitalSources.h"
#include "support/FakeOrderExecutor.h"
#include "support/FakeSpeechSynthesizer.h"
#include "trading/TradeFlowFixtures.h"
#include "trading/bots/CardBotTestSupport.h"

namespace brevants::testing {

// A real card with two patterns (5 and 7, in that order) whose broker is a scripted fake: the
// reconcile's adoption goes to the first trade manager, a placement of the second is answered
// into the second. Time exits after 12 candles, no capital limit, up to 3 open positions.
class BrokerAnswerHolderTest : public CardBotTest {
 protected:
  void SetUp() override {
    CardBotTest::SetUp();
    changeSettings([](TradingSettingsSnapshot& s) {
      s.enabledPatterns = {5, 7};
      s.maxOpenPositionsPerCard = 3;
      s.capitalLimitEnabled = false;
      s.holdUntilProfit = false;
      s.minimumHold = MinimumHold::off;
      s.timeBasedExitEnabled = true;
      s.timeExitCandles = 12;
    });
    orderExecutorFactory() = [this](const std::string&, const std::string&) { return broker; };
  }
  void TearDown() override {
    for (const auto& symbol : symbols_) removeReconciledSymbol(symbol);
    // A replay's run log still being written belongs in this test's home.
    BacktestRunLogWriter::shared().waitUntilIdle();
    CardBotTest::TearDown();
  }

  BotStarter& card(const std::string& symbol, const std::string& granularity = "5m") {
    symbols_.push_back(symbol);
    BotStarter& made = bot(symbol, granularity);
    EXPECT_EQ(made.tradeManagers.size(), 2u);
    return made;
  }

  // The manager claims the card's entry on `candle` and places a long bracket at $100 for $1,000
  // (10 shares); the broker's answer is scripted and waits as the broker's completions do.
  void placeLong(TradeManager& manager, Date candle, int64_t parent) {
    ASSERT_FALSE(manager.claimEntrySlot(candle, "long"));
    manager.lastTradedTime = candle;
    broker->scriptPlacement(true, BracketPlacement{parent, parent + 1, parent + 2, 100, 10, 0});
    manager.placeLongBracket(100);
  }

  static int64_t holders(const BotStarter& card, const std::string& key) {
    int64_t count = 0;
    for (const auto& manager : card.tradeManagers)
      for (bool isLong : {true, false}) count += std::ranges::count(manager->positionKeys(isLong), key);
    return count;
  }

  // Every trade manager of the card sees a later window, in which the time exit of every position
  // is due.
  static void feedLaterCandles(BotStarter& card, Date after) {
    const auto window = quietSeries(40, after.adding(86'400));
    for (const auto& manager : card.tradeManagers) manager->processCandle(window, true);
    testMainQueue().runDue();
  }

  // At the time exit the broker is asked once to sell the 10 shares of the bracket `parent` opened,
  // however many closes it would take.
  void expectOneCloseAtTheTimeExit(BotStarter& card, int64_t parent) {
    broker->scriptClose(true, 100.5);
    broker->scriptClose(true, 100.5);
    feedLaterCandles(card, candle);
    const auto closes = broker->closeCalls();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], (FakeOrderExecutor::CloseCall{parent, parent + 1, parent + 2, true, 10}));
    EXPECT_EQ(card.openPositionCount(), 0);
  }

  // Entries and closes are announced: the sentences go to a fake, never to the machine's speech.
  ScopedFakeSpeech speech;
  const Date candle = Date::fromEpoch(1'767'715'200);  // Tuesday 2026-01-06 16:00 UTC
  std::shared_ptr<FakeOrderExecutor> broker = std::make_shared<FakeOrderExecutor>();
  std::vector<std::string> symbols_;  // whose reconciled mark goes at the end
};

// A compounding source that holds the replay at its first sizing question, on the replay thread,
// until the test lets it go on: the card's trade managers are then in the replay's hands.
class ReplayPause final : public CompoundingStateSource {
 public:
  explicit ReplayPause(const CompoundingStateSource& real) : real_(real) {}
  ~ReplayPause() override { goOn(); }

  bool runActive() const override {
    if (!paused_.exchange(true)) {
      reached_.set_value();
      resumed_.wait();
    }
    return real_.runActive();
  }
  int64_t capitalLimitUSD() const override { return real_.capitalLimitUSD(); }
  int64_t tradeNotionalUSD() const override { return real_.tradeNotionalUSD(); }

  bool waitUntilReached() {
    return reachedFuture_.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  }
  void goOn() {
    std::call_once(once_, [this] { resume_.set_value(); });
  }

 private:
  const CompoundingStateSource& real_;
  mutable std::atomic<bool> paused_{false};
  mutable std::promise<void> reached_;
  std::future<void> reachedFuture_ = reached_.get_future();
  std::promise<void> resume_;
  std::shared_future<void> resumed_ = resume_.get_future().share();
  std::once_flag once_;
};

}  // namespace brevants::testing
