#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backtest/BacktestCompoundingState.h"
#include "backtest/BacktestPortfolioCapitalTracker.h"
#include "backtest/BacktestRunAllCoordinator.h"
#include "backtest/runlog/BacktestRunLog.h"
#include "platform/Files.h"
#include "platform/WorkerPool.h"
#include "settings/CapitalSources.h"
#include "storage/SymbolListStore.h"
#include "support/FakeHistoryProvider.h"
#include "support/SelfRerun.h"
#include "trading/CardBacktestReplay.h"
#include "trading/SessionActivityStore.h"
#include "trading/bots/BotStarter.h"
#include "trading/bots/CardBotTestSupport.h"
#include "trading/bots/PriorRunAllSnapshot.h"

namespace brevants::testing {
namespace {

// The totals a replay ends with.
struct ReplayTotals {
  int64_t trades = 0;
  int64_t wins = 0;
  int64_t losses = 0;
  double netPnL = 0;
  int64_t openAtEnd = 0;
};

// The card's replay written out plainly: the card's trade managers fed the same windows one
// candle at a time, with the same card-wide entry blocking, compounding and end-of-run marking.
ReplayTotals straightReplay(const std::string& symbol, const std::string& granularity,
                            const std::vector<Candlestick>& candles) {
  auto& settings = TradingSettingsStore::shared();
  const auto managers = BotStarter::makeTradeManagers(symbol, granularity);
  auto ledger = std::make_shared<TradeDateLedger>();
  const auto deployedTotal = [&] {
    double total = 0;
    for (const auto& m : managers) total += m->deployedCapital();
    return total;
  };
  const auto openCount = [&] {
    int64_t count = 0;
    for (const auto& m : managers)
      for (bool isLong : {true, false})
        for (const auto& key : m->positionKeys(isLong))
          if (auto entry = m->entryPrice(key, isLong); entry && *entry > 0) ++count;
    return count;
  };
  for (const auto& m : managers) {
    m->enterBacktestMode();
    m->tradeDateLedger = ledger;
    m->backtestCardId = symbol + "_" + granularity;
    m->backtestCardDeployedTotal = deployedTotal;
    m->backtestCardOpenCount = openCount;
  }
  const bool compounding = settings.backtestCompoundingPeriod.get() != BacktestCompoundingPeriod::off;
  if (compounding) BacktestCompoundingState::shared().resetForRun();
  const auto symbolCount = static_cast<int64_t>(SymbolListStore::shared().symbols.get().size());
  CardBacktestReplayScope replaying;
  if (settings.capitalLimitEnabled.get()) BacktestPortfolioCapitalTracker::shared().clear();

  const std::span<const Candlestick> all(candles);
  for (std::size_t i = 42; i < candles.size(); ++i) {
    const std::size_t first = i >= 125 ? i - 125 : 0;
    const auto window = all.subspan(first, i - first + 1);
    const Date time = candles[i].timestamp;
    for (const auto& m : managers) {
      bool blocked = openCount() >= settings.maxOpenPositionsPerCard.get();
      for (const auto& dates : ledger->dates) blocked = blocked || dates.time == time;
      m->processCandle(window, blocked);
    }
    double realized = 0;
    for (const auto& m : managers) realized += m->totalProfit;
    BacktestCompoundingState::shared().recordRealizedPnL(time, symbolCount, realized);
  }
  const Candlestick& last = candles.back();
  if (!settings.holdUntilProfit.get())
    for (const auto& m : managers) m->flattenSimulatedPositions(last.timestamp, last.close);
  ReplayTotals totals;
  for (const auto& m : managers) {
    totals.trades += m->totalTrades;
    totals.wins += m->wins;
    totals.losses += m->losses;
    totals.netPnL += m->totalProfit;
    totals.openAtEnd += static_cast<int64_t>(m->openPositions.size() + m->openPositionsShort.size());
    if (settings.holdUntilProfit.get()) totals.netPnL += m->openPositionsValue(last.timestamp, last.close);
  }
  if (compounding) BacktestCompoundingState::shared().setRunActive(false);
  return totals;
}

class BotStarterBacktestTest : public CardBotTest {
 protected:
  void SetUp() override {
    CardBotTest::SetUp();
    changeSettings(
        [](TradingSettingsSnapshot& s) { s.enabledPatterns = TradingSettingsStore::proPatternIDs(); });
  }
  void TearDown() override {
    // Run logs still being written belong in this test's home.
    BacktestRunLogWriter::shared().waitUntilIdle();
    CardBotTest::TearDown();
  }

