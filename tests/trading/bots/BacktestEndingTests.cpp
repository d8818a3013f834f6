#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backtest/BacktestCompoundingState.h"
#include "backtest/BacktestRunAllCoordinator.h"
#include "platform/Files.h"
#include "platform/Preferences.h"
#include "platform/TaskStop.h"
#include "storage/ProcessActivityReasons.h"
#include "support/FakeHistoryProvider.h"
#include "support/FakeProcessActivity.h"
#include "support/SelfRerun.h"
#include "trading/bots/BrokerAnswerTestSupport.h"

namespace brevants::testing {
namespace {

// A card's backtest whose end meets a broker answer, a throwing observer or another run, on a card
// that trades through a scripted broker and replays histories the test hands over.
class BacktestEndingTest : public BrokerAnswerHolderTest {
 protected:
  void TearDown() override {
    installCompoundingStateSource(&compounding);
    BrokerAnswerHolderTest::TearDown();
  }

  static std::vector<std::string> stored(const std::string& openLongsKey) {
    return preferences().stringList(openLongsKey).value_or(std::vector<std::string>{});
  }

  static bool keptBusy() {
    return processActivityReasons().contains(BacktestRunAllCoordinator::kProcessActivityReason);
  }

  // Made first: it installs itself as the compounding source when made.
  BacktestCompoundingState& compounding = BacktestCompoundingState::shared();
  FakeProcessActivity activity;
  ScopedFakeHistoryProvider history;
};

// A placement is out when the card's backtest starts. The broker answers as the run's last step
// shows "Done", so the answer reaches the main queue behind that step, and the step then throws
// before it rebuilds the card's trade managers. The answer waits for the ending's rebuild and goes
// into the card's live trade manager of the pattern: stored, held once, the claim given back, and
// held again after the next rebuild.
TEST_F(BacktestEndingTest, AnAnswerArrivingAsTheEndThrowsIsStoredAndHeldOnce) {
  history->history = generatedHistory(1, 15);
  BotStarter& replayCard = card("DONE", "15m");
  const std::string openLongsKey = replayCard.tradeManagers[0]->openLongsKey;
  const std::string key = makeBracketKey(1001, 1002, 1003);
  broker->holdCompletions(true);
  placeLong(*replayCard.tradeManagers[0], candle, 1001);
  ASSERT_EQ(replayCard.pendingLiveEntries(), 1);

  bool sawDone = false;
  Subscription view = replayCard.backtestProgress.subscribe([&](const std::string& text) {
    if (text != "Done") return;
    sawDone = true;
    broker->holdCompletions(false);
    EXPECT_EQ(broker->deliverPending(), 1u);
    throw std::runtime_error("progress view failed");
  });
  ConsoleCapture console;
  replayCard.runCardBacktest(1);
  EXPECT_THROW(testMainQueue().pumpUntil([&] { return sawDone; }, 120), std::runtime_error);
  view.reset();
  testMainQueue().runDue();

  ASSERT_TRUE(sawDone);
  EXPECT_FALSE(replayCard.backtestInFlight());
  EXPECT_EQ(replayCard.pendingLiveEntries(), 0);
  EXPECT_EQ(stored(openLongsKey), std::vector<std::string>{key});
  const auto lines = console.lines();
  EXPECT_EQ(std::ranges::count_if(
                lines, [](const std::string& line) { return line.starts_with("✅ Long bracket saved"); }),
            1)
      << console.text();
  for (const char* when : {"after the run", "after a rebuild"}) {
    SCOPED_TRACE(when);
    EXPECT_EQ(holders(replayCard, key), 1);
    EXPECT_EQ(replayCard.tradeManagers[0]->openPositions, std::vector<std::string>{key});
    for (const auto& manager : replayCard.tradeManagers) EXPECT_FALSE(manager->isBacktestMode);
    replayCard.reloadTradeManagers();
  }
}

// An observer that throws as the run ends — of the card's running flag, at a finished run or at a
// failed fetch, also after a view of the chart failed earlier in the last step, or of the
// running-card count — still leaves the count at 0: the settings sheet, which reads the count,
// unlocks, the process is no longer kept busy, and the card's next run replays to its end.
TEST_F(BacktestEndingTest, TheRunningCountIsReleasedWhateverAnObserverDoes) {
  enum class Observer { runningFlag, runningCount };
  struct Case {
    const char* name;
    Observer observer;
    bool fetchFails;
    bool chartFails;
  };
  const Case cases[] = {{"running flag, finished run", Observer::runningFlag, false, false},
                        {"running flag, failed fetch", Observer::runningFlag, true, false},
                        {"running flag, after the chart failed", Observer::runningFlag, false, true},
                        {"running count, finished run", Observer::runningCount, false, false}};
  auto& coordinator = BacktestRunAllCoordinator::shared();
  history->history = generatedHistory(1, 15);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fetchFails) history->failure = CandleFetchError{"history unavailable", std::nullopt};
    BotStarter& runCard = card("CNT" + std::to_string(round++), "15m");
    const auto throwWhenStopped = [](const auto& value) {
      if (!value) throw std::runtime_error("view failed");
    };
    Subscription view = c.observer == Observer::runningFlag
                            ? runCard.isBacktestRunning.subscribe(throwWhenStopped)
                            : coordinator.runningCardCount.subscribe(throwWhenStopped);
    // The replay's progress shows 40 candles at most; the last step shows the last 126.
    Subscription chart = runCard.latestCandleSticks.subscribe([&](const std::vector<Candlestick>& candles) {
      if (c.chartFails && candles.size() > static_cast<std::size_t>(BotStarter::kChartCandles))
        throw std::runtime_error("chart failed");
    });
    bool answered = false;
    runCard.runCardBacktest(1, [&](std::optional<BacktestSummary>) { answered = true; });
    EXPECT_TRUE(keptBusy());
    EXPECT_THROW(testMainQueue().pumpUntil([&] { return answered; }, 120), std::runtime_error);
    view.reset();
    chart.reset();
    testMainQueue().runDue();

