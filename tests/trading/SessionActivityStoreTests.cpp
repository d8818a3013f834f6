#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/CardBacktestReplay.h"
#include "trading/SessionActivityStore.h"

namespace brevants::testing {
namespace {

using Kind = TradeActivityEvent::Kind;
using Reason = TradeActivityEvent::ForgoneReason;

TradeActivityEvent event(double epoch, Kind kind = Kind::opened, std::string symbol = "AAPL") {
  TradeActivityEvent e;
  e.time = Date::fromEpoch(epoch);
  e.symbol = std::move(symbol);
  e.granularity = "15m";
  e.pattern = Pattern::seven;
  e.kind = kind;
  return e;
}

class SessionActivityStoreTest : public ::testing::Test {
 protected:
  ~SessionActivityStoreTest() override {
    store.reset();
    queue.runDue();
  }

  std::unique_ptr<SessionActivityStore> makeStore(ActivityBacktestHooks hooks = {}) {
    auto made = std::make_unique<SessionActivityStore>(std::move(hooks));
    queue.runDue();
    return made;
  }
  // Lets the debounce run out, waits for the write and takes its completion on the main thread.
  void settle(double seconds) {
    queue.advance(seconds);
    store->waitForPendingWrites();
    queue.runDue();
  }
  static std::filesystem::path liveFile(const char* name = "live_activity.json") {
    return SessionActivityStore::activityDirectoryURL() / name;
  }
  static void writeLiveFile(const std::vector<nlohmann::json>& events,
                            const char* name = "live_activity.json") {
    const nlohmann::json snapshot = {{"savedAt", 100.0}, {"events", nlohmann::json(events)}};
    ASSERT_TRUE(files::writeAtomically(liveFile(name), snapshot.dump()));
  }
  static nlohmann::json storedEvent(int64_t patternRaw, const char* kind) {
    return {{"id", RecordId::fresh().uuidString()},
            {"time", 5.0},
            {"symbol", "AAPL"},
            {"granularity", "5m"},
            {"patternRaw", patternRaw},
            {"kind", kind},
            {"isWin", false}};
  }