  // Every text the card's progress line showed, in order.
  Subscription recordProgress(BotStarter& card, std::vector<std::pair<std::string, double>>& seen) {
    return card.backtestProgress.subscribe([&seen, &card](const std::string& text) {
      seen.emplace_back(text, card.backtestProgressFraction.get());
    });
  }

  ScopedFakeHistoryProvider provider;
};

TEST_F(BotStarterBacktestTest, SixMonthsReplayToTheSummaryOfAStraightReplayAndWriteTheRunLog) {
  provider->history = generatedHistory(6, 15);
  const auto& candles = provider->history;
  const ReplayTotals expected = straightReplay("BRVX", "15m", candles);
  ASSERT_GT(expected.trades, 0) << "the generated history should trade";
  testMainQueue().runDue();

  BotStarter& card = bot("BRVX", "15m");
  ConsoleCapture console;
  std::vector<std::pair<std::string, double>> progress;
  auto subscription = recordProgress(card, progress);
  const auto summary = runToEnd(card, 6);
  ASSERT_TRUE(summary);

  EXPECT_EQ(summary->totalTrades, expected.trades);
  EXPECT_EQ(summary->wins, expected.wins);
  EXPECT_EQ(summary->losses, expected.losses);
  EXPECT_DOUBLE_EQ(summary->netPnL, expected.netPnL);
  EXPECT_EQ(summary->openPositionsAtEnd, expected.openAtEnd);
  EXPECT_EQ(summary->candleCount, static_cast<int64_t>(candles.size()));
  EXPECT_EQ(summary->months, 6);
  EXPECT_DOUBLE_EQ(summary->winRate,
                   100.0 * static_cast<double>(expected.wins) / static_cast<double>(expected.trades));
  ASSERT_GE(summary->deploymentEvents.size(), 2u);
  EXPECT_EQ(summary->deploymentEvents[0], (DeploymentEvent{candles[42].timestamp, 0.0}));
  EXPECT_EQ(summary->deploymentEvents[1].timestamp, candles[42].timestamp);
  EXPECT_GT(summary->maxDeployedPeak, 0);

  // Published states, in order.
  const auto count = candles.size();
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress[0], (std::pair<std::string, double>{"Fetching 6M history…", 0.04}));
  EXPECT_EQ(progress[1], (std::pair<std::string, double>{
                             "Fetched " + std::to_string(count) + " candles — replaying…", 0.1}));
  EXPECT_EQ(progress[2].first, "Replaying… 0% (50/" + std::to_string(count) + ")");
  EXPECT_EQ(progress.back(), (std::pair<std::string, double>{"Done", 1.0}));
  EXPECT_EQ(progress[progress.size() - 2].first,
            "Replaying… 99% (" + std::to_string(count - 1) + "/" + std::to_string(count) + ")");
  EXPECT_FALSE(card.isBacktestRunning.get());
  EXPECT_EQ(card.backtestLastError.get(), std::nullopt);
  EXPECT_EQ(card.backtestSummary.get(), summary);
  EXPECT_EQ(card.latestCandleSticks.get().size(), 126u);
  EXPECT_EQ(card.currentPrice.get(), fmt::format("{:.2f}", candles.back().close));
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);
  EXPECT_FALSE(isReplayingCardBacktestNow());

