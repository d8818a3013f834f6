// The check of a live bracket at every candle and the accounting of the close it reports.

#include <algorithm>

#include "platform/Format.h"
#include "platform/Preferences.h"
#include "trading/TradeFlowBrokerSupport.h"
#include "trading/TradeVoiceSuite.h"
#include "trading/TradingStats.h"

namespace brevants::testing {
namespace {

// Drives a trade manager through a scripted broker to pin what happens between a bracket's
// placement and the accounting of its close. A test scripts the broker's answer first, feeds a
// candle that makes the manager ask, then runs the main queue, because the manager sees an answer
// only once that queue has run. Tests about late or orphaned answers call handleBracketCheck
// directly instead. The bracket key, built from the parent, take-profit and stop ids, ties
// together the open list, the entry records, the stored preferences and the broker's own calls.
// The last cases cover restoring a stored position and running with no executor at all.
TEST_F(TradeFlowBroker, ClosedBracketIsAccountedAndTheBrokerTold) {
  broker->scriptPlacement(true, BracketPlacement{11, 12, 13, 80, 10, 0});
  auto m = manager("CLSD");
  const auto series = enterLong(*m);
  const std::string key = "parent_11_tp_12_sl_13";
  // The answer has to be scripted before the candle is fed, since processing the candle is what
  // sends the check.
  broker->scriptCheck(checkResult(BracketCheckResult::State::closed, "TP", 82.0));
  m->processCandle(withCandle(series, 81, 82, 80.5, 81.5), false);
  testMainQueue().runDue();

  ASSERT_EQ(broker->checkCalls().size(), 1u);
  // The check carries the fill the broker reported at placement, not a price taken from the new
  // candle.
  EXPECT_EQ(broker->checkCalls()[0].entryPrice, 80);
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_FALSE(m->entryPricesSmart.contains(key));
  EXPECT_NE(console.text().find("🎯 Take profit hit"), std::string::npos);
  EXPECT_NE(console.text().find("✅ IBKR exit fill @ 82.0"), std::string::npos);
  // (82 − 80) × 10 less 0.02 % of 800 on the way out, after 0.02 % on the way in.
  EXPECT_NE(console.text().find("| entry 80.0 exit 82.0 qty 10.0 ibkrFill=true"), std::string::npos);
  // In numbers: 20 gross less 0.16 for each side leaves 19.68. Both fees are taken on the entry
  // value of 800, not on the 820 of the exit.
  EXPECT_NEAR(m->totalProfit, 20 - 2 * 0.0002 * 800, 1e-9);
  EXPECT_EQ(m->wins, 1);
  EXPECT_EQ(m->totalTrades, 1);
  EXPECT_EQ(broker->markCalls(), (std::vector<FakeOrderExecutor::MarkCall>{{11, 12, 13}}));
  const auto dates = TradeDateList::shared().all();
  // The list is shared, so the test asks for a minimum size and judges only the last entry. The
  // assertion also stops the test before back() could run on an empty list.
  ASSERT_GE(dates.size(), 2u);
  EXPECT_EQ(dates.back().asset, "CLSD");
  EXPECT_FALSE(dates.back().isOpeningTrade);
  EXPECT_TRUE(dates.back().isWin);
}

// A closed answer without a fill price is not believed the first time. The key goes into
// unconfirmedCloses and the position stays open; only a second closed answer with no open one in
// between accounts it. The four candles run closed, open, closed, closed, so the close is booked
// at the fourth, not at the third.
TEST_F(TradeFlowBroker, CloseWithoutAFillWaitsForTheNextCheck) {
  broker->scriptPlacement(true, BracketPlacement{21, 22, 23, 80, 10, 0});
  auto m = manager("UNCF");
  auto series = enterLong(*m);
  const std::string key = "parent_21_tp_22_sl_23";
  // The series grows with each call, and the queue is run before returning, so one answer is fully
  // handled before the next is scripted.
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
  // This is the second closed answer overall but the first since the open one, so the position
  // must still be held.
  candle(80.7);
  EXPECT_EQ(m->openPositions.size(), 1u);

  // The second closed answer in a row is accounted at that check's candle close.
  broker->scriptCheck(checkResult(BracketCheckResult::State::closed, "CANCELLED"));
  // The exit price is 79.0, this candle's close, not the 80.5 or 80.7 of the earlier closed
  // answers. Against the entry at 80 for 10 shares that is −10 before fees, hence the loss.
  candle(79.0);
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_FALSE(m->unconfirmedCloses.contains(key));
  EXPECT_NE(console.text().find("⚠️ Exit fill price missing — using candle close 79.0"),
            std::string::npos);
  EXPECT_NE(console.text().find("⚠️ Closed (manual/unknown)"), std::string::npos);
  EXPECT_EQ(m->losses, 1);
}

// The key is gone from the open list but its entry price is still recorded, so there is a trade
// left to account. That sets it apart from the late-answer test below, where the entry records are
// gone too and the same UNKNOWN answer is ignored.
TEST_F(TradeFlowBroker, UnknownCloseOfAKeyNoLongerHeldIsAccountedAtOnceWithoutAnnouncement) {
  broker->scriptPlacement(true, BracketPlacement{51, 52, 53, 80, 10, 0});
  auto m = manager("GONE");
  enterLong(*m);
  const std::string key = "parent_51_tp_52_sl_53";
  testMainQueue().runDue();
  const auto chimesBefore = sound.fake().played().size();
  // Spoken and waiting sentences are added up, so one that merely moves from waiting to spoken,
  // such as one from the entry, does not change the total.
  const auto sentencesBefore = speech.fake().utterances().size() + TradeVoiceSuite::shared().waitingCount();
  // Removes the key from the open list only; entryPricesSmart keeps its record, which the handler
  // needs for the accounting.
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

// The console lines of a live bracket's life, character for character: the order line and the
// exit-mode line of the placement, the placement answer, and the lines of each check answer.
TEST_F(TradeFlowBroker, BracketLinesReadExactly) {
  // One placement and the exit-mode line it must print. An empty modeLine means that neither kind
  // of mode line may appear.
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
  // Numbers the symbols and ids, and is raised where the manager is made. The first case therefore
  // uses parent 700 and LINE0, and by the time the placements are counted n is 1, the number
  // expected.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.backtestEdition) useBacktestEdition();
    // All the settings the cases vary are written each time, so nothing carries over from the case
    // before.
    change([&](TradingSettingsSnapshot& s) {
      s.allowShorts = true;
      s.holdUntilProfit = c.holdUntilProfit;
      s.timeBasedExitEnabled = c.timeExit;
      s.timeExitCandles = 12;
      s.holdExpiryMonths = c.holdExpiryMonths;
    });
    // A fresh capture for each case, so a line printed by an earlier one cannot satisfy this one.
    ConsoleCapture lines;
    // Steps of ten keep the three ids of one case (700 to 702) clear of the next (710 to 712), so
    // the keys differ.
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
    // Matches a whole line, so extra text before or after the expected words fails too.
    const auto has = [&](const std::string& line) {
      return std::find(printed.begin(), printed.end(), line) != printed.end();
    };
    EXPECT_TRUE(has((c.isLong ? "🧾 BUY ORDER: Entry at " : "🧾 SHORT ORDER: Entry at ") +
                    swiftDouble(series.back().close) + ", TP delta: " + swiftDouble(call.takeProfitDelta) +
                    ", SL delta: " + swiftDouble(call.stopLossDelta) + " AvgDelta: " + swiftDouble(average)))
        << lines.text();
    // Both prefixes are tried in each case, which also catches a mode line that should not be
    // there: the time-exit case must print the second and not the first, the plain bracket
    // neither.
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
    // With a stop delta of 0.1, for example, a long entered at 80 would have its stop at 72 and a
    // short at 88. A held position stores 0 rather than leaving the key out, so at(key) still
    // finds it.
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
    // The last case left hold-until-profit on with a six-month expiry. Without this reset the long
    // below would be a hold without a stop, and could not stand for an ordinary bracket closed at
    // its stop.
    s.holdUntilProfit = false;
    s.timeBasedExitEnabled = false;
    s.holdExpiryMonths = 0;
  });
  broker->scriptPlacement(true, BracketPlacement{91, 92, 93, 80, 10, 0});
  auto m = manager("CHKL");
  auto series = enterLong(*m);
  const std::string key = "parent_91_tp_92_sl_93";
  // Starts after the entry, so only the lines of the check answers are captured.
  ConsoleCapture lines;
  const auto candle = [&](BracketCheckResult answer) {
    broker->scriptCheck(std::move(answer));
    series = withCandle(series, 80, 80.2, 79.8, 80.1);
    m->processCandle(series, false);
    testMainQueue().runDue();
  };
  // The INACTIVE=SL in this raw line is what the flaggedInactive expectation at the end rests on;
  // the key stays flagged after the position has closed.
  candle(checkResult(BracketCheckResult::State::open, std::nullopt, std::nullopt, "STATUS=OPEN INACTIVE=SL"));
  candle(checkResult(BracketCheckResult::State::hold));
  candle(checkResult(BracketCheckResult::State::closed, "SL", 78.5, "STATUS=CLOSED"));
  // The plain literals are wrapped in std::string because a braced list in a range-for needs one
  // element type. The loss shown starts from (78.5 − 80) × 10 = −15; the other 0.96 is 0.12 % of
  // the 800 entry value.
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

// Answers for a position closed already (a slow check overtaken by a later one) or never held
// change nothing: no second close, no entry price brought back by the parent fill.
TEST_F(TradeFlowBroker, LateAnswersForAPositionNoLongerOpenChangeNothing) {
  broker->scriptPlacement(true, BracketPlacement{231, 232, 233, 80, 10, 0});
  auto m = manager("LATE");
  const auto series = enterLong(*m);
  const std::string key = "parent_231_tp_232_sl_233";
  auto closed = checkResult(BracketCheckResult::State::closed, "TP", 82.0);
  // The parent fill is included because it could write an entry price and quantity back for a key
  // already cleared; the loop below checks that it does not.
  closed.parentAvgPrice = 80;
  closed.parentFilledQty = 10;
  broker->scriptCheck(closed);
  m->processCandle(withCandle(series, 81, 82, 80.5, 81.5), false);
  testMainQueue().runDue();
  ASSERT_TRUE(m->openPositions.empty());
  ASSERT_EQ(m->totalTrades, 1);
  // Taken after the one genuine close, so the loop can compare exactly: an ignored answer does no
  // arithmetic on these values.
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
    // Called directly, because with no open position a candle would not bring these answers about.
    m->handleBracketCheck(c.answer, c.key, true, 81.5);
    testMainQueue().runDue();
    EXPECT_EQ(m->totalTrades, 1);
    EXPECT_EQ(m->totalProfit, profit);
    EXPECT_EQ(m->capital, capital);
    EXPECT_FALSE(m->entryPricesSmart.contains(c.key));
    EXPECT_FALSE(m->positionQtySmart.contains(c.key));
    EXPECT_TRUE(m->openPositions.empty());
    // The single call is the one made for the genuine close; an ignored answer must not tell the
    // broker again.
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
  // An array of numbers stands in for a record the manager cannot read.
  const PlistValue unreadable = PlistValue::array({1, 2});
  for (bool brokerWorksIt : {true, false}) {
    SCOPED_TRACE(brokerWorksIt ? "the broker works it" : "the broker works nothing for it");
    const std::string symbol = brokerWorksIt ? "KEPW" : "KEPN";
    const std::string longs =
        "patternBot_openPositionsLong_" + symbol + "5m" + std::to_string(rawValue(Pattern::five));
    // The stored list, its record and the broker's working keys must all be in place before the
    // manager is built, since construction restores the position and decides whether to keep it.
    preferences().set(longs, PlistValue::array({key}));
    preferences().set(longs + "_meta", unreadable);
    broker->setWorkingBracketKeys(brokerWorksIt ? std::vector<std::string>{key} : std::vector<std::string>{});
    // The broker is shared by both rounds, so placements are compared with this count, not with a
    // fixed number.
    const auto placedBefore = broker->placeCalls().size();
    if (!brokerWorksIt) broker->scriptPlacement(true, BracketPlacement{281, 282, 283, 80, 10, 0});
    auto m = manager(symbol);
    EXPECT_EQ(preferences().object(longs + "_meta_unreadable"), unreadable);
    if (brokerWorksIt) {
      EXPECT_EQ(m->openPositions, std::vector<std::string>{key});
      // The signal that would normally open a long places nothing, because the listed position
      // still occupies the side.
      enterLong(*m);
      EXPECT_EQ(broker->placeCalls().size(), placedBefore);
      EXPECT_EQ(m->openPositions, std::vector<std::string>{key});
      continue;
    }
    EXPECT_TRUE(m->openPositions.empty());
    // The stored list is removed altogether, not left as an empty array.
    EXPECT_EQ(preferences().stringList(longs), std::nullopt);
    enterLong(*m);
    EXPECT_EQ(broker->placeCalls().size(), placedBefore + 1);
    EXPECT_EQ(m->openPositions, std::vector<std::string>{makeBracketKey(281, 282, 283)});
    // Saving the new position must not overwrite the copy that was set aside.
    EXPECT_EQ(preferences().object(longs + "_meta_unreadable"), unreadable);
  }
}

// Derives from TradeFlowTest and not from TradeFlowBroker, whose members would install the
// scripted broker.
class TradeFlowNoExecutor : public TradeFlowTest {};

TEST_F(TradeFlowNoExecutor, EveryBrokerPathSaysThereIsNoExecutor) {
  // Has to be in force before the manager is built, so that the manager cannot pick up an executor
  // from another factory.
  ScopedOrderExecutorFactory none{OrderExecutorFactory{}};
  TradeManager m("NOEX", "5m", Pattern::five, 13.0, 13.0);
  const auto series = fiveSignalSeries(true);
  m.processCandle(series, false);
  testMainQueue().runDue();
  EXPECT_NE(console.text().find("❌ No order executor configured — cannot place bracket"), std::string::npos);
  EXPECT_NE(console.text().find("❌ Bracket failed"), std::string::npos);
  // A missing executor ends like a refused placement: the claim is given back as not entered, so
  // the card is not left blocked.
  ASSERT_EQ(bot.releases.size(), 1u);
  EXPECT_FALSE(bot.releases[0].entered);

  // A position the broker reconcile adopted: checked, then flattened, each without an executor.
  ASSERT_TRUE(m.adoptWorkingExposure(WorkingExposure{"long", 10, 80, 41, 42, 43, std::nullopt}));
  m.processCandle(withCandle(series, 80, 80.5, 79.5, 80.2), false);
  testMainQueue().runDue();
  EXPECT_NE(console.text().find("❌ No order executor configured — cannot check bracket"), std::string::npos);
  EXPECT_NE(console.text().find("❌ Bracket check error (NOEX 5m): STATUS=ERROR"), std::string::npos);
  // Switched on only now, so that the previous candle took the check path and the next one takes
  // the close path.
  change([](TradingSettingsSnapshot& s) {
    s.timeBasedExitEnabled = true;
    s.timeExitCandles = 12;
  });
  // Twelve 5-minute candles make 3600 seconds, so this candle reaches the time exit counted from
  // now.
  m.processCandle(withCandle(series, 80, 80.5, 79.5, 80.2, now().adding(3600)), false);
  testMainQueue().runDue();
  EXPECT_NE(console.text().find("❌ No order executor configured — cannot close position"), std::string::npos);
  // Neither the failed check nor the failed close proves the shares are gone, so the position
  // stays listed.
  EXPECT_EQ(m.openPositions.size(), 1u);
}

}  // namespace
}  // namespace brevants::testing
