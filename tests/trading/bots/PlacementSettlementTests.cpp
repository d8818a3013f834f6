#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessActivity.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCloudKeyValueStore.h"
#include "support/FakeOrderExecutor.h"
#include "trading/CardBacktestReplay.h"
#include "trading/TradeDates.h"
#include "trading/TradeFlowFixtures.h"
#include "trading/TradeFlowTestSupport.h"
#include "trading/bots/CardBotTestSupport.h"
#include "trading/bots/LiveSessionStore.h"

namespace brevants::testing {
namespace {

// A broker that answers each placement a second time, as a faulty adapter might: at once with the
// same outcome, or, when the test says so, on a later turn with whatever outcome the test gives.
class AnsweringTwice final : public OrderExecutor {
 public:
  AnsweringTwice(std::shared_ptr<FakeOrderExecutor> broker, bool repeatsAtOnce)
      : broker_(std::move(broker)), repeatsAtOnce_(repeatsAtOnce) {}
  void placeBracketOrder(const std::string& action, std::optional<double> entryPrice, int64_t notionalUSD,
                         double takeProfitDelta, double stopLossDelta, PlaceCompletion completion) override {
    broker_->placeBracketOrder(action, entryPrice, notionalUSD, takeProfitDelta, stopLossDelta,
                               [this, completion](bool success, std::optional<BracketPlacement> placement) {
                                 completion(success, placement);
                                 if (repeatsAtOnce_)
                                   completion(success, placement);
                                 else
                                   kept_ = completion;
                               });
  }
  // The second answer to the last placement.
  void answerAgain(bool success, std::optional<BracketPlacement> placement) {
    ASSERT_TRUE(kept_);
    kept_(success, std::move(placement));
  }
  void checkBracket(int64_t parentId, int64_t takeProfitId, int64_t stopLossId,
                    std::optional<double> entryPrice, std::optional<double> takeProfitPrice,
                    CheckCompletion completion) override {
    broker_->checkBracket(parentId, takeProfitId, stopLossId, entryPrice, takeProfitPrice,
                          std::move(completion));
  }
  void closePosition(int64_t parentId, int64_t takeProfitId, int64_t stopLossId, bool isLong, double quantity,
                     CloseCompletion completion) override {
    broker_->closePosition(parentId, takeProfitId, stopLossId, isLong, quantity, std::move(completion));
  }
  void fetchWorkingExposures(ExposureCompletion completion) override {
    broker_->fetchWorkingExposures(std::move(completion));
  }
  std::vector<std::string> workingBracketKeys() override { return broker_->workingBracketKeys(); }
  void markBracketClosed(int64_t parentId, int64_t takeProfitId, int64_t stopLossId) override {
    broker_->markBracketClosed(parentId, takeProfitId, stopLossId);
  }

 private:
  std::shared_ptr<FakeOrderExecutor> broker_;
  const bool repeatsAtOnce_;
  PlaceCompletion kept_;  // the test's thread only
};

class NoActivity final : public ProcessActivity {
 public:
  std::unique_ptr<Token> begin(const std::string&) override { return std::make_unique<Token>(); }
};

// A real card trading pattern five live on $5,000 of bankroll, $1,000 a trade, through a broker
// whose answers the test holds and delivers.
class PlacementSettlementTest : public CardBotTest {
 protected:
  void SetUp() override {
    CardBotTest::SetUp();
    TradingSettingsStore::shared().apply(flowSettings());
    changeSettings([](TradingSettingsSnapshot& s) { s.enabledPatterns = {5}; });
    turnBankrollOn(5000);
    orderExecutorFactory() = [this](const std::string&, const std::string&) { return executor; };
    broker->holdCompletions(true);
  }

  // The card's trade manager of pattern five sees its long signal; the placement is out.
  static void enterLong(BotStarter& card) {
    ASSERT_EQ(card.tradeManagers.size(), 1u);
    ASSERT_EQ(card.tradeManagers[0]->pattern, Pattern::five);
    card.tradeManagers[0]->processCandle(fiveSignalSeries(true), false);
    testMainQueue().runDue();
  }

  void answer() {
    broker->deliverPending();
    testMainQueue().runDue();
  }

