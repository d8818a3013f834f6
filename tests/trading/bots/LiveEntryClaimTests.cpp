#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "backtest/BacktestCompoundingState.h"
#include "platform/Calendar.h"
#include "support/FakeOrderExecutor.h"
#include "trading/CardBacktestReplay.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/OrderAuditLog.h"
#include "trading/TradeFlowFixtures.h"
#include "trading/TradeFlowTestSupport.h"
#include "trading/bots/CardBotTestSupport.h"

namespace brevants::testing {
namespace {

class LiveEntryClaimTest : public CardBotTest {
 protected:
  // Audit records written so far, oldest first.
  static std::vector<nlohmann::json> auditRecords() { return orderAuditRecords(); }
  static void setMaxOpen(int64_t maxOpen, EntrySpacing spacing = EntrySpacing::week) {
    changeSettings([&](TradingSettingsSnapshot& s) {
      s.maxOpenPositionsPerCard = maxOpen;
      s.entrySpacing = spacing;
    });
  }

  const Date candleA = Date::fromEpoch(1'767'715'200);  // Tuesday 2026-01-06 16:00 UTC
  const Date candleB = candleA.adding(300);
};

TEST_F(LiveEntryClaimTest, OneEntryPerCandleThenTheOpenLimitCountsPendingEntries) {
  setMaxOpen(1);
  BotStarter& card = bot();
  ConsoleCapture console;
  auto claim = card.claimLiveEntry(candleA, "long");
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->time, candleA);
  EXPECT_EQ(claim->previousEntry, std::nullopt);
  EXPECT_EQ(card.pendingLiveEntries(), 1);
  EXPECT_EQ(prefs->date(card.lastCardEntryAtKey()), candleA);

  EXPECT_FALSE(card.claimLiveEntry(candleA, "short"));
  EXPECT_FALSE(card.claimLiveEntry(candleB, "long"));
  card.releaseLiveEntryClaim(*claim, /*entered=*/true);
  EXPECT_TRUE(card.claimLiveEntry(candleB.adding(300), "long"));

  EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                 "🚫 already entered on this candle — skipping short on AAPL 5m",
                                 "🚫 max 1 open incl. 1 pending — skipping long on AAPL 5m",
                             }));
  const auto records = auditRecords();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]["event"], "entry_signal");
  EXPECT_EQ(records[0]["candle"], "2026-01-06T16:00:00Z");
  EXPECT_TRUE(records[0]["previous_entry"].is_null());
  EXPECT_EQ(records[1]["event"], "entry_blocked");
  EXPECT_EQ(records[1]["reason"], "already entered on this candle");
  EXPECT_EQ(records[1]["side"], "short");
  EXPECT_EQ(records[2]["reason"], "max 1 open incl. 1 pending");
  EXPECT_EQ(records[3]["previous_entry"], "2026-01-06T16:00:00Z");
}

TEST_F(LiveEntryClaimTest, SpacingBlocksUntilTheNextWeekAndNeverWithASingleSlot) {
  BotStarter& card = bot();
  setMaxOpen(1);
  ASSERT_TRUE(card.claimLiveEntry(candleA, "long"));  // Tuesday
  const Date friday = candleA.adding(3 * 86400);
  EXPECT_FALSE(card.isEntrySpacingActive(friday));

  setMaxOpen(3);
  EXPECT_TRUE(card.isEntrySpacingActive(friday));
  ConsoleCapture console;
  EXPECT_FALSE(card.claimLiveEntry(friday, "long"));
  EXPECT_EQ(console.lines(), std::vector<std::string>{"🚫 entry spacing 1 week — skipping long on AAPL 5m"});
  EXPECT_FALSE(card.isEntrySpacingActive(candleA.adding(6 * 86400)));  // the next Monday
  EXPECT_EQ(auditRecords().back()["reason"], "entry spacing 1 week");
}

TEST_F(LiveEntryClaimTest, AFailedEntryRollsTheStampBackUnlessANewerClaimMovedIt) {
  setMaxOpen(3, EntrySpacing::week);
  BotStarter& card = bot();
  auto first = card.claimLiveEntry(candleA, "long");
  ASSERT_TRUE(first);
  card.releaseLiveEntryClaim(*first, /*entered=*/false);
  EXPECT_EQ(card.lastCardEntryAt(), std::nullopt);
  EXPECT_EQ(prefs->object(card.lastCardEntryAtKey()), std::nullopt);
  EXPECT_EQ(card.pendingLiveEntries(), 0);

  // With spacing out of the way (a new week), two trade managers claim on two candles.
  first = card.claimLiveEntry(candleA, "long");
  card.stampLastCardEntry(candleA.adding(-7 * 86400));  // as if the week before
  auto second = card.claimLiveEntry(candleB, "short");
  ASSERT_TRUE(second);
  card.releaseLiveEntryClaim(*first, false);
  EXPECT_EQ(card.lastCardEntryAt(), candleB);
  card.releaseLiveEntryClaim(*second, false);
  card.releaseLiveEntryClaim(*second, false);  // a release too many leaves pending at 0
  EXPECT_EQ(card.pendingLiveEntries(), 0);
}

