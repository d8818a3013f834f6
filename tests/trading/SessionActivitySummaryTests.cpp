/*
 * Checks how a list of trade events is reduced to one session summary, and how trade records
 * become such events. The summary tests build events with a helper, hand them over with an
 * unrealized amount, and compare the counts, profit sums and hold times that come back. Smaller
 * tests pin the text forms of record and deployment identities. The last one covers the scope
 * object that keeps a shared replay count raised while it lives, also from several threads at
 * once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "backtest/DeploymentEvent.h"
#include "platform/Console.h"
#include "trading/CardBacktestReplay.h"
#include "trading/SessionActivitySummary.h"

namespace brevants {
namespace {

using Kind = TradeActivityEvent::Kind;
using Reason = TradeActivityEvent::ForgoneReason;

const Date kTen = Date::fromEpoch(1'700'000'000.0);

// Profit and win are set independently, so a test can pass a negative profit flagged as a win.
// Granularity and pattern are the same for all events, which leaves symbol and time to decide how
// a close pairs with an opening.
TradeActivityEvent event(Kind kind, double minutesAfterTen, std::optional<double> profit = std::nullopt,
                         bool win = false, std::string symbol = "AAPL") {
  TradeActivityEvent e;
  e.kind = kind;
  e.time = kTen.adding(minutesAfterTen * 60);
  e.symbol = std::move(symbol);
  e.granularity = "15m";
  e.pattern = Pattern::seven;
  e.profit = profit;
  e.isWin = win;
  return e;
}

// Averages and the most active symbol are absent rather than 0 or empty text, which keeps "no
// holds" distinct from a hold of 0 minutes.
TEST(SessionActivitySummary, EmptyListHasZerosAndNoHolds) {
  const SessionActivitySummary summary({}, 0);
  EXPECT_EQ(summary, SessionActivitySummary());
  EXPECT_FALSE(summary.averageHoldMinutes);
  EXPECT_FALSE(summary.mostActiveSymbol);
}

// Wins follow the isWin flag while the gross sums follow the sign of the profit: the close at -10
// is one of the 2 wins, yet it makes up the whole gross loss. The close without a profit counts as
// a trade and a loss but adds nothing to the sums.
TEST(SessionActivitySummary, CountsAndProfitSums) {
  std::vector<TradeActivityEvent> events{
      event(Kind::closed, 0, 30.0, true, "MSFT"), event(Kind::closed, 1, -10.0, true, "AAPL"),
      event(Kind::closed, 2, std::nullopt, false, "MSFT"), event(Kind::opened, 3)};
  auto forgoneLimit = event(Kind::forgone, 4);
  forgoneLimit.forgoneReason = Reason::capitalLimit;
  auto forgoneBankroll = event(Kind::forgone, 5);
  forgoneBankroll.forgoneReason = Reason::cardBankroll;
  events.insert(events.end(), {forgoneLimit, forgoneBankroll, event(Kind::forgone, 6)});

  const SessionActivitySummary summary(events, -4.5);
  EXPECT_EQ(summary.closedTrades, 3);
  EXPECT_EQ(summary.wins, 2);
  EXPECT_EQ(summary.losses, 1);
  EXPECT_NEAR(summary.winRate, 66.6667, 1e-3);
  EXPECT_EQ(summary.grossProfit, 30);
  EXPECT_EQ(summary.grossLoss, -10);
  EXPECT_EQ(summary.netPnL, 20);
  // Activity is measured in closes: AAPL has five events here to MSFT's two, but MSFT has two
  // closes to AAPL's one.
  EXPECT_EQ(summary.mostActiveSymbol, "MSFT");
  EXPECT_EQ(summary.openEvents, 1);
  EXPECT_EQ(summary.forgoneEvents, 3);
  EXPECT_EQ(summary.forgoneCapitalLimit, 1);
  EXPECT_EQ(summary.unrealizedPnL, -4.5);
}

// With openings at minutes 0 and 30, a close at 60 that names 30 gives a hold of 30. Naming none,
// or naming 15, which matches no opening, falls back to minute 0 and gives 60.
TEST(SessionActivitySummary, CloseConsumesTheNamedEntryElseTheOldest) {
  struct Case {
    std::optional<double> entryMinutes;
    double expectedHold;
    double closeMinutes = 60;
  };
  // The last case closes at its entry's own minute: a hold of 0 counts like any other.
  for (const Case& c : {Case{30.0, 30.0}, Case{std::nullopt, 60.0}, Case{15.0, 60.0}, Case{30.0, 0.0, 30}}) {
    auto close = event(Kind::closed, c.closeMinutes);
    if (c.entryMinutes) close.entryTime = kTen.adding(*c.entryMinutes * 60);
    // Given out of order: the summary sorts by time itself (keeping the given order of equal times).
    const std::vector<TradeActivityEvent> events{event(Kind::opened, 30), close, event(Kind::opened, 0)};
    const SessionActivitySummary summary(events, 0);
    EXPECT_EQ(summary.longestHoldMinutes, c.expectedHold);
  }
}

TEST(SessionActivitySummary, HoldStatisticsAndUnpairedCloses) {
  std::vector<TradeActivityEvent> events;
  for (double hold : {10.0, 20.0, 30.0, 40.0}) {
    events.push_back(event(Kind::opened, 0));
    events.push_back(event(Kind::closed, hold));
  }
  // By minute 50 the four openings have been consumed, so this close has no entry to pair with. It
  // raises the trade count to 5 but adds no hold: the average stays (10 + 20 + 30 + 40) / 4 = 25.
  auto stranger = event(Kind::closed, 50, 5.0, true, "TSLA");  // never opened
  events.push_back(stranger);
  const SessionActivitySummary summary(events, 0);
  EXPECT_EQ(summary.averageHoldMinutes, 25);
  EXPECT_EQ(summary.medianHoldMinutes, 25);
  EXPECT_EQ(summary.longestHoldMinutes, 40);
  EXPECT_EQ(summary.closedTrades, 5);
}

TEST(TradeActivityEvent, MapsEntryAndCloseRecords) {
  TradeDates entry;
  entry.isOpeningTrade = true;
  entry.time = kTen;
  entry.pattern = Pattern::nine;
  entry.asset = "AAPL";
  entry.side = "long";
  const auto opened = TradeActivityEvent::fromTradeDates(entry, "5m", std::nullopt);
  EXPECT_EQ(opened.id, entry.id);
  EXPECT_EQ(opened.kind, Kind::opened);
  EXPECT_EQ(opened.symbol, "AAPL");
  EXPECT_EQ(opened.granularity, "5m");
  EXPECT_FALSE(opened.profit);

  TradeDates close = entry;
  // The copy still carries the entry's id, so the close needs a fresh one to be a record of its
  // own.
  close.id = RecordId::fresh();
  close.isOpeningTrade = false;
  close.entryTime = kTen;
  close.time = kTen.adding(300);
  const auto closed = TradeActivityEvent::fromTradeDates(close, "5m", -12.5);
  EXPECT_EQ(closed.kind, Kind::closed);
  EXPECT_EQ(closed.profit, -12.5);
  EXPECT_EQ(closed.entryTime, kTen);
  EXPECT_EQ(closed.side, "long");
}

// Parsing takes lower-case digits and the text form is upper case. Missing hyphens, a digit
// outside 0-F and one digit too many each yield no id.
TEST(RecordId, ReadsBackItsOwnText) {
  const auto id = RecordId::fresh();
  EXPECT_EQ(parseRecordId(id.uuidString()), id);
  EXPECT_EQ(parseRecordId("6f1c2a9e-3b7d-4c21-9a55-0e8f4b2d7c13")->uuidString(),
            "6F1C2A9E-3B7D-4C21-9A55-0E8F4B2D7C13");
  for (const char* bad : {"", "6F1C2A9E3B7D4C219A550E8F4B2D7C13", "6F1C2A9E-3B7D-4C21-9A55-0E8F4B2D7C1G",
                          "6F1C2A9E-3B7D-4C21-9A55-0E8F4B2D7C133"})
    EXPECT_FALSE(parseRecordId(bad)) << bad;
}

TEST(DeploymentEvent, IdentityText) {
  EXPECT_EQ((DeploymentEvent{Date::fromEpoch(1'700'000'000), 2500}.id()), "1700000000.0-2500.0");
  EXPECT_EQ((DeploymentEvent{Date::fromEpoch(1.5), 0.25}.id()), "1.5-0.25");
}

TEST(CardBacktestReplayScope, FlagStaysSetUntilTheLastReplayEnds) {
  EXPECT_FALSE(isReplayingCardBacktestNow());
  {
    // Held by pointer so that this scope can be ended by reset() before its block closes.
    auto first = std::make_unique<CardBacktestReplayScope>();
    {
      CardBacktestReplayScope second;
      EXPECT_EQ(runningCardBacktestReplays(), 2);
    }
    EXPECT_TRUE(isReplayingCardBacktestNow());
    first.reset();
    EXPECT_FALSE(isReplayingCardBacktestNow());
  }
  // Replays overlapping on worker threads never leave the flag off while one still runs.
  std::vector<std::thread> threads;
  std::atomic<int> wronglyOff{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        CardBacktestReplayScope scope;
        // This thread's own scope is alive here, so the flag must be set whatever the other
        // threads have just ended.
        if (!isReplayingCardBacktestNow()) ++wronglyOff;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wronglyOff.load(), 0);
  EXPECT_FALSE(isReplayingCardBacktestNow());
  EXPECT_EQ(runningCardBacktestReplays(), 0);
}

}  // namespace
}  // namespace brevants
