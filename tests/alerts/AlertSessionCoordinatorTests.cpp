/*
 * Drives a session coordinator with an alert feed and a snapshot store against a recorded
 * watchlist, warmup and stream, so a test decides when a download ends, a bar arrives or the
 * stream changes state. Bars and warmup results pass through the coordinator's series queue and
 * come back as main queue tasks: alerts go to the feed, cards to the snapshot store, candles to
 * followed charts. Time moves when a test advances the main queue's clock, and settle() lets both
 * queues catch up before results are read. Tests that hold the series queue call the recorded
 * callbacks directly instead, because the settling helpers would wait for the held work.
 */
#include <gtest/gtest.h>

#include "AlertTestSupport.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertSessionLog.h"
#include "platform/Calendar.h"
#include "platform/Files.h"
#include "signals/Granularity.h"
#include "support/FakeSoundPlayer.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::testMainQueue;
using Side = Brevant::Side;

// The instant lies on a whole hour, so a series that starts here also opens a full 3, 5 and 15
// minute bucket: 100 one-minute candles give exactly 20 five-minute ones, the first stamped
// kStart.
const Date kStart = Date::fromEpoch(1767628800.0);  // 2026-01-05 16:00 UTC

// Names count up from S00, so symbolsNamed(30) equals the first 30 of symbolsNamed(35), which is
// how the watchlist limit is checked.
std::vector<std::string> symbolsNamed(int count) {
  std::vector<std::string> symbols;
  for (int i = 0; i < count; ++i) symbols.push_back(fmt::format("S{:02d}", i));
  return symbols;
}

// Wraps a candle as the stream would deliver it; isUpdate marks a bar that corrects a minute
// already sent.
AlpacaStreamBar barOf(const std::string& symbol, const Candlestick& c, bool isUpdate = false) {
  return AlpacaStreamBar{symbol, c.open, c.high, c.low, c.close, c.volume, c.timestamp, isUpdate};
}

// The neighbours of a session, recorded.
struct FakeSession {
  std::vector<std::string> watchlist{"AAPL"};
  bool keys = true;
  // One entry per call, holding the symbols passed, so a test can check both how often a start
  // happened and for what.
  std::vector<std::vector<std::string>> liveStarts;
  int liveStops = 0;
  std::vector<std::vector<std::string>> warmupRequests;
  // Completions are kept, not run. The index matches warmupRequests, so with two sessions index 0
  // is the first one's download and 1 the second's, and either can end late or never.
  std::vector<AlpacaWarmup::Completion> warmupCompletions;
  std::vector<std::stop_token> warmupStops;
  std::vector<std::vector<std::string>> connects;
  int disconnects = 0;
  // The bar handler the coordinator last installed; empty once it has been removed.
  std::function<void(const AlpacaStreamBar&)> onBar;
  // A test plays the stream's part by setting this. Observers run within set(), so the status line
  // can be checked on the next line without settling.
  Published<AlpacaStreamState> state;
  std::vector<std::string> calls;  // the stop's neighbours, in the order they were called
  // Runs in the middle of whatever coordinator call removes the bar handler, which lets a test act
  // while a destruction is under way.
  std::function<void()> onHandlerRemoved;

  // The callbacks capture this object and the stores go in by address, so all of them must outlive
  // the coordinator. The entries are positional: their order has to match the Environment's
  // fields.
  AlertSessionCoordinator::Environment environment(AlertFeedStore& feed, AlertCardSnapshotStore& snapshots,
                                                   const AlertSettings& settings) {
    return {
        [this] { return watchlist; },
        [this] { return keys; },
        [this](const auto& symbols, const auto&) { liveStarts.push_back(symbols); },
        [this] {
          ++liveStops;
          calls.push_back("live stop");
        },
        [this](const auto& symbols, double days, AlpacaWarmup::Completion completion, std::stop_token stop) {
          // Checked inside the callback, so it holds for the warmups of all tests here, not for
          // one dedicated test.
          EXPECT_EQ(days, 21);
          warmupRequests.push_back(symbols);
          warmupCompletions.push_back(std::move(completion));
          warmupStops.push_back(std::move(stop));
        },
        AlertSessionCoordinator::StreamPort{
            [this](const auto& symbols) { connects.push_back(symbols); },
            [this] {
              ++disconnects;
              calls.push_back("disconnect");
            },
            [this](auto handler) {
              // Emptiness is tested before the move, since a moved-from std::function is left in
              // an unspecified state; after the move the test has to read onBar.
              if (!handler) calls.push_back("remove bar handler");
              onBar = std::move(handler);
              if (!onBar && onHandlerRemoved) onHandlerRemoved();
            },
            [this](auto observer) { return state.subscribe(std::move(observer)); },
        },
        &feed,
        &snapshots,
        &settings,
    };
  }
};

