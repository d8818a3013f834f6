// The close of a live position for a time exit or a hold expiry, and the broker's answer to it.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "trading/LiveErrorAlertCenter.h"
#include "trading/TradeFlowBrokerSupport.h"

namespace brevants::testing {
namespace {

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

}  // namespace
}  // namespace brevants::testing
