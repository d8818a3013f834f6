#include <algorithm>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Format.h"
#include "platform/Preferences.h"
#include "support/FakeOrderExecutor.h"
#include "trading/CardBacktestReplay.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/LiveSessionState.h"
#include "trading/TradeFlowTestSupport.h"
#include "trading/TradeVoiceSuite.h"
#include "trading/TradingStats.h"

namespace brevants::testing {
namespace {

// Live error alerts are raised only while the live session runs; they are cleared afterwards.
struct LiveAlertsOn {
  LiveAlertsOn() { setLiveSessionActive(true); }
  ~LiveAlertsOn() {
    LiveErrorAlertCenter::shared().dismissAll();
    setLiveSessionActive(false);
  }
};

// A card of its own for one case, holding $5,000 in its bankroll.
struct CardWithBankroll {
  CardWithBankroll() { card.bankrollCash = 5000; }
  FakeCardBotLink card;
  ScopedCardBotLink link{card};
};

// Another card's backtest replays on its own thread while this value lives.
class AnotherCardReplaying {
 public:
  AnotherCardReplaying()
      : thread_([this] {
          CardBacktestReplayScope replaying;
          started_.set_value();
          mayEnd_.get_future().wait();
        }) {
    started_.get_future().wait();
  }
  ~AnotherCardReplaying() {
    mayEnd_.set_value();
    thread_.join();
  }
  AnotherCardReplaying(const AnotherCardReplaying&) = delete;
  AnotherCardReplaying& operator=(const AnotherCardReplaying&) = delete;

