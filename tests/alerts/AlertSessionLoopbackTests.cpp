// An alert session end to end against the loopback market-data server: REST warmup, the IEX-style
// stream, the feed with its history file and the triage log, all real.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AlertTestSupport.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertSessionLog.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "marketdata/WarmupRunner.h"
#include "platform/Calendar.h"
#include "platform/Files.h"
#include "servers/MarketDataServer.h"
#include "support/FakeHttpClient.h"
#include "support/FakeSoundPlayer.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::MarketDataServer;
using testing::ServerBar;
using testing::testMainQueue;

const Date kNow = Date::fromEpoch(1767628800.0);  // 2026-01-05 16:00 UTC
// 200 minutes before kNow is 12:40, so 200 one-minute candles from here run up to 15:59 and the
// next one falls on kNow.
const Date kSeriesStart = kNow.adding(-200 * 60.0);

// 35 symbols, SAA to SAZ and then SBA to SBI: five more than the session takes, so that the limit
// of 30 is put to the test.
std::vector<std::string> watchlist() {
  std::vector<std::string> symbols;
  for (int i = 0; i < 35; ++i)
    symbols.push_back(fmt::format("S{}{}", char('A' + i / 26), char('A' + i % 26)));
  return symbols;
}

std::vector<ServerBar> serverBars(const std::string& symbol, const std::vector<Candlestick>& candles) {
  std::vector<ServerBar> bars;
  for (const auto& c : candles)
    bars.push_back(ServerBar{symbol, c.timestamp, c.open, c.high, c.low, c.close, c.volume});
  return bars;
}

ServerBar barOf(const std::string& symbol, const Candlestick& c) {
  return ServerBar{symbol, c.timestamp, c.open, c.high, c.low, c.close, c.volume};
}