// Settings that hold the series queue inside an evaluation, at its first read of the enabled
// patterns, until the release; and count the bars the series queue merges after the release (each
// merge reads the granularities). A held reader that waits 10 s gives up and says so.
class EvaluationHold final : public AlertSettings {
 public:
  explicit EvaluationHold(const AlertSettings& settings) : settings_(settings) {}

  // Reads from the main thread pass straight through, so a test can't block itself. On another
  // thread the wait releases the mutex, which is what lets release() and the getters in. wait_for
  // returns the predicate's value, so gaveUp_ becomes true just when ten seconds pass with the
  // hold still on; held_ is then cleared so later reads don't stall again.
  std::set<int64_t> enabledPatterns() const override {
    if (!isMainThread()) {
      std::unique_lock lock(mutex_);
      if (held_) {
        waiting_ = true;
        changed_.notify_all();
        gaveUp_ = !changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
        held_ = false;
      }
    }
    return settings_.enabledPatterns();
  }
  bool allowShorts() const override { return settings_.allowShorts(); }
  IndicatorGateOffsets gateOffsets() const override { return settings_.gateOffsets(); }
  bool volumeFilterEnabled() const override { return settings_.volumeFilterEnabled(); }
  double volumeMultiplier() const override { return settings_.volumeMultiplier(); }
  std::vector<std::string> orderedEnabledGranularities() const override {
    if (!isMainThread()) {
      std::lock_guard lock(mutex_);
      // Reads before the release don't count, so the bars a test sends while setting up leave the
      // number at zero.
      mergesAfterRelease_ += released_ ? 1 : 0;
    }
    return settings_.orderedEnabledGranularities();
  }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Returns once the series queue is known to be inside the evaluation, so what the test does next
  // really happens during it. waiting_ is never reset: one object serves one hold.
  void waitForHeldEvaluation() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }
  // Both flags change under one lock, so a merge that follows the end of the hold can't miss being
  // counted.
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    released_ = true;
    changed_.notify_all();
  }
  int mergesAfterRelease() const {
    std::lock_guard lock(mutex_);
    return mergesAfterRelease_;
  }
  bool gaveUp() const {
    std::lock_guard lock(mutex_);
    return gaveUp_;
  }

 private:
  // Held by reference, so changes a test makes to the underlying settings show through.
  const AlertSettings& settings_;
  // The state below is mutable because the overridden settings reads are const, yet they take the
  // lock, wait and count.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool held_ = false;
  mutable bool waiting_ = false;
  mutable bool gaveUp_ = false;
  bool released_ = false;
  mutable int mergesAfterRelease_ = 0;
};

class AlertSessionCoordinatorTest : public ::testing::Test {
 protected:
  // The clock starts a day after kStart, so even the longest series used here, 1000 of a day's
  // 1440 minutes, lies in the past.
  void SetUp() override {
    TimeZone::installLocal("UTC");
    testMainQueue().setNow(kStart.adding(86400));
  }
  // The coordinator goes first, while the feed and the stores it points to still exist. Tasks it
  // left on the shared main queue then run here and not in the next test, and the local time zone
  // is put back last.
  void TearDown() override {
    coordinator.reset();
    AlertSessionLog::waitUntilIdle();
    testMainQueue().runDue();
    TimeZone::installLocal(std::nullopt);
  }

  // `logAlerts`: each alert the feed takes reaches the triage log, as in the application.
  void make(const AlertSettings* read = nullptr, bool logAlerts = false) {
    // Voice is reported as on, so the feed adds no system sound; announcing and phoning are left
    // empty.
    AlertFeedStore::Delivery delivery{{}, [] { return true; }, {}, {}};
    if (logAlerts) delivery.logAlert = [](const Brevant& alert) { AlertSessionLog::alertFired(alert); };
    // The feed has to exist before the coordinator, which is given its address.
    feed = std::make_unique<AlertFeedStore>(
        AlertFeedStore::Environment{home.dataHome() / "Brevants" / "AlertHistory.json", delivery, &sounds});
    coordinator = std::make_unique<AlertSessionCoordinator>(
        fake.environment(*feed, snapshots, read ? *read : settings));
  }

  // Lets every hop between the series queue and the main queue run.
  void settle() {
    // One round finishes the series queue's work and then runs what it posted to the main queue.
    // Main queue tasks may hand work back, which takes another round; four is a fixed allowance,
    // not a check that both queues are empty.
    for (int i = 0; i < 4; ++i) {
      coordinator->drainSeriesQueue();
      testMainQueue().runDue();
    }
  }

  // Ends the download with the given index as the network would. at() throws if no such warmup was
  // requested, so a wrong index can't pass unnoticed.
  void completeWarmup(AlpacaWarmupResult result, size_t index = 0) {
    fake.warmupCompletions.at(index)(std::move(result));
    settle();
  }