 private:
  std::promise<void> started_;
  std::promise<void> mayEnd_;
  std::thread thread_;
};

BracketCheckResult checkResult(BracketCheckResult::State state,
                               std::optional<std::string> closeType = std::nullopt,
                               std::optional<double> fill = std::nullopt, std::string raw = "STATUS=X") {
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

TEST_F(TradeFlowBroker, PlacedBracketIsSavedWithTheBrokersFillAndTheClaimIsReleased) {
  broker->scriptPlacement(true, BracketPlacement{101, 102, 103, 80.7, 12, 0});
  auto m = manager("PLCA");
  const auto series = enterLong(*m);

  ASSERT_EQ(broker->placeCalls().size(), 1u);
  const auto call = broker->placeCalls()[0];
  EXPECT_EQ(call.action, "BUY");
  EXPECT_EQ(call.entryPrice, series.back().close);
  EXPECT_EQ(call.notionalUSD, 1000);
  const std::string key = "parent_101_tp_102_sl_103";
  ASSERT_EQ(m->openPositions, std::vector<std::string>{key});
  EXPECT_EQ(m->entryPrice(key, true), 80.7);
  EXPECT_EQ(m->positionQtySmart.at(key), 12);
  EXPECT_DOUBLE_EQ(m->tpTargetPricesSmart.at(key), 80.7 * (1 + call.takeProfitDelta));
  EXPECT_DOUBLE_EQ(m->slTargetPricesSmart.at(key), 80.7 * (1 - call.stopLossDelta));
  EXPECT_EQ(m->entryTimestampsSmart.at(key), series.back().timestamp);
  EXPECT_NE(console.text().find("✅ Long bracket saved: " + key + " entry 80.7 qty 12.0"), std::string::npos);
  // The claim taken at the decision is given back as entered, the card stamped and refreshed.
  ASSERT_EQ(bot.claims.size(), 1u);
  ASSERT_EQ(bot.releases.size(), 1u);
  EXPECT_TRUE(bot.releases[0].entered);
  EXPECT_FALSE(m->liveEntryClaim);
  EXPECT_EQ(bot.stamps, std::vector<Date>{series.back().timestamp});
  EXPECT_EQ(bot.refreshes, std::vector<std::optional<double>>{80.7});
  // The position survives a restart.
  auto restarted = manager("PLCA");
  EXPECT_EQ(restarted->openPositions, std::vector<std::string>{key});
  EXPECT_EQ(restarted->entryPrice(key, true), 80.7);
}

TEST_F(TradeFlowBroker, PlacementAnswersThatRecordNothing) {
  struct Case {
    const char* name;
    bool success;
    std::optional<BracketPlacement> placement;
  };
  const Case cases[] = {{"refused", false, std::nullopt},
                        {"success without a placement", true, std::nullopt}};
  usePerCardBankroll();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardWithBankroll bankrolled;
    FakeCardBotLink& card = bankrolled.card;
    broker->scriptPlacement(c.success, c.placement);
    ConsoleCapture lines;
    auto m = manager("PLCF" + std::to_string(n++));
    enterLong(*m);
    EXPECT_TRUE(m->openPositions.empty());
    EXPECT_NE(lines.text().find("❌ Bracket failed"), std::string::npos);
    // The stake debited at the gate comes back and the claim is released as not entered.
    EXPECT_EQ(card.debits, std::vector<double>{1000});
    EXPECT_EQ(card.credits, std::vector<double>{1000});
    EXPECT_EQ(card.bankrollCash, 5000);
    ASSERT_EQ(card.releases.size(), 1u);
    EXPECT_FALSE(card.releases[0].entered);
    EXPECT_FALSE(m->liveEntryClaim);
  }
}

TEST_F(TradeFlowBroker, AnEntryPriceThatIsNotANumberIsNeverSentToTheBroker) {
  auto m = manager("NANP");
  m->liveEntryClaim = LiveEntryClaim{kSessionOpen, std::nullopt, std::nullopt};
  m->placeLongBracket(std::numeric_limits<double>::quiet_NaN());
  testMainQueue().runDue();
  EXPECT_TRUE(broker->placeCalls().empty());
  // Nor does it become the amount of the latest trade, which the next entry log would charge.
  EXPECT_EQ(m->capitalPerTrade, 0);
  EXPECT_EQ(m->positionSize, 0);
  EXPECT_TRUE(m->openPositions.empty());
  ASSERT_EQ(bot.releases.size(), 1u);
  EXPECT_FALSE(bot.releases[0].entered);
}

TEST_F(TradeFlowBroker, AHeldClaimRefusesTheNextEntryUntilTheBrokerAnswers) {
  broker->holdCompletions(true);
  broker->scriptPlacement(true, BracketPlacement{7, 8, 9, 0, 0, 0});
  auto m = manager("HELD");
  const auto series = enterLong(*m);
  EXPECT_TRUE(m->liveEntryClaim);
  m->processCandle(fiveSignalSeries(true, kSessionOpen.adding(300)), false);
  EXPECT_NE(console.text().find("🚫 previous entry still being placed — skipping long on HELD 5m"),
            std::string::npos);
  EXPECT_EQ(broker->placeCalls().size(), 1u);

  EXPECT_EQ(broker->deliverPending(), 1u);
  testMainQueue().runDue();
  // No fill reported: the requested price and a quantity of our own.
  const std::string key = "parent_7_tp_8_sl_9";
  EXPECT_EQ(m->entryPrice(key, true), series.back().close);
  EXPECT_EQ(m->positionQtySmart.at(key), std::floor(1000 / series.back().close));
  EXPECT_FALSE(m->liveEntryClaim);
}

TEST_F(TradeFlowBroker, AnswersFromAnotherThreadReachTheManagerOnlyOnTheMainQueue) {
  broker->holdCompletions(true);
  broker->scriptPlacement(true, BracketPlacement{61, 62, 63, 80, 10, 0});
  auto m = manager("THRD");
  const auto series = fiveSignalSeries(true);
  m->processCandle(series, false);
  std::thread([&] { broker->deliverPending(); }).join();
  EXPECT_TRUE(m->openPositions.empty());
  testMainQueue().runDue();
  ASSERT_EQ(m->openPositions.size(), 1u);

  broker->scriptCheck(checkResult(BracketCheckResult::State::closed, "TP", 82.0));
  m->processCandle(withCandle(series, 81, 82, 80.5, 81.5), false);
  std::thread([&] { broker->deliverPending(); }).join();
  EXPECT_EQ(m->openPositions.size(), 1u);
  testMainQueue().runDue();
  EXPECT_TRUE(m->openPositions.empty());

  // An answer for a trade manager that is gone by then does nothing.
  broker->scriptPlacement(true, BracketPlacement{64, 65, 66, 80, 10, 0});
  m->processCandle(fiveSignalSeries(true, kSessionOpen.adding(300)), false);
  ASSERT_EQ(broker->placeCalls().size(), 2u);
  ASSERT_EQ(broker->pendingCount(), 1u);
  m.reset();
  std::thread([&] { broker->deliverPending(); }).join();
  testMainQueue().runDue();
}

TEST_F(TradeFlowBroker, ClosedBracketIsAccountedAndTheBrokerTold) {
  broker->scriptPlacement(true, BracketPlacement{11, 12, 13, 80, 10, 0});
  auto m = manager("CLSD");
  const auto series = enterLong(*m);
  const std::string key = "parent_11_tp_12_sl_13";
  broker->scriptCheck(checkResult(BracketCheckResult::State::closed, "TP", 82.0));
  m->processCandle(withCandle(series, 81, 82, 80.5, 81.5), false);
  testMainQueue().runDue();

  ASSERT_EQ(broker->checkCalls().size(), 1u);
  EXPECT_EQ(broker->checkCalls()[0].entryPrice, 80);
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_FALSE(m->entryPricesSmart.contains(key));
  EXPECT_NE(console.text().find("🎯 Take profit hit"), std::string::npos);
  EXPECT_NE(console.text().find("✅ IBKR exit fill @ 82.0"), std::string::npos);
  // (82 − 80) × 10 less 0.02 % of 800 on the way out, after 0.02 % on the way in.
  EXPECT_NE(console.text().find("| entry 80.0 exit 82.0 qty 10.0 ibkrFill=true"), std::string::npos);
  EXPECT_NEAR(m->totalProfit, 20 - 2 * 0.0002 * 800, 1e-9);
  EXPECT_EQ(m->wins, 1);
  EXPECT_EQ(m->totalTrades, 1);
  EXPECT_EQ(broker->markCalls(), (std::vector<FakeOrderExecutor::MarkCall>{{11, 12, 13}}));
  const auto dates = TradeDateList::shared().all();
  ASSERT_GE(dates.size(), 2u);
  EXPECT_EQ(dates.back().asset, "CLSD");
  EXPECT_FALSE(dates.back().isOpeningTrade);
  EXPECT_TRUE(dates.back().isWin);
}

TEST_F(TradeFlowBroker, CloseWithoutAFillWaitsForTheNextCheck) {
  broker->scriptPlacement(true, BracketPlacement{21, 22, 23, 80, 10, 0});
  auto m = manager("UNCF");
  auto series = enterLong(*m);
  const std::string key = "parent_21_tp_22_sl_23";
  const auto candle = [&](double close) {
    series = withCandle(series, close, close + 0.1, close - 0.1, close);
    m->processCandle(series, false);
    testMainQueue().runDue();
  };

  broker->scriptCheck(checkResult(BracketCheckResult::State::closed, "CANCELLED"));
  candle(80.5);
  EXPECT_NE(console.text().find("⏳ Close without an IBKR fill — confirming on next check: " + key),
            std::string::npos);
  EXPECT_EQ(m->openPositions.size(), 1u);
  EXPECT_TRUE(m->unconfirmedCloses.contains(key));

  // An open answer in between starts the confirmation over.
  broker->scriptCheck(checkResult(BracketCheckResult::State::open));
  candle(80.6);
  EXPECT_FALSE(m->unconfirmedCloses.contains(key));
  broker->scriptCheck(checkResult(BracketCheckResult::State::closed, "CANCELLED"));
  candle(80.7);
  EXPECT_EQ(m->openPositions.size(), 1u);

  // The second closed answer in a row is accounted at that check's candle close.
  broker->scriptCheck(checkResult(BracketCheckResult::State::closed, "CANCELLED"));
  candle(79.0);
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_FALSE(m->unconfirmedCloses.contains(key));
  EXPECT_NE(console.text().find("⚠️ Exit fill price missing — using candle close 79.0"),
            std::string::npos);
  EXPECT_NE(console.text().find("⚠️ Closed (manual/unknown)"), std::string::npos);
  EXPECT_EQ(m->losses, 1);
}

TEST_F(TradeFlowBroker, UnknownCloseOfAKeyNoLongerHeldIsAccountedAtOnceWithoutAnnouncement) {
  broker->scriptPlacement(true, BracketPlacement{51, 52, 53, 80, 10, 0});
  auto m = manager("GONE");
  enterLong(*m);
  const std::string key = "parent_51_tp_52_sl_53";
  testMainQueue().runDue();
  const auto chimesBefore = sound.fake().played().size();
  const auto sentencesBefore = speech.fake().utterances().size() + TradeVoiceSuite::shared().waitingCount();
  std::erase(m->openPositions, key);
  m->handleBracketCheck(checkResult(BracketCheckResult::State::closed, "UNKNOWN"), key, true, 79.5);
  testMainQueue().runDue();
  EXPECT_FALSE(m->unconfirmedCloses.contains(key));
  EXPECT_FALSE(m->entryPricesSmart.contains(key));
  EXPECT_EQ(m->totalTrades, 1);
  // No voice and no chime for a close the broker could not confirm.
  EXPECT_EQ(sound.fake().played().size(), chimesBefore);
  EXPECT_EQ(speech.fake().utterances().size() + TradeVoiceSuite::shared().waitingCount(), sentencesBefore);
}

TEST_F(TradeFlowBroker, TimeExitFlattensThePosition) {
  useTimeExit();
  struct Case {
    const char* name;
    bool success;
    std::optional<double> fill;
    const char* line;
    bool closed;
  };
  const Case cases[] = {
      {"filled", true, 81.0, "✅ TIME IBKR fill @ 81.0", true},
      {"closed without a fill", true, std::nullopt,
       "⚠️ TIME fill price missing — using candle close 80.9", true},
      {"refused", false, std::nullopt, "⚠️ TIME close failed — checking bracket status", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture lines;
    broker->scriptPlacement(true, BracketPlacement{31 + n, 32, 33, 80, 10, 0});
    auto m = manager("FLAT" + std::to_string(n++));
    const auto series = enterLong(*m);
    const size_t checksBefore = broker->checkCalls().size();
    broker->scriptClose(c.success, c.fill);
    if (!c.success) broker->scriptCheck(checkResult(BracketCheckResult::State::open));
    m->processCandle(withCandle(series, 80.8, 81, 80.7, 80.9, series.back().timestamp.adding(3600)), false);
    testMainQueue().runDue();
    EXPECT_NE(
        lines.text().find("⏱️ Time exit — flattening LONG: " + makeBracketKey(31 + n - 1, 32, 33)),
        std::string::npos);
    ASSERT_EQ(broker->closeCalls().size(), static_cast<size_t>(n));
    EXPECT_EQ(broker->closeCalls().back().quantity, 10);
    EXPECT_NE(lines.text().find(c.line), std::string::npos) << lines.text();
    EXPECT_EQ(m->openPositions.empty(), c.closed);
    if (c.closed) {
      // A flattened position pays the taker rate on its close.
      const double exit = c.fill.value_or(80.9);
      EXPECT_NEAR(m->totalProfit, -0.0002 * 800 + (exit - 80) * 10 - 0.0006 * 800, 1e-9);
    } else {
      EXPECT_EQ(broker->checkCalls().size(), checksBefore + 1);
    }
  }
}

// The console lines of a live bracket's life, character for character: the order line and the
// exit-mode line of the placement, the placement answer, and the lines of each check answer.
TEST_F(TradeFlowBroker, BracketLinesReadExactly) {
  struct Case {
    const char* name;
    bool isLong;
    bool holdUntilProfit;
    bool timeExit;
    int64_t holdExpiryMonths;
    bool backtestEdition;
    std::optional<std::string> modeLine;
  };
  // The backtesting edition stays on once a case turns it on, so its cases come last.
  const Case cases[] = {
      {"time exit", true, false, true, 0, false, "   Bracket mode + time exit after 12 candles"},
      {"plain bracket", false, false, false, 0, false, std::nullopt},
      {"long held, expiry outside the backtesting edition", true, true, false, 6, false,
       "   Hold-until-profit: no stop-loss — ride until TP"},
      {"long held with an expiry", true, true, false, 3, true,
       "   Hold-until-profit: no stop-loss — ride until TP or 3 months expiry (Ω≈5.0×)"},
      {"long held for a year", true, true, false, 12, true,
       "   Hold-until-profit: no stop-loss — ride until TP or 1 year expiry (Ω≈2.5×)"},
      {"short held with an expiry", false, true, false, 6, true,
       "   Hold-until-profit: no stop-loss — will not cover at a loss until 6 months expiry"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.backtestEdition) useBacktestEdition();
    change([&](TradingSettingsSnapshot& s) {
      s.allowShorts = true;
      s.holdUntilProfit = c.holdUntilProfit;
      s.timeBasedExitEnabled = c.timeExit;
      s.timeExitCandles = 12;
      s.holdExpiryMonths = c.holdExpiryMonths;
    });
    ConsoleCapture lines;
    const int64_t parent = 700 + 10 * n;
    broker->scriptPlacement(true, BracketPlacement{parent, parent + 1, parent + 2, 80, 10, 0});
    auto m = manager("LINE" + std::to_string(n++));
    const auto series = fiveSignalSeries(c.isLong);
    m->processCandle(series, false);
    testMainQueue().runDue();
    ASSERT_EQ(broker->placeCalls().size(), static_cast<size_t>(n));
    const auto call = broker->placeCalls().back();
    const double average = c.isLong ? m->tradingLogicBull.averageDeltaOfPatternBull
                                    : m->tradingLogicBear.averageDeltaOfPatternBear;
    const std::string key = makeBracketKey(parent, parent + 1, parent + 2);
    const auto printed = lines.lines();
    const auto has = [&](const std::string& line) {
      return std::find(printed.begin(), printed.end(), line) != printed.end();
    };
    EXPECT_TRUE(has((c.isLong ? "🧾 BUY ORDER: Entry at " : "🧾 SHORT ORDER: Entry at ") +
                    swiftDouble(series.back().close) + ", TP delta: " + swiftDouble(call.takeProfitDelta) +
                    ", SL delta: " + swiftDouble(call.stopLossDelta) + " AvgDelta: " + swiftDouble(average)))
        << lines.text();
    for (const char* prefix : {"   Hold-until-profit", "   Bracket mode"}) {
      const bool printedMode = std::any_of(printed.begin(), printed.end(),
                                           [&](const std::string& l) { return l.starts_with(prefix); });
      EXPECT_EQ(printedMode, c.modeLine && c.modeLine->starts_with(prefix)) << prefix;
    }
    if (c.modeLine) {
      EXPECT_TRUE(has(*c.modeLine)) << lines.text();
    }
    // The levels of the saved bracket: a short's stop sits above its entry, a held one has none.
    const double takeProfitLevel = 80 * (c.isLong ? 1 + call.takeProfitDelta : 1 - call.takeProfitDelta);
    const double stopLevel =
        c.holdUntilProfit ? 0 : 80 * (c.isLong ? 1 - call.stopLossDelta : 1 + call.stopLossDelta);
    EXPECT_DOUBLE_EQ(m->takeProfitPrices(c.isLong).at(key), takeProfitLevel);
    EXPECT_DOUBLE_EQ(m->stopLossPrices(c.isLong).at(key), stopLevel);
    for (const std::string& line :
         {std::string("📦 Bracket placed:"), "Parent: " + std::to_string(parent),
          "TP: " + std::to_string(parent + 1), "SL: " + std::to_string(parent + 2),
          (c.isLong ? "✅ Long bracket saved: " : "✅ Short bracket saved: ") + key + " entry 80.0 qty 10.0"}) {
      EXPECT_TRUE(has(line)) << line;
    }
  }

  // The check answers of one long: still on, held, then closed at its stop.
  change([](TradingSettingsSnapshot& s) {
    s.holdUntilProfit = false;
    s.timeBasedExitEnabled = false;
    s.holdExpiryMonths = 0;
  });
  broker->scriptPlacement(true, BracketPlacement{91, 92, 93, 80, 10, 0});
  auto m = manager("CHKL");
  auto series = enterLong(*m);
  const std::string key = "parent_91_tp_92_sl_93";
  ConsoleCapture lines;
  const auto candle = [&](BracketCheckResult answer) {
    broker->scriptCheck(std::move(answer));
    series = withCandle(series, 80, 80.2, 79.8, 80.1);
    m->processCandle(series, false);
    testMainQueue().runDue();
  };
  candle(checkResult(BracketCheckResult::State::open, std::nullopt, std::nullopt, "STATUS=OPEN INACTIVE=SL"));
  candle(checkResult(BracketCheckResult::State::hold));
  candle(checkResult(BracketCheckResult::State::closed, "SL", 78.5, "STATUS=CLOSED"));
  for (const std::string& line :
       {"Checking On Open Position (Long) : " + key, std::string("📦 Trade still on: STATUS=OPEN INACTIVE=SL"),
        "📦 Hold mode — waiting for profit: " + key, std::string("📦 Bracket resolved: STATUS=CLOSED"),
        std::string("🛑 Stop loss hit"), std::string("✅ IBKR exit fill @ 78.5"),
        "🧹 Removed closed LONG bracket: " + key, std::string("Long trade was a loss. Loss ~ -15.96")}) {
    const auto printed = lines.lines();
    EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line << "\n" << lines.text();
  }
  EXPECT_TRUE(m->flaggedInactive.contains(key));
  EXPECT_EQ(m->actualSLTPs, std::vector<std::string>{"⛔️ 13.0000 : 13.0000"});
}

// A live option hold past its expiry is flattened at the taker rate and counts as a lost trade
// without the win/loss estimate.
TEST_F(TradeFlowBroker, ExpiredHoldIsFlattenedAndCountedAsALoss) {
  useBacktestEdition();
  change([](TradingSettingsSnapshot& s) {
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 3;
  });
  broker->scriptPlacement(true, BracketPlacement{81, 82, 83, 80, 10, 0});
  auto m = manager("EXPD");
  const auto series = enterLong(*m);
  const std::string key = "parent_81_tp_82_sl_83";
  ASSERT_EQ(m->openPositions, std::vector<std::string>{key});
  EXPECT_EQ(m->slTargetPricesSmart.at(key), 0);
  ConsoleCapture lines;
  broker->scriptClose(true, 95.0);
  m->processCandle(withCandle(series, 95, 96, 94, 95.5, series.back().timestamp.adding(100 * 86'400.0)),
                   false);
  testMainQueue().runDue();
  ASSERT_EQ(broker->closeCalls().size(), 1u);
  EXPECT_EQ(broker->closeCalls()[0].quantity, 10);
  const auto printed = lines.lines();
  for (const std::string& line :
       {"📆 Hold expiry — flattening LONG: " + key, std::string("✅ EXPIRED IBKR fill @ 95.0")}) {
    EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line << "\n" << lines.text();
  }
  // No time is left on an expired option: it is worth what it is in the money.
  EXPECT_NE(
      lines.text().find("/sh × 14.0 sh (0d left) · value ~$210 − premium ~$160 − spread ~$4 | entry 80.0000 "
                        "exit 95.0000 ibkrFill=true"),
      std::string::npos)
      << lines.text();
  EXPECT_NE(lines.text().find("📆 EXPIRED +$"), std::string::npos) << lines.text();
  EXPECT_EQ(lines.text().find("trade was a"), std::string::npos);
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_EQ(m->totalTrades, 1);
  EXPECT_EQ(m->losses, 1);
  EXPECT_TRUE(m->actualSLTPs.empty());
  EXPECT_EQ(broker->markCalls(), (std::vector<FakeOrderExecutor::MarkCall>{{81, 82, 83}}));
}

// A position without an entry price has no share count: its time exit is skipped with a warning,
// the broker is not asked, and the position stays.
TEST_F(TradeFlowBroker, FlatteningWithoutAShareCountIsSkipped) {
  useTimeExit();
  broker->scriptPlacement(true, BracketPlacement{61, 62, 63, 80, 10, 0});
  auto m = manager("NOQT");
  const auto series = enterLong(*m);
  const std::string key = "parent_61_tp_62_sl_63";
  m->entryPricesSmart.erase(key);
  ConsoleCapture lines;
  m->processCandle(withCandle(series, 80.8, 81, 80.7, 80.9, series.back().timestamp.adding(3600)), false);
  testMainQueue().runDue();
  const auto printed = lines.lines();
  EXPECT_NE(std::find(printed.begin(), printed.end(), "⏱️ Time exit — flattening LONG: " + key),
            printed.end());
  EXPECT_NE(std::find(printed.begin(), printed.end(),
                      "⚠️ TIME close skipped — no known share count for " + key),
            printed.end())
      << lines.text();
  EXPECT_TRUE(broker->closeCalls().empty());
  EXPECT_EQ(m->openPositions, std::vector<std::string>{key});
}

// A placement the broker does not answer keeps its claim (the card's slot, capital reservation
// and stake) past the timeout, which alerts the user, writes an audit record and asks the broker
// what it holds. The next signal is refused, so the late fill is the card's only position, dated
// by its own signal candle. (Limit 1 open, cap $1,500, $1,000 entries.)
TEST_F(TradeFlowBroker, AnUnansweredPlacementKeepsItsClaimPastTheTimeout) {
  LiveAlertsOn alerts;
  change([](TradingSettingsSnapshot& s) {
    s.maxOpenPositionsPerCard = 1;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 1500;
  });
  broker->holdCompletions(true);
  broker->scriptPlacement(true, BracketPlacement{201, 202, 203, 100, 10, 0});
  auto m = manager("SLOW");
  const auto first = enterLong(*m);
  ASSERT_TRUE(m->liveEntryClaim);
  EXPECT_EQ(DeployedCapitalStore::shared().reservedTotal(), 1000);
  // Only the placement's answer is held back; the broker answers the question of the timeout.
  broker->holdCompletions(false);
  testMainQueue().advance(kPlacementAnswerTimeoutSeconds);
  EXPECT_TRUE(m->liveEntryClaim);
  EXPECT_TRUE(bot.releases.empty());
  EXPECT_EQ(DeployedCapitalStore::shared().reservedTotal(), 1000);
  EXPECT_EQ(broker->exposureRequests(), 1);
  EXPECT_NE(console.text().find(
                "⚠️ No broker answer to the long bracket of SLOW 5m after 600 s — entry claim "
                "kept until the broker answers"),
            std::string::npos);
  EXPECT_NE(console.text().find("🔎 No working broker position of SLOW while the 5m bracket is unanswered"),
            std::string::npos);
  const auto alert = LiveErrorAlertCenter::shared().presentedAlert.get();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "Order unanswered");
  EXPECT_EQ(alert->symbol, "SLOW");
  const auto records = orderAuditRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()["event"], "placement_unanswered");
  EXPECT_EQ(records.back()["side"], "long");
  EXPECT_EQ(records.back()["candle"], first.back().timestamp.iso8601());

  m->processCandle(fiveSignalSeries(true, kSessionOpen.adding(300)), false);
  EXPECT_NE(console.text().find("🚫 previous entry still being placed — skipping long on SLOW 5m"),
            std::string::npos);
  // Whatever the manager's latest entry time is by the time the fill arrives.
  m->lastTradedTime = kSessionOpen.adding(3600);
  broker->deliverPending();
  testMainQueue().runDue();
  EXPECT_EQ(broker->placeCalls().size(), 1u);
  const std::string key = "parent_201_tp_202_sl_203";
  ASSERT_EQ(m->openPositions, std::vector<std::string>{key});
  EXPECT_EQ(m->deployedCapital(), 1000);
  EXPECT_EQ(m->entryTimestampsSmart.at(key), first.back().timestamp);
  EXPECT_EQ(bot.stamps, std::vector<Date>{first.back().timestamp});
  ASSERT_EQ(bot.releases.size(), 1u);
  EXPECT_TRUE(bot.releases[0].entered);
  EXPECT_FALSE(m->liveEntryClaim);
  testMainQueue().runDue();
  EXPECT_EQ(DeployedCapitalStore::shared().reservedTotal(), 0);
  testMainQueue().advance(kPlacementAnswerTimeoutSeconds);
  EXPECT_EQ(bot.releases.size(), 1u);
}

// The timeout is said on the console even while another card's replay silences the trading
// lines: the user has an order to check at the broker.
TEST_F(TradeFlowBroker, APlacementTimeoutIsSaidWhileAnotherCardReplays) {
  broker->holdCompletions(true);
  broker->scriptPlacement(true, BracketPlacement{251, 252, 253, 100, 10, 0});
  auto m = manager("LOUD");
  enterLong(*m);
  broker->holdCompletions(false);
  broker->scriptExposure(WorkingExposure{"long", 10, 100, 251, 252, 253, std::nullopt});
  {
    AnotherCardReplaying replay;
    ASSERT_TRUE(consoleSilent());
    testMainQueue().advance(kPlacementAnswerTimeoutSeconds);
  }
  EXPECT_EQ(broker->exposureRequests(), 1);
  const auto lines = console.lines();
  for (const std::string line :
       {"⚠️ No broker answer to the long bracket of LOUD 5m after 600 s — entry claim kept until the "
        "broker "
        "answers",
        "🔎 Broker position of LOUD while the 5m bracket is unanswered: long 10.0 @ 100.0 "
        "(parent_251_tp_252_sl_253)"}) {
    EXPECT_EQ(std::ranges::count(lines, line), 1) << line << "\n" << console.text();
  }
  broker->deliverPending();
  testMainQueue().runDue();
  EXPECT_EQ(m->openPositions, std::vector<std::string>{"parent_251_tp_252_sl_253"});
}

// A trade manager dropped while its placement is out (the card rebuilt its managers) leaves an
// audit record, and the placement keeps the card's claim and stake until the broker answers: a
// placed bracket goes to the card's new manager of the pattern, or, with none, into the stored
// positions the next start restores; a failed one gives the stake back as it was debited. The
// claim the new manager holds for an entry of its own is not the answer's to give back.
TEST_F(TradeFlowBroker, ATeardownDuringAPlacementLeavesTheAnswerToTheCard) {
  usePerCardBankroll();
  struct Case {
    const char* name;
    bool placed;
    bool successor;
  };
  const Case cases[] = {{"placed, a new manager took over", true, true},
                        {"placed, no manager left", true, false},
                        {"failed", false, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardWithBankroll bankrolled;
    FakeCardBotLink& card = bankrolled.card;
    const std::string symbol = "AWAY" + std::to_string(n);
    const int64_t parent = 211 + 10 * n++;
    broker->holdCompletions(true);
    broker->scriptPlacement(c.placed, BracketPlacement{parent, parent + 1, parent + 2, 80, 10, 0});
    auto m = manager(symbol);
    const auto series = enterLong(*m);
    ASSERT_TRUE(m->liveEntryClaim);
    std::shared_ptr<TradeManager> successor;
    const LiveEntryClaim laterClaim{kSessionOpen.adding(900), series.back().timestamp, std::nullopt};
    if (c.successor) {
      successor = manager(symbol);
      successor->liveEntryClaim = laterClaim;
      card.tradeManagers = {successor};
    }
    m.reset();
    EXPECT_TRUE(card.releases.empty());
    EXPECT_TRUE(card.credits.empty());
    const auto records = orderAuditRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["event"], "placement_unanswered");
    EXPECT_EQ(records.back()["reason"], "trade manager closed before the broker answered");

    broker->deliverPending();
    testMainQueue().runDue();
    ASSERT_EQ(card.releases.size(), 1u);
    EXPECT_EQ(card.releases[0].claim.time, series.back().timestamp);
    EXPECT_EQ(card.releases[0].entered, c.placed);
    EXPECT_EQ(orderAuditRecords().back()["outcome"], c.placed ? "recorded" : "failed");
    const std::string key = makeBracketKey(parent, parent + 1, parent + 2);
    if (!c.placed) {
      EXPECT_EQ(card.credits, std::vector<double>{1000});
      EXPECT_EQ(card.bankrollCash, 5000);
      EXPECT_TRUE(manager(symbol)->openPositions.empty());
      continue;
    }
    EXPECT_TRUE(card.credits.empty());
    if (successor) {
      EXPECT_EQ(successor->openPositions, std::vector<std::string>{key});
      ASSERT_TRUE(successor->liveEntryClaim);
      EXPECT_EQ(successor->liveEntryClaim->time, laterClaim.time);
      successor->liveEntryClaim.reset();
      successor.reset();
    }
    auto restarted = manager(symbol);
    EXPECT_EQ(restarted->openPositions, std::vector<std::string>{key});
    EXPECT_EQ(restarted->entryPrice(key, true), 80);
    EXPECT_EQ(restarted->entryTimestampsSmart.at(key), series.back().timestamp);
  }
}

// The stake the bankroll gate debited goes back exactly once and exactly as debited, even when the
// entry amount has moved since (a scale-in step after another position of the card opened): the
// timeout keeps it, a late failure refunds it, and so does a failure after a teardown.
TEST_F(TradeFlowBroker, TheStakeComesBackAsDebited) {
  usePerCardBankroll();
  change([](TradingSettingsSnapshot& s) { s.scaleInStepPercent = 10; });
  for (bool teardown : {false, true}) {
    SCOPED_TRACE(teardown ? "teardown" : "timeout");
    CardWithBankroll bankrolled;
    FakeCardBotLink& card = bankrolled.card;
    broker->holdCompletions(true);
    broker->scriptPlacement(false, std::nullopt);
    auto m = manager(teardown ? "STKT" : "STKL");
    enterLong(*m);
    ASSERT_EQ(card.debits, std::vector<double>{1000});
    card.openCount = 1;  // another position of the card opened: the entry amount is 1,100 now
    ASSERT_DOUBLE_EQ(m->entryAmount(), 1100);
    if (teardown) {
      m.reset();
    } else {
      testMainQueue().advance(kPlacementAnswerTimeoutSeconds);
    }
    EXPECT_TRUE(card.credits.empty());
    EXPECT_EQ(card.bankrollCash, 4000);
    broker->deliverPending();
    testMainQueue().runDue();
    EXPECT_EQ(card.credits, std::vector<double>{1000});
    EXPECT_EQ(card.bankrollCash, 5000);
    ASSERT_EQ(card.releases.size(), 1u);
    EXPECT_FALSE(card.releases[0].entered);
  }
}

// While a close for a time exit waits for the broker, the candles in between send no second close
// (a broker would sell twice); once the broker refuses it, a later candle may try again.
TEST_F(TradeFlowBroker, OneCloseInFlightPerPositionUntilTheBrokerAnswers) {
  useTimeExit();
  broker->scriptPlacement(true, BracketPlacement{221, 222, 223, 80, 10, 0});
  auto m = manager("ONCE");
  auto series = enterLong(*m);
  const std::string key = "parent_221_tp_222_sl_223";
  broker->holdCompletions(true);
  const auto candle = [&] {
    series = withCandle(series, 80.8, 81, 80.7, 80.9, series.back().timestamp.adding(3600));
    m->processCandle(series, false);
    testMainQueue().runDue();
  };
  broker->scriptClose(false, std::nullopt);
  candle();
  // The candles in between check the position instead of closing it again.
  broker->scriptCheck(checkResult(BracketCheckResult::State::open));
  broker->scriptCheck(checkResult(BracketCheckResult::State::open));
  candle();
  candle();
  EXPECT_EQ(broker->closeCalls().size(), 1u);
  EXPECT_EQ(broker->checkCalls().size(), 2u);

  // Refused: the position is checked and stays; the next candle closes it again.
  broker->scriptCheck(checkResult(BracketCheckResult::State::open));
  broker->deliverPending();
  testMainQueue().runDue();
  broker->deliverPending();
  testMainQueue().runDue();
  EXPECT_EQ(broker->checkCalls().size(), 3u);
  EXPECT_EQ(m->openPositions, std::vector<std::string>{key});
  broker->scriptClose(true, 81.0);
  candle();
  EXPECT_EQ(broker->closeCalls().size(), 2u);
  broker->deliverPending();
  testMainQueue().runDue();
  candle();
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_EQ(broker->closeCalls().size(), 2u);
  EXPECT_EQ(m->totalTrades, 1);
  EXPECT_EQ(broker->markCalls().size(), 1u);
}

// A close the broker never answers leaves the position watched: a take-profit filled meanwhile is
// accounted once, no second close goes out, and after the time limit the user is alerted and the
// audit log says the close is unanswered. Its answer, when it comes at last, changes nothing.
TEST_F(TradeFlowBroker, AnUnansweredCloseKeepsThePositionChecked) {
  LiveAlertsOn alerts;
  auto flow = closeOutAtTakeProfit("NOAN", BracketPlacement{241, 242, 243, 80, 10, 0});
  const auto& m = flow.m;
  const std::string key = "parent_241_tp_242_sl_243";
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_EQ(m->totalTrades, 1);
  EXPECT_NEAR(m->totalProfit, 20 - 2 * 0.0002 * 800, 1e-9);
  flow.candle();
  EXPECT_EQ(broker->closeCalls().size(), 1u);
  EXPECT_EQ(broker->checkCalls().size(), 1u);

  testMainQueue().advance(kCloseAnswerTimeoutSeconds);
  const auto alert = LiveErrorAlertCenter::shared().presentedAlert.get();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "Close unanswered");
  EXPECT_EQ(LiveErrorAlertCenter::shared().queue().size(), 0u);
  const auto records = orderAuditRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()["event"], "close_unanswered");
  EXPECT_EQ(records.back()["position"], key);
  EXPECT_NE(console.text().find("⚠️ No broker answer to the TIME close of " + key + " after 600 s"),
            std::string::npos);

