// The warmup and the stream client against the loopback market-data server, through the real
// libcurl and Beast adapters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "WarmupRunner.h"
#include "marketdata/AlpacaWarmup.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "platform/Calendar.h"
#include "platform/HttpClient.h"
#include "servers/MarketDataServer.h"
#include "servers/TestCertificates.h"
#include "storage/SymbolListStore.h"
#include "support/FakeHttpClient.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::MarketDataServer;
using testing::RestFault;
using testing::ServerBar;
using testing::StreamFault;
using testing::testMainQueue;

constexpr const char* kSyntax = "The data couldn't be read because it isn't in the correct format.";

// Gives SAA to SAZ, then SBA to SBD: for i = 26 the quotient moves the middle letter to B and the
// remainder starts the last one at A again. Thirty symbols are enough to need four chunks.
std::vector<std::string> thirtySymbols() {
  std::vector<std::string> symbols;
  for (int i = 0; i < 30; ++i)
    symbols.push_back(fmt::format("S{}{}", char('A' + i / 26), char('A' + i % 26)));
  return symbols;
}

// Loads the last 21 days. The result has two layers: an empty optional means the warmup never
// answered, while an answer holds either bars or an error. Tests have to check both before they
// reach for the bars.
std::optional<AlpacaWarmupResult> runWarmup(AlpacaWarmup::Environment environment,
                                            const std::vector<std::string>& symbols) {
  return testing::runWarmupUntil(std::move(environment), symbols, 21, 60);
}

// Why a warmup brought no bars: its error, or that it never answered.
std::string whyNoBars(const std::optional<AlpacaWarmupResult>& result) {
  if (!result) return "the warmup did not answer";
  return result->has_value() ? std::string() : result->error().description();
}

// Gives each test a running server and replaces real pauses by recorded ones. The sleeper is
// declared before the scope that refers to it, so it is built first and outlives the scope.
class WarmupLoopbackTest : public ::testing::Test {
 protected:
  WarmupLoopbackTest() : sleeperScope(sleeper) { server.start(); }
  // The timeout is a parameter so that the fault test can run into a slow reply within half a
  // second instead of a minute.
  AlpacaWarmup::Environment environment(double timeout = 60) {
    return AlpacaWarmup::Environment{nullptr,
                                     [] {
                                       return AlpacaKeys{"test-key", "test-secret"};
                                     },
                                     server.restURL(), timeout};
  }

  MarketDataServer server;
  testing::RecordingSleeper sleeper;
  testing::ScopedSleeper sleeperScope;
};

TEST_F(WarmupLoopbackTest, ThirtySymbolsOverSeveralPages) {
  const auto symbols = thirtySymbols();
  // Bar times are whole minutes; the virtual clock may stand anywhere.
  const Date first = Date::fromEpoch(std::floor(now().epoch() / 60) * 60 - 3 * 86400);
  // Each symbol gets 500 bars one minute apart, starting three days back, so the last one stands
  // at first plus 499 minutes and the whole series lies inside the 21 days asked for.
  server.generateSeries(symbols, first, 500);
  // Thirty days back is outside the 21-day window, so this bar must not come back.
  server.setSeries("OLD", {ServerBar{"OLD", now().adding(-30 * 86400), 1, 1, 1, 1, 1}});
  server.setPageSize(1500);

  // Asked for in lower case although the server knows it in capitals. It is the 31st symbol, which
  // makes the last chunk one of seven.
  auto withOld = symbols;
  withOld.push_back("old");
  const auto result = runWarmup(environment(), withOld);
  ASSERT_TRUE(result && result->has_value()) << whyNoBars(result);
  const auto& bars = **result;
  // A symbol without bars in the window comes back without an entry.
  EXPECT_EQ(bars.size(), 30u);
  EXPECT_FALSE(bars.count("OLD"));
  for (const auto& symbol : symbols) {
    const auto& candles = bars.at(symbol);
    ASSERT_EQ(candles.size(), 500u) << symbol;
    EXPECT_EQ(candles.front().timestamp, first);
    EXPECT_EQ(candles.back().timestamp, first.adding(499 * 60));
    EXPECT_TRUE(
        std::is_sorted(candles.begin(), candles.end(),
                       [](const Candlestick& a, const Candlestick& b) { return a.timestamp < b.timestamp; }));
  }
  // Four chunks of 8, 8, 8 and 7 symbols; 4000 bars make 3 pages of 1500, 3500 make 3.
  const auto requests = server.requests();
  EXPECT_EQ(requests.size(), 12u);
  EXPECT_EQ(requests[0].headers.at("apca-api-key-id"), "test-key");
  // The second request already carries on the first chunk: its token names the position after the
  // first 1500 bars.
  EXPECT_EQ(requests[1].query.back(), (std::pair<std::string, std::string>{"page_token", "page-1500"}));
  // Twelve requests have eleven gaps between them: three of 0.45 s between the four chunks, and
  // eight of 0.35 s, one before each page that is not the first of its chunk (12 - 4 = 8).
  const auto pauses = sleeper.pauses();
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 0.45), 3);
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 0.35), 8);
}