  // One line per pattern, in trade-manager order; the rebuilt trade managers keep their texts
  // but nothing of the replay: no simulated position, in memory or in the preferences.
  const std::string lines = card.lastSnapshot.get();
  EXPECT_EQ(lines.rfind("P5: ", 0), 0u) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 16);
  ASSERT_EQ(card.tradeManagers.size(), 17u);
  for (const auto& manager : card.tradeManagers) {
    EXPECT_FALSE(manager->isBacktestMode);
    EXPECT_TRUE(manager->openPositions.empty() && manager->openPositionsShort.empty());
    EXPECT_NE(manager->lastSnapshot.find("Total Trades: "), std::string::npos);
  }
  for (const auto& [key, value] : prefs->dictionaryRepresentation())
    EXPECT_EQ(value.dump().find("sim_"), std::string::npos) << key;

  // The run log holds every trade event of the run, its report sits beside it, and it says so once.
  auto& writer = BacktestRunLogWriter::shared();
  writer.waitUntilIdle();
  testMainQueue().runDue();
  ASSERT_TRUE(writer.lastSingleCardRunLogURL && writer.lastSingleCardRunLogTextURL);
  EXPECT_TRUE(std::filesystem::exists(*writer.lastSingleCardRunLogTextURL));
  std::ifstream file(*writer.lastSingleCardRunLogURL);
  const auto json = nlohmann::json::parse(file);
  int64_t opened = 0;
  int64_t closed = 0;
  for (const auto& event : json.at("tradeEvents")) {
    opened += event.at("kind") == "opened";
    closed += event.at("kind") == "closed";
  }
  EXPECT_EQ(closed, expected.trades);
  EXPECT_EQ(opened, expected.trades + expected.openAtEnd);
  int saved = 0;
  for (const auto& line : console.lines()) saved += line.rfind("Run log saved: ", 0) == 0;
  EXPECT_EQ(saved, 1);
}

TEST_F(BotStarterBacktestTest, ThisProductsProviderEndsEveryRunAsAFetchFailure) {
  candleProviderFactory() = makeUnavailableCandleProvider;
  BotStarter& card = bot("BRVF", "15m");
  const auto summary = runToEnd(card, 24);
  EXPECT_EQ(summary, std::nullopt);
  EXPECT_EQ(card.backtestProgress.get(), "Fetch failed: No candle provider is configured for this product.");
  EXPECT_EQ(card.backtestLastError.get(), "No candle provider is configured for this product.");
  EXPECT_EQ(card.backtestProgressFraction.get(), 0);
  EXPECT_FALSE(card.isBacktestRunning.get());
  EXPECT_EQ(card.backtestSummary.get(), std::nullopt);
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);
  // The card is free for the next start.
  EXPECT_EQ(runToEnd(card, 24), std::nullopt);
  EXPECT_EQ(card.backtestLastError.get(), "No candle provider is configured for this product.");
}

TEST_F(BotStarterBacktestTest, ShortHistoriesReplayFromTheFortyThirdCandleOrFail) {
  struct Case {
    int count;
    std::vector<std::pair<std::string, double>> tail;  // the last published states
    std::optional<std::string> error;
    bool summary;
  };
  const std::vector<Case> cases{
      {43,
       {{"Fetched 43 candles — replaying…", 0.1}, {"Replaying… 0% (42/43)", 0.1}, {"Done", 1.0}},
       {},
       true},
      {42,
       {{"Fetched 42 candles — replaying…", 0.1}, {"Not enough candles (42)", 0.0}},
       "Not enough candles (42)",
       false},
      {0,
       {{"Fetched 0 candles — replaying…", 0.1}, {"Not enough candles (0)", 0.0}},
       "Not enough candles (0)",
       false},
  };
  const auto history = generatedHistory(1, 15);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    provider->history.assign(history.begin(), history.begin() + c.count);
    BotStarter& card = bot("BRVS" + std::to_string(c.count), "15m");
    std::vector<std::pair<std::string, double>> progress;
    auto subscription = recordProgress(card, progress);
    const auto summary = runToEnd(card, 1);
    EXPECT_EQ(summary.has_value(), c.summary);
    ASSERT_GE(progress.size(), c.tail.size());
    EXPECT_EQ(std::vector(progress.end() - static_cast<std::ptrdiff_t>(c.tail.size()), progress.end()),
              c.tail);
    EXPECT_EQ(card.backtestLastError.get(), c.error);
    EXPECT_FALSE(card.isBacktestRunning.get());
    if (summary) {
      EXPECT_EQ(summary->totalTrades, 0);
      EXPECT_EQ(summary->winRate, 0);
      EXPECT_EQ(summary->netPnL, 0);
      EXPECT_EQ(summary->deploymentEvents,
                (std::vector<DeploymentEvent>{{history[42].timestamp, 0}, {history[42].timestamp, 0}}));
    }
    // Whatever the ending, the card trades on from its own state, not the replay's.
    for (const auto& manager : card.tradeManagers) EXPECT_FALSE(manager->isBacktestMode);
    EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);
  }
}

