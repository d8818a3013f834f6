/*
 * Drives reconcileBrokerPositions against a scripted executor to show when a card takes over a
 * position the broker still holds. The request leaves at once, but the answer takes effect only
 * when the main queue runs, so the tests call runDue before they look at positions. Two states
 * matter: a flag on the card saying it has tried, and a mark per symbol, shared by cards of
 * different granularity, saying the position was dealt with.
 */
#include "support/FakeOrderExecutor.h"
#include "trading/bots/CardBotTestSupport.h"

namespace brevants::testing {
namespace {

class BrokerReconcileTest : public CardBotTest {
 protected:
  void SetUp() override {
    CardBotTest::SetUp();
    orderExecutorFactory() = [this](const std::string&, const std::string&) { return executor; };
  }
  void TearDown() override {
    // The marks outlive the registry, so one left here would decide a later test.
    for (const char* symbol : {"ORPH", "orph", "HELD"}) removeReconciledSymbol(symbol);
    CardBotTest::TearDown();
  }
  // 5 × $187.42 is $937.10, under the fixture's $1,000 trade.
  static WorkingExposure exposure(double qty = 5, double cost = 187.42) {
    return WorkingExposure{"long", qty, cost, 11, 12, 13, 200.0};  // within one trade's notional
  }

  std::shared_ptr<FakeOrderExecutor> executor = std::make_shared<FakeOrderExecutor>();
};

TEST_F(BrokerReconcileTest, AWorkingPositionIsAdoptedOnceByTheFirstCardToAnswer) {
  BotStarter& five = bot("ORPH", "5m");
  BotStarter& fifteen = bot("ORPH", "15m");
  executor->scriptExposure(exposure());
  executor->scriptExposure(exposure());
  ConsoleCapture console;
  five.reconcileBrokerPositions();
  fifteen.reconcileBrokerPositions();
  // Both cards ask, because neither answer has been handled yet; the first one handled claims the
  // symbol and the second adopts nothing.
  EXPECT_EQ(executor->exposureRequests(), 2);
  testMainQueue().runDue();

  EXPECT_EQ(five.openPositionCount(), 1);
  EXPECT_EQ(fifteen.openPositionCount(), 0);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"🔗 Adopted orphaned IBKR long ORPH qty=5.0 @187.42"});
  EXPECT_TRUE(isReconciledSymbol("ORPH"));
  EXPECT_EQ(five.holdSummary.get(), "OPEN ×1");

  // Once per start: the flag holds until the card starts again.
  five.reconcileBrokerPositions();
  fifteen.reconcileBrokerPositions();
  EXPECT_EQ(executor->exposureRequests(), 2);
}

TEST_F(BrokerReconcileTest, ACardOfAHeldSymbolMarksItselfWithoutAskingTheBroker) {
  openPosition(*bot("HELD", "15m").tradeManagers[0], "k", true, 50, 2);
  BotStarter& card = bot("held", "5m");  // letter case does not matter between cards
  card.reconcileBrokerPositions();
  // The flag is set even though no request went out.
  EXPECT_TRUE(card.didAttemptIBKRReconcile);
  EXPECT_EQ(executor->exposureRequests(), 0);
}

TEST_F(BrokerReconcileTest, ARefusedAdoptionMakesTheSymbolEligibleAgain) {
  BotStarter& card = bot("ORPH", "5m");
  executor->scriptExposure(exposure(/*qty=*/0.5));
  card.reconcileBrokerPositions();
  testMainQueue().runDue();
  EXPECT_EQ(card.openPositionCount(), 0);
  EXPECT_FALSE(isReconciledSymbol("ORPH"));
}

TEST_F(BrokerReconcileTest, WithoutAnExecutorNothingHappensAndTheNextCallTriesAgain) {
  orderExecutorFactory() = makeNoOrderExecutor;
  BotStarter& card = bot("ORPH", "5m");
  card.reconcileBrokerPositions();
  // The flag stays unset, so a missing executor does not use up the card's one attempt.
  EXPECT_FALSE(card.didAttemptIBKRReconcile);
}

TEST_F(BrokerReconcileTest, AnAnswerForAReleasedCardIsDropped) {
  executor->holdCompletions(true);
  executor->scriptExposure(exposure());
  bot("ORPH", "5m").reconcileBrokerPositions();
  registry.reset();
  // One delivery proves that the answer did arrive after the card was gone, so the missing mark
  // below is not just an answer that never came.
  EXPECT_EQ(executor->deliverPending(), 1u);
  testMainQueue().runDue();
  EXPECT_FALSE(isReconciledSymbol("ORPH"));
}

}  // namespace
}  // namespace brevants::testing