// The server as the README runs it by hand, on a warmup chunk's eight symbols of the default
// watchlist: each is warmed up in full, every bar inside New York's regular session. The
// page-cap scenario's round-the-clock bars make the chunk outgrow its 12 pages (here of 2,500
// bars, so that the test stays quick), which leaves its last symbols empty.
TEST_F(WarmupLoopbackTest, TheSampleMarketFillsEverySymbolUnlessItRunsAroundTheClock) {
  // Exactly one chunk of symbols, so that the number of requests can be compared directly with the
  // page limit of a single chunk.
  const std::vector<std::string> symbols(defaultWatchlistSymbols().begin(),
                                         defaultWatchlistSymbols().begin() + AlpacaWarmup::kChunkSize);
  server.serveSampleMarket(symbols, now());
  auto result = runWarmup(environment(), symbols);
  ASSERT_TRUE(result && result->has_value()) << whyNoBars(result);
  const TimeZone newYork = TimeZone::newYork();
  size_t served = 0;
  for (const auto& symbol : symbols) {
    SCOPED_TRACE(symbol);
    ASSERT_TRUE((*result)->count(symbol));
    const auto& candles = (*result)->at(symbol);
    // The first symbol sets the count and the others must match it, so a chunk that was cut short
    // would show as a shorter or missing series.
    if (served == 0) served = candles.size();
    EXPECT_EQ(candles.size(), served);
    // The first and last candle stand for the series. Weekdays count from Sunday as 1, so 2 to 6
    // is Monday to Friday; the session takes in 9:30 (minute 570) and leaves out 16:00 (minute
    // 960).
    for (const Candlestick& c : {candles.front(), candles.back()}) {
      const DateComponents at = newYork.components(c.timestamp);
      EXPECT_TRUE(at.weekday >= 2 && at.weekday <= 6);
      EXPECT_GE(at.hour * 60 + at.minute, 9 * 60 + 30);
      EXPECT_LT(at.hour * 60 + at.minute, 16 * 60);
    }
  }
  // A session from 9:30 to 16:00 has 390 minute bars, so this asks for more than 14 * 390 = 5460
  // candles for each symbol.
  EXPECT_GT(served, 14u * 390);  // three weeks of sessions
  // Strictly below the limit: the chunk ended because its data ran out, not because its pages did.
  EXPECT_LT(server.requests().size(), size_t(AlpacaWarmup::kMaxPagesPerChunk));

  MarketDataServer aroundTheClock;
  aroundTheClock.start();
  aroundTheClock.setPageSize(2500);
  aroundTheClock.serveSampleMarket(symbols, now(), MarketDataServer::SampleHours::aroundTheClock);
  auto env = environment();
  // Only the address changes; keys and timeout stay those of the fixture.
  env.baseURL = aroundTheClock.restURL();
  result = runWarmup(env, symbols);
  ASSERT_TRUE(result && result->has_value());
  // Reaching the page limit is not an error. The warmup stops asking, still succeeds with what it
  // has, and symbols it did not get to have no entry in the map.
  EXPECT_EQ(aroundTheClock.requests().size(), size_t(AlpacaWarmup::kMaxPagesPerChunk));
  EXPECT_LT((*result)->size(), symbols.size());
}