    EXPECT_EQ(coordinator.runningCardCount.get(), 0);
    EXPECT_EQ(coordinator.runningCardCountNow(), 0);
    EXPECT_FALSE(keptBusy());
    EXPECT_EQ(activity.held(), 0);
    EXPECT_FALSE(runCard.isBacktestRunning.get());
    EXPECT_FALSE(runCard.backtestInFlight());

    history->failure.reset();
    const auto next = runToEnd(runCard, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(runCard.backtestProgress.get(), "Done");
    EXPECT_EQ(coordinator.runningCardCount.get(), 0);
  }
}

// An observer that throws as a backtest starts — of the card's running flag, of the running-card
// count or of the "Fetching…" line, the run started on the main thread or from another while its
// history is still out — ends the run where it stands: the count back at 0, the card free for its
// next run, and the broker's answer to a placement that was out at the start stored into the card's
// live trade manager and held once. The answer arrives as the observer throws, or, for a run started
// from another thread, reaches the main queue ahead of the start step: it then finds the card taken
// by the run and waits behind it, and only the run's end lets it in. The history comes after all
// that and starts nothing.
TEST_F(BacktestEndingTest, AnObserverThatThrowsAsTheRunStartsEndsTheRun) {
  enum class Observer { runningFlag, runningCount, fetchingLine };
  struct Case {
    const char* name;
    Observer observer;
    bool fromAnotherThread;
    bool answerWaits;  // the broker's answer is on the main queue ahead of the start step
  };
  const Case cases[] = {
      {"running flag", Observer::runningFlag, false, false},
      {"running count", Observer::runningCount, false, false},
      {"fetching line", Observer::fetchingLine, false, false},
      {"fetching line, started from another thread", Observer::fetchingLine, true, false},
      {"running flag, the answer waiting behind the run", Observer::runningFlag, true, true},
      {"fetching line, the answer waiting behind the run", Observer::fetchingLine, true, true}};
  auto& coordinator = BacktestRunAllCoordinator::shared();
  history->history = generatedHistory(1, 15);
  int64_t parent = 1201;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BotStarter& runCard = card("STRT" + std::to_string(parent), "15m");
    const std::string openLongsKey = runCard.tradeManagers[0]->openLongsKey;
    const std::string key = makeBracketKey(parent, parent + 1, parent + 2);
    broker->holdCompletions(true);
    placeLong(*runCard.tradeManagers[0], candle, parent);
    ASSERT_EQ(runCard.pendingLiveEntries(), 1);

    const auto answer = [&] {
      broker->holdCompletions(false);
      EXPECT_EQ(broker->deliverPending(), 1u);
    };
    // The broker answers, unless it already has, then the observer throws.
    const auto answerAndThrow = [&] {
      if (!c.answerWaits) answer();
      throw std::runtime_error("start view failed");
    };
    Subscription view;
    switch (c.observer) {
      case Observer::runningFlag:
        view = runCard.isBacktestRunning.subscribe([&](bool running) {
          if (running) answerAndThrow();
        });
        break;
      case Observer::runningCount:
        view = coordinator.runningCardCount.subscribe([&](int64_t count) {
          if (count > 0) answerAndThrow();
        });
        break;
      case Observer::fetchingLine:
        view = runCard.backtestProgress.subscribe([&](const std::string& text) {
          if (text.starts_with("Fetching")) answerAndThrow();
        });
        break;
    }
    bool answered = false;
    const auto completion = [&](std::optional<BacktestSummary> summary) {
      EXPECT_FALSE(summary);
      answered = true;
    };
    if (c.fromAnotherThread) {
      history->holdAnswers = true;
      if (c.answerWaits) answer();
      std::thread([&] { runCard.runCardBacktest(1, completion); }).join();
      EXPECT_THROW(testMainQueue().runDue(), std::runtime_error);
    } else {
      EXPECT_THROW(runCard.runCardBacktest(1, completion), std::runtime_error);
    }
    view.reset();
    testMainQueue().runDue();

    EXPECT_TRUE(answered);
    EXPECT_EQ(coordinator.runningCardCount.get(), 0);
    EXPECT_EQ(coordinator.runningCardCountNow(), 0);
    EXPECT_FALSE(keptBusy());
    EXPECT_FALSE(runCard.isBacktestRunning.get());
    EXPECT_FALSE(runCard.backtestInFlight());
    EXPECT_EQ(runCard.pendingLiveEntries(), 0);
    EXPECT_EQ(stored(openLongsKey), std::vector<std::string>{key});
    EXPECT_EQ(holders(runCard, key), 1);

    // The history that comes after the run ended starts nothing.
    history->holdAnswers = false;
    history->releaseHeld();
    testMainQueue().runDue();
    EXPECT_FALSE(runCard.backtestInFlight());
    EXPECT_EQ(coordinator.runningCardCount.get(), 0);

    const auto next = runToEnd(runCard, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(runCard.backtestProgress.get(), "Done");
    EXPECT_EQ(coordinator.runningCardCount.get(), 0);
    EXPECT_EQ(holders(runCard, key), 1);
    parent += 100;
  }
}

// Another card's backtest waits for its history, so the running-card count stands at 1, when an
// observer of one start step of this card's backtest throws — the first step that publishes (the
// clearing of the last run-all's first-pass figures), the running flag, the count itself or the
// progress fraction. Every later step still runs: the card shows the fetch it started, without the
// error of its last run, and its run raised the count before its end lowered it, so the count is 1
// again and the process still kept busy. The other run then replays to its end, and the count is 0.
TEST_F(BacktestEndingTest, EveryStartStepRunsWhenAnEarlierOneThrows) {
  enum class Observer { firstPassFigures, runningFlag, runningCount, progressFraction };
  struct Case {
    const char* name;
    Observer observer;
  };
  const Case cases[] = {{"first-pass figures", Observer::firstPassFigures},
                        {"running flag", Observer::runningFlag},
                        {"running count", Observer::runningCount},
                        {"progress fraction", Observer::progressFraction}};
  auto& coordinator = BacktestRunAllCoordinator::shared();
  history->history = generatedHistory(1, 15);
  history->holdAnswers = true;
  BotStarter& other = card("RUNS", "15m");
  std::optional<BacktestSummary> otherSummary;
  bool otherDone = false;
  other.runCardBacktest(1, [&](std::optional<BacktestSummary> summary) {
    otherSummary = std::move(summary);
    otherDone = true;
  });
  testMainQueue().runDue();
  ASSERT_EQ(coordinator.runningCardCount.get(), 1);

  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BotStarter& runCard = card("STEP" + std::to_string(round++), "15m");
    // The card's last run failed: its error and its line are still shown.
    runCard.backtestLastError.set("history unavailable");
    runCard.backtestProgress.set("Fetch failed: history unavailable");
    runCard.backtestProgressFraction.set(0);

    const auto fail = [] { throw std::runtime_error("start view failed"); };
    Subscription view;
    switch (c.observer) {
      case Observer::firstPassFigures:
        view = coordinator.pass1Stats.subscribe([&](const auto&) { fail(); });
        break;
      case Observer::runningFlag:
        view = runCard.isBacktestRunning.subscribe([&](bool running) {
          if (running) fail();
        });
        break;
      case Observer::runningCount:
        view = coordinator.runningCardCount.subscribe([&](int64_t count) {
          if (count > 1) fail();
        });
        break;
      case Observer::progressFraction:
        view = runCard.backtestProgressFraction.subscribe([&](double fraction) {
          if (fraction > 0) fail();
        });
        break;
    }
    // Shared with the completion: a run that went on would call it after this round.
    auto answered = std::make_shared<bool>(false);
    EXPECT_THROW(runCard.runCardBacktest(1,
                                         [answered](std::optional<BacktestSummary> summary) {
                                           EXPECT_FALSE(summary);
                                           *answered = true;
                                         }),
                 std::runtime_error);
    view.reset();
    testMainQueue().runDue();

    EXPECT_TRUE(*answered);
    EXPECT_EQ(runCard.backtestProgress.get(), "Fetching 1M history…");
    EXPECT_EQ(runCard.backtestProgressFraction.get(), 0.04);
    EXPECT_EQ(runCard.backtestLastError.get(), std::nullopt);
    EXPECT_FALSE(runCard.isBacktestRunning.get());
    EXPECT_FALSE(runCard.backtestInFlight());
    EXPECT_EQ(coordinator.runningCardCount.get(), 1);
    EXPECT_EQ(coordinator.runningCardCountNow(), 1);
    EXPECT_TRUE(keptBusy());
    EXPECT_TRUE(other.backtestInFlight());
  }