// Wires the real client, feed and coordinator to the loopback server, and replaces the edges
// (settings, sounds, sleeping, phone texts) with recorders and fakes. The coordinator works
// through raw pointers and a port onto the other members, so they must outlive it.
class AlertSessionLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TimeZone::installLocal("UTC");
    testMainQueue().setNow(kNow);
    server.start();
    // Quiet markets everywhere but on SAA and SAB, which fall for 199 minutes; their 200th minute
    // comes over the stream as a hammer.
    for (const auto& symbol : watchlist())
      server.setSeries(symbol, serverBars(symbol, testing::quietSeries(kSeriesStart, 200)));
    for (const char* symbol : {"SAA", "SAB"}) {
      // The series is built with 201 candles and its last, the hammer, is taken off. The server
      // thus offers 200 at warmup, and the pushed hammer makes the 201 that the triage log shows.
      // Both symbols get the same candles, so one hammer member serves for both.
      falling = testing::fallingSeriesEndingInHammer(kSeriesStart, 201);
      hammer = falling.back();
      falling.pop_back();
      server.setSeries(symbol, serverBars(symbol, falling));
    }
    // With one pattern enabled no other can add alerts, which lets the tests expect exact ids and
    // counts.
    settings.setEnabledPatterns({101});
    // Two granularities for 30 symbols give the 60 card snapshots awaited later.
    settings.setGranularities({"5m", "1m"});

    client = std::make_unique<AlpacaWebSocketClient>(
        AlpacaWebSocketClient::Dependencies{nullptr,
                                            [] {
                                              return AlpacaKeys{"test-key", "test-secret"};
                                            },
                                            [this] { return server.streamURL() + "/v2/iex"; }});
    // A delivered alert goes to the session log, which makes the triage counts real, and its id to
    // phoneTexts, where a test can see that it was sent once.
    AlertFeedStore::Delivery delivery{{},
                                      [] { return true; },
                                      [](const Brevant& a) { AlertSessionLog::alertFired(a); },
                                      [this](const Brevant& a) { phoneTexts.push_back(a.id); }};
    feed = std::make_unique<AlertFeedStore>(AlertFeedStore::Environment{historyFile(), delivery, &sounds});
    coordinator = std::make_unique<AlertSessionCoordinator>(AlertSessionCoordinator::Environment{
        [] { return watchlist(); },
        [] { return true; },
        [this](const auto& symbols, const auto&) { liveSessionSymbols = symbols; },
        [this] { ++liveSessionStops; },
        [this](const auto& symbols, double days, AlpacaWarmup::Completion completion, std::stop_token stop) {
          // The mark lets a test wait for a warmup to end, even one that was stopped and never
          // reaches a live session.
          AlpacaWarmup::loadRecentBars(
              warmupEnds.mark(AlpacaWarmup::Environment{nullptr,
                                                        [] {
                                                          return AlpacaKeys{"test-key", "test-secret"};
                                                        },
                                                        server.restURL(), 60}),
              symbols, days, std::move(completion), std::move(stop));
        },
        AlertSessionCoordinator::StreamPort::of(*client),
        feed.get(),
        &snapshots,
        &settings,
    });
  }

  // Stop first, then let the client's queues run out while the coordinator still exists. The
  // coordinator goes before the client because its stream port was made from it. Work left on the
  // shared main queue is run here so that it does not spill into the next test.
  void TearDown() override {
    coordinator->stop();
    client->drainQueues();
    coordinator.reset();
    client.reset();
    AlertSessionLog::waitUntilIdle();
    testMainQueue().runDue();
    TimeZone::installLocal(std::nullopt);
  }

  std::filesystem::path historyFile() const { return home.dataHome() / "Brevants" / "AlertHistory.json"; }

  // Work passes back and forth between the main queue and the series queue. Pumping the main queue
  // alone could leave a condition unmet, so the series queue is drained before each check. The
  // result is false when the condition was not met in time.
  bool settle(const std::function<bool()>& done) {
    return testMainQueue().pumpUntil(
        [&] {
          coordinator->drainSeriesQueue();
          return done();
        },
        30, true);
  }
  // Matches the whole status text, so it also proves that 30 of the 35 symbols were taken.
  bool live() {
    return settle([&] { return coordinator->statusLine.get() == "Live · 30 symbols on IEX stream"; });
  }
  // Waits until the stream delivered `count` bars and everything they caused has run.
  bool delivered(int64_t count) {
    // The count is a running total for the client: updated bars add to it, and neither a reconnect
    // nor a restart resets it. The tests therefore wait for 1, 2, 3 and 4 in turn.
    if (!settle([&] { return client->barsReceived.get() >= count; })) return false;
    client->drainQueues();
    coordinator->drainSeriesQueue();
    testMainQueue().runDue();
    // A second round, because what the main queue has just run may have put new work on the series
    // queue, and that may post back again.
    coordinator->drainSeriesQueue();
    testMainQueue().runDue();
    return true;
  }
  std::vector<std::string> historyIds() const {
    std::vector<std::string> ids;
    for (const auto& a : feed->history.get()) ids.push_back(a.id);
    return ids;
  }
  // Returns the first session log it comes upon, so it must be read while the home holds a single
  // one, before a second start. With no file yet it gives an empty text, which simply keeps a
  // waiting caller waiting.
  std::string triageLog() const {
    for (const auto& path : home.allFiles())
      if (path.filename().string().starts_with("session_")) return files::read(path).value_or("");
    return {};
  }

  // Declared first and so destroyed last: the members below may still touch files under it while
  // they go.
  testing::TempHome home;
  testing::RecordingSleeper sleeper;
  testing::ScopedSleeper sleeperScope{sleeper};
  testing::WarmupEnds warmupEnds;
  MarketDataServer server;
  testing::FakeAlertSettings settings;
  testing::FakeSoundPlayer sounds;
  AlertCardSnapshotStore snapshots;
  std::vector<Candlestick> falling;
  Candlestick hammer;
  std::vector<std::string> liveSessionSymbols;
  int liveSessionStops = 0;
  std::vector<std::string> phoneTexts;
  std::unique_ptr<AlpacaWebSocketClient> client;
  std::unique_ptr<AlertFeedStore> feed;
  std::unique_ptr<AlertSessionCoordinator> coordinator;
};