  // Without the assertion an empty handler would throw std::bad_function_call. The assertion
  // leaves this helper, not the calling test, which goes on to its own checks.
  void sendBar(const AlpacaStreamBar& bar) {
    ASSERT_TRUE(fake.onBar);
    fake.onBar(bar);
    settle();
  }

  // The symbol's whole 1-minute series, as a chart following it sees it published.
  std::vector<Candlestick> series(const std::string& symbol) {
    // The limit of 100000 is far above the 7560 candles that the largest case here keeps, so the
    // chart is never cut short. The subscription ends on return; the candles are copied out before
    // that. A symbol without a chart yields an empty series.
    Subscription following = coordinator->followCandles(symbol, "1m", 100000);
    settle();
    const auto& charts = coordinator->chartCandles.get();
    auto it = charts.find(cardKey(symbol, "1m"));
    return it == charts.end() ? std::vector<Candlestick>{} : it->second;
  }

  // Members are destroyed in reverse order, so the coordinator, declared last, goes before the
  // feed, the snapshots, the fake session and the settings it refers to.
  testing::TempHome home;
  testing::FakeAlertSettings settings;
  testing::FakeSoundPlayer sounds;
  FakeSession fake;
  AlertCardSnapshotStore snapshots;
  std::unique_ptr<AlertFeedStore> feed;
  std::unique_ptr<AlertSessionCoordinator> coordinator;
};

// Neither refusal may leave anything behind, so the checks at the end cover both attempts: not
// running, no warmup requested, no live start.
TEST_F(AlertSessionCoordinatorTest, StartIsRefusedWithoutSymbolsOrKeys) {
  make();
  fake.watchlist = {};
  coordinator->start();
  EXPECT_EQ(coordinator->statusLine.get(), "Watchlist is empty.");
  fake.watchlist = {"AAPL"};
  fake.keys = false;
  coordinator->start();
  EXPECT_EQ(coordinator->statusLine.get(), "Add Alpaca keys to start.");
  EXPECT_FALSE(coordinator->isRunning.get());
  EXPECT_TRUE(fake.warmupRequests.empty());
  EXPECT_TRUE(fake.liveStarts.empty());
}

TEST_F(AlertSessionCoordinatorTest, AWatchlistOf35StartsASessionOnTheFirst30) {
  make();
  fake.watchlist = symbolsNamed(35);
  coordinator->start();
  const auto first30 = symbolsNamed(30);
  EXPECT_TRUE(coordinator->isRunning.get());
  EXPECT_FALSE(coordinator->warmupComplete.get());
  EXPECT_EQ(coordinator->statusLine.get(), "Warming up 1m bars…");
  EXPECT_EQ(fake.warmupRequests, std::vector<std::vector<std::string>>{first30});
  EXPECT_EQ(fake.liveStarts, std::vector<std::vector<std::string>>{first30});
  EXPECT_TRUE(fake.onBar);

  coordinator->start();  // already running: nothing more
  EXPECT_EQ(fake.warmupRequests.size(), 1u);

  AlpacaWarmupBars bars;
  // One symbol has 100 bars, one has an empty entry and 28 are absent. Only the first counts as
  // warmed up, and the average is taken over all 30: 100 / 30 shows as 3.
  bars["S00"] = testing::quietSeries(kStart, 100);
  bars["S01"] = {};
  completeWarmup(bars);
  EXPECT_TRUE(coordinator->warmupComplete.get());
  EXPECT_EQ(coordinator->statusLine.get(), "Warmup 1/30 syms · avg 3 × 1m · starting stream…");
  EXPECT_EQ(fake.connects, std::vector<std::vector<std::string>>{first30});
  // The clock hasn't moved, so this card comes from the finished warmup itself and not from the
  // two-second flush.
  EXPECT_EQ(snapshots.snapshots.get().count("S00_1m"), 1u);
  EXPECT_EQ(snapshots.snapshots.get().at("S00_1m").minuteCount, 100);

  // With the warmup complete, a stream state maps straight to a status text.
  fake.state.set(AlpacaStreamState::connecting());
  EXPECT_EQ(coordinator->statusLine.get(), "Connecting to Alpaca IEX…");
  fake.state.set(AlpacaStreamState::authenticating());
  EXPECT_EQ(coordinator->statusLine.get(), "Authenticating…");
  fake.state.set(AlpacaStreamState::subscribed(30));
  EXPECT_EQ(coordinator->statusLine.get(), "Live · 30 symbols on IEX stream");
  fake.state.set(AlpacaStreamState::failed("socket closed"));
  EXPECT_EQ(coordinator->statusLine.get(), "Stream error: socket closed");
  fake.state.set(AlpacaStreamState::disconnected());
  EXPECT_EQ(coordinator->statusLine.get(), "Disconnected");
}

