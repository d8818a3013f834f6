/*
 * Drives AlpacaWarmup::loadRecentBars against a fake HTTP client, from the list of symbols to the
 * single result. Symbols are cleaned, sorted and cut into chunks; the pages of each chunk are
 * fetched in turn and merged, and the callback gets either all bars or one error. Pauses between
 * requests are read back from a recording sleeper. Results come through the main queue, which has
 * to be pumped, except for missing keys, which are reported before the call returns.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <stop_token>

#include "WarmupRunner.h"
#include "marketdata/AlpacaWarmup.h"
#include "platform/WorkerPool.h"
#include "support/FakeHttpClient.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::FakeHttpClient;
using testing::RecordingSleeper;
using testing::ScopedSleeper;
using testing::testMainQueue;

// Gives the value still percent-encoded, so callers compare with %2C and not a comma. A key that
// is absent gives <absent>, which differs from a key with an empty value. Without a question mark
// find returns npos, npos + 1 wraps to 0, and the whole text is searched.
std::string queryValue(const std::string& url, const std::string& key) {
  const auto query = url.substr(url.find('?') + 1);
  size_t pos = 0;
  while (pos <= query.size()) {
    const auto amp = query.find('&', pos);
    const auto item = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    // The equals sign is part of the match, so a key that is only the start of a longer name isn't
    // taken for it.
    if (item.rfind(key + "=", 0) == 0) return item.substr(key.size() + 1);
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return "<absent>";
}

// Doubled braces are how fmt writes a literal brace. Volume is ten times the minute, so minute 31
// gives 310, which lets a test tell bars apart. The minute must stay below 60 to form a valid
// time.
std::string barJson(int minute, double price) {
  return fmt::format(
      R"({{"t":"2024-03-01T14:{:02d}:00Z","o":{},"h":{},"l":{},"c":{},"v":{},"n":3,"vw":1.5}})", minute,
      price, price + 1, price - 1, price, minute * 10);
}

class WarmupTest : public ::testing::Test {
 protected:
  WarmupTest() : sleeperScope(sleeper) {}

  AlpacaWarmup::Environment environment() {
    // The environment points at the fixture's client and reads its keys when asked, not when it is
    // built, so it must not be used after the fixture is gone.
    return AlpacaWarmup::Environment{&http, [this] { return keys; }, "https://data.test", 60};
  }

  std::optional<AlpacaWarmupResult> run(const std::vector<std::string>& symbols, double days = 21) {
    return testing::runWarmupUntil(environment(), symbols, days, 20);
  }

  AlpacaKeys keys{"key-id", "secret"};
  FakeHttpClient http;
  // Must be declared before sleeperScope, which is made from it; reverse destruction then ends the
  // scope while the sleeper still exists.
  RecordingSleeper sleeper;
  ScopedSleeper sleeperScope;
};

TEST_F(WarmupTest, RequestCarriesTheQueryInOrderAndTheKeyHeaders) {
  http.setResponder(
      [](const HttpRequest&) { return FakeHttpClient::ok(R"({"bars":{},"next_page_token":null})"); });
  const auto result = run({"msft", "aapl", "AAPL"}, 21);
  // There are two layers to check: the optional says whether a result came, and the result itself
  // holds bars or an error.
  ASSERT_TRUE(result && result->has_value());
  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The URL is compared as a whole, so now() must give the same moment here as it did during the
  // run; otherwise both encoded times would differ.
  const Date end = now();
  const Date start = end.adding(-21 * 86400);
  auto encoded = [](const std::string& text) { return percentEncode(text); };
  // The three inputs become AAPL,MSFT: upper-cased, sorted and without the repeat. The comma
  // between them is encoded as %2C.
  EXPECT_EQ(requests[0].url, "https://data.test/v2/stocks/bars?symbols=AAPL%2CMSFT&timeframe=1Min&start=" +
                                 encoded(start.iso8601()) + "&end=" + encoded(end.iso8601()) +
                                 "&adjustment=raw&feed=iex&limit=10000&sort=asc");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].timeoutSeconds, 60);
  EXPECT_EQ(requests[0].headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"APCA-API-KEY-ID", "key-id"}, {"APCA-API-SECRET-KEY", "secret"}}));
  EXPECT_TRUE(sleeper.pauses().empty());
}

// Of eleven inputs two are left out for their characters, and the other nine make chunks of eight
// and one. They are given in reverse, so the sorting shows: IIII comes first here but is asked for
// last. The pause stands only between the chunks, not after the second.
TEST_F(WarmupTest, ChunksOfEightWithAPauseBetweenChunksAndInvalidSymbolsLeftOut) {
  http.setResponder([](const HttpRequest&) { return FakeHttpClient::ok(R"({"bars":{}})"); });
  const auto result =
      run({"IIII", "HHHH", "GGGG", "FFFF", "EEEE", "DDDD", "CCCC", "BBBB", "AAAA", "A&B=C", "X/../Y"});
  ASSERT_TRUE(result && result->has_value());
  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(queryValue(requests[0].url, "symbols"), "AAAA%2CBBBB%2CCCCC%2CDDDD%2CEEEE%2CFFFF%2CGGGG%2CHHHH");
  EXPECT_EQ(queryValue(requests[1].url, "symbols"), "IIII");
  EXPECT_EQ(sleeper.pauses(), std::vector<double>{0.45});
}

TEST_F(WarmupTest, PagesAreFollowedMergedAndSorted) {
  // The reply depends on the token, so a loop that lost it would be given the first page again.
  // The token p/2+ must go out encoded, since a raw plus sign in a query is commonly read as a
  // blank.
  http.setResponder([](const HttpRequest& request) {
    const auto token = queryValue(request.url, "page_token");
    if (token == "<absent>")
      return FakeHttpClient::ok(R"({"bars":{"aapl":[)" + barJson(31, 10) + "," + barJson(30, 11) +
                                R"(],"MSFT":[]},"next_page_token":"p/2+"})");
    EXPECT_EQ(token, "p%2F2%2B");
    return FakeHttpClient::ok(R"({"bars":{"AAPL":[)" + barJson(29, 12) + "," + barJson(30, 13) +
                              R"(]},"next_page_token":null})");
  });
  const auto result = run({"AAPL", "MSFT"});
  ASSERT_TRUE(result && result->has_value());
  const auto& bars = **result;
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_TRUE(bars.at("MSFT").empty());
  // The first page wrote aapl and the second AAPL, and both pages' bars land in this one list.
  const auto& aapl = bars.at("AAPL");
  ASSERT_EQ(aapl.size(), 4u);
  // Stable: the two 14:30 bars keep reply order (11 before 13).
  EXPECT_EQ(aapl[0].open, 12);
  EXPECT_EQ(aapl[1].open, 11);
  EXPECT_EQ(aapl[2].open, 13);
  EXPECT_EQ(aapl[3].open, 10);
  // Minute 31 came first in the replies and ends up last after sorting; its volume is 31 times 10.
  EXPECT_EQ(aapl[3].volume, 310);
  EXPECT_EQ(sleeper.pauses(), std::vector<double>{0.35});
}

TEST_F(WarmupTest, TwelvePagesAtMostAndTheCutIsReported) {
  int served = 0;
  // Each reply names another page, so only the limit can end the run. The count serves as minute
  // and price, which makes every page's bar different.
  http.setResponder([&](const HttpRequest&) {
    ++served;
    return FakeHttpClient::ok(R"({"bars":{"AAPL":[)" + barJson(served, served) +
                              R"(]},"next_page_token":"more"})");
  });
  testing::ConsoleCapture console;
  const auto result = run({"AAPL"});
  ASSERT_TRUE(result && result->has_value());
  EXPECT_EQ(http.requests().size(), 12u);
  EXPECT_EQ((*result)->at("AAPL").size(), 12u);
  // Twelve pauses and not eleven: a page that names a next one is followed by a pause, and the
  // twelfth does so too before the limit ends the loop.
  EXPECT_EQ(sleeper.pauses(), std::vector<double>(12, 0.35));
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{"⚠️ Warmup stopped after 12 pages for AAPL; the most recent "
                                     "bars were not loaded."});
}

TEST_F(WarmupTest, FailureInTheSecondChunkDiscardsTheFirst) {
  // The return type is spelled out because the two returns have different types. IIII is the ninth
  // symbol and so alone in the second chunk; AAAA's bar has been read by then, yet only the error
  // comes back.
  http.setResponder([](const HttpRequest& request) -> std::expected<HttpResponse, HttpError> {
    if (queryValue(request.url, "symbols") == "IIII")
      return HttpResponse{403, R"({"message":"forbidden"})", {}};
    return FakeHttpClient::ok(R"({"bars":{"AAAA":[)" + barJson(1, 1) + "]}}");
  });
  const auto result = run({"AAAA", "BBBB", "CCCC", "DDDD", "EEEE", "FFFF", "GGGG", "HHHH", "IIII"});
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error().description(), R"(Alpaca HTTP 403: {"message":"forbidden"})");
}

TEST_F(WarmupTest, ErrorTexts) {
  struct Case {
    std::expected<HttpResponse, HttpError> reply;
    std::string text;
  };
  // A reply body that isn't UTF-8 leaves nothing after the status, as \xff\xfe shows. Errors from
  // the page reader and from the transport arrive with their own text unchanged.
  const std::vector<Case> cases{
      {HttpResponse{429, "too many requests", {}}, "Alpaca HTTP 429: too many requests"},
      {HttpResponse{500, "\xff\xfe", {}}, "Alpaca HTTP 500: "},
      {FakeHttpClient::ok("[1,2]"), "Could not parse Alpaca bars."},
      {FakeHttpClient::ok("{\"bars\":"), "The data couldn't be read because it isn't in the correct format."},
      {FakeHttpClient::ok(""), "The data couldn't be read because it isn't in the correct format."},
      {std::unexpected(HttpError{HttpError::Kind::timedOut, "The request timed out."}),
       "The request timed out."},
  };
  for (const auto& c : cases) {
    http.setResponder([&](const HttpRequest&) { return c.reply; });
    const auto result = run({"AAPL"});
    ASSERT_TRUE(result && !result->has_value()) << c.text;
    EXPECT_EQ(result->error().description(), c.text);
  }
}

TEST_F(WarmupTest, MissingKeysCompleteAtOnceOnTheCallersThread) {
  keys = {"", "secret"};
  std::optional<AlpacaWarmupResult> result;
  // Called directly, without pumping the queue, so the result can only be there if the callback
  // ran inside the call. An empty key ID is enough, even with a secret present.
  AlpacaWarmup::loadRecentBars(environment(), {"AAPL"}, 21,
                               [&](AlpacaWarmupResult r) { result = std::move(r); });
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error().description(), "Alpaca keys not configured.");
  EXPECT_TRUE(http.requests().empty());
}

// A warmup that its pool stops, or never runs (refused by a stopped pool, or dropped while it
// waited behind another task), is still owed to its owner: it fails as a cancelled request on the main
// queue, having asked for nothing more. One its owner stopped ends without a word.
TEST_F(WarmupTest, AWarmupItsPoolStopsOrNeverRunsFailsUnlessItsOwnerStoppedIt) {
  enum class PoolStop { beforeTheWarmup, whileItWaits, whileItRuns };
  struct Case {
    PoolStop poolStop;
    bool ownerStopped;
  };
  for (const Case c : {Case{PoolStop::beforeTheWarmup, false}, Case{PoolStop::whileItWaits, false},
                       Case{PoolStop::whileItRuns, false}, Case{PoolStop::whileItWaits, true}}) {
    SCOPED_TRACE(fmt::format("pool stop {}, owner stopped {}", static_cast<int>(c.poolStop), c.ownerStopped));
    // With a single worker, one blocked task is enough to keep the warmup waiting in the queue.
    WorkerPool pool(1);
    std::atomic<bool> holding{false}, released{false};
    if (c.poolStop == PoolStop::whileItWaits) {
      pool.async([&] {
        holding.store(true);
        released.wait(false);
      });
      // Waits until the blocker is running and not just queued, so that it holds the worker when
      // the pool is stopped.
      ASSERT_TRUE(testMainQueue().pumpUntil([&] { return holding.load(); }));
    }
    // The deadline is the present moment, because a longer wait couldn't succeed: the blocker is
    // released only later, and while the warmup runs this is called from the pool's own worker.
    const auto stopPool = [&] { (void)pool.stopAndWait(std::chrono::steady_clock::now()); };
    if (c.poolStop == PoolStop::beforeTheWarmup) stopPool();
    // A page that is not the last: only the stop ends the warmup after it.
    http.setResponder([&](const HttpRequest&) {
      if (c.poolStop == PoolStop::whileItRuns) stopPool();
      return FakeHttpClient::ok(R"({"bars":{},"next_page_token":"next"})");
    });
    // The client and its list of requests are shared by all rounds, so each round counts from
    // here.
    const size_t asked = http.requests().size();
    std::stop_source owner;
    auto onPool = environment();
    onPool.pool = &pool;
    std::optional<AlpacaWarmupResult> result;
    AlpacaWarmup::loadRecentBars(
        onPool, {"AAPL"}, 21, [&](AlpacaWarmupResult r) { result = std::move(r); }, owner.get_token());
    // The owner stops before the pool does, so by the time the pool drops the waiting task its
    // answer is already unwanted.
    if (c.ownerStopped) owner.request_stop();
    if (c.poolStop == PoolStop::whileItWaits) stopPool();
    const bool ended = !c.ownerStopped && testMainQueue().pumpUntil([&] { return result.has_value(); });
    // Comes after the wait for the result, so a dropped warmup must be answered while the worker
    // is still blocked. It must also come before the round ends, or the blocker would wait on
    // forever.
    released.store(true);
    released.notify_all();
    if (c.ownerStopped) {
      // Runs what is already due on the main queue, so that an answer posted by mistake would show
      // in the next check.
      testMainQueue().runDue();
      EXPECT_FALSE(result.has_value());
    } else {
      EXPECT_TRUE(ended && !result->has_value()) << "the warmup was never answered";
      if (ended && !result->has_value()) {
        EXPECT_EQ(result->error().description(), "The request was cancelled.");
      }
    }
    // Only a warmup that was running has asked for a page. It gets the token "next" but must not
    // follow it once the pool has stopped.
    EXPECT_EQ(http.requests().size() - asked, c.poolStop == PoolStop::whileItRuns ? 1u : 0u);
  }
}

TEST_F(WarmupTest, NoSymbolsGiveAnEmptyMapWithoutRequests) {
  const auto result = run({});
  ASSERT_TRUE(result && result->has_value());
  EXPECT_TRUE((*result)->empty());
  EXPECT_TRUE(http.requests().empty());
}

}  // namespace
}  // namespace brevants