  std::shared_ptr<FakeOrderExecutor> broker = std::make_shared<FakeOrderExecutor>();
  std::shared_ptr<OrderExecutor> executor = broker;
};

// The card's bankroll is reset while a stake is out (a live session starts, or the card rebuilds its
// trade managers to start); the broker then refuses the order. The new bankroll never lent that
// stake, so the refund does not grow it; without a reset the stake comes back as usual.
TEST_F(PlacementSettlementTest, ARefundAfterABankrollResetLeavesTheNewBankrollAsItWas) {
  enum class Reset { none, sessionStart, managersRebuilt };
  struct Case {
    const char* name;
    Reset reset;
  };
  const Case cases[] = {{"no reset", Reset::none},
                        {"a live session starts", Reset::sessionStart},
                        {"the managers are rebuilt", Reset::managersRebuilt}};
  NoActivity activity;
  installProcessActivity(&activity);
  const std::vector<TradeDates> savedTradeDates = TradeDateList::shared().all();
  FakeCloudKeyValueStore cloud{false};
  UserDefaultsManager manager{&prefs.store(), &cloud};
  LiveSessionStore live{&manager, registry.get()};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string symbol = "RSET" + std::to_string(n++);
    BotStarter& card = bot(symbol);
    broker->scriptPlacement(false, std::nullopt);
    enterLong(card);
    ASSERT_EQ(broker->pendingCount(), 1u);
    ASSERT_EQ(card.availableCardBankroll(), 4000);

    switch (c.reset) {
      case Reset::none:
        break;
      case Reset::sessionStart:
        live.start({symbol}, {"5m"}, /*startCards=*/false);
        break;
      case Reset::managersRebuilt:
        card.reloadTradeManagers();
        break;
    }
    const double before = c.reset == Reset::none ? 4000 : 5000;
    EXPECT_EQ(card.availableCardBankroll(), before);

    answer();
    EXPECT_EQ(card.availableCardBankroll(), 5000);
    EXPECT_EQ(card.pendingLiveEntries(), 0);
    live.stop();
  }
  TradeDateList::shared().assign(savedTradeDates);
  installProcessActivity(nullptr);
}

// The bankroll is turned off, not reset, while a stake is out, and the broker refuses the order:
// the stake goes back to the bankroll that paid it, which holds it when turned on again.
TEST_F(PlacementSettlementTest, ARefundWhileTheBankrollIsOffGoesBackToIt) {
  BotStarter& card = bot("BOFF");
  broker->scriptPlacement(false, std::nullopt);
  enterLong(card);
  ASSERT_EQ(card.availableCardBankroll(), 4000);
  changeSettings([](TradingSettingsSnapshot& s) { s.perCardBankrollEnabled = false; });
  ConsoleCapture console;
  answer();
  EXPECT_EQ(console.text().find("not returned"), std::string::npos) << console.text();
  changeSettings([](TradingSettingsSnapshot& s) { s.perCardBankrollEnabled = true; });
  EXPECT_EQ(card.availableCardBankroll(), 5000);
  EXPECT_EQ(card.pendingLiveEntries(), 0);
  EXPECT_TRUE(card.tradeManagers[0]->openPositions.empty());
}

// A broker that answers one placement twice: the first answer settles it, the second is said on
// the console and in the audit log and changes nothing — one position, or one refund — whether it
// repeats the first at once or comes on a later turn with the other outcome: no refund for a
// position that stays open, no position for a stake already refunded.
TEST_F(PlacementSettlementTest, ASecondAnswerToOnePlacementChangesNothing) {
  broker->holdCompletions(false);
  struct Case {
    const char* name;
    bool placed;
    bool laterTurn;  // the second answer comes later, with the other outcome
  };
  const Case cases[] = {{"placed, repeated at once", true, false},
                        {"failed, repeated at once", false, false},
                        {"placed, then failed on a later turn", true, true},
                        {"failed, then placed on a later turn", false, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string symbol = "TWCE" + std::to_string(n++);
    auto twice = std::make_shared<AnsweringTwice>(broker, !c.laterTurn);
    executor = twice;
    BotStarter& card = bot(symbol);
    const BracketPlacement placement{301, 302, 303, 80, 10, 0};
    broker->scriptPlacement(c.placed, placement);
    ConsoleCapture console;
    enterLong(card);
    const bool secondPlaced = c.laterTurn ? !c.placed : c.placed;
    if (c.laterTurn) {
      twice->answerAgain(secondPlaced, placement);
      testMainQueue().runDue();
    }

    const std::string key = "parent_301_tp_302_sl_303";
    const TradeManager& m = *card.tradeManagers[0];
    EXPECT_EQ(m.openPositions, c.placed ? std::vector<std::string>{key} : std::vector<std::string>{});
    EXPECT_EQ(card.openPositionCount(), c.placed ? 1 : 0);
    EXPECT_EQ(card.availableCardBankroll(), c.placed ? 4000 : 5000);
    EXPECT_EQ(card.pendingLiveEntries(), 0);
    EXPECT_EQ(prefs->stringList(m.openLongsKey).value_or(std::vector<std::string>{}),
              c.placed ? std::vector<std::string>{key} : std::vector<std::string>{});

    const auto lines = console.lines();
    const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("⚠️ Second broker answer to the long bracket of ");
    });
    EXPECT_EQ(said, 1) << console.text();
    std::vector<nlohmann::json> repeated;
    for (const auto& record : orderAuditRecords())
      if (record["event"] == "placement_answered_twice" && record["symbol"] == symbol)
        repeated.push_back(record);
    EXPECT_EQ(repeated.size(), 1u);
    if (repeated.size() != 1) continue;
    EXPECT_EQ(repeated[0]["side"], "long");
    EXPECT_EQ(repeated[0]["outcome"], secondPlaced ? "placed" : "failed");
    EXPECT_EQ(repeated[0].contains("position"), secondPlaced);
  }
}