  // The histories come: the other card's replays, the ended runs' start nothing.
  history->holdAnswers = false;
  history->releaseHeld();
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return otherDone; }, 120));
  testMainQueue().runDue();
  ASSERT_TRUE(otherSummary);
  EXPECT_EQ(other.backtestProgress.get(), "Done");
  EXPECT_EQ(coordinator.runningCardCount.get(), 0);
  EXPECT_FALSE(keptBusy());
}

// A replay with too few candles ends by rebuilding the card from its live state, and that rebuild
// throws (the broker's working brackets cannot be read). The run still ends — the count released,
// the card free — and the card's live state comes back once the broker answers again.
TEST_F(BacktestEndingTest, AFailedReplayWhoseRebuildThrowsStillEndsTheRun) {
  auto& coordinator = BacktestRunAllCoordinator::shared();
  history->history = generatedHistory(1, 15);
  history->history.resize(BotStarter::kBacktestWarmup);
  BotStarter& runCard = card("RBLD", "15m");
  bool answered = false;
  runCard.runCardBacktest(1, [&](std::optional<BacktestSummary>) { answered = true; });
  broker->failWorkingBracketKeys(true);  // after the dispatch's rebuild, before the run's end
  EXPECT_THROW(testMainQueue().pumpUntil([&] { return answered; }, 120), std::runtime_error);
  EXPECT_EQ(coordinator.runningCardCount.get(), 0);
  EXPECT_FALSE(keptBusy());
  EXPECT_FALSE(runCard.isBacktestRunning.get());
  EXPECT_FALSE(runCard.backtestInFlight());

  broker->failWorkingBracketKeys(false);
  testMainQueue().runDue();
  for (const auto& manager : runCard.tradeManagers) EXPECT_FALSE(manager->isBacktestMode);
  history->history = generatedHistory(1, 15);
  const auto next = runToEnd(runCard, 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(runCard.backtestProgress.get(), "Done");
}

// A card whose backtest is under way — waiting for its history, or replaying — still keeps the
// bracket it stores from another card of its symbol: that card's reconcile neither asks the broker
// nor adopts the bracket, and after the run the card that stored it is its one holder.
TEST_F(BacktestEndingTest, ACardUnderABacktestKeepsItsBracketFromAnotherCardsReconcile) {
  changeSettings(
      [](TradingSettingsSnapshot& s) { s.enabledPatterns = TradingSettingsStore::proPatternIDs(); });
  history->history = generatedHistory(3, 15);  // a history that trades
  struct Case {
    const char* name;
    bool replaying;
  };
  const Case cases[] = {{"waiting for its history", false}, {"replaying", true}};
  int64_t parent = 1101;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    broker = std::make_shared<FakeOrderExecutor>();
    const std::string symbol = c.replaying ? "KEPR" : "KEPW";
    symbols_.push_back(symbol);
    const std::string key = makeBracketKey(parent, parent + 1, parent + 2);
    BotStarter& storing = bot(symbol, "15m");
    const auto seven = std::ranges::find(storing.tradeManagers, Pattern::seven, &TradeManager::pattern);
    ASSERT_NE(seven, storing.tradeManagers.end());
    openPosition(**seven, key, true, 100, 10, 103, 98, candle);
    (*seven)->writeOpenPositionsArray(true);
    (*seven)->persistOpenPositions();
    BotStarter& other = bot(symbol, "5m");
    broker->scriptExposure(WorkingExposure{"long", 10, 100, parent, parent + 1, parent + 2, 103.0});

    ReplayPause pause(compounding);
    if (c.replaying)
      installCompoundingStateSource(&pause);
    else
      history->holdAnswers = true;
    bool done = false;
    storing.runCardBacktest(3, [&](std::optional<BacktestSummary>) { done = true; });
    if (c.replaying) {
      ASSERT_TRUE(pause.waitUntilReached()) << "the replay never sized a trade";
    } else {
      testMainQueue().runDue();
    }
    ASSERT_TRUE(storing.backtestInFlight());
    other.reconcileBrokerPositions();
    testMainQueue().runDue();
    EXPECT_EQ(broker->exposureRequests(), 0);
    EXPECT_TRUE(other.didAttemptIBKRReconcile);
    EXPECT_EQ(holders(other, key), 0);

    pause.goOn();
    history->holdAnswers = false;
    history->releaseHeld();
    EXPECT_TRUE(testMainQueue().pumpUntil([&] { return done; }, 120));
    testMainQueue().runDue();
    installCompoundingStateSource(&compounding);
    EXPECT_EQ(holders(storing, key), 1);
    EXPECT_EQ(holders(other, key), 0);
    EXPECT_FALSE(isReconciledSymbol(symbol));
    parent += 100;
  }
}