TEST_F(BotStarterBacktestTest, ASecondStartWhileRunningIsAnsweredAtOnceWithNothing) {
  provider->history = generatedHistory(1, 15);
  provider->holdAnswers = true;
  provider->progress = std::pair<std::string, double>{"Downloading 2/6…", 0.5};
  BotStarter& card = bot("BRVD", "15m");
  bool firstDone = false;
  std::optional<BacktestSummary> first;
  card.runCardBacktest(1, [&](std::optional<BacktestSummary> s) {
    first = std::move(s);
    firstDone = true;
  });
  testMainQueue().runDue();
  // The source's progress reaches the card, its fraction kept within the fetch's share.
  EXPECT_EQ(card.backtestProgress.get(), "Downloading 2/6…");
  EXPECT_EQ(card.backtestProgressFraction.get(), 0.1);
  EXPECT_TRUE(card.isBacktestRunning.get());

  bool secondAnswered = false;
  card.runCardBacktest(1, [&](std::optional<BacktestSummary> s) {
    EXPECT_EQ(s, std::nullopt);
    secondAnswered = true;
  });
  EXPECT_TRUE(secondAnswered);  // on the caller's thread, before the main queue runs
  EXPECT_EQ(provider->requestedMonths, std::vector<int64_t>{1});
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 1);

  provider->releaseHeld();
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return firstDone; }, 60));
  EXPECT_TRUE(first.has_value());
  EXPECT_EQ(card.backtestProgress.get(), "Done");
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);
}

TEST_F(BotStarterBacktestTest, ACardReleasedDuringTheFetchAnswersNothingAndGivesBackItsCount) {
  provider->history = generatedHistory(1, 15);
  provider->holdAnswers = true;
  std::optional<BacktestSummary> result = BacktestSummary{};
  bool answered = false;
  bot("BRVR", "15m").runCardBacktest(1, [&](std::optional<BacktestSummary> s) {
    result = std::move(s);
    answered = true;
  });
  testMainQueue().runDue();
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 1);
  registry.reset();  // the only owner of the card
  provider->releaseHeld();
  EXPECT_FALSE(answered);  // on the main thread, not the provider's
  testMainQueue().runDue();
  EXPECT_TRUE(answered);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);
}