// A replayed entry on a candle whose position the pattern holds already is refused when recorded:
// it keeps no stake and logs no entry.
TEST_F(PlacementSettlementTest, ASimulatedEntryRefusedAsHeldUsesNoStake) {
  BotStarter& card = bot("SIMR");
  ASSERT_EQ(card.tradeManagers.size(), 1u);
  TradeManager& m = *card.tradeManagers[0];
  m.enterBacktestMode();
  m.backtestCardId = "SIMR_5m";
  m.tradeDateLedger = std::make_shared<TradeDateLedger>();
  m.backtestRecords = std::make_shared<CardReplayRecords>();
  m.lastTradedTime = kSessionOpen;
  for (int entry = 0; entry < 2; ++entry) {
    ASSERT_FALSE(m.isCardBankrollBroke(kSessionOpen, "long"));
    m.openLongTrade(100, 0.01, 0.01);
  }
  ASSERT_EQ(m.openPositions.size(), 1u);
  EXPECT_EQ(card.availableCardBankroll(), 4000);
  EXPECT_EQ(m.tradeTimestamps, std::vector<Date>{kSessionOpen});
  EXPECT_EQ(m.bullishTrades, 1);
}

// The gateway port moves to the other account between a placement and its answer, and the card
// rebuilds its trade managers meanwhile: the answer finds no manager of its account and is stored
// under the account the order was placed on, where that account's next start restores it.
TEST_F(PlacementSettlementTest, AnOrphanedAnswerIsStoredUnderTheAccountOfItsPlacement) {
  struct Case {
    const char* name;
    int64_t placedOn;
    int64_t answeredOn;
  };
  const Case cases[] = {{"paper, then live", 4002, 4001}, {"live, then paper", 4001, 4002}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string symbol = "PORT" + std::to_string(n);
    const int64_t parent = 401 + 10 * n++;
    prefs->set("ibkr_gatewayPort", c.placedOn);
    BotStarter& card = bot(symbol);
    broker->scriptPlacement(true, BracketPlacement{parent, parent + 1, parent + 2, 80, 10, 0});
    enterLong(card);
    prefs->set("ibkr_gatewayPort", c.answeredOn);
    card.reloadTradeManagers();
    answer();

    const std::string key = makeBracketKey(parent, parent + 1, parent + 2);
    const std::string paperKey = "patternBot_openPositionsLong_" + symbol + "5m5";
    const std::string placedKey = c.placedOn == 4001 ? paperKey + "_live" : paperKey;
    const std::string otherKey = c.placedOn == 4001 ? paperKey : paperKey + "_live";
    EXPECT_EQ(prefs->stringList(placedKey), std::vector<std::string>{key});
    EXPECT_EQ(prefs->stringList(otherKey).value_or(std::vector<std::string>{}), std::vector<std::string>{});
    EXPECT_TRUE(card.tradeManagers[0]->openPositions.empty());

    prefs->set("ibkr_gatewayPort", c.placedOn);
    TradeManager restored(symbol, "5m", Pattern::five, 13.0, 13.0);
    EXPECT_EQ(restored.openPositions, std::vector<std::string>{key});
    EXPECT_EQ(restored.entryPrice(key, true), 80);
  }
}

}  // namespace
}  // namespace brevants::testing