// Runs one warmup per fault against the same server and compares the full user-visible text. For
// HTTP errors the text is the status followed by the reply's body; transport errors and unreadable
// JSON have fixed sentences.
TEST_F(WarmupLoopbackTest, EachInjectedFaultGivesItsText) {
  server.generateSeries({"AAPL"}, now().adding(-3600), 30);
  struct Case {
    RestFault fault;
    std::string text;
  };
  const std::vector<Case> cases{
      {RestFault::status429, R"(Alpaca HTTP 429: {"message":"too many requests."})"},
      {RestFault::status500, "Alpaca HTTP 500: internal server error"},
      {RestFault::malformedJson, kSyntax},
      {RestFault::slowReply, "The request timed out."},
      {RestFault::dropConnection, "The network connection was lost."},
  };
  for (const auto& c : cases) {
    // The fault has to be armed before the warmup starts, and that warmup must use it up, since
    // the next round and the checks after the loop share this server.
    server.failNextRequests(c.fault);
    const auto result = runWarmup(environment(0.5), {"AAPL"});
    ASSERT_TRUE(result && !result->has_value()) << c.text;
    EXPECT_EQ(result->error().description(), c.text);
  }
  auto wrongKeys = environment();
  // Only the secret differs, so the 403 comes from the server comparing the keys and not from an
  // injected fault.
  wrongKeys.keys = [] { return AlpacaKeys{"test-key", "wrong"}; };
  const auto result = runWarmup(wrongKeys, {"AAPL"});
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error().description(), R"(Alpaca HTTP 403: {"message":"forbidden"})");
  // And the server still serves a sound request afterwards.
  const auto healthy = runWarmup(environment(), {"AAPL"});
  ASSERT_TRUE(healthy && healthy->has_value());
  EXPECT_EQ((*healthy)->at("AAPL").size(), 30u);
}

// A stopped warmup abandons the page in flight long before its reply would come, asks for no other
// page or chunk, and its completion never runs.
TEST(WarmupStop, AbandonsThePageInFlightAndAsksForNothingMore) {
  testing::RecordingSleeper sleeper;
  testing::ScopedSleeper sleeperScope(sleeper);
  MarketDataServer::Options options;
  // Longer than the request timeout of 60 s set below, so the slow reply itself can never be what
  // ends this warmup.
  options.slowReplySeconds = 120;
  MarketDataServer server(options);
  server.start();
  const auto symbols = thirtySymbols();  // four chunks
  server.generateSeries(symbols, now().adding(-3600), 30);
  server.failNextRequests(RestFault::slowReply);

  // The completion cannot signal the end here, because the test demands that it never runs. The
  // marked environment tells instead when the warmup is over.
  testing::WarmupEnds ends;
  std::stop_source stop;
  bool completed = false;
  AlpacaWarmup::loadRecentBars(
      ends.mark({nullptr,
                 [] {
                   return AlpacaKeys{"test-key", "test-secret"};
                 },
                 server.restURL(), 60}),
      symbols, 21, [&](AlpacaWarmupResult) { completed = true; }, stop.get_token());
  // Stopping only makes sense for this test once the server holds the request; stopped earlier,
  // there might be no page in flight to abandon.
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return server.requests().size() == 1; }, 30));
  stop.request_stop();
  ASSERT_TRUE(ends.waitFor(1)) << "the warmup waited for its slow page";
  // Gives a completion that was wrongly posted to the main queue the chance to run before the flag
  // is checked.
  testMainQueue().runDue();
  EXPECT_FALSE(completed);
  EXPECT_EQ(server.requests().size(), 1u);
}

// ---------------------------------------------------------------------------------------------