TEST_F(AlertSessionCoordinatorTest, AFailedWarmupStreamsAnyway) {
  make();
  coordinator->start();
  // The stream is ready before the warmup is, so the status must not say live yet; after the
  // warmup the same kind of state does.
  fake.state.set(AlpacaStreamState::subscribed(1));
  EXPECT_EQ(coordinator->statusLine.get(), "Subscribed · finishing warmup…");
  completeWarmup(std::unexpected(AlpacaWarmupError::missingCredentials()));
  EXPECT_EQ(coordinator->statusLine.get(), "Warmup failed: Alpaca keys not configured. — streaming anyway");
  EXPECT_TRUE(coordinator->warmupComplete.get());
  EXPECT_EQ(fake.connects.size(), 1u);
  fake.state.set(AlpacaStreamState::subscribed(30));
  EXPECT_EQ(coordinator->statusLine.get(), "Live · 30 symbols on IEX stream");
}

TEST_F(AlertSessionCoordinatorTest, AWarmupResultOfAnEndedSessionChangesNothing) {
  make();
  coordinator->start();
  coordinator->stop();
  // Both sessions get the same bars, so whether they are taken depends only on which session the
  // completion belongs to.
  AlpacaWarmupBars bars;
  bars["AAPL"] = testing::quietSeries(kStart, 100);
  completeWarmup(bars, 0);
  EXPECT_EQ(coordinator->statusLine.get(), "Stopped · triage log saved");
  EXPECT_TRUE(fake.connects.empty());
  EXPECT_TRUE(series("AAPL").empty());

  coordinator->start();  // a newer session: the first one's late result is still ignored
  completeWarmup(bars, 0);
  EXPECT_EQ(coordinator->statusLine.get(), "Warming up 1m bars…");
  EXPECT_TRUE(series("AAPL").empty());
  completeWarmup(bars, 1);
  EXPECT_EQ(series("AAPL").size(), 100u);
}

TEST_F(AlertSessionCoordinatorTest, WarmupBarsWithoutFiniteNumbersAreDroppedLikeStreamedOnes) {
  make();
  coordinator->start();
  const double inf = std::numeric_limits<double>::infinity();
  // Three of ten bars are spoiled, each in a different field, which leaves seven. Index 9 is among
  // them, so the newest surviving candle is index 8.
  AlpacaWarmupBars bars;
  bars["AAPL"] = testing::quietSeries(kStart, 10);
  bars["AAPL"][3].high = inf;  // a page holding 1e400
  bars["AAPL"][7].volume = -inf;
  bars["AAPL"][9].timestamp = Date::fromEpoch(std::numeric_limits<double>::quiet_NaN());
  completeWarmup(bars);
  const auto s = series("AAPL");
  ASSERT_EQ(s.size(), 7u);
  for (const auto& c : s)
    EXPECT_TRUE(std::isfinite(c.high) && std::isfinite(c.volume) && std::isfinite(c.timestamp.epoch()));
  EXPECT_EQ(s.back(), bars["AAPL"][8]);
}

TEST_F(AlertSessionCoordinatorTest, ABarHandlerTheStreamStillHoldsDoesNothingOnceTheCoordinatorIsGone) {
  make();
  coordinator->start();
  // Removing the handler can't reach a copy already taken, so the copy itself must notice that the
  // coordinator is gone.
  auto held = fake.onBar;  // a copy the stream took just before the handler was removed
  ASSERT_TRUE(held);
  coordinator.reset();
  held(barOf("AAPL", Candlestick(1, 1, 1, 1, kStart, 1)));  // no use of the destroyed coordinator
  EXPECT_FALSE(fake.onBar);
}