// A history source that never answers: after the timeout the run ends as a failed fetch with one
// console line, the card is free for a live start, and an answer that comes after all starts nothing.
TEST_F(BotStarterBacktestTest, AHistoryRequestThatNeverAnswersEndsAfterItsTimeout) {
  provider->history = generatedHistory(1, 15);
  provider->holdAnswers = true;
  BotStarter& card = bot("BRVN", "15m");
  ConsoleCapture console;
  bool answered = false;
  std::optional<BacktestSummary> result = BacktestSummary{};
  card.runCardBacktest(1, [&](std::optional<BacktestSummary> s) {
    result = std::move(s);
    answered = true;
  });
  testMainQueue().advance(BotStarter::kHistoryFetchTimeout - 1);
  EXPECT_FALSE(answered);
  EXPECT_TRUE(card.isBacktestRunning.get());

  testMainQueue().advance(1);
  EXPECT_TRUE(answered);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_FALSE(card.isBacktestRunning.get());
  EXPECT_FALSE(card.backtestInFlight());
  EXPECT_EQ(card.backtestLastError.get(), std::string(BotStarter::kHistoryFetchTimeoutReason));
  EXPECT_EQ(card.backtestProgress.get(),
            "Fetch failed: " + std::string(BotStarter::kHistoryFetchTimeoutReason));
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);
  const auto lines = console.lines();
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("⏱️ "); }),
            1)
      << console.text();
  EXPECT_NE(console.text().find(
                "⏱️ Backtest of BRVN 15m ended: its history request went unanswered for 1800 s"),
            std::string::npos)
      << console.text();

  card.start();
  EXPECT_TRUE(card.wantsLiveFetching());
  provider->releaseHeld();  // the answer after all: no replay, the live loop keeps the card
  settleCardBots(*registry);
  EXPECT_TRUE(card.wantsLiveFetching());
  EXPECT_FALSE(card.isBacktestRunning.get());
  EXPECT_EQ(card.backtestSummary.get(), std::nullopt);
  for (const auto& manager : card.tradeManagers) EXPECT_FALSE(manager->isBacktestMode);
  card.stopLiveLoop();
}

// A replay that throws (here the compounding state it sizes trades from) ends as a failed run: the
// card is named on the console, trades on from its live state and is free for the next run.
TEST_F(BotStarterBacktestTest, AReplayThatThrowsFreesTheCardAndIsNamed) {
  struct ThrowingCompounding final : CompoundingStateSource {
    bool runActive() const override { return true; }
    int64_t capitalLimitUSD() const override { return 1'000'000; }
    int64_t tradeNotionalUSD() const override { throw std::runtime_error("compounding state unreadable"); }
  };
  static const ThrowingCompounding throwing;
  changeSettings(
      [](TradingSettingsSnapshot& s) { s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly; });
  provider->history = generatedHistory(3, 15);  // a history that trades
  BotStarter& card = bot("BRVE", "15m");
  ConsoleCapture console;
  auto& compounding = BacktestCompoundingState::shared();  // made first: it installs itself when made
  installCompoundingStateSource(&throwing);
  const auto summary = runToEnd(card, 3);
  installCompoundingStateSource(&compounding);
  compounding.setRunActive(false);

  EXPECT_EQ(summary, std::nullopt);
  EXPECT_FALSE(card.isBacktestRunning.get());
  EXPECT_FALSE(card.backtestInFlight());
  EXPECT_EQ(card.backtestLastError.get(), "Replay failed: compounding state unreadable");
  EXPECT_EQ(card.backtestProgress.get(), "Replay failed: compounding state unreadable");
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);
  EXPECT_FALSE(isReplayingCardBacktestNow());
  EXPECT_NE(console.text().find("❌ Backtest replay of BRVE 15m failed: compounding state unreadable"),
            std::string::npos)
      << console.text();
  for (const auto& manager : card.tradeManagers) EXPECT_FALSE(manager->isBacktestMode);

  // The card is free: the next run replays to its end.
  changeSettings(
      [](TradingSettingsSnapshot& s) { s.backtestCompoundingPeriod = BacktestCompoundingPeriod::off; });
  const auto next = runToEnd(card, 3);
  ASSERT_TRUE(next);
  EXPECT_GT(next->totalTrades, 0);
  EXPECT_EQ(card.backtestProgress.get(), "Done");
}