  broker->deliverPending();
  testMainQueue().runDue();
  testMainQueue().advance(kCloseAnswerTimeoutSeconds);
  EXPECT_EQ(m->totalTrades, 1);
  EXPECT_NEAR(m->totalProfit, 20 - 2 * 0.0002 * 800, 1e-9);
  EXPECT_EQ(broker->markCalls().size(), 1u);
  // No second "unanswered" alert: what waits is the alert of the close filled after the exit.
  ASSERT_EQ(LiveErrorAlertCenter::shared().queue().size(), 1u);
  EXPECT_EQ(LiveErrorAlertCenter::shared().queue()[0].title, "Close filled after exit");
}

// A close the broker fills after the take-profit closed the bracket has closed the shares twice:
// the account may hold a position no card tracks. The user is alerted and the audit log says so;
// the trade stays accounted once.
TEST_F(TradeFlowBroker, ACloseFilledAfterTheTakeProfitIsAuditedAndAlerted) {
  LiveAlertsOn alerts;
  auto flow = closeOutAtTakeProfit("TWICE", BracketPlacement{261, 262, 263, 80, 10, 0});
  const auto& m = flow.m;
  const std::string key = "parent_261_tp_262_sl_263";
  ASSERT_TRUE(m->openPositions.empty());
  ASSERT_EQ(m->totalTrades, 1);
  const double profit = m->totalProfit;
  const auto recordsBefore = orderAuditRecords().size();
  ASSERT_FALSE(LiveErrorAlertCenter::shared().presentedAlert.get());

  broker->deliverPending();
  testMainQueue().runDue();
  EXPECT_EQ(m->totalTrades, 1);
  EXPECT_EQ(m->totalProfit, profit);
  EXPECT_EQ(broker->markCalls().size(), 1u);
  const auto alert = LiveErrorAlertCenter::shared().presentedAlert.get();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "Close filled after exit");
  EXPECT_EQ(alert->symbol, "TWICE");
  EXPECT_EQ(alert->granularity, "5m");
  EXPECT_EQ(alert->message,
            "The broker filled the TIME close of the long position " + key +
                " after its bracket had closed already. The account may hold a position no card tracks; "
                "check it at the broker.");
  const auto records = orderAuditRecords();
  ASSERT_EQ(records.size(), recordsBefore + 1);
  nlohmann::json record = records.back();
  record.erase("logged_at");
  EXPECT_EQ(record, (nlohmann::json{{"event", "close_filled_after_exit"},
                                    {"symbol", "TWICE"},
                                    {"granularity", "5m"},
                                    {"side", "long"},
                                    {"position", key},
                                    {"reason", "TIME close filled after the bracket had closed"},
                                    {"exit_price", 81.0}}));
  EXPECT_NE(console.text().find("⚠️ Broker answer for a position no longer open — ignored: " + key),
            std::string::npos);
}

