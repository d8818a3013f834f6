#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/Console.h"
#include "platform/FailedSave.h"
#include "platform/Files.h"
#include "platform/QuitFlush.h"
#include "support/InMemoryPreferences.h"
#include "support/KeptAside.h"
#include "support/PipeWatchdog.h"
#include "support/TestEnvironment.h"
#include "trading/CardBacktestReplay.h"
#include "trading/OrderAuditLog.h"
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

  // A store whose file is loaded (on its queue) and published.
  std::unique_ptr<SessionActivityStore> makeStore(ActivityBacktestHooks hooks = {}) {
    auto made = std::make_unique<SessionActivityStore>(std::move(hooks));
    made->waitForPendingWrites();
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
  ConsoleCapture console;
  store = makeStore();
  EXPECT_NE(console.text().find("⚠️ Live activity file could not be read; kept as " +
                                liveFile().string() + ".unreadable-"),
            std::string::npos);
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

// What sits at the file's path and is no regular file is refused without waiting on it: a named
// pipe there held the load in its open, and with it the quit flush, so neither a window close nor
// SIGTERM ended the process. It is named on the console and kept aside as an unreadable file is,
// and the events of this run are saved, at quit too.
TEST_F(SessionActivityStoreTest, WhatIsNoRegularFileAtTheFileIsKeptAsideAndTheQuitStillSaves) {
  const struct {
    const char* name;
    std::function<void()> make;
    std::function<bool(const std::filesystem::path&)> keptIntact;
  } cases[] = {
      {"a named pipe", [] { ASSERT_EQ(::mkfifo(liveFile().c_str(), 0600), 0); },
       [](const std::filesystem::path& aside) { return std::filesystem::is_fifo(aside); }},
      {"a folder", [] { std::filesystem::create_directories(liveFile() / "inside"); },
       [](const std::filesystem::path& aside) { return std::filesystem::is_directory(aside / "inside"); }},
  };
  double time = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.reset();
    std::filesystem::remove_all(SessionActivityStore::activityDirectoryURL());
    c.make();
    PipeWatchdog watchdog(liveFile());
    ConsoleCapture console;
    store = makeStore();  // waits for the load
    const auto aside = keptAsideCopies(liveFile());
    ASSERT_EQ(aside.size(), 1u) << console.text();
    EXPECT_TRUE(c.keptIntact(aside[0]));
    EXPECT_EQ(
        console.lines(),
        (std::vector<std::string>{
            fmt::format("⚠️ {} is not a regular file ({}); it is not read", liveFile().string(), c.name),
            "⚠️ Live activity file could not be read; kept as " + aside[0].string()}));
    const auto last = event(time += 10);
    store->record(last, false);
    runQuitFlushes();  // what closing the window, logging out and SIGTERM run
    const auto saved = files::read(liveFile());
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find(last.id.uuidString()), std::string::npos);
  }
}

// A save that fails leaves the saved time where it was and says so once; the next save that
// succeeds writes every event and moves the time.
TEST_F(SessionActivityStoreTest, AFailedSaveIsReportedOnceAndDoesNotMoveTheSavedTime) {
  std::filesystem::create_directories(liveFile());  // nothing can be renamed onto a folder
  ConsoleCapture console;
  for (double time : {10.0, 20.0}) {
    store->record(event(time), false);
    queue.runDue();
    settle(0.4);
    EXPECT_FALSE(store->liveSavedAt.get());
  }
  const auto lines = console.lines();
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const auto& line) { return line.starts_with("⚠️ Could not save live activity: "); }),
            1);

  std::filesystem::remove(liveFile());
  store->record(event(30), false);
  queue.runDue();
  settle(0.4);
  EXPECT_EQ(store->liveSavedAt.get(), now());
  EXPECT_EQ(nlohmann::json::parse(*files::read(liveFile()))["events"].size(), 3u);
}

// The failed save stays due: the retry a little later or the quit writes it without another event,
// and the console says once that it works again.
TEST_F(SessionActivityStoreTest, AFailedSaveIsWrittenByTheRetryOrAtQuitWithoutAnotherEvent) {
  const struct {
    const char* name;
    std::function<void()> recover;
  } cases[] = {
      {"retry", [&] { settle(FailedSave::kLongestRetrySeconds); }},
      {"quit", [] { runQuitFlushes(); }},
  };
  double time = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(liveFile());
    std::filesystem::create_directories(liveFile() / "inside");  // nothing can be renamed onto a folder
    ConsoleCapture console;
    const auto first = event(time += 10), second = event(time += 10);
    for (const auto& e : {first, second}) {
      store->record(e, false);
      queue.runDue();
      settle(0.4);
    }
    std::filesystem::remove_all(liveFile());
    c.recover();
    const auto saved = files::read(liveFile());
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find(first.id.uuidString()), std::string::npos);
    EXPECT_NE(saved->find(second.id.uuidString()), std::string::npos);
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u) << console.text();
    EXPECT_TRUE(lines[0].starts_with("⚠️ Could not save live activity: ")) << lines[0];
    EXPECT_EQ(lines[1], "✅ Saved live activity again");
  }
}