TEST_F(AlertSessionCoordinatorTest, StreamedBarsMergeIntoTheSeries) {
  make();
  coordinator->start();
  AlpacaWarmupBars bars;
  const Date t0930 = TimeZone::utc().date(2026, 1, 5, 9, 30);
  bars["AAPL"] = testing::quietSeries(t0930, 6);  // 09:30 … 09:35
  completeWarmup(bars);
  // The prices differ from those of the quiet series, and the lambda shifts only the time, so
  // comparing whole candles shows which bar ended up where.
  const Candlestick c(1, 2, 0.5, 1.5, t0930, 10);
  auto at = [&](double offset) {
    Candlestick k = c;
    k.timestamp = t0930.adding(offset);
    return k;
  };
  // isUpdate is false here: closeness in time is enough to replace a candle, with no need for the
  // update mark.
  sendBar(barOf("AAPL", at(0.5)));  // within a second of 09:30: replaces it
  auto s = series("AAPL");
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0], at(0.5));
  sendBar(barOf("AAPL", at(-30)));  // 09:29:30: nothing that close, older than the newest: dropped
  EXPECT_EQ(series("AAPL").size(), 6u);
  sendBar(barOf("AAPL", at(360)));  // 09:36: appended
  s = series("AAPL");
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s.back(), at(360));
  sendBar(barOf("AAPL", at(360), true));  // the updated bar of 09:36 replaces it
  EXPECT_EQ(series("AAPL").size(), 7u);
  // Close and timestamp are spoiled in separate bars, so each has to be refused on its own
  // account.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto bad = barOf("AAPL", at(420));
  bad.close = nan;
  sendBar(bad);
  bad = barOf("AAPL", at(420));
  bad.timestamp = Date::fromEpoch(nan);
  sendBar(bad);
  EXPECT_EQ(series("AAPL").size(), 7u);
  sendBar(barOf("AAPL",
                Candlestick(0, 0, -1, 0, t0930.adding(420), 0)));  // non-positive prices merge like any bar
  EXPECT_EQ(series("AAPL").size(), 8u);
  sendBar(barOf("AAPL", at(421)));  // exactly one second after 09:37 is not "the same bar": appended
  EXPECT_EQ(series("AAPL").size(), 9u);
  // The newest candle is now the one at 421 s. 421.999 − 421 = 0.999 is under a second, so it is
  // replaced and the count stays at 9; the bar before was exactly 421 − 420 = 1 s away and was
  // appended.
  sendBar(barOf("AAPL", at(421.999)));  // just under a second after it: replaces it
  s = series("AAPL");
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(s.back(), at(421.999));
}

TEST_F(AlertSessionCoordinatorTest, TheSeriesKeepsWhatTheCoarsestGranularityNeeds) {
  make();
  // The coarsest entry decides, wherever it stands in the list. For 15, 30 and 60 minutes the
  // result is 126 candles per minute of granularity (15 × 126 = 1890), while 1m and 3m keep more
  // than that ratio gives. An empty list keeps as much as 1h.
  const std::pair<std::vector<std::string>, int64_t> cases[] = {
      {{"15m", "5m"}, 1890}, {{"1m"}, 642}, {{}, 7560}, {{"3m"}, 726}, {{"30m", "1m"}, 3780}, {{"1h"}, 7560},
  };
  for (const auto& [granularities, keep] : cases) {
    settings.setGranularities(granularities);
    EXPECT_EQ(coordinator->oneMinuteCandlesToKeep(), keep);
  }
  settings.setGranularities({"1m"});
  coordinator->start();
  AlpacaWarmupBars bars;
  // 700 candles are trimmed to 642 by dropping the oldest 58, so the front is index 58. One more
  // streamed bar pushes out another, and the front moves to index 59.
  bars["AAPL"] = testing::quietSeries(kStart, 700);
  completeWarmup(bars);
  EXPECT_EQ(series("AAPL").size(), 642u);
  EXPECT_EQ(series("AAPL").front(), bars["AAPL"][700 - 642]);
  sendBar(barOf("AAPL", testing::quietSeries(kStart.adding(700 * 60), 1)[0]));
  EXPECT_EQ(series("AAPL").size(), 642u);
  EXPECT_EQ(series("AAPL").front(), bars["AAPL"][700 - 641]);
}

TEST_F(AlertSessionCoordinatorTest, The42ndMinuteEvaluatesAndTheSameCandleNeverRaisesTwice) {
  make();
  coordinator->start();
  // A failed warmup leaves the series empty, so the streamed bars alone make up the count.
  completeWarmup(std::unexpected(AlpacaWarmupError::invalidResponse()));
  const auto candles = testing::fallingSeriesEndingInHammer(kStart, 42);
  for (size_t i = 0; i + 1 < candles.size(); ++i) sendBar(barOf("AAPL", candles[i]));
  // An update replaces the 41st candle without lengthening the series, so there is still nothing
  // to evaluate.
  sendBar(barOf("AAPL", candles[40], true));
  EXPECT_TRUE(feed->history.get().empty());
  sendBar(barOf("AAPL", candles[41]));
  ASSERT_EQ(feed->active.get().size(), 1u);
  EXPECT_EQ(feed->active.get().front().id,
            alertId("AAPL", "1m", Pattern::hammer, Side::long_, candles[41].timestamp));

  // The alert's id is made from symbol, granularity, pattern, side and candle time. A changed
  // volume alters none of them, so evaluating this minute again can't add a second entry, and
  // neither can a new session.
  auto updated = candles[41];
  updated.volume += 5;
  sendBar(barOf("AAPL", updated, true));
  coordinator->stop();
  coordinator->start();
  completeWarmup(std::unexpected(AlpacaWarmupError::invalidResponse()), 1);
  sendBar(barOf("AAPL", updated, true));
  EXPECT_EQ(feed->history.get().size(), 1u);
}