class StreamLoopbackTest : public ::testing::Test {
 protected:
  // Starts a plain server with default options; a test that needs others calls startServer again
  // before it makes its client.
  void SetUp() override { startServer({}); }
  // Disconnecting finishes asynchronously, so the state is awaited while the main queue is pumped.
  // The client goes before the server stops because its address callback reads the server, and its
  // handlers write into this fixture.
  void TearDown() override {
    if (client) {
      client->disconnect();
      waitFor([&] { return client->state.get() == AlpacaStreamState::disconnected(); });
      client.reset();
    }
    server->stop();
    setTestCertificateAuthorityFile("");
  }

  // Stops a running server before replacing it. A client asks for the address through a callback,
  // so it follows the replacement at its next opening.
  void startServer(MarketDataServer::Options options) {
    if (server) server->stop();
    server = std::make_unique<MarketDataServer>(std::move(options));
    server->start();
  }

  // Builds the client without connecting it, which leaves a test time to arm server faults first.
  void makeClient() {
    client = std::make_unique<AlpacaWebSocketClient>(
        AlpacaWebSocketClient::Dependencies{nullptr,
                                            [] {
                                              return AlpacaKeys{"test-key", "test-secret"};
                                            },
                                            [this] { return server->streamURL() + "/v2/iex"; }});
    // Bars arrive outside the main thread, hence the mutex. The state history has none: its
    // entries are added while the test pumps the main queue, and the test reads them on the same
    // thread.
    client->setOnBar([this](const AlpacaStreamBar& bar) {
      std::lock_guard lock(barsMutex);
      bars.push_back(bar);
    });
    // Entries carry the virtual time, which lets a test measure how long a state lasted however
    // slow the machine is.
    observation = client->state.subscribe([this](const AlpacaStreamState& state) {
      history.emplace_back(testMainQueue().now().epoch(), state);
    });
  }

  // Waits in real time for the peers; the virtual clock moves only where a test moves it, so a
  // slow machine cannot make a timer fire early.
  bool waitFor(const std::function<bool()>& done) { return testMainQueue().pumpUntil(done, 30); }
  // Counts over the whole history and not the current state, because a connection may already have
  // left the connecting state by the time a test looks.
  size_t seen(AlpacaStreamState::Kind kind) const {
    return size_t(std::count_if(history.begin(), history.end(),
                                [&](const auto& entry) { return entry.second.kind == kind; }));
  }
  // The opening has scheduled its authentication step once the client queue is through it.
  void passAuthenticationDelay() {
    // Draining must come first. If the clock moved before the step was scheduled, the timer would
    // be set from the later time and would still be pending after this advance.
    client->drainQueues();
    testMainQueue().advance(AlpacaWebSocketClient::kAuthenticationDelay);
  }
  // The connection just opened authenticates once its 0.15 s have passed and is subscribed.
  bool authenticateAndSubscribe(int64_t count) {
    // Any opening in the history satisfies this wait, so after a drop a test must first go through
    // reopensAfter; otherwise the clock would move before the new connection exists.
    if (!waitFor([&] { return seen(AlpacaStreamState::Kind::connecting) > 0; })) return false;
    passAuthenticationDelay();
    return waitFor([&] { return client->state.get() == AlpacaStreamState::subscribed(count); });
  }
  // The connection fails (or has failed), and the next one opens exactly `delay` seconds later.
  void reopensAfter(double delay) {
    // Taken before anything moves, as the base for the comparisons below. A fatal assertion here
    // leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    const size_t opened = seen(AlpacaStreamState::Kind::connecting);
    ASSERT_TRUE(waitFor([&] { return client->state.get().kind == AlpacaStreamState::Kind::failed; }))
        << describeHistory();
    client->drainQueues();  // the failure has scheduled its reconnect
    // Stops a hundredth of a second short and flushes both sides, so that an early opening would
    // be seen. For a delay of 2 s nothing may open at 1.99 s, and the last 0.01 s must bring
    // exactly one opening.
    testMainQueue().advance(delay - 0.01);
    client->drainQueues();
    testMainQueue().runDue();
    EXPECT_EQ(seen(AlpacaStreamState::Kind::connecting), opened) << "delay " << delay;
    testMainQueue().advance(0.01);
    ASSERT_TRUE(waitFor([&] { return seen(AlpacaStreamState::Kind::connecting) == opened + 1; }))
        << "delay " << delay << "\n"
        << describeHistory();
  }
  size_t barCount() {
    std::lock_guard lock(barsMutex);
    return bars.size();
  }
  // Messages of the failed states, oldest first; this shows failures that a later reconnect has
  // already replaced as the current state.
  std::vector<std::string> failures() const {
    std::vector<std::string> texts;
    for (const auto& [time, state] : history)
      if (state.kind == AlpacaStreamState::Kind::failed) texts.push_back(state.message);
    return texts;
  }