// A run's last step throws before it rebuilds the card's trade managers, and the card's next run
// takes the card before the ending's rebuild comes round on the main queue. The ending leaves the
// card to that run: the trade managers its replay drives stay in its hands, and it replays to the
// summary of an undisturbed run.
TEST_F(BacktestEndingTest, AnEndingLeavesTheCardToARunThatTookItMeanwhile) {
  changeSettings(
      [](TradingSettingsSnapshot& s) { s.enabledPatterns = TradingSettingsStore::proPatternIDs(); });
  history->history = generatedHistory(3, 15);  // a history that trades
  BotStarter& replayCard = bot("TAKEN", "15m");
  const auto undisturbed = runToEnd(replayCard, 3);
  ASSERT_TRUE(undisturbed);
  ASSERT_GT(undisturbed->totalTrades, 0);

  bool sawDone = false;
  Subscription view = replayCard.backtestProgress.subscribe([&](const std::string& text) {
    if (text != "Done") return;
    sawDone = true;
    throw std::runtime_error("progress view failed");
  });
  replayCard.runCardBacktest(3);
  EXPECT_THROW(testMainQueue().pumpUntil([&] { return sawDone; }, 120), std::runtime_error);
  view.reset();
  ASSERT_FALSE(replayCard.backtestInFlight());

  // The ending's rebuild is still on the main queue when the next run takes the card.
  ReplayPause pause(compounding);
  installCompoundingStateSource(&pause);
  bool done = false;
  std::optional<BacktestSummary> next;
  replayCard.runCardBacktest(3, [&](std::optional<BacktestSummary> s) {
    next = std::move(s);
    done = true;
  });
  ASSERT_TRUE(pause.waitUntilReached()) << "the replay never sized a trade";
  const auto replaying = replayCard.tradeManagers;
  testMainQueue().runDue();
  EXPECT_TRUE(replayCard.tradeManagers == replaying) << "rebuilt while another run replays";

  pause.goOn();
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return done; }, 120));
  testMainQueue().runDue();
  installCompoundingStateSource(&compounding);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->totalTrades, undisturbed->totalTrades);
  EXPECT_DOUBLE_EQ(next->netPnL, undisturbed->netPnL);
  for (const auto& manager : replayCard.tradeManagers) EXPECT_FALSE(manager->isBacktestMode);
}