// A run's last step that throws (here a view of the card's outcome) still frees the card, the
// finished run and the failed one alike: the card is free for the next run, which replays to its end.
TEST_F(BotStarterBacktestTest, AnEndingThatThrowsStillFreesTheCard) {
  struct Case {
    const char* name;
    bool fetchFails;
  };
  const Case cases[] = {{"finished", false}, {"failed fetch", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider->history = generatedHistory(1, 15);
    if (c.fetchFails) provider->failure = CandleFetchError{"history unavailable", std::nullopt};
    BotStarter& card = bot(c.fetchFails ? "BRVF" : "BRVT", "15m");
    const auto failing = [](const auto& value) {
      if (value) throw std::runtime_error("outcome view failed");
    };
    Subscription view =
        c.fetchFails ? card.backtestLastError.subscribe(failing) : card.backtestSummary.subscribe(failing);
    bool answered = false;
    card.runCardBacktest(1, [&](std::optional<BacktestSummary>) { answered = true; });
    EXPECT_THROW(testMainQueue().pumpUntil([&] { return answered; }, 120), std::runtime_error);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(card.isBacktestRunning.get());
    EXPECT_FALSE(card.backtestInFlight());
    EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);

    view.reset();
    provider->failure.reset();
    const auto next = runToEnd(card, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(card.backtestProgress.get(), "Done");
  }
}

// The run logs written so far, read back with the record's own reader, by file name.
std::map<std::string, BacktestRunLogPayload> readRunLogs() {
  std::map<std::string, BacktestRunLogPayload> logs;
  BacktestRunLogWriter::shared().waitUntilIdle();
  const auto folder = runLogsDirectory();
  for (const auto& entry : files::list(folder)) {
    if (!entry.name.ends_with(".json")) continue;
    auto decoded = decodeRunLogPayload(nlohmann::json::parse(*files::read(folder / entry.name)));
    EXPECT_TRUE(decoded) << entry.name << ": " << decoded.error();
    if (decoded) logs.emplace(entry.name, std::move(*decoded));
  }
  return logs;
}

// Under the sanitizers (a bounded stress): two cards replay at once on worker threads, with the
// capital limit off and on, while the main thread publishes their progress. Neither disturbs the other:
// each matches the straight replay, and each run log holds its own card's events and nothing else.
TEST_F(BotStarterBacktestTest, TwoCardsReplayingAtOnceKeepTheirOwnRecords) {
  provider->history = generatedHistory(3, 15);
  std::size_t logsBefore = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    changeSettings([&](TradingSettingsSnapshot& s) {
      s.capitalLimitEnabled = round > 0;
      s.capitalLimitUSD = 2500;
    });
    const ReplayTotals expected = straightReplay("BRVA", "15m", provider->history);
    ASSERT_GT(expected.trades, 0);
    testMainQueue().runDue();
    std::atomic<int> done{0};
    std::vector<std::optional<BacktestSummary>> results(2);
    const std::vector<std::string> symbols{"BRVA" + std::to_string(round), "BRVB" + std::to_string(round)};
    for (int i = 0; i < 2; ++i)
      bot(symbols[i], "15m").runCardBacktest(3, [&, i](std::optional<BacktestSummary> s) {
        results[i] = std::move(s);
        ++done;
      });
    ASSERT_TRUE(testMainQueue().pumpUntil([&] { return done.load() == 2; }, 120));
    EXPECT_FALSE(isReplayingCardBacktestNow());
    EXPECT_EQ(runningCardBacktestReplays(), 0);
    for (const auto& r : results) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->totalTrades, expected.trades);
      EXPECT_DOUBLE_EQ(r->netPnL, expected.netPnL);
    }
    EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);

    const auto logs = readRunLogs();
    ASSERT_EQ(logs.size(), logsBefore + 2);
    logsBefore = logs.size();
    for (const auto& symbol : symbols) {
      const auto log = std::ranges::find_if(
          logs, [&](const auto& named) { return named.second.cards.at(0).symbol == symbol; });
      ASSERT_NE(log, logs.end()) << symbol;
      const auto& events = log->second.tradeEvents;
      EXPECT_TRUE(std::ranges::all_of(events, [&](const auto& e) { return e.symbol == symbol; })) << symbol;
      EXPECT_EQ(std::ranges::count(events, std::string("closed"), &BacktestRunLogTradeEvent::kind),
                expected.trades)
          << symbol;
    }
  }
}