TEST_F(AlertSessionLoopbackTest, AScriptedHammerRaisesExactlyTheExpectedAlertsOnce) {
  coordinator->start();
  auto first30 = watchlist();
  first30.resize(30);
  EXPECT_EQ(liveSessionSymbols, first30);
  ASSERT_TRUE(live()) << coordinator->statusLine.get();
  EXPECT_TRUE(coordinator->warmupComplete.get());
  EXPECT_EQ(server.lastSubscribedSymbols(), first30);
  // SAC stands for the quiet series and SAA for the falling one; both must be fully loaded before
  // a hammer can complete a pattern.
  EXPECT_TRUE(settle([&] {
    auto depths = coordinator->seriesDepths();
    return depths["SAC"] == 200 && depths["SAA"] == 200;
  }));
  EXPECT_TRUE(feed->history.get().empty());  // the warmup's own evaluation finds nothing
  EXPECT_TRUE(settle([&] { return snapshots.snapshots.get().size() == 60; }));

  // The hammer arrives: one alert on the 1-minute card of SAA, the 5-minute bucket being incomplete.
  server.pushBar(barOf("SAA", hammer));
  ASSERT_TRUE(delivered(1));
  // The id is built from symbol, granularity, pattern, side and candle time. The same candle
  // therefore gives the same id again, which is what the later checks for repeats rest on.
  const std::string id = alertId("SAA", "1m", Pattern::hammer, Brevant::Side::long_, hammer.timestamp);
  ASSERT_EQ(historyIds(), std::vector<std::string>{id});
  EXPECT_EQ(feed->active.get().size(), 1u);
  EXPECT_EQ(phoneTexts, std::vector<std::string>{id});

  // An updated bar of the same minute rebuilds the same candle: nothing new.
  Candlestick updated = hammer;
  // Only the volume changes; the timestamp stays, so the bar replaces the last candle instead of
  // adding one.
  updated.volume += 50;
  server.pushBar(barOf("SAA", updated), true);
  ASSERT_TRUE(delivered(2));
  EXPECT_EQ(historyIds().size(), 1u);

  // A dropped stream reconnects and the session goes on.
  server.dropStreamConnections();
  // Waits for the second confirmation before looking at the status line, which could still read
  // Live from before the drop.
  ASSERT_TRUE(settle([&] { return server.subscriptionsConfirmed() == 2; }));
  ASSERT_TRUE(live());
  server.pushBar(barOf("SAB", hammer));
  ASSERT_TRUE(delivered(3));
  const std::string second = alertId("SAB", "1m", Pattern::hammer, Brevant::Side::long_, hammer.timestamp);
  // The newest alert comes first, and the history file keeps that order.
  EXPECT_EQ(historyIds(), (std::vector<std::string>{second, id}));

  // Stop and Start: the warmup reloads the series, the same hammer comes again and raises nothing.
  coordinator->stop();
  EXPECT_EQ(liveSessionStops, 1);
  // The end is written behind the alerts of the bars the series still held.
  ASSERT_TRUE(settle([&] {
    AlertSessionLog::waitUntilIdle();
    return triageLog().ends_with("=== end triage ===\n");
  }));
  const std::string log = triageLog();
  EXPECT_NE(log.find("WARMUP OK · 30/30 symbols with bars · total 6000 × 1m · avg 200\n"), std::string::npos);
  EXPECT_NE(log.find("ALERT LONG · SAA · 1m · P101 · $"), std::string::npos);
  EXPECT_NE(log.find("ALERT LONG · SAB · 1m · P101 · $"), std::string::npos);
  EXPECT_NE(log.find("alerts fired: 2\n"), std::string::npos);
  // The two hammers count as new and the volume change as updated. The totals span the reconnect,
  // since it belongs to the same session.
  EXPECT_NE(log.find("live stream: 2 new 1m bars · 1 updatedBars\n"), std::string::npos);
  // 200 from the warmup and one from the stream make 201; had the updated bar been appended, this
  // would be 202.
  EXPECT_NE(log.find("  SAA    series=  201  warmup=  200  live+=   1\n"), std::string::npos);
  EXPECT_NE(log.find("=== end triage ===\n"), std::string::npos);

  coordinator->start();
  ASSERT_TRUE(settle([&] { return server.subscriptionsConfirmed() == 3; }));
  ASSERT_TRUE(live());
  server.pushBar(barOf("SAA", hammer));
  ASSERT_TRUE(delivered(4));
  // The restart reloaded 200 candles without the hammer, so this push completes the pattern
  // afresh. The count stays at 2 because the feed already holds that id.
  EXPECT_EQ(historyIds().size(), 2u);

  // The history is written in the background; parsing the file earlier could find an old state or
  // none.
  feed->waitForPendingWrites();
  const auto stored = nlohmann::json::parse(files::read(historyFile()).value_or("[]"));
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["id"], second);
  EXPECT_EQ(stored[1]["id"], id);
  EXPECT_EQ(stored[1]["price"], hammer.close);
}

// Stop abandons the warmup's page in flight and the warmup asks for nothing more; Start then runs
// one warmup, not a second beside the first.
TEST_F(AlertSessionLoopbackTest, AStopEndsTheWarmupAndAStartAfterItRunsOneWarmup) {
  // Has to be set before start, as it applies to the requests that come next.
  server.failNextRequests(testing::RestFault::slowReply);  // the first page answers after seconds
  coordinator->start();
  // Waiting for the request to arrive makes sure that stop meets a page in flight, not a warmup
  // that has yet to ask.
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return server.requests().size() == 1; }, 30));
  coordinator->stop();
  ASSERT_TRUE(warmupEnds.waitFor(1)) << "the stopped warmup went on";
  EXPECT_EQ(server.requests().size(), 1u);

  coordinator->start();
  ASSERT_TRUE(live()) << coordinator->statusLine.get();
  // The ends are counted over the whole test, so 2 means the stopped warmup and the one that
  // followed it.
  ASSERT_TRUE(warmupEnds.waitFor(2));
  // One warmup of 30 symbols: four chunks of one page each.
  EXPECT_EQ(server.requests().size(), 1u + 4u);
  EXPECT_NE(coordinator->statusLine.get().find("Live"), std::string::npos);
}

}  // namespace
}  // namespace brevants