  std::string describeHistory() const {
    std::string text;
    for (const auto& [time, state] : history)
      text += fmt::format("{:.2f} {} {}\n", time, int(state.kind), state.message);
    return text;
  }

  std::unique_ptr<MarketDataServer> server;
  std::unique_ptr<AlpacaWebSocketClient> client;
  // This and the members below are declared after the client and so would be destroyed before it.
  // TearDown therefore resets the client itself while its handlers still have somewhere to write.
  std::mutex barsMutex;
  std::vector<AlpacaStreamBar> bars;
  std::vector<std::pair<double, AlpacaStreamState>> history;
  Subscription observation;
};

// Follows one client through drops and reconnects. The wait doubles from 2 s up to a ceiling of 30
// s, subscriptions are renewed on each good connection, and only a connection that proves healthy
// sets the wait back to 2 s.
TEST_F(StreamLoopbackTest, SessionSurvivesDropsWithGrowingDelaysAndSubscribesAgain) {
  makeClient();
  // Lower case and out of order on purpose: the server must receive the symbols in capitals and
  // sorted.
  client->connect({"msft", "AAPL"});
  ASSERT_TRUE(authenticateAndSubscribe(2));
  EXPECT_EQ(server->lastSubscribedSymbols(), (std::vector<std::string>{"AAPL", "MSFT"}));

  // This is 2024-03-01 14:30 UTC, one minute before the bar in the hand-written frame below.
  const Date minute = Date::fromEpoch(1709303400);
  // Five pushes, of which three count: two for AAPL and the MSFT frame, which is accepted although
  // it has no volume. The unsubscribed symbol is not delivered, and the unreadable frame must
  // neither count nor end the session.
  server->pushBar(ServerBar{"AAPL", minute, 10, 11, 9, 10.5, 1200});
  server->pushBar(ServerBar{"AAPL", minute, 10, 11.5, 9, 11, 1300}, true);
  server->pushBar(ServerBar{"NVDA", minute, 1, 1, 1, 1, 1});  // not subscribed
  server->pushFrame("not json");
  server->pushFrame(R"([{"T":"b","S":"MSFT","o":1,"h":2,"l":0.5,"c":1.5,"t":"2024-03-01T14:31:00Z"}])", true);
  // The count is posted to the main thread just before the handler runs, so wait for both.
  ASSERT_TRUE(waitFor([&] { return client->barsReceived.get() == 3 && barCount() == 3; }));
  {
    std::lock_guard lock(barsMutex);
    EXPECT_EQ(bars[0], (AlpacaStreamBar{"AAPL", 10, 11, 9, 10.5, 1200, minute, false}));
    EXPECT_EQ(bars[1], (AlpacaStreamBar{"AAPL", 10, 11.5, 9, 11, 1300, minute, true}));
    EXPECT_EQ(bars[2].symbol, "MSFT");
  }

  // A dropped connection, then three openings that the server cuts during the handshake.
  server->failNextStreamConnections(StreamFault::closeDuringHandshake, 3);
  // The faults are armed before the drop, so the very first reconnect already meets one.
  server->dropStreamConnections();
  // Four failures in a row, the drop and three cut handshakes, each doubling the wait; the opening
  // after 16 s is the first to succeed.
  for (double delay : {2.0, 4.0, 8.0, 16.0}) ASSERT_NO_FATAL_FAILURE(reopensAfter(delay));
  ASSERT_TRUE(authenticateAndSubscribe(2));
  // The first session and this one. The openings cut during the handshake never got as far as
  // subscribing.
  EXPECT_EQ(server->subscriptionsConfirmed(), 2);

  // Subscribed but not yet proved healthy: the delays keep growing.
  server->dropStreamConnections();
  // Doubling 16 would give 32, so this step also shows the ceiling of 30 s.
  ASSERT_NO_FATAL_FAILURE(reopensAfter(30));
  ASSERT_TRUE(authenticateAndSubscribe(2));

  // A bar proves the connection healthy: the count starts again.
  server->pushBar(ServerBar{"MSFT", minute.adding(60), 5, 5, 5, 5, 5});
  // The bar must have arrived before the connection is dropped; otherwise the drop could overtake
  // it and the wait would stay at its ceiling.
  ASSERT_TRUE(waitFor([&] { return client->barsReceived.get() == 4; }));
  server->dropStreamConnections();
  ASSERT_NO_FATAL_FAILURE(reopensAfter(2));
  ASSERT_TRUE(authenticateAndSubscribe(2));
  server->pushBar(ServerBar{"MSFT", minute.adding(120), 5, 5, 5, 5, 5});
  ASSERT_TRUE(waitFor([&] { return client->barsReceived.get() == 5; }));
}