// Under the sanitizers (a bounded stress): the live loop is started again and again while the card
// replays. Every start is refused with the status text, and the replay's summary is the straight
// replay's, however the starts fell; once the backtest is done, the live start goes ahead.
TEST_F(BotStarterBacktestTest, ALiveStartWhileTheCardReplaysIsRefused) {
  provider->history = generatedHistory(2, 15);
  const ReplayTotals expected = straightReplay("BRVT", "15m", provider->history);
  testMainQueue().runDue();
  BotStarter& card = bot("BRVT", "15m");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ConsoleCapture console;
    bool done = false;
    std::optional<BacktestSummary> result;
    card.runCardBacktest(2, [&](std::optional<BacktestSummary> s) {
      result = std::move(s);
      done = true;
    });
    int starts = 0;
    ASSERT_TRUE(testMainQueue().pumpUntil(
        [&] {
          if (done) return true;
          card.start();
          ++starts;
          EXPECT_FALSE(card.wantsLiveFetching());
          return false;
        },
        120));
    ASSERT_TRUE(result);
    EXPECT_GT(starts, 0);
    EXPECT_EQ(result->totalTrades, expected.trades);
    EXPECT_DOUBLE_EQ(result->netPnL, expected.netPnL);
    EXPECT_EQ(card.backtestProgress.get(), "Done");
    EXPECT_EQ(card.liveCandleFetchError.get(), std::string(BotStarter::kBacktestReplayRefusal));
    EXPECT_NE(console.text().find(BotStarter::kBacktestReplayRefusal), std::string::npos);
    for (const auto& manager : card.tradeManagers) EXPECT_FALSE(manager->isBacktestMode);
  }
  card.start();
  EXPECT_TRUE(card.wantsLiveFetching());
  card.stopLiveLoop();
}

// "Stop its live loop first." can be acted on: once the loop stops, its timers fetch nothing more
// and the card's backtest runs.
TEST_F(BotStarterBacktestTest, ACardTradingLiveRefusesABacktestUntilItsLoopStops) {
  provider->history = generatedHistory(1, 15);
  BotStarter& card = bot("BRVL", "15m");
  card.start();
  ASSERT_TRUE(card.wantsLiveFetching());
  EXPECT_EQ(runToEnd(card, 1), std::nullopt);
  EXPECT_EQ(card.backtestLastError.get(), std::string(BotStarter::kLiveLoopRefusal));
  EXPECT_EQ(card.backtestProgress.get(), BotStarter::kLiveLoopRefusal);
  EXPECT_FALSE(card.isBacktestRunning.get());
  EXPECT_TRUE(provider->requestedMonths.empty());

  card.stopLiveLoop();
  EXPECT_FALSE(card.wantsLiveFetching());
  settleCardBots(*registry);
  card.latestCandleSticks.set({});  // a start delay of 0 s may have fetched already
  testMainQueue().advance(3600);    // the start delay and an hour of fetch slots
  settleCardBots(*registry);
  EXPECT_TRUE(card.latestCandleSticks.get().empty()) << "a stopped loop fetched";
  const auto summary = runToEnd(card, 1);
  ASSERT_TRUE(summary);
  EXPECT_EQ(card.backtestProgress.get(), "Done");
  EXPECT_EQ(provider->requestedMonths, std::vector<int64_t>{1});
}

// The second process: its pools stop, as at the end of the process, before any was made and before
// a card's history has come. A pool made after that refuses its tasks; the replay the card hands
// it ends the run as a replay stopped between its candles does.
TEST_F(BotStarterBacktestTest, DISABLED_AReplayAStoppedPoolRefusesChild) {
  provider->history = generatedHistory(3, 15);
  BotStarter& card = bot("BRVE", "15m");
  ConsoleCapture console;
  ASSERT_TRUE(WorkerPool::stopGlobalPools(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  std::atomic<bool> ran{false}, settled{false};
  WorkerPool::global().async([&] { ran.store(true); }, [&] { settled.store(true); });
  EXPECT_TRUE(settled.load()) << "a pool made after the end took a task";
  bool answered = false;
  std::optional<BacktestSummary> summary;
  card.runCardBacktest(3, [&](std::optional<BacktestSummary> given) {
    summary = std::move(given);
    answered = true;
  });
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return answered; })) << "the run was never answered";
  testMainQueue().runDue();
  EXPECT_EQ(summary, std::nullopt);
  EXPECT_FALSE(card.isBacktestRunning.get());
  EXPECT_FALSE(card.backtestInFlight());
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);
  EXPECT_EQ(card.backtestLastError.get(), "Replay failed: the application is quitting");
  EXPECT_FALSE(ran.load());
  EXPECT_NE(console.text().find("❌ Backtest replay of BRVE 15m failed: the application is quitting"),
            std::string::npos)
      << console.text();
}