// The second process: a card's backtest is in the middle of a candle of its replay when the
// process is asked to end. The replay stops before the next candle and the run ends as a failed
// replay: no summary, the card named on the console, rebuilt from its live state and free, the
// running count released.
TEST_F(BacktestEndingTest, DISABLED_ReplayWhenTheProcessEnds) {
  changeSettings(
      [](TradingSettingsSnapshot& s) { s.enabledPatterns = TradingSettingsStore::proPatternIDs(); });
  history->history = generatedHistory(3, 15);  // a history that trades
  BotStarter& runCard = bot("QUIT", "15m");
  ReplayPause pause(compounding);
  installCompoundingStateSource(&pause);
  ConsoleCapture console;
  bool done = false;
  std::optional<BacktestSummary> summary;
  runCard.runCardBacktest(3, [&](std::optional<BacktestSummary> s) {
    summary = std::move(s);
    done = true;
  });
  ASSERT_TRUE(pause.waitUntilReached()) << "the replay never sized a trade";
  requestProcessStop();
  pause.goOn();
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return done; }, 120));
  testMainQueue().runDue();
  installCompoundingStateSource(&compounding);

  const std::string reason = "Replay failed: the application is quitting";
  EXPECT_FALSE(summary);
  EXPECT_EQ(runCard.backtestProgress.get(), reason);
  EXPECT_EQ(runCard.backtestLastError.get(), reason);
  EXPECT_EQ(runCard.backtestProgressFraction.get(), 0);
  EXPECT_FALSE(runCard.isBacktestRunning.get());
  EXPECT_FALSE(runCard.backtestInFlight());
  EXPECT_EQ(BacktestRunAllCoordinator::shared().runningCardCount.get(), 0);
  EXPECT_FALSE(keptBusy());
  for (const auto& manager : runCard.tradeManagers) EXPECT_FALSE(manager->isBacktestMode);
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{"❌ Backtest replay of QUIT 15m failed: the application is quitting"});
}

// The end of the process cannot be taken back, so the replay it stops runs in a process of its own.
TEST(BacktestWhenTheProcessEnds, AReplayStopsBetweenCandlesAndEndsAsAFailedReplay) {
  TempHome home;
  const std::filesystem::path tmp = home.root() / "tmp";
  std::filesystem::create_directories(tmp);
  const std::filesystem::path output = home.root() / "child-output.txt";
  const std::filesystem::path errors = home.root() / "child-errors.txt";
  SelfRerun rerun("BacktestEndingTest.DISABLED_ReplayWhenTheProcessEnds",
                  {abortOnSanitizerReport(), "TMPDIR=" + tmp.string()});
  const int status = rerun.run(output, errors);
  const std::string outputText = files::read(output).value_or("");
  const std::string errorText = files::read(errors).value_or("");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describeWaitStatus(status) << "\n"
                                                             << outputText << errorText;
  EXPECT_NE(outputText.find("[  PASSED  ] 1 test"), std::string::npos) << outputText;
  EXPECT_EQ(errorText.find("Sanitizer"), std::string::npos) << errorText;
  EXPECT_EQ(errorText.find("runtime error"), std::string::npos) << errorText;
}

}  // namespace
}  // namespace brevants::testing
