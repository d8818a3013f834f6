// The split watch against the loopback market-data service, through the real HTTP adapter.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "marketdata/SplitWatch.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "servers/MarketDataServer.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;
using testing::MarketDataServer;
using testing::RestFault;
using testing::testMainQueue;

// Adds up the requested pauses and returns at once, so the run takes no real waiting time. The
// lock lets total() be read on a thread other than the one that pauses.
class CountingSleeper final : public Sleeper {
 public:
  void sleepFor(double seconds) override {
    std::lock_guard lock(mutex_);
    total_ += seconds;
  }
  double total() const {
    std::lock_guard lock(mutex_);
    return total_;
  }

 private:
  mutable std::mutex mutex_;
  double total_ = 0;
};

class SplitWatchLoopbackTest : public ::testing::Test {
 protected:
  // The server starts first because its URL goes into the environment. The old value is copied
  // into a string before setenv, which may invalidate the pointer getenv returned; an empty
  // optional records that the variable was not set, so TearDown can unset it again.
  void SetUp() override {
    server_.start();
    const char* previous = std::getenv("BREVANTS_MARKET_DATA_URL");
    previousURL_ = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("BREVANTS_MARKET_DATA_URL", server_.restURL().c_str(), 1);
    // The windows, the freshness times and the split notes all follow this clock, so the dates
    // expected below derive from 3 June 2024, noon in New York.
    testMainQueue().setNow(TimeZone::newYork().date(2024, 6, 3, 12, 0, 0));
  }
  void TearDown() override {
    if (previousURL_)
      ::setenv("BREVANTS_MARKET_DATA_URL", previousURL_->c_str(), 1);
    else
      ::unsetenv("BREVANTS_MARKET_DATA_URL");
  }

  // Neither http nor baseURL is set, so the requests reach the loopback server through the URL
  // that SetUp put in the environment. The keys lambda reads keys_ when it is called, which lets a
  // test swap keys beforehand.
  std::unique_ptr<SplitWatch> makeWatch() {
    SplitWatch::Collaborators collaborators;
    collaborators.keys = [this] { return keys_; };
    collaborators.cacheFile = home_.dataHome() / "Brevants" / "SplitCache" / "splits.json";
    collaborators.sleeper = &sleeper_;
    collaborators.preferences = &prefs_;
    return std::make_unique<SplitWatch>(std::move(collaborators));
  }

  // The completion arrives through the main queue, so the queue has to be pumped for it. A failed
  // ASSERT leaves this helper but not the calling test.
  void refresh(SplitWatch& watch, std::vector<std::string> symbols) {
    bool done = false;
    watch.ensureFresh(symbols, [&] { done = true; });
    ASSERT_TRUE(testMainQueue().pumpUntil([&] { return done; }, 60));
  }

  testing::TempHome home_;
  testing::ConsoleCapture console_;
  testing::InMemoryPreferences prefs_;
  CountingSleeper sleeper_;
  MarketDataServer server_;
  std::optional<std::string> previousURL_;
  std::optional<AlpacaKeys> keys_ = AlpacaKeys{"test-key", "test-secret"};
};

TEST_F(SplitWatchLoopbackTest, FetchesTheCalendarOfTheWatchlist) {
  server_.addSplit({.symbol = "NVDA", .exDate = "2024-06-10", .oldRate = 1, .newRate = 10});
  server_.addSplit({.symbol = "GE", .exDate = "2021-08-02", .oldRate = 8, .newRate = 1, .reverse = true});
  server_.addSplit({.symbol = "TSLA", .exDate = "2022-08-25", .oldRate = 1, .newRate = 3});
  auto watch = makeWatch();
  // The two spellings of NVDA merge and the list is sorted, giving "GE,MSFT,NVDA" in the query.
  refresh(*watch, {"nvda", "GE", "MSFT", "NVDA"});

  const auto requests = server_.requests();
  // Three symbols fit in one group and no reply has a second page, so there is one request for
  // each of the 11 date windows.
  ASSERT_EQ(requests.size(), 11u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/v1/corporate-actions");
    // Five items mean that no page token was sent.
    ASSERT_EQ(request.query.size(), 5u);
    EXPECT_EQ(request.query[0], (std::pair<std::string, std::string>{"symbols", "GE,MSFT,NVDA"}));
    EXPECT_EQ(request.query[1],
              (std::pair<std::string, std::string>{"types", "forward_split,reverse_split"}));
    EXPECT_EQ(request.query[4], (std::pair<std::string, std::string>{"limit", "1000"}));
    EXPECT_EQ(request.headers.at("apca-api-key-id"), "test-key");
  }
  // The range runs from 122 months before the clock's date to 60 days after it: 3 June 2024 gives
  // 3 April 2014 and 2 August 2024.
  EXPECT_EQ(requests.front().query[2].second, "2014-04-03");
  EXPECT_EQ(requests.back().query[3].second, "2024-08-02");
  EXPECT_DOUBLE_EQ(sleeper_.total(), 11 * 0.35);

  const auto& calendar = watch->splitsBySymbol.get();
  EXPECT_EQ(calendar.at("NVDA"), (std::vector<StockSplit>{{"NVDA", "2024-06-10", 1, 10}}));
  EXPECT_EQ(calendar.at("GE"), (std::vector<StockSplit>{{"GE", "2021-08-02", 8, 1}}));
  // A symbol that was asked for but has no splits still gets an empty entry, while one that was
  // not asked for has no entry at all.
  EXPECT_TRUE(calendar.at("MSFT").empty());
  EXPECT_FALSE(calendar.contains("TSLA"));
  // NVDA's ex-date is seven days ahead and gets a note; GE's is years past and gets none.
  EXPECT_EQ(console_.lines(), std::vector<std::string>{"⚠️ Split NVDA 10-for-1 on 2024-06-10"});
  EXPECT_TRUE(watch->splitNear("NVDA", TimeZone::newYork().date(2024, 6, 9, 15, 0, 0)).has_value());
  EXPECT_DOUBLE_EQ(watch->splitFactorAfter("NVDA", TimeZone::newYork().date(2024, 6, 3, 15, 0, 0)), 10);
  EXPECT_TRUE(files::exists(home_.dataHome() / "Brevants" / "SplitCache" / "splits.json"));
}

TEST_F(SplitWatchLoopbackTest, ServiceFailuresLeaveTheCalendarAlone) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"wrong keys",
       [&] {
         keys_ = AlpacaKeys{"test-key", "wrong"};
       },
       R"(Alpaca corporate actions 403: {"message":"forbidden"})"},
      {"a server error", [&] { server_.failNextRequests(RestFault::status500, 1); },
       "Alpaca corporate actions 500: internal server error"},
      {"a torn reply", [&] { server_.failNextRequests(RestFault::malformedJson, 1); },
       "Could not parse Alpaca corporate actions."},
  };
  // Every case gets a new watch but shares the cache path, so a failure that saved anything would
  // show up in the next round.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case replaces the secret, so good keys are put back before each arrange step.
    keys_ = AlpacaKeys{"test-key", "test-secret"};
    c.arrange();
    auto watch = makeWatch();
    refresh(*watch, {"AAPL"});
    EXPECT_EQ(watch->lastError.get(), c.error);
    // No fetch time is recorded after a failure, so the symbol still counts as stale.
    EXPECT_FALSE(watch->fetchedAt().contains("AAPL"));
    EXPECT_TRUE(watch->splitsBySymbol.get().empty());
  }
}

}  // namespace
}  // namespace brevants