TEST(BacktestAtTheEnd, AReplayAStoppedPoolRefusesEndsTheRunAsAFailedReplay) {
  TempHome home;
  const std::filesystem::path tmp = home.root() / "tmp";
  std::filesystem::create_directories(tmp);
  const auto output = home.root() / "child-output.txt";
  const auto errors = home.root() / "child-errors.txt";
  SelfRerun rerun("BotStarterBacktestTest.DISABLED_AReplayAStoppedPoolRefusesChild",
                  {abortOnSanitizerReport(), "TMPDIR=" + tmp.string()});
  const int status = rerun.run(output, errors);
  const std::string errorText = files::read(errors).value_or("");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << describeWaitStatus(status) << "\n"
      << files::read(output).value_or("") << errorText;
  EXPECT_EQ(errorText.find("Sanitizer"), std::string::npos) << errorText;
  EXPECT_EQ(errorText.find("runtime error"), std::string::npos) << errorText;
}

// The run-all records are built field by field in their declared order (designated initializers
// refuse any other), and the coordinator starts with neither.
TEST(PriorRunAllSnapshot, HoldsAWholeRunAllAndTheCoordinatorStartsWithNone) {
  BacktestRunAllCoordinator coordinator(6);
  EXPECT_EQ(coordinator.lastCappedBatchResult, nullptr);
  EXPECT_EQ(coordinator.priorRunSnapshot, nullptr);

  BacktestSummary summary;
  summary.symbol = "AAPL";
  summary.granularity = "5m";
  summary.netPnL = 12.5;
  const auto forgone = TradeActivityEvent::forgone(Date::fromEpoch(1.7e9), "AAPL", "5m", Pattern::hammer,
                                                   TradeActivityEvent::ForgoneReason::capitalLimit, "long");
  const CappedBacktestBatchResult capped{.totalNetPnL = 12.5,
                                         .forgoneCapitalLimit = 1,
                                         .approvedOpenCount = 2,
                                         .forgoneEvents = {forgone},
                                         .approvedTrades = {},
                                         .cardResults = {{"AAPL_5m", summary}}};
  auto prior = std::make_shared<BacktestRunAllCoordinator::PriorRunAllSnapshot>(
      BacktestRunAllCoordinator::PriorRunAllSnapshot{
          .cardSummaries = {{"AAPL", "5m", summary, BotStarter::OpenPositionSide::longs}},
          .activity = {{forgone}, Date::fromEpoch(1.7e9)},
          .timeline = {.portfolioPeak = 1000, .months = 6, .cardCount = 1},
          .compoundingSnapshot = std::nullopt,
          .totalNetPnL = 12.5,
          .discoveryPassPnL = 20,
          .portfolioPeakDeployed = 1000,
          .completedCount = 1,
          .totalCount = 1,
          .failedCount = 0,
          .lastApprovedOpenCount = 2,
          .lastForgoneOpenCount = 1,
          .lastCappedBatchResult = capped,
          .pass1Stats = BacktestPass1Stats{3, 2, 90.0},
          .statusMessage = "Done",
          .hasStarted = true});
  coordinator.lastCappedBatchResult = std::make_shared<const CappedBacktestBatchResult>(capped);
  coordinator.priorRunSnapshot = prior;
  EXPECT_EQ(*coordinator.lastCappedBatchResult, prior->lastCappedBatchResult);
  EXPECT_EQ(coordinator.priorRunSnapshot->cardSummaries[0].summary, summary);
  EXPECT_EQ(coordinator.priorRunSnapshot->activity.events[0].kind, TradeActivityEvent::Kind::forgone);
}

}  // namespace
}  // namespace brevants::testing