// Answers for a position closed already (a slow check overtaken by a later one) or never held
// change nothing: no second close, no entry price brought back by the parent fill.
TEST_F(TradeFlowBroker, LateAnswersForAPositionNoLongerOpenChangeNothing) {
  broker->scriptPlacement(true, BracketPlacement{231, 232, 233, 80, 10, 0});
  auto m = manager("LATE");
  const auto series = enterLong(*m);
  const std::string key = "parent_231_tp_232_sl_233";
  auto closed = checkResult(BracketCheckResult::State::closed, "TP", 82.0);
  closed.parentAvgPrice = 80;
  closed.parentFilledQty = 10;
  broker->scriptCheck(closed);
  m->processCandle(withCandle(series, 81, 82, 80.5, 81.5), false);
  testMainQueue().runDue();
  ASSERT_TRUE(m->openPositions.empty());
  ASSERT_EQ(m->totalTrades, 1);
  const double profit = m->totalProfit;
  const double capital = m->capital;
  const double stored = TradingStats::instance("LATE", "5m").totalRealProfit.get();

  auto stillOn = checkResult(BracketCheckResult::State::open);
  stillOn.parentAvgPrice = 80;
  stillOn.parentFilledQty = 10;
  struct Case {
    const char* name;
    std::string key;
    BracketCheckResult answer;
  };
  const Case cases[] = {
      {"the same close again", key, closed},
      {"still on, asked before the close", key, stillOn},
      {"closed without a fill", key, checkResult(BracketCheckResult::State::closed, "UNKNOWN")},
      {"a key never held", "parent_1_tp_2_sl_3", closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture lines;
    m->handleBracketCheck(c.answer, c.key, true, 81.5);
    testMainQueue().runDue();
    EXPECT_EQ(m->totalTrades, 1);
    EXPECT_EQ(m->totalProfit, profit);
    EXPECT_EQ(m->capital, capital);
    EXPECT_FALSE(m->entryPricesSmart.contains(c.key));
    EXPECT_FALSE(m->positionQtySmart.contains(c.key));
    EXPECT_TRUE(m->openPositions.empty());
    EXPECT_EQ(broker->markCalls().size(), 1u);
    EXPECT_EQ(TradingStats::instance("LATE", "5m").totalRealProfit.get(), stored);
    EXPECT_NE(lines.text().find("⚠️ Broker answer for a position no longer open — ignored: " + c.key),
              std::string::npos);
  }
}

// A position whose stored record was kept aside as unreadable stays listed while the broker works
// a bracket for it; once the broker lists none for it, its side trades again. The kept copy stays
// where it was put.
TEST_F(TradeFlowBroker, AKeptAsideSideTradesAgainOnceTheBrokerWorksNoBracketForIt) {
  const std::string key = makeBracketKey(271, 272, 273);
  const PlistValue unreadable = PlistValue::array({1, 2});
  for (bool brokerWorksIt : {true, false}) {
    SCOPED_TRACE(brokerWorksIt ? "the broker works it" : "the broker works nothing for it");
    const std::string symbol = brokerWorksIt ? "KEPW" : "KEPN";
    const std::string longs =
        "patternBot_openPositionsLong_" + symbol + "5m" + std::to_string(rawValue(Pattern::five));
    preferences().set(longs, PlistValue::array({key}));
    preferences().set(longs + "_meta", unreadable);
    broker->setWorkingBracketKeys(brokerWorksIt ? std::vector<std::string>{key} : std::vector<std::string>{});
    const auto placedBefore = broker->placeCalls().size();
    if (!brokerWorksIt) broker->scriptPlacement(true, BracketPlacement{281, 282, 283, 80, 10, 0});
    auto m = manager(symbol);
    EXPECT_EQ(preferences().object(longs + "_meta_unreadable"), unreadable);
    if (brokerWorksIt) {
      EXPECT_EQ(m->openPositions, std::vector<std::string>{key});
      enterLong(*m);
      EXPECT_EQ(broker->placeCalls().size(), placedBefore);
      EXPECT_EQ(m->openPositions, std::vector<std::string>{key});
      continue;
    }
    EXPECT_TRUE(m->openPositions.empty());
    EXPECT_EQ(preferences().stringList(longs), std::nullopt);
    enterLong(*m);
    EXPECT_EQ(broker->placeCalls().size(), placedBefore + 1);
    EXPECT_EQ(m->openPositions, std::vector<std::string>{makeBracketKey(281, 282, 283)});
    EXPECT_EQ(preferences().object(longs + "_meta_unreadable"), unreadable);
  }
}

class TradeFlowNoExecutor : public TradeFlowTest {};

TEST_F(TradeFlowNoExecutor, EveryBrokerPathSaysThereIsNoExecutor) {
  ScopedOrderExecutorFactory none{OrderExecutorFactory{}};
  TradeManager m("NOEX", "5m", Pattern::five, 13.0, 13.0);
  const auto series = fiveSignalSeries(true);
  m.processCandle(series, false);
  testMainQueue().runDue();
  EXPECT_NE(console.text().find("❌ No order executor configured — cannot place bracket"), std::string::npos);
  EXPECT_NE(console.text().find("❌ Bracket failed"), std::string::npos);
  ASSERT_EQ(bot.releases.size(), 1u);
  EXPECT_FALSE(bot.releases[0].entered);

  // A position the broker reconcile adopted: checked, then flattened, each without an executor.
  ASSERT_TRUE(m.adoptWorkingExposure(WorkingExposure{"long", 10, 80, 41, 42, 43, std::nullopt}));
  m.processCandle(withCandle(series, 80, 80.5, 79.5, 80.2), false);
  testMainQueue().runDue();
  EXPECT_NE(console.text().find("❌ No order executor configured — cannot check bracket"), std::string::npos);
  EXPECT_NE(console.text().find("❌ Bracket check error (NOEX 5m): STATUS=ERROR"), std::string::npos);
  change([](TradingSettingsSnapshot& s) {
    s.timeBasedExitEnabled = true;
    s.timeExitCandles = 12;
  });
  m.processCandle(withCandle(series, 80, 80.5, 79.5, 80.2, now().adding(3600)), false);
  testMainQueue().runDue();
  EXPECT_NE(console.text().find("❌ No order executor configured — cannot close position"), std::string::npos);
  EXPECT_EQ(m.openPositions.size(), 1u);
}

}  // namespace
}  // namespace brevants::testing