TEST_F(StreamLoopbackTest, AuthErrorAndErrorFrameGiveTheirTexts) {
  // The two faults queue up for successive connections: the first is refused at authentication,
  // the second gets its confirmation and then an error, and the third is served normally.
  server->failNextStreamConnections(StreamFault::rejectAuth);
  server->failNextStreamConnections(StreamFault::errorAfterSubscribe);
  makeClient();
  client->connect({"AAPL"});
  // Waits for the opening only. The subscribed state never comes on this connection, so
  // authenticateAndSubscribe would fail here.
  ASSERT_TRUE(waitFor([&] { return seen(AlpacaStreamState::Kind::connecting) == 1; }));
  passAuthenticationDelay();
  ASSERT_NO_FATAL_FAILURE(reopensAfter(2));
  passAuthenticationDelay();
  // The confirmation came right before the error: not healthy, so the next wait grows.
  ASSERT_NO_FATAL_FAILURE(reopensAfter(4));
  ASSERT_TRUE(authenticateAndSubscribe(1));
  // The confirmation sent just before the error counts too, along with that of the final
  // connection.
  EXPECT_EQ(server->subscriptionsConfirmed(), 2);
  EXPECT_EQ(failures(), (std::vector<std::string>{"Alpaca 402: auth failed", "Alpaca 500: internal error"}));
}

// A confirmation alone must not reset the wait. If it did, each of the six rounds would reopen
// after 2 s and the client would hammer a broken server; instead the wait climbs to 30 s and stays
// there.
TEST_F(StreamLoopbackTest, ServerThatFailsRightAfterEverySubscriptionIsNotStormed) {
  server->failNextStreamConnections(StreamFault::errorAfterSubscribe, 6);
  makeClient();
  client->connect({"AAPL"});
  ASSERT_TRUE(waitFor([&] { return seen(AlpacaStreamState::Kind::connecting) == 1; }));
  for (double delay : {2.0, 4.0, 8.0, 16.0, 30.0, 30.0}) {
    passAuthenticationDelay();
    ASSERT_NO_FATAL_FAILURE(reopensAfter(delay));
  }
  EXPECT_EQ(server->subscriptionsConfirmed(), 6);
}

