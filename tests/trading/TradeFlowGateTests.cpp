/*
 * Checks the rules that can refuse a trade entry (volume, trading hours, capital cap, entry
 * spacing, card bankroll, nearby splits) and what an accepted replay entry leaves behind. Some
 * tests call a single rule directly, others feed a whole signal series through processCandle and
 * look at positions, console lines and recorded events. The outcome hangs on shared state: the
 * settings store, the card link, the split watch, the session events and whether a replay is
 * running. Settings must therefore be changed before the call under test, and the looped cases set
 * up their own state on each pass.
 */
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/SplitWatch.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "settings/NewYorkClock.h"
#include "support/FakeHttpClient.h"
#include "trading/CardBacktestReplay.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/OrderAuditLog.h"
#include "trading/TradeFlowRules.h"
#include "trading/TradeFlowTestSupport.h"

namespace brevants::testing {
namespace {

class TradeFlowGates : public TradeFlowTest {};

// Builds candles oldest first, five minutes apart, with identical prices, so that volume is the
// one thing a filter can react to. The last value passed in belongs to the newest candle.
std::vector<Candlestick> volumes(std::vector<double> values) {
  std::vector<Candlestick> out;
  for (std::size_t i = 0; i < values.size(); ++i)
    out.emplace_back(100, 101, 99, 100.5, kSessionOpen.adding(300.0 * i), values[i]);
  return out;
}

TEST_F(TradeFlowGates, VolumeFilterComparesTheNewestThreeWithTheTwentyBefore) {
  change([](TradingSettingsSnapshot& s) {
    s.volumeFilterEnabled = true;
    s.volumeMultiplier = 1.2;
  });
  std::vector<double> base(20, 1000);
  // Lays out a series as the filter reads it: optional older candles, then the twenty of the base
  // average, then the three recent ones. The extra candles go in front, so they must not shift
  // what is compared.
  const auto with = [&](double recent, std::size_t extra = 0) {
    std::vector<double> v(extra, 1000);
    v.insert(v.end(), base.begin(), base.end());
    v.insert(v.end(), {recent, recent, recent});
    return v;
  };
  struct Case {
    const char* name;
    std::vector<double> values;
    bool passes;
    const char* line;  // the refusal's console line, if any
  };
  // The comparison is strict: with a base average of 1000 and a multiple of 1.2 the threshold is
  // 1200, so a recent average of 1200 is refused and 1201 passes. The filter needs 20 + 3 = 23
  // candles. Too short a series and one without volume are refused silently, which is why a null
  // line goes with a refusal there.
  const Case cases[] = {
      {"22 candles are too few", std::vector<double>(22, 5000), false, nullptr},
      {"no volume at all", std::vector<double>(23, 0), false, nullptr},
      {"exactly the multiple is not enough", with(1200), false, "Volume 3-bar avg 1200 ≤ SMA20 1000 × 1.20"},
      {"above the multiple", with(1201), true, nullptr},
      {"only the newest 23 count", with(1300, 30), true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture lines;
    EXPECT_EQ(passesVolumeFilter(volumes(c.values)), c.passes);
    if (c.line) {
      // The whole captured output is compared, so an additional line from the filter fails the
      // case too.
      EXPECT_EQ(lines.lines(), std::vector<std::string>{c.line});
    } else {
      EXPECT_TRUE(lines.lines().empty());
    }
  }
  change([](TradingSettingsSnapshot& s) { s.volumeFilterEnabled = false; });
  // A single candle would be too few for the filter; it passes here because a disabled filter does
  // not look at the series length.
  EXPECT_TRUE(passesVolumeFilter(volumes({1})));
}

// A candle carries its opening time, but a backtest enters at its close, so five minutes are added
// before judging. 15:55 becomes 16:00, when the market is already shut; 15:45 becomes 15:50, which
// is inside the market but past the window's end at 15:45. The market check also holds with the
// window switched on, and its reason is the one printed.
TEST_F(TradeFlowGates, TradingHoursJudgeABacktestCandleByItsClose) {
  auto manager = backtestManager();
  const TimeZone ny = TimeZone::newYork();
  struct Case {
    const char* name;
    bool windowOn;
    Date candle;
    const char* reason;  // nullptr: passes
  };
  const Case cases[] = {
      {"15:55 closes at 16:00, after the market", false, ny.date(2026, 1, 5, 15, 55),
       "US market closed at entry"},
      {"15:55 whatever the window", true, ny.date(2026, 1, 5, 15, 55), "US market closed at entry"},
      {"15:45 closes inside the market but outside the window", true, ny.date(2026, 1, 5, 15, 45),
       "Outside trading hours (9:30–15:45 ET)"},
      {"15:45 without a window", false, ny.date(2026, 1, 5, 15, 45), nullptr},
      {"a Saturday", false, ny.date(2026, 1, 10, 12, 0), "US market closed at entry"},
      {"midday", true, ny.date(2026, 1, 5, 12, 0), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written for both values, since the setting would otherwise carry over from the case before.
    change([&](TradingSettingsSnapshot& s) { s.tradingHoursEnabled = c.windowOn; });
    ConsoleCapture lines;
    EXPECT_EQ(manager->passesTradingHours(c.candle), c.reason == nullptr);
    if (c.reason) {
      EXPECT_EQ(lines.lines(),
                std::vector<std::string>{std::string("⏰ ") + c.reason + " — skip entry on AAPL 5m"});
    }
  }
}

TEST_F(TradeFlowGates, LiveCandleOfAPreviousSessionIsRefusedAndAudited) {
  // The test clock stands on Monday 2026-01-05 11:00 New York; the candle is from Friday.
  auto manager = liveManager();
  // 15:00 in New York in January is 20:00 UTC, the form in which the audit record below names the
  // candle.
  const Date friday = TimeZone::newYork().date(2026, 1, 2, 15, 0);
  EXPECT_FALSE(manager->passesTradingHours(friday));
  EXPECT_NE(console.text().find("⏰ candle is from a previous session — skip entry on AAPL 5m"),
            std::string::npos);
  // Audit records are written on their own queue. The empty block waits for the work queued before
  // it, so the file is read after the record has been written.
  liveAuditQueue().sync([] {});
  std::ifstream file(orderAuditFileURL(now()));
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("\"event\":\"entry_blocked\""), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\"reason\":\"candle is from a previous session\""), std::string::npos);
  EXPECT_NE(text.str().find("\"candle\":\"2026-01-02T20:00:00Z\""), std::string::npos);
  // Today's candle passes.
  EXPECT_TRUE(manager->passesTradingHours(now().adding(-300)));
}

// Live, the capital line names the cap as the settings describe it and the amount deployed.
TEST_F(TradeFlowGates, LiveCapitalLimitNamesTheCapAndTheDeployedAmount) {
  change([](TradingSettingsSnapshot& s) {
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 500;
  });
  auto manager = liveManager();
  // Read before the call, so the expected line holds whatever total the store has at this point.
  const double deployed = DeployedCapitalStore::shared().totalDeployed();
  EXPECT_TRUE(manager->isBlockedByCapitalLimit(now(), "short"));
  EXPECT_NE(
      console.text().find(fmt::format(
          "🚫 Capital limit (cap $500 · settings $500 · deployed ${:.0f}) — skipping short entry", deployed)),
      std::string::npos)
      << console.text();
  // A refused entry must leave no claim behind, because a held claim would block the card's next
  // signal.
  EXPECT_FALSE(manager->liveEntryClaim);
}

// The cap refuses only what would go above it: an entry that brings the total to the cap exactly
// is allowed, live and during a replay alike.
TEST_F(TradeFlowGates, TheCapitalCapRefusesOnlyWhatGoesAboveIt) {
  change([](TradingSettingsSnapshot& s) {
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 10'000;
    // With compounding off, the replay cases are measured against the plain $10,000, as the live
    // ones are.
    s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off;
  });
  struct Case {
    const char* name;
    bool replaying;
    double deployed, amount;
    bool exceeds;
  };
  // 9000 + 1000 lands on the cap of 10,000 and is allowed; one cent more, on either the deployed
  // total or the new amount, is refused.
  const Case cases[] = {
      {"live, up to the cap exactly", false, 9000, 1000, false},
      {"live, a cent above it", false, 9000.01, 1000, true},
      {"replay, up to the cap exactly", true, 9000, 1000, false},
      {"replay, a cent above it", true, 9000, 1000.01, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scope exists only for the replay cases and ends with each pass of the loop, so a live
    // case never runs under a replay left over from another one.
    std::optional<CardBacktestReplayScope> replay;
    if (c.replaying) replay.emplace();
    EXPECT_EQ(wouldExceedCapitalCap(now(), c.deployed, c.amount), c.exceeds);
  }
}

// An entry signal refused by each gate: the gate's line, its record, and no position.
TEST_F(TradeFlowGates, EachGateRefusesTheSignalWithItsLineAndRecord) {
  // One way to make a gate refuse: arrange changes the settings or the card, and start moves the
  // series in time. An empty forgone means that the refusal prints its line but records no event.
  struct Case {
    const char* name;
    std::function<void(TradeFlowTest&, FakeCardBotLink&)> arrange;
    Date start;
    const char* line;
    std::optional<TradeActivityEvent::ForgoneReason> forgone;
  };
  const auto late = TimeZone::newYork().date(2026, 1, 5, 12, 30);  // the signal candle at 15:55
  const Case cases[] = {
      {"volume filter",
       [](TradeFlowTest& t, FakeCardBotLink&) {
         t.change([](TradingSettingsSnapshot& s) {
           s.volumeFilterEnabled = true;
           s.volumeMultiplier = 3;
         });
       },
       kSessionOpen, "Volume filter blocked long (AAPL 5m)", std::nullopt},
      {"trading hours", [](TradeFlowTest&, FakeCardBotLink&) {}, late,
       "⏰ US market closed at entry — skip entry on AAPL 5m", std::nullopt},
      {"capital limit",
       [](TradeFlowTest& t, FakeCardBotLink&) {
         t.change([](TradingSettingsSnapshot& s) {
           s.capitalLimitEnabled = true;
           s.capitalLimitUSD = 500;
         });
       },
       kSessionOpen, "🚫 Capital limit ($500) — skipping long entry",
       TradeActivityEvent::ForgoneReason::capitalLimit},
      {"entry spacing", [](TradeFlowTest&, FakeCardBotLink& bot) { bot.spacingActive = true; }, kSessionOpen,
       "🚫 Entry spacing 2 weeks (max open 2) — skipping long on AAPL 5m", std::nullopt},
      {"card bankroll",
       [](TradeFlowTest& t, FakeCardBotLink& bot) {
         // The bankroll case runs as an option hold, where the stake is the premium: $1000 is
         // asked for and the card has $500 in cash.
         t.useBacktestEdition();
         t.change([](TradingSettingsSnapshot& s) {
           s.holdUntilProfit = true;
           s.holdExpiryMonths = 3;
           s.perCardBankrollEnabled = true;
         });
         bot.bankrollCash = 500;
       },
       kSessionOpen, "🚫 Starting bankroll broke (cash $500 < $1000 premium) — skipping long on AAPL 5m",
       TradeActivityEvent::ForgoneReason::cardBankroll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass starts from the base settings, a new card and no recorded events. Otherwise an
    // earlier gate's settings could refuse the signal first, and the count of one event below
    // would include older ones.
    TradingSettingsStore::shared().apply(flowSettings());
    FakeCardBotLink card;
    ScopedCardBotLink cardLink(card);
    SessionActivityStore::shared().resetBacktestEvents();
    // Must come before processCandle, which consults the gates while it handles the signal candle.
    c.arrange(*this, card);
    ConsoleCapture lines;
    auto manager = backtestManager();
    manager->processCandle(fiveSignalSeries(true, c.start), false);
    EXPECT_TRUE(manager->openPositions.empty());
    EXPECT_TRUE(manager->tradeDateLedger->dates.empty());
    EXPECT_NE(lines.text().find(c.line), std::string::npos) << lines.text();
    const auto events = backtestEvents();
    if (c.forgone) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].kind, TradeActivityEvent::Kind::forgone);
      EXPECT_EQ(events[0].forgoneReason, c.forgone);
      EXPECT_EQ(events[0].side, "long");
      EXPECT_EQ(events[0].symbol, "AAPL");
      // The event bears the time of the signal candle, 41 candles after the start, and not the
      // time of the clock.
      EXPECT_EQ(events[0].time, c.start.adding(41 * kFiveMinutes));
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

// A 10-for-1 split of SPLT on Tuesday 2026-01-06, learned through the split watch's own fetch.
void learnSplit() {
  // Answers each request with the same page; the null page token marks it as the last one, so the
  // fetch ends after it.
  FakeHttpClient http([](const HttpRequest&) -> std::expected<HttpResponse, HttpError> {
    const nlohmann::json page{
        {"corporate_actions",
         {{"forward_splits",
           {{{"symbol", "SPLT"}, {"ex_date", "2026-01-06"}, {"old_rate", 1}, {"new_rate", 10}}}},
          {"reverse_splits", nlohmann::json::array()}}},
        {"next_page_token", nullptr}};
    return FakeHttpClient::ok(page.dump());
  });
  ScopedHttpClient scopedHttp(http);
  RecordingSleeper sleeper;
  installSleeper(&sleeper);
  setAlpacaKeyProvider([] { return std::optional<AlpacaKeys>(AlpacaKeys{"key-id", "secret"}); });
  bool done = false;
  SplitWatch::shared().ensureFresh({"SPLT"}, [&] { done = true; });
  // The callback writes to a local variable, so the main queue is pumped here until it has run.
  // The key provider and the sleeper are needed up to that point and are taken out only
  // afterwards.
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return done; }));
  setAlpacaKeyProvider({});
  installSleeper(nullptr);
}

TEST_F(TradeFlowGates, SplitsRefuseEntriesNearThemAndSizeEarlierEntriesInRealShares) {
  learnSplit();
  ASSERT_DOUBLE_EQ(SplitWatch::shared().splitFactorAfter("SPLT", kSessionOpen), 10);

  TradeManager live("SPLT", "5m", Pattern::five, 13.0, 13.0);
  EXPECT_FALSE(live.passesSplitCheck(kSessionOpen));
  EXPECT_NE(console.text().find("✂️ Split 10-for-1 ex 2026-01-06 — skip entry"), std::string::npos);
  EXPECT_TRUE(live.passesSplitCheck(kSessionOpen.adding(20 * 86'400)));

  // Before the split the replayed prices are a tenth of the real ones: whole real shares only.
  change([](TradingSettingsSnapshot& s) { s.tradeNotionalUSD = 100; });
  TradeManager replayed("SPLT", "5m", Pattern::five, 13.0, 13.0);
  replayed.enterBacktestMode();
  // openLongTrade is called directly, without a candle that would date the entry, so the time is
  // set by hand to a moment before the ex date. There the split factor is 10, and a replayed price
  // of $120.50 stands for a real $1205.
  replayed.lastTradedTime = kSessionOpen;
  replayed.openLongTrade(120.5, 0.01, 0.01);
  EXPECT_TRUE(replayed.openPositions.empty());
  EXPECT_NE(
      console.text().find("⚠️ Skip long SPLT: 1 share at $120.50 (real $1205.00 before later splits) "
                          "exceeds $100 notional"),
      std::string::npos);
  // $2500 buys two real shares at $1205, with $90 left over. The position holds them as 2 × 10 =
  // 20 adjusted shares, to match the adjusted price.
  change([](TradingSettingsSnapshot& s) { s.tradeNotionalUSD = 2500; });
  replayed.openLongTrade(120.5, 0.01, 0.01);
  ASSERT_EQ(replayed.openPositions.size(), 1u);
  EXPECT_EQ(replayed.positionQtySmart.begin()->second, 20);  // two real shares, counted in adjusted ones
}

// Another card's replay changes nothing on a live card: near a split the live card refuses the
// entry as it would alone, while the replay, whose candles are split-adjusted, lets it through.
TEST_F(TradeFlowGates, ALiveCardBesideAReplayStillRefusesEntriesNearASplit) {
  learnSplit();
  TradeManager live("SPLT", "5m", Pattern::five, 13.0, 13.0);
  // Both flags start at the opposite of what is expected, so a check that never ran fails the
  // test.
  bool passesInReplay = false;
  bool passesLive = true;
  {
    // The same manager is asked twice while the replay is on: once from inside the replay's
    // callback and once from the test itself. The answer must depend on who is asking, not on
    // whether a replay runs somewhere.
    AnotherCardReplaying replay([&] { passesInReplay = live.passesSplitCheck(kSessionOpen); });
    ASSERT_TRUE(isReplayingCardBacktestNow());
    passesLive = live.passesSplitCheck(kSessionOpen);
  }
  EXPECT_TRUE(passesInReplay);
  EXPECT_FALSE(passesLive);
}

TEST_F(TradeFlowGates, ScaleInIsAnnouncedFromTheSecondTradeOfTheCard) {
  change([](TradingSettingsSnapshot& s) { s.scaleInStepPercent = 10; });
  auto manager = backtestManager();
  manager->announceScaleIn(1000);
  EXPECT_TRUE(console.lines().empty());
  bot.openCount = 2;
  // The step compounds for each open position: $1000 × 1.1 × 1.1 = $1210 with two open, and the
  // entry is announced as trade #3. With none open, the call above prints nothing.
  EXPECT_DOUBLE_EQ(manager->entryAmount(), 1210);
  manager->announceScaleIn(manager->entryAmount());
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{"📈 Scale-in: trade #3 on AAPL 5m — $1210 (+10% per step)"});
}

// A live claim bridges the wait for the broker's answer. A replay entry is open as soon as
// processCandle returns, so none is taken. The card is stamped with the signal candle's time, and
// the ledger gets one opening trade.
TEST_F(TradeFlowGates, BacktestEntriesTakeNoClaimAndAnEntryStampsTheCard) {
  auto manager = backtestManager();
  const auto series = fiveSignalSeries(true);
  manager->processCandle(series, false);
  ASSERT_EQ(manager->openPositions.size(), 1u);
  EXPECT_TRUE(bot.claims.empty());
  EXPECT_FALSE(manager->liveEntryClaim);
  EXPECT_EQ(bot.stamps, std::vector<Date>{series.back().timestamp});
  ASSERT_EQ(manager->tradeDateLedger->dates.size(), 1u);
  EXPECT_TRUE(manager->tradeDateLedger->dates[0].isOpeningTrade);
  EXPECT_EQ(manager->tradeDateLedger->dates[0].side, "long");
}

}  // namespace
}  // namespace brevants::testing