TEST_F(AlertSessionCoordinatorTest, AlertsOfOneBarReachTheFeedCoarsestFirst) {
  settings.setGranularities({"3m", "1m"});
  make();
  coordinator->start();
  // Three-minute hammers need a falling three-minute run: stretch the falling series by three.
  std::vector<Candlestick> minutes;
  // Repeating a candle for three minutes leaves its open, high, low and close unchanged when the
  // three are merged, so the three-minute series falls just as the original does.
  const auto slow = testing::fallingSeriesEndingInHammer(kStart, 60);
  for (size_t i = 0; i < slow.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      Candlestick c = slow[i];
      c.timestamp = kStart.adding(180.0 * double(i) + 60.0 * k);
      // All but the last candle get three minutes; the last gets only its third. That makes 59 × 3
      // + 1 = 178 bars, ending in a single hammer that both granularities see as their newest
      // candle.
      if (i + 1 < slow.size() || k == 2) minutes.push_back(c);
    }
  // The last three-minute bucket holds only the final minute, which is the hammer itself.
  AlpacaWarmupBars bars;
  bars["AAPL"] = minutes;
  // The alerts come from the warmup result itself; no bar is streamed.
  completeWarmup(bars);
  std::vector<std::string> granularities;
  for (const auto& a : feed->history.get()) granularities.push_back(a.granularity);
  EXPECT_EQ(granularities, (std::vector<std::string>{"1m", "3m"}));  // history is newest first
}

TEST_F(AlertSessionCoordinatorTest, StopWhileIdleStillLogsAndStops) {
  make();
  coordinator->stop();
  EXPECT_EQ(fake.disconnects, 1);
  EXPECT_EQ(fake.liveStops, 1);
  EXPECT_EQ(coordinator->statusLine.get(), "Stopped · triage log saved");
  EXPECT_FALSE(coordinator->isRunning.get());
  // With no session running, a stream state must not overwrite the final status.
  fake.state.set(AlpacaStreamState::connecting());
  EXPECT_EQ(coordinator->statusLine.get(), "Stopped · triage log saved");
}

TEST_F(AlertSessionCoordinatorTest, StopStepsRunInTheirOrder) {
  make();
  coordinator->start();
  // Published changes and neighbour calls go into this one list, which is what makes their
  // relative order visible. Clearing it makes the stop's first step the first entry.
  fake.calls.clear();
  auto running = coordinator->isRunning.subscribe([&](bool value) {
    if (!value) fake.calls.push_back("not running");
  });
  auto status =
      coordinator->statusLine.subscribe([&](const std::string& text) { fake.calls.push_back(text); });
  coordinator->stop();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"not running", "disconnect", "remove bar handler",
                                                  "live stop", "Stopped · triage log saved"}));
}

TEST_F(AlertSessionCoordinatorTest, SnapshotsFlushEveryTwoSecondsForChangedSymbols) {
  settings.setGranularities({"15m", "1m"});
  make();
  coordinator->start();
  completeWarmup(std::unexpected(AlpacaWarmupError::invalidResponse()));
  const auto candles = testing::quietSeries(kStart, 5);
  // One minute is too little for a 15m bucket, so the 15m card falls back to showing one-minute
  // candles. Nothing is published until the two seconds are up.
  sendBar(barOf("AAPL", candles[0]));
  EXPECT_TRUE(snapshots.snapshots.get().empty());
  testMainQueue().advance(2);
  settle();
  ASSERT_EQ(snapshots.snapshots.get().size(), 2u);
  const auto& card = snapshots.snapshots.get().at("AAPL_15m");
  EXPECT_TRUE(card.showingFallbackOneMinute);
  EXPECT_EQ(card.statusCaption(), "1 × 1m · waiting for 15m buckets");
  EXPECT_EQ(card.revision, 1);
  int publications = 0;
  auto sub = snapshots.snapshots.subscribe([&](const auto&) { ++publications; });
  testMainQueue().advance(2);  // nothing changed: no build, no publication
  settle();
  EXPECT_EQ(publications, 0);
  sendBar(barOf("AAPL", candles[1]));
  testMainQueue().advance(2);
  settle();
  EXPECT_EQ(publications, 1);
  // Revision 2, not 3: the quiet tick in between built nothing.
  EXPECT_EQ(snapshots.snapshots.get().at("AAPL_1m").revision, 2);
  EXPECT_EQ(snapshots.snapshots.get().at("AAPL_1m").minuteCount, 2);
  coordinator->stop();
  // Called directly because the stop has removed the stream's handler, which sendBar() needs.
  coordinator->handleBar(barOf("AAPL", candles[2]));  // a bar already on its way when the session stopped
  settle();
  testMainQueue().advance(4);
  settle();
  EXPECT_EQ(snapshots.snapshots.get().at("AAPL_1m").minuteCount, 2);  // no timer after the stop
}

