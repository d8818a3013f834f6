// The placement of a live bracket and the broker's answer to it: recorded, refused, late, or
// answered to a trade manager that is gone.

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "trading/DeployedCapitalStore.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/TradeFlowBrokerSupport.h"

namespace brevants::testing {
namespace {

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

// The timeouts of a placement and of a close are said on the console even while another card's
// replay silences the trading lines: the user has an order to check at the broker.
TEST_F(TradeFlowBroker, TimeoutsAreSaidWhileAnotherCardReplays) {
  struct Case {
    const char* name;
    bool close;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"placement",
       false,
       {"⚠️ No broker answer to the long bracket of LOUD 5m after 600 s — entry claim kept until the "
        "broker "
        "answers",
        "🔎 Broker position of LOUD while the 5m bracket is unanswered: long 10.0 @ 100.0 "
        "(parent_251_tp_252_sl_253)"}},
      {"close",
       true,
       {"⚠️ No broker answer to the TIME close of parent_291_tp_292_sl_293 after 600 s — position "
        "still "
        "checked every candle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.close) {
      useTimeExit();
      broker->scriptPlacement(true, BracketPlacement{291, 292, 293, 80, 10, 0});
    } else {
      broker->holdCompletions(true);
      broker->scriptPlacement(true, BracketPlacement{251, 252, 253, 100, 10, 0});
    }
    auto m = manager(c.close ? "LOUC" : "LOUD");
    const auto series = enterLong(*m);
    if (c.close) {
      broker->holdCompletions(true);
      broker->scriptClose(true, 81.0);
      m->processCandle(withCandle(series, 80.8, 81, 80.7, 80.9, series.back().timestamp.adding(3600)), false);
      testMainQueue().runDue();
      ASSERT_EQ(broker->closeCalls().size(), 1u);
    } else {
      broker->holdCompletions(false);
      broker->scriptExposure(WorkingExposure{"long", 10, 100, 251, 252, 253, std::nullopt});
    }
    {
      AnotherCardReplaying replay;
      ASSERT_TRUE(consoleSilent());
      testMainQueue().advance(c.close ? kCloseAnswerTimeoutSeconds : kPlacementAnswerTimeoutSeconds);
    }
    const auto printed = console.lines();
    for (const std::string& line : c.lines)
      EXPECT_EQ(std::ranges::count(printed, line), 1) << line << "\n" << console.text();
    broker->deliverPending();
    broker->holdCompletions(false);
    testMainQueue().runDue();
    EXPECT_EQ(m->openPositions.empty(), c.close);
  }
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

}  // namespace
}  // namespace brevants::testing