TEST_F(LiveEntryClaimTest, ReleaseHandsTheCapitalReservationBack) {
  setMaxOpen(3);
  BotStarter& card = bot();
  auto& capital = DeployedCapitalStore::shared();
  auto failed = card.claimLiveEntry(candleA, "long");
  failed->capitalReservation = capital.reserveCapital(700, [](double) { return false; });
  ASSERT_TRUE(failed->capitalReservation);
  card.releaseLiveEntryClaim(*failed, /*entered=*/false);
  EXPECT_EQ(capital.reservedTotal(), 0.0);  // at once

  card.stampLastCardEntry(candleA.adding(-7 * 86400));
  auto entered = card.claimLiveEntry(candleB, "long");
  entered->capitalReservation = capital.reserveCapital(700, [](double) { return false; });
  card.releaseLiveEntryClaim(*entered, /*entered=*/true);
  EXPECT_EQ(capital.reservedTotal(), 700.0);  // until the main queue runs
  testMainQueue().runDue();
  EXPECT_EQ(capital.reservedTotal(), 0.0);
}

// Trade managers that go away while their placements are outstanding (the card rebuilt its
// managers), with the broker's answers arriving on another thread meanwhile: the card gets every
// slot back and the deployed capital every reservation, whatever the order of the two.
TEST_F(LiveEntryClaimTest, ManagersThatGoAwayMidPlacementGiveBackSlotsAndReservations) {
  changeSettings([](TradingSettingsSnapshot& s) {
    s.maxOpenPositionsPerCard = 15;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 1'000'000;
  });
  auto broker = std::make_shared<FakeOrderExecutor>();
  broker->holdCompletions(true);
  ScopedOrderExecutorFactory factory(broker);
  BotStarter& card = bot();
  auto& capital = DeployedCapitalStore::shared();
  const double reservedBefore = capital.reservedTotal();
  int64_t entry = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<TradeManager>> managers;
    for (int i = 0; i < 4; ++i, ++entry) {
      auto manager = std::make_unique<TradeManager>("AAPL", "5m", Pattern::seven, 13.0, 13.0);
      // A week apart, so the card's entry spacing lets each one through.
      ASSERT_FALSE(manager->claimEntrySlot(candleA.adding(7 * 86'400.0 * entry), "long"));
      broker->scriptPlacement(true,
                              BracketPlacement{3 * entry + 1, 3 * entry + 2, 3 * entry + 3, 100, 10, 0});
      manager->placeLongBracket(100);
      managers.push_back(std::move(manager));
    }
    EXPECT_EQ(card.pendingLiveEntries(), 4);
    EXPECT_GT(capital.reservedTotal(), reservedBefore);
    std::thread answers([&] { broker->deliverPending(); });
    managers.clear();
    answers.join();
    testMainQueue().runDue();
    EXPECT_EQ(card.pendingLiveEntries(), 0);
    EXPECT_DOUBLE_EQ(capital.reservedTotal(), reservedBefore);
    // The brackets answered after their manager went are the card's own manager's now; they go,
    // so that every round meets the same open limit.
    for (const auto& kept : card.tradeManagers) kept->openPositions.clear();
  }
}

// A card trading live beside another card's compounding replay decides as it does alone: the order
// is sized from the setting ($2,000), not from the replay's compounding amount ($1,000), the
// live cap applies, and the entry's audit record is written.
TEST_F(LiveEntryClaimTest, ALiveCardBesideAReplayingCardTradesAsItDoesAlone) {
  TradingSettingsStore::shared().apply(flowSettings());
  changeSettings([](TradingSettingsSnapshot& s) {
    s.tradeNotionalUSD = 1000;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 1000;
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
  });
  BacktestCompoundingState::shared().resetForRun();  // the replay's run: $1,000 a trade, cap $1,000
  changeSettings([](TradingSettingsSnapshot& s) {
    s.tradeNotionalUSD = 2000;
    s.capitalLimitUSD = 1'000'000;
  });
  auto broker = std::make_shared<FakeOrderExecutor>();
  ScopedOrderExecutorFactory factory(broker);
  struct Case {
    const char* name;
    bool besideReplay;
    const char* symbol;
  };
  const Case cases[] = {{"alone", false, "LIVA"}, {"beside a replay", true, "LIVB"}};
  std::vector<std::vector<nlohmann::json>> entryRecords;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another card's replay runs on its own thread for the whole of the live entry.
    std::optional<AnotherCardReplaying> replay;
    if (c.besideReplay) {
      replay.emplace();
      ASSERT_TRUE(isReplayingCardBacktestNow());
    }
    const std::size_t placedBefore = broker->placeCalls().size();
    broker->scriptPlacement(true, BracketPlacement{1, 2, 3, 0, 0, 0});
    TradeManager manager(c.symbol, "5m", Pattern::five, 13.0, 13.0);
    const auto series = fiveSignalSeries(true);
    manager.processCandle(series, false);
    testMainQueue().runDue();
    replay.reset();
    ASSERT_EQ(broker->placeCalls().size(), placedBefore + 1);
    EXPECT_EQ(broker->placeCalls().back().notionalUSD, 2000);
    EXPECT_EQ(manager.openPositions.size(), 1u);
    std::vector<nlohmann::json> records;
    for (auto record : auditRecords()) {
      if (record["symbol"] != c.symbol) continue;
      record.erase("symbol");
      record.erase("logged_at");
      records.push_back(record);
    }
    ASSERT_EQ(records.size(), 1u) << "the entry's audit record";
    EXPECT_EQ(records[0]["event"], "entry_signal");
    EXPECT_EQ(records[0]["candle"], series.back().timestamp.iso8601());
    entryRecords.push_back(records);
  }
  EXPECT_EQ(entryRecords[0], entryRecords[1]);
  BacktestCompoundingState::shared().setRunActive(false);
}

}  // namespace
}  // namespace brevants::testing