// A burst of streamed bars marks their symbols for the next snapshot flush through a few main
// thread tasks, not one per bar.
TEST_F(AlertSessionCoordinatorTest, ABurstOfBarsReachesTheMainThreadInAFewTasks) {
  settings.setGranularities({"1m"});
  make();
  coordinator->start();
  completeWarmup(std::unexpected(AlpacaWarmupError::invalidResponse()));
  const auto candles = testing::quietSeries(kStart, 1000);
  const std::vector<std::string> symbols{"AAPL", "MSFT", "SPY", "QQQ", "IWM", "DIA", "KO", "PG", "HD", "CAT"};
  // 10,000 bars go to the handler directly; sendBar() would run the main queue after each one and
  // hide how many tasks the burst posts.
  for (const auto& candle : candles)
    for (const auto& symbol : symbols) fake.onBar(barOf(symbol, candle));
  coordinator->drainSeriesQueue();
  EXPECT_LE(testMainQueue().runDue(), 3);
  testMainQueue().advance(2);
  settle();
  ASSERT_EQ(snapshots.snapshots.get().size(), symbols.size());
  // 1000 bars exceed the 642 kept for 1m, so a full series per symbol shows the burst was merged
  // up to the limit.
  for (const auto& symbol : symbols)
    EXPECT_EQ(snapshots.snapshots.get().at(symbol + "_1m").minuteCount,
              coordinator->oneMinuteCandlesToKeep());
}

TEST_F(AlertSessionCoordinatorTest, FollowedChartsArePublishedAtOnceAndWithTheirSymbolsSnapshots) {
  settings.setGranularities({"5m", "1m"});
  make();
  coordinator->start();
  AlpacaWarmupBars bars;
  bars["AAPL"] = testing::quietSeries(kStart, 100);
  bars["MSFT"] = testing::quietSeries(kStart, 100);
  completeWarmup(bars);
  // This refers to the live value, so the checks below see later publications without fetching it
  // again.
  const auto& charts = coordinator->chartCandles.get();
  EXPECT_TRUE(charts.empty());  // nothing is built for charts nobody follows

  // The symbol is given in lower case, yet the chart appears under the upper-case key.
  auto following = coordinator->followCandles("aapl", "5m", 300);
  settle();
  ASSERT_EQ(charts.count("AAPL_5m"), 1u);
  EXPECT_EQ(charts.at("AAPL_5m").size(), 20u);
  EXPECT_EQ(charts.at("AAPL_5m").front().timestamp, kStart);
  int publications = 0;
  auto counted = coordinator->chartCandles.subscribe([&](const auto&) { ++publications; });

  // Minutes 100 to 104 fill the 21st five-minute candle. Minute 105 is kept back to trigger the
  // publication after the chart is no longer followed.
  const auto next = testing::quietSeries(kStart.adding(100 * 60), 6);
  sendBar(barOf("MSFT", next[0]));
  testMainQueue().advance(2);
  settle();
  EXPECT_EQ(publications, 0);  // another symbol's rebuild leaves the charts alone

  for (size_t i = 0; i < 5; ++i) sendBar(barOf("AAPL", next[i]));  // a 21st five minutes
  testMainQueue().advance(2);
  settle();
  EXPECT_EQ(publications, 1);
  EXPECT_EQ(charts.at("AAPL_5m").size(), 21u);
  EXPECT_EQ(charts.at("AAPL_5m").back().timestamp, next[0].timestamp);

  following.reset();  // the chart's candles go with the next publication
  sendBar(barOf("AAPL", next[5]));
  testMainQueue().advance(2);
  settle();
  EXPECT_FALSE(charts.count("AAPL_5m"));
}

// A bar held in its evaluation stands for a series queue busy with a heavy stream: stopping,
// starting, a finished warmup and a chart that starts following all go through without waiting.
TEST_F(AlertSessionCoordinatorTest, TheMainThreadNeverWaitsForTheSeriesQueue) {
  testing::SeriesQueueHold hold(settings);
  make(&hold);
  coordinator->start();
  AlpacaWarmupBars bars;
  bars["AAPL"] = testing::quietSeries(kStart, 100);
  completeWarmup(bars);

  hold.hold();
  // Sent to the handler directly: sendBar() would drain the series queue, which can't finish while
  // it is held.
  fake.onBar(barOf("AAPL", testing::quietSeries(kStart.adding(100 * 60), 1)[0]));
  hold.waitForHeldReader();
  auto following = coordinator->followCandles("AAPL", "1m", 500);
  coordinator->stop();
  // The held bar would be the 101st; the depth still reads 100, and reading it doesn't wait for
  // that bar.
  EXPECT_EQ(coordinator->seriesDepths(), (std::map<std::string, int64_t>{{"AAPL", 100}}));
  coordinator->start();
  // 50 bars against the first session's 100, so the chart's final size tells which session it
  // shows.
  bars["AAPL"] = testing::quietSeries(kStart, 50);
  fake.warmupCompletions.at(1)(bars);
  testMainQueue().runDue();
  EXPECT_TRUE(coordinator->warmupComplete.get());
  hold.release();
  settle();
  // A main thread call that waited for the series queue would have kept release() from being
  // reached and left the reader to give up.
  EXPECT_FALSE(hold.readerGaveUp());
  EXPECT_EQ(coordinator->chartCandles.get().at("AAPL_1m").size(), 50u);  // the new session's warmup
}