TEST_F(StreamLoopbackTest, SilentStreamIsReplacedWhileTheMarketIsOpen) {
  // A Monday, 11:00 in New York.
  testMainQueue().setNow(Date::fromEpoch(1767628800));
  server->failNextStreamConnections(StreamFault::silentAfterSubscribe);
  makeClient();
  client->connect({"AAPL"});
  ASSERT_TRUE(authenticateAndSubscribe(1));
  const double subscribedAt = testMainQueue().now().epoch();

  // One second short of the limit the stream must still count as subscribed. The 1.5 s further
  // down then carry the clock to 90.5 s, past the limit.
  testMainQueue().advance(AlpacaWebSocketClient::kSilenceLimit - 1);
  client->drainQueues();
  testMainQueue().runDue();
  EXPECT_EQ(client->state.get(), AlpacaStreamState::subscribed(1));
  testMainQueue().advance(1.5);
  ASSERT_TRUE(waitFor([&] { return client->state.get().kind == AlpacaStreamState::Kind::failed; }));
  EXPECT_EQ(client->state.get().message, "Stream silent for 90 s — reconnecting");
  // Checks only the lower bound: the client may notice the silence somewhat after the limit, but
  // never before it.
  EXPECT_GE(history.back().first - subscribedAt, AlpacaWebSocketClient::kSilenceLimit);

  // Quiet for more than a minute without an error counts as healthy: the usual 2 s, then a
  // connection that talks.
  ASSERT_NO_FATAL_FAILURE(reopensAfter(2));
  ASSERT_TRUE(authenticateAndSubscribe(1));
  EXPECT_EQ(server->subscriptionsConfirmed(), 2);
  server->pushBar(ServerBar{"AAPL", testMainQueue().now(), 1, 1, 1, 1, 1});
  ASSERT_TRUE(waitFor([&] { return client->barsReceived.get() == 1; }));
}

// Silence is measured from the market's opening when the subscription is older than that. A client
// that subscribes at 9:00 and hears nothing is left alone until 90 s after 9:30.
TEST_F(StreamLoopbackTest, SilenceBeforeTheOpenIsNoFault) {
  testMainQueue().setNow(Date::fromEpoch(1767621600));  // Monday 2026-01-05, 09:00 New York
  server->failNextStreamConnections(StreamFault::silentAfterSubscribe);
  makeClient();
  client->connect({"AAPL"});
  ASSERT_TRUE(authenticateAndSubscribe(1));
  // Step by step, so that every check of the client runs near its own time.
  const auto advanceTo = [&](double epoch) {
    // Moves at most one second at a time and shortens the last step to land on the target. After
    // each step both queues are flushed, so timers set by one check are in place before the clock
    // moves on.
    while (testMainQueue().now().epoch() < epoch) {
      testMainQueue().advance(std::min(1.0, epoch - testMainQueue().now().epoch()));
      client->drainQueues();
      testMainQueue().runDue();
    }
  };
  const double open = 1767623400;  // 09:30
  // At 9:31:29 the stream has been silent for over 31 minutes, yet only 89 s of them count.
  advanceTo(open + AlpacaWebSocketClient::kSilenceLimit - 1);
  EXPECT_EQ(client->state.get(), AlpacaStreamState::subscribed(1)) << describeHistory();
  advanceTo(open + AlpacaWebSocketClient::kSilenceLimit + 1);
  ASSERT_TRUE(waitFor([&] { return !failures().empty(); })) << describeHistory();
  // The reported seconds depend on which check notices first, so 90 and 91 are both accepted, but
  // there must be exactly one failure.
  EXPECT_THAT(failures(),
              ::testing::ElementsAre(::testing::MatchesRegex("Stream silent for 9[01] s — reconnecting")));
}

TEST_F(StreamLoopbackTest, RefusedConnectionReportsAndRetries) {
  // The server object stays, so the address callback still works, but nothing listens there any
  // more.
  server->stop();
  makeClient();
  client->connect({"AAPL"});
  ASSERT_TRUE(waitFor([&] { return client->state.get().kind == AlpacaStreamState::Kind::failed; }));
  EXPECT_EQ(client->state.get().message, "Could not connect to the server.");
  // Counts the attempt, not its success: the retry must start after 2 s even though it is refused
  // again.
  ASSERT_NO_FATAL_FAILURE(reopensAfter(2));
}