  TempHome home;
  ScopedPreferences prefs;
  ManualMainQueue& queue = testMainQueue();
  std::unique_ptr<SessionActivityStore> store = makeStore();
};

TEST_F(SessionActivityStoreTest, ABurstOfLiveEventsIsSavedOnceAfterTheLastAndDuplicatesAreIgnored) {
  int saves = 0;
  auto watch = store->liveSavedAt.subscribe([&](const auto&) { ++saves; });
  const auto first = event(2000);
  store->record(first, false);
  store->record(first, false);
  queue.runDue();
  queue.advance(0.1);
  store->record(event(1000), false);
  queue.runDue();
  ASSERT_EQ(store->liveEvents.get().size(), 2u);
  EXPECT_EQ(store->liveEvents.get()[0].time, Date::fromEpoch(1000));  // ascending by time

  settle(0.39);
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(files::exists(liveFile()));
  settle(0.01);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(store->liveSavedAt.get(), now());
  settle(5);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(nlohmann::json::parse(*files::read(liveFile()))["events"].size(), 2u);
}

TEST_F(SessionActivityStoreTest, LiveEventsSurviveARestartThroughTheFile) {
  auto closed = event(1'700'000'000.5, Kind::closed, "MSFT");
  closed.isWin = true;
  closed.profit = -12.5;
  closed.entryTime = Date::fromEpoch(1'699'999'000);
  closed.side = "short";
  closed.notional = 999;  // never stored
  auto forgone = event(1'700'000'100, Kind::forgone);
  forgone.forgoneReason = Reason::cardBankroll;
  store->record(closed, false);
  store->record(forgone, false);
  queue.runDue();
  settle(0.4);
  const auto savedAt = store->liveSavedAt.get();

  store = makeStore();
  closed.notional.reset();
  EXPECT_EQ(store->liveEvents.get(), (std::vector<TradeActivityEvent>{closed, forgone}));
  EXPECT_EQ(store->liveSavedAt.get(), savedAt);
}

TEST_F(SessionActivityStoreTest, LoadingSkipsUnknownPatternsAndKindsAndForgetsUnknownReasons) {
  auto oddReason = storedEvent(7, "forgone");
  oddReason["forgoneReason"] = "weather";
  struct Case {
    std::vector<nlohmann::json> events;
    std::size_t loaded;
  };
  for (const auto& c :
       {Case{{storedEvent(3, "opened")}, 0}, Case{{storedEvent(7, "bought")}, 0},
        Case{{storedEvent(3, "opened"), storedEvent(102, "closed")}, 1}, Case{{oddReason}, 1}}) {
    writeLiveFile(c.events);
    store = makeStore();
    ASSERT_EQ(store->liveEvents.get().size(), c.loaded) << nlohmann::json(c.events).dump();
    EXPECT_TRUE(files::exists(liveFile()));  // readable: nothing was moved aside
    if (c.loaded == 1 && store->liveEvents.get()[0].kind == Kind::forgone) {
      EXPECT_FALSE(store->liveEvents.get()[0].forgoneReason);
    }
  }
}

TEST_F(SessionActivityStoreTest, TheLiveGatewayUsesItsOwnFile) {
  writeLiveFile({storedEvent(7, "opened")}, "live_activity.json");
  prefs->set("ibkr_gatewayPort", 4001);
  store = makeStore();
  EXPECT_TRUE(store->liveEvents.get().empty());
  store->record(event(10), false);
  queue.runDue();
  settle(0.4);
  EXPECT_TRUE(files::exists(liveFile("live_activity_live.json")));
  EXPECT_EQ(nlohmann::json::parse(*files::read(liveFile()))["events"].size(), 1u);  // untouched
}

TEST_F(SessionActivityStoreTest, AnUnreadableFileIsKeptAsideAndTheLegacyBacktestFileRemoved) {
  ASSERT_TRUE(files::writeAtomically(liveFile(), "{\"savedAt\": \"yesterday\""));
  ASSERT_TRUE(files::writeAtomically(liveFile("backtest_activity.json"), "[]"));
  store = makeStore();
  EXPECT_FALSE(files::exists(liveFile("backtest_activity.json")));
  EXPECT_TRUE(store->liveEvents.get().empty());
  store->record(event(10), false);
  queue.runDue();
  settle(0.4);

  int aside = 0;
  for (const auto& entry : files::list(SessionActivityStore::activityDirectoryURL()))
    if (entry.name.starts_with("live_activity.json.unreadable-")) {
      ++aside;
      EXPECT_EQ(files::read(liveFile(entry.name.c_str())), "{\"savedAt\": \"yesterday\"");
    }
  EXPECT_EQ(aside, 1);
}

TEST_F(SessionActivityStoreTest, BacktestEventsOutsideAReplayArePublishedAndNeverStored) {
  store->record(event(20), true);
  store->record(event(10), true);
  queue.runDue();
  settle(1);
  ASSERT_EQ(store->backtestEvents.get().size(), 2u);
  EXPECT_EQ(store->backtestEvents.get()[0].time, Date::fromEpoch(10));
  EXPECT_FALSE(files::exists(liveFile()));
}

TEST_F(SessionActivityStoreTest, ReplayEventsWaitInTheBufferUntilTheFlushMergesThem) {
  store->record(event(50), true);
  queue.runDue();
  const auto early = store->backtestEvents.get()[0];
  std::vector<std::thread> cards;
  {
    CardBacktestReplayScope replay;
    for (int card = 0; card < 4; ++card)
      cards.emplace_back([&, card] {
        for (int i = 0; i < 500; ++i) {
          auto e = event(100.0 * i + card);
          store->record(e, true);
          store->record(e, true);  // the same event twice stays once
        }
        store->record(early, true);  // already published: the merge keeps one copy
      });
    for (auto& thread : cards) thread.join();
    queue.runDue();
    EXPECT_EQ(store->backtestEvents.get().size(), 1u);
    store->flushBacktestIngestBuffer();
  }
  const auto& merged = store->backtestEvents.get();
  ASSERT_EQ(merged.size(), 2001u);
  EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end(), [](auto& a, auto& b) { return a.time < b.time; }));
}

TEST_F(SessionActivityStoreTest, DuringARunAllTheMergedListIsPublishedAtMostEveryTwoAndAHalfSeconds) {
  bool runAll = true;
  int registryClears = 0, cacheClears = 0;
  store = makeStore({[&] { return runAll; }, [&] { ++registryClears; }, [&] { ++cacheClears; }});
  store->mergeBacktestEvents({event(10)});
  EXPECT_TRUE(store->backtestEvents.get().empty());
  queue.advance(1.0);
  store->mergeBacktestEvents({event(5)});  // does not move the deadline
  EXPECT_EQ(store->newestBacktestEvents().size(), 2u);
  queue.advance(1.49);
  EXPECT_TRUE(store->backtestEvents.get().empty());
  queue.advance(0.01);
  EXPECT_EQ(store->backtestEvents.get().size(), 2u);
  EXPECT_FALSE(store->pendingBacktestEvents());

  // A new session drops a waiting publish and starts empty.
  store->mergeBacktestEvents({event(1)});
  store->beginBacktestSession();
  queue.runDue();
  queue.advance(3);
  EXPECT_TRUE(store->backtestEvents.get().empty());
  EXPECT_EQ(store->backtestSessionStartedAt.get(), now().adding(-3));
  EXPECT_EQ(registryClears, 1);
  EXPECT_EQ(cacheClears, 1);

  runAll = false;
  store->mergeBacktestEvents({event(7)});
  EXPECT_EQ(store->backtestEvents.get().size(), 1u);
}

// The shared store's events, set aside for one test and put back after it, so that what other
// tests recorded (at later times, which sort after) neither shows here nor is lost to them.
class SharedActivitySetAside {
 public:
  SharedActivitySetAside() : live_(store().liveEvents.get()), backtest_(store().backtestEvents.get()) {
    store().liveEvents.set({});
    store().backtestEvents.set({});
  }
  ~SharedActivitySetAside() {
    store().liveEvents.set(live_);
    store().backtestEvents.set(backtest_);
  }

 private:
  static SessionActivityStore& store() { return SessionActivityStore::shared(); }
  std::vector<TradeActivityEvent> live_, backtest_;
};

TEST(TradeDateRecording, LiveRecordsJoinTheTradeDatesAndBacktestRecordsDoNot) {
  TempHome home;
  ScopedPreferences prefs;
  SharedActivitySetAside setAside;
  TradeDateList::shared().clear();
  TradeDates entry;
  entry.isOpeningTrade = true;
  entry.asset = "AAPL";
  recordLiveTradeDate(entry, "5m", std::nullopt);
  TradeDates backtest = entry;
  backtest.id = RecordId::fresh();
  recordBacktestTradeDate(backtest, "5m", std::nullopt);
  testMainQueue().runDue();
  EXPECT_EQ(TradeDateList::shared().all(), std::vector<TradeDates>{entry});
  const auto& store = SessionActivityStore::shared();
  ASSERT_FALSE(store.liveEvents.get().empty());
  EXPECT_EQ(store.liveEvents.get().back().id, entry.id);
  EXPECT_EQ(store.backtestEvents.get().back().id, backtest.id);
  TradeDateList::shared().clear();
}

}  // namespace
}  // namespace brevants::testing