// The coordinator goes soon after Stop while its series queue still evaluates a bar, and another
// bar waits behind that one. The evaluation ends before anything it reads goes (the life token
// its alerts are posted through included), the waiting bar is dropped, and the log is ended once.
TEST_F(AlertSessionCoordinatorTest, GoingWhileTheSeriesQueueEvaluatesEndsThatEvaluationFirstAndDropsTheRest) {
  EvaluationHold hold(settings);
  make(&hold);
  coordinator->start();
  completeWarmup(std::unexpected(AlpacaWarmupError::invalidResponse()));
  const auto candles = testing::fallingSeriesEndingInHammer(kStart, 42);
  // The first 41 bars go through before the hold is set; the hammer is the 42nd, the first that
  // can be evaluated.
  for (size_t i = 0; i + 1 < candles.size(); ++i) sendBar(barOf("AAPL", candles[i]));

  hold.hold();
  fake.onBar(barOf("AAPL", candles[41]));  // the hammer: its evaluation is held, then raises an alert
  hold.waitForHeldEvaluation();
  fake.onBar(barOf("AAPL", testing::quietSeries(kStart.adding(42 * 60), 1)[0]));  // waits behind it
  // This already removes the bar handler once. The release is hooked up only afterwards, so it
  // fires at the removal during destruction and not here.
  coordinator->stop();
  // The queue goes on once the coordinator has begun to go, as a busy queue would.
  fake.onHandlerRemoved = [&] { hold.release(); };
  coordinator.reset();
  // Runs whatever the held evaluation posted; with the coordinator gone, its alert must not reach
  // the feed.
  testMainQueue().runDue();

  EXPECT_FALSE(hold.gaveUp()) << "the coordinator waited for its series queue before it let it go on";
  EXPECT_EQ(hold.mergesAfterRelease(), 0) << "a bar still queued when the coordinator went was merged";
  EXPECT_TRUE(feed->history.get().empty());
  AlertSessionLog::waitUntilIdle();
  std::string log;
  for (const auto& path : home.allFiles())
    if (path.filename().string().starts_with("session_")) log = files::read(path).value_or("");
  EXPECT_TRUE(log.ends_with("=== end triage ===\n")) << log;
  // Equal first and last positions mean the closing line stands in the log once, although both the
  // stop and the destruction came by.
  EXPECT_EQ(log.find("=== end triage ==="), log.rfind("=== end triage ===")) << log;
}

// Bars still queued for the series when Stop comes raise their alerts all the same; each is in the
// session's triage log, ahead of its end.
TEST_F(AlertSessionCoordinatorTest, AlertsOfBarsQueuedAtStopAreLoggedBeforeTheEnd) {
  testing::SeriesQueueHold hold(settings);
  make(&hold, true);
  coordinator->start();
  completeWarmup(std::unexpected(AlpacaWarmupError::invalidResponse()));
  const auto candles = testing::fallingSeriesEndingInHammer(kStart, 42);
  for (size_t i = 0; i + 1 < candles.size(); ++i) sendBar(barOf("AAPL", candles[i]));

  hold.hold();
  // Again past sendBar(), whose settling would wait for the held queue.
  fake.onBar(barOf("AAPL", candles[41]));  // the hammer, behind a bar the series is still reading
  hold.waitForHeldReader();
  coordinator->stop();
  hold.release();
  // The alert reaches the main thread only now, after stop() has returned, and still has to be
  // logged ahead of the session's end.
  settle();
  ASSERT_EQ(feed->history.get().size(), 1u);

  AlertSessionLog::waitUntilIdle();
  std::string log;
  for (const auto& path : home.allFiles())
    if (path.filename().string().starts_with("session_")) log = files::read(path).value_or("");
  EXPECT_NE(log.find("alerts fired: 1\n"), std::string::npos) << log;
  // If the alert line were missing, find() would return npos, the largest value, and the
  // comparison would fail.
  EXPECT_LT(log.find("ALERT LONG · AAPL · 1m · P101"), log.find("=== Brevants session end triage ==="))
      << log;
  EXPECT_TRUE(log.ends_with("=== end triage ===\n")) << log;
}

}  // namespace
}  // namespace brevants