TEST_F(StreamLoopbackTest, SecureStreamAndRestWithACertificateMadeForTheTest) {
  testing::TempHome home;
  const auto files = testing::makeTestCertificates(home.root() / "tls");
  MarketDataServer::Options options;
  options.certificateFile = files.certificateFile;
  options.privateKeyFile = files.privateKeyFile;
  // Replaces the plain server from SetUp; with a certificate and key the stream address changes to
  // wss.
  startServer(options);
  ASSERT_EQ(server->streamURL().rfind("wss://", 0), 0u);

  // Not trusted yet: the peer is refused.
  makeClient();
  client->connect({"AAPL"});
  ASSERT_TRUE(waitFor([&] { return client->state.get().kind == AlpacaStreamState::Kind::failed; }));
  EXPECT_EQ(server->subscriptionsConfirmed(), 0);

  // The authority has to be set before the new connection starts its handshake. Calling connect
  // again opens at once, without waiting for the 2 s reconnect timer, which cannot fire because
  // the clock has not moved.
  setTestCertificateAuthorityFile(files.authorityFile);
  client->connect({"AAPL"});
  ASSERT_TRUE(waitFor([&] { return seen(AlpacaStreamState::Kind::connecting) == 2; }));
  passAuthenticationDelay();
  ASSERT_TRUE(waitFor([&] { return client->state.get() == AlpacaStreamState::subscribed(1); }))
      << describeHistory();
  server->pushBar(ServerBar{"AAPL", Date::fromEpoch(1709303400), 1, 2, 0.5, 1.5, 10});
  ASSERT_TRUE(waitFor([&] { return client->barsReceived.get() == 1; }));

  // This fixture has no recording sleeper of its own, so the warmup part brings one. It shows that
  // the REST side accepts the same authority as the stream.
  testing::RecordingSleeper sleeper;
  testing::ScopedSleeper sleeperScope(sleeper);
  server->generateSeries({"AAPL"}, now().adding(-600), 5);
  const auto result = runWarmup(AlpacaWarmup::Environment{nullptr,
                                                          [] {
                                                            return AlpacaKeys{"test-key", "test-secret"};
                                                          },
                                                          server->restURL(), 60},
                                {"AAPL"});
  ASSERT_TRUE(result && result->has_value()) << whyNoBars(result);
  EXPECT_EQ((*result)->at("AAPL").size(), 5u);
}

TEST_F(StreamLoopbackTest, ACertificateForAnotherHostIsRefusedEvenFromATrustedAuthority) {
  testing::TempHome home;
  // The certificate names only another host, while its authority is accepted below, so the host
  // name is the one thing left to refuse it for.
  const auto files = testing::makeTestCertificates(home.root() / "tls", "DNS:elsewhere.test");
  MarketDataServer::Options options;
  options.certificateFile = files.certificateFile;
  options.privateKeyFile = files.privateKeyFile;
  startServer(options);
  setTestCertificateAuthorityFile(files.authorityFile);

  makeClient();
  client->connect({"AAPL"});
  ASSERT_TRUE(waitFor([&] { return client->state.get().kind == AlpacaStreamState::Kind::failed; }));
  EXPECT_EQ(server->subscriptionsConfirmed(), 0);

  testing::RecordingSleeper sleeper;
  testing::ScopedSleeper sleeperScope(sleeper);
  server->generateSeries({"AAPL"}, now().adding(-600), 5);
  const auto result = runWarmup(AlpacaWarmup::Environment{nullptr,
                                                          [] {
                                                            return AlpacaKeys{"test-key", "test-secret"};
                                                          },
                                                          server->restURL(), 60},
                                {"AAPL"});
  // The warmup must answer, and with an error; staying silent would not do.
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->has_value());
  // Refused during the handshake, before any request is sent, so the keys never leave the client.
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace brevants