// One event that cannot be read is named and left out; the other 199 load. The next save would
// drop the event for good, so the file as it was is kept beside the new one first, once.
TEST_F(SessionActivityStoreTest, OneUnreadableEventAmongTwoHundredLeavesTheOthers) {
  std::vector<nlohmann::json> events;
  for (int i = 0; i < 200; ++i) events.push_back(storedEvent(7, "opened"));
  events[120]["isWin"] = "yes";
  writeLiveFile(events);
  const std::string original = *files::read(liveFile());
  ConsoleCapture console;
  store = makeStore();
  EXPECT_EQ(store->liveEvents.get().size(), 199u);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"⚠️ Live activity event 121 of 200 (id " +
                                                      events[120]["id"].get<std::string>() +
                                                      ") could not be read and is left out"});
  EXPECT_EQ(files::list(SessionActivityStore::activityDirectoryURL()).size(), 1u);  // loading touches nothing

  for (double time : {10.0, 20.0}) {
    store->record(event(time), false);
    queue.runDue();
    settle(0.4);
  }
  EXPECT_EQ(nlohmann::json::parse(*files::read(liveFile()))["events"].size(), 201u);
  const auto kept = keptAsideCopies(liveFile());
  ASSERT_EQ(kept.size(), 1u);  // one copy for the load, not one for every save
  EXPECT_EQ(files::read(kept[0]), original);
  ASSERT_EQ(console.lines().size(), 2u) << console.text();
  EXPECT_EQ(console.lines()[1],
            "⚠️ Live activity file held events that could not be read; kept as " + kept[0].string());
}

// A large file loads on the store's queue: the main thread goes on recording and publishing while
// the load is not done (held here where it names an event it leaves out), and when it is done the
// file's events and every event recorded meanwhile are there, in time order, and saved.
TEST_F(SessionActivityStoreTest, ALargeFileLoadsOffTheMainThreadWhileEventsArrive) {
  constexpr int kStored = 10'000;  // the benchmark loads 100,000 the same way
  std::string text = R"({"savedAt":100,"events":[)";
  for (int i = 0; i < kStored; ++i) {
    text += R"({"id":")" + RecordId::fresh().uuidString() + R"(","time":)" + std::to_string(i) +
            R"(,"symbol":"AAPL","granularity":"5m","patternRaw":7,"kind":"opened","isWin":false},)";
  }
  text += R"({"id":")" + RecordId::fresh().uuidString() +
          R"(","time":1,"symbol":"AAPL","granularity":"5m","patternRaw":3,"kind":"opened","isWin":false}]})";
  store.reset();
  ASSERT_TRUE(files::writeAtomically(liveFile(), text));
  // The load's console line waits on the store's queue until the gate opens; it opens at the end
  // of the test whatever happens, so the queue never waits for ever.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::once_flag openOnce;
  const auto open = [&] { std::call_once(openOnce, [&] { gate.set_value(); }); };
  installConsoleSink([opened](std::string_view line) {
    if (line.find("could not be read and is left out") != std::string_view::npos) opened.wait();
  });
  struct Restore {
    std::function<void()> open;
    ~Restore() {
      open();
      installConsoleSink({});
    }
  } restore{open};
  store = std::make_unique<SessionActivityStore>();  // returns while its queue loads

  std::vector<TradeActivityEvent> recorded;
  for (double time : {5.0e8, 2.5, 99'999.5}) recorded.push_back(event(time + Date::kReferenceDateOffset));
  for (const auto& e : recorded) store->record(e, false);
  queue.runDue();
  EXPECT_EQ(store->liveEvents.get().size(), recorded.size());  // published before the load

  std::thread loader(open);
  std::thread recorder([&] {
    for (int i = 0; i < 200; ++i) store->record(event(1.0e9 + i), false);
  });
  loader.join();
  recorder.join();
  store->waitForPendingWrites();
  queue.runDue();

  const auto& events = store->liveEvents.get();
  ASSERT_EQ(events.size(), std::size_t(kStored) + recorded.size() + 200);
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end(), [](auto& a, auto& b) { return a.time < b.time; }));
  for (const auto& e : recorded)
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const auto& held) { return held.id == e.id; }));
  EXPECT_EQ(store->liveSavedAt.get(), Date::fromReferenceDate(100));
  settle(0.4);
  const auto saved = files::read(liveFile());
  ASSERT_TRUE(saved);
  std::size_t ids = 0;
  for (auto at = saved->find("\"id\""); at != std::string::npos; at = saved->find("\"id\"", at + 1)) ++ids;
  EXPECT_EQ(ids, events.size());
}

// Quitting right after an event and an audit record: both are on disk when the program starts again.
TEST_F(SessionActivityStoreTest, QuittingRightAfterAnEventWritesItAndThePendingAuditRecords) {
  const auto last = event(40);
  store->record(last, false);
  logLiveAuditEvent("entry_signal", {{"symbol", "QUIT"}});
  runQuitFlushes();                        // what closing the window, logging out and SIGTERM run
  EXPECT_FALSE(store->liveSavedAt.get());  // the process is on its way out: nothing is published

  store = makeStore();
  ASSERT_EQ(store->liveEvents.get().size(), 1u);
  EXPECT_EQ(store->liveEvents.get()[0].id, last.id);
  const auto audit = files::read(orderAuditFileURL(now()));
  ASSERT_TRUE(audit);
  EXPECT_NE(audit->find("\"symbol\":\"QUIT\""), std::string::npos);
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
    // The save this test's events scheduled is written into its home before that home goes.
    testMainQueue().runDue();
    store().finishPendingSave();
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
