/*
 * Drives the split watch with scripted HTTP replies, a sleeper that records pauses, in-memory
 * preferences and a clock the tests set. The plain tests call the date, page and cache functions
 * directly or build a watch from a cache file; the fixture tests go through ensureFresh or start.
 * There a test sets the clock and http_.answer, builds a watch, and pumps the main queue until the
 * completion has run. It then compares the recorded requests and pauses with the calendar, the
 * cache file, the console and the stored alerts. A cache file must be written before the watch is
 * built, because construction loads it.
 */
#include <gtest/gtest.h>

#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "marketdata/SplitWatch.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::testMainQueue;

// Noon in New York is 16:00 or 17:00 UTC, so the calendar date is the same in both zones and a
// test using it does not depend on the zone.
Date newYorkNoon(int year, int month, int day) {
  return TimeZone::newYork().date(year, month, day, 12, 0, 0);
}

// The query items of a request URL, in order, percent-decoding left to the caller's eye.
std::vector<std::pair<std::string, std::string>> queryItems(const std::string& url) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto q = url.find('?');
  if (q == std::string::npos) return out;
  std::string rest = url.substr(q + 1);
  size_t start = 0;
  // With <= the loop also yields the empty item of a bare "?" or after a trailing "&"; start ends
  // up one past rest.size(), which stops it.
  while (start <= rest.size()) {
    size_t end = rest.find('&', start);
    if (end == std::string::npos) end = rest.size();
    std::string item = rest.substr(start, end - start);
    const auto eq = item.find('=');
    // Without "=", eq is npos and eq + 1 wraps to 0, so an item such as "flag" comes out with
    // "flag" as both key and value.
    std::string value = item.substr(eq + 1);
    // Only the escaped comma is decoded, so that symbol lists can be compared as plain text; other
    // escapes stay as they were sent.
    for (size_t p; (p = value.find("%2C")) != std::string::npos;) value.replace(p, 3, ",");
    out.emplace_back(item.substr(0, eq), value);
    start = end + 1;
  }
  return out;
}

// Returns the first match. A missing key and an empty value both give an empty string, which the
// reply scripts use to recognise a request without a page token.
std::string queryValue(const std::string& url, const std::string& key) {
  for (auto& [k, v] : queryItems(url))
    if (k == key) return v;
  return {};
}

// Answers corporate-actions requests from a table keyed by symbol, one page per request unless
// a reply script says otherwise.
class FakeCorporateActions final : public HttpClient {
 public:
  // By default a reply holds no splits and a null token, so a fetch makes one request per window
  // and symbol group.
  std::function<std::expected<HttpResponse, HttpError>(const HttpRequest&)> answer = [](const HttpRequest&) {
    return HttpResponse{200, R"({"corporate_actions":{},"next_page_token":null})", {}};
  };

  // The request is recorded before it is answered, so failed ones count too. The script is copied
  // under the lock but runs outside it, so one that blocks, as in the gate test below, does not
  // hold up requests().
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) override {
    std::function<std::expected<HttpResponse, HttpError>(const HttpRequest&)> fn;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      fn = answer;
    }
    return fn(request);
  }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
};

// Keeps the pauses one by one instead of waiting, so a test can check both their number and their
// length.
class RecordingSleeper final : public Sleeper {
 public:
  void sleepFor(double seconds) override {
    std::lock_guard lock(mutex_);
    pauses_.push_back(seconds);
  }
  std::vector<double> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<double> pauses_;
};

// The rates are json rather than double so that damaged items can carry text in their place. The
// extra "id" field stands for reply fields the parser does not need.
json splitItem(const std::string& symbol, const std::string& exDate, json oldRate, json newRate) {
  return {{"symbol", symbol}, {"ex_date", exDate}, {"old_rate", oldRate}, {"new_rate", newRate}, {"id", "x"}};
}

// Builds a reply body with both split lists. The default null token marks the last page.
std::string page(json forward, json reverse = json::array(), json token = nullptr) {
  return json{{"corporate_actions", {{"forward_splits", forward}, {"reverse_splits", reverse}}},
              {"next_page_token", token}}
      .dump();
}

class SplitWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { testMainQueue().setNow(Date::fromEpoch(1767628800.0)); }

  fs::path cacheFile() const { return home_.dataHome() / "Brevants" / "SplitCache" / "splits.json"; }

  // watchlist_ and keys_ are read when the watch asks for them, so a test can change them after
  // the watch exists. The HTTP client, sleeper and preferences are handed over as pointers into
  // the fixture, and http_ answers in place of the network.
  std::unique_ptr<SplitWatch> makeWatch() {
    SplitWatch::Collaborators collaborators;
    collaborators.watchlist = [this] { return watchlist_; };
    collaborators.keys = [this] { return keys_; };
    collaborators.cacheFile = cacheFile();
    collaborators.http = &http_;
    collaborators.sleeper = &sleeper_;
    collaborators.preferences = &prefs_;
    collaborators.baseURL = "http://127.0.0.1:9";
    return std::make_unique<SplitWatch>(std::move(collaborators));
  }

  // Runs ensureFresh and waits for its completion.
  void refresh(SplitWatch& watch, std::vector<std::string> symbols) {
    bool done = false;
    watch.ensureFresh(symbols, [&] { done = true; });
    // On a timeout this ASSERT returns from the helper only; the test body carries on with its own
    // checks.
    ASSERT_TRUE(testMainQueue().pumpUntil([&] { return done; }));
  }

  testing::TempHome home_;
  testing::ConsoleCapture console_;
  testing::InMemoryPreferences prefs_;
  FakeCorporateActions http_;
  RecordingSleeper sleeper_;
  std::vector<std::string> watchlist_ = {"AAPL"};
  std::optional<AlpacaKeys> keys_ = AlpacaKeys{"key-id", "secret"};
};

TEST(SplitRatioText, WorkedExamples) {
  // The larger rate is divided by the smaller one and the result stands on the larger side. Whole
  // ratios print without decimals, others with two: 2 old to 3 new is 3 / 2, hence "1.50-for-1",
  // and 3 old to 2 new is "1-for-1.50".
  const std::tuple<double, double, const char*> cases[] = {
      {1, 4, "4-for-1"}, {10, 1, "1-for-10"}, {2, 3, "1.50-for-1"}, {1, 1, "1-for-1"}, {3, 2, "1-for-1.50"},
  };
  for (auto [oldRate, newRate, text] : cases) EXPECT_EQ(splitRatioText(oldRate, newRate), text);
}

TEST(SplitWatchDates, WindowsCoverTheRangeInConsecutiveNewYorkDates) {
  const auto windows = splitwatch::fetchWindows(Date::fromEpoch(1767628800.0));  // 2026-01-05 11:00 New York
  // The range from 2015-11-05 to 2026-03-06 holds 3775 dates: ten windows of 365 and a last one of
  // 125.
  ASSERT_EQ(windows.size(), 11u);
  EXPECT_EQ(windows.front(),
            (splitwatch::Window{"2015-11-05", "2016-11-03"}));  // 365 dates across a leap day
  EXPECT_EQ(windows[1].start, "2016-11-04");
  EXPECT_EQ(windows.back().end, "2026-03-06");
  for (size_t i = 1; i < windows.size(); ++i) {
    // dayDistance counts the days from a date up to the given moment, so earlier dates give larger
    // numbers. The 2030 anchor cancels out in the differences: a window's start lies one day
    // closer to it than the previous end.
    auto d = splitwatch::dayDistance(newYorkNoon(2030, 1, 1), windows[i].start);
    auto e = splitwatch::dayDistance(newYorkNoon(2030, 1, 1), windows[i - 1].end);
    EXPECT_EQ(*e - *d, 1) << "window " << i << " starts the day after the previous one ends";
    // The last window is cut off at the end of the range, so its length is not checked here.
    if (i + 1 < windows.size()) {
      auto end = splitwatch::dayDistance(newYorkNoon(2030, 1, 1), windows[i].end);
      EXPECT_EQ(*d - *end, 364) << "365 dates";
    }
  }
  // Month arithmetic clamps the day: 122 months before 31 July is 31 May; before 30 April is 28 Feb.
  EXPECT_EQ(splitwatch::fetchWindows(newYorkNoon(2026, 7, 31)).front().start, "2016-05-31");
  // 122 months before April 2026 is February 2016. That is a leap year, so day 30 clamps to 29.
  EXPECT_EQ(splitwatch::fetchWindows(newYorkNoon(2026, 4, 30)).front().start, "2016-02-29");
  // April 2016 has a 30th, so nothing is clamped here.
  EXPECT_EQ(splitwatch::fetchWindows(newYorkNoon(2026, 6, 30)).front().start, "2016-04-30");
  // Late evening in New York is already the next day in UTC; the dates are New York dates.
  EXPECT_EQ(splitwatch::fetchWindows(TimeZone::newYork().date(2026, 1, 5, 23, 30)).back().end, "2026-03-06");
}

TEST(SplitWatchDates, NearAndFactorAroundAnExDate) {
  testing::TempHome home;
  const fs::path file = home.dataHome() / "splits.json";
  splitwatch::CacheFile cache;
  cache.splits["AAPL"] = {StockSplit{"AAPL", "2024-06-10", 1, 4}};
  cache.splits["BAD"] = {StockSplit{"BAD", "June 10", 1, 4}};
  // The file has to be there before the watch is built, since this test never fetches and the
  // watch knows just what it loads.
  ASSERT_TRUE(files::writeAtomically(file, splitwatch::encodeCache(cache)));
  SplitWatch::Collaborators collaborators;
  collaborators.cacheFile = file;
  SplitWatch watch(collaborators);

  for (int day = 6; day <= 12; ++day) {
    SCOPED_TRACE(day);
    // With an ex-date of 10 June, near means from three days before it to one day after it, so the
    // 7th to the 11th pass and the 6th and 12th do not. The lower-case symbol must find the
    // upper-case entry.
    EXPECT_EQ(watch.splitNear("aapl", newYorkNoon(2024, 6, day)).has_value(), day >= 7 && day <= 11);
  }
  // 23:30 in New York on the 11th is the 12th in UTC: still one day after the ex-date.
  EXPECT_TRUE(watch.splitNear("AAPL", TimeZone::newYork().date(2024, 6, 11, 23, 30)).has_value());
  EXPECT_FALSE(watch.splitNear("BAD", newYorkNoon(2024, 6, 10)).has_value())
      << "an unreadable ex-date is never near";
  EXPECT_FALSE(watch.splitNear("MSFT", newYorkNoon(2024, 6, 10)).has_value());

  // A split counts when its ex-date is later than the given day. On the 10th itself the factor is
  // already 1, on the 9th it is 4 / 1 = 4, and a symbol without splits gives the neutral 1.
  EXPECT_DOUBLE_EQ(watch.splitFactorAfter("AAPL", newYorkNoon(2024, 6, 10)), 1);
  EXPECT_DOUBLE_EQ(watch.splitFactorAfter("AAPL", newYorkNoon(2024, 6, 9)), 4);
  EXPECT_DOUBLE_EQ(watch.splitFactorAfter("MSFT", newYorkNoon(2024, 6, 9)), 1);
}

TEST(SplitWatchReplies, DamagedRepliesFollowTheRules) {
  using Kind = SplitWatch::FetchError::Kind;
  // A 200 reply without "corporate_actions" is accepted as a page with no splits.
  auto ok = splitwatch::parsePage(200, R"({"next_page_token":""})");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->splits.empty());
  EXPECT_FALSE(ok->nextPageToken) << "an empty token ends the paging";

  // Bad items are dropped one at a time and the good ones around them stay. Here that removes a
  // zero, a text and a negative rate, a missing field and an item that is no object, leaving AAPL
  // and NVDA. Symbols come out in upper case, and forward splits come before reverse ones.
  json forward = json::array({splitItem("aapl", "2024-06-10", 1, 4), splitItem("ZERO", "2024-01-01", 0, 4),
                              splitItem("TEXT", "2024-01-01", "1", 4), splitItem("NEG", "2024-01-01", 1, -2),
                              json{{"symbol", "MISS"}, {"ex_date", "2024-01-01"}, {"old_rate", 1}},
                              json("junk"), splitItem("NVDA", "2024-06-10", 1, 10.0)});
  auto parsed =
      splitwatch::parsePage(200, page(forward, json::array({splitItem("GE", "2021-08-02", 8, 1)}), "next"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->splits,
            (std::vector<StockSplit>{
                {"AAPL", "2024-06-10", 1, 4}, {"NVDA", "2024-06-10", 1, 10}, {"GE", "2021-08-02", 8, 1}}));
  EXPECT_EQ(parsed->nextPageToken, "next");

  // Unlike a bad item, a number too large for a double makes the whole text fail to parse, so the
  // page is an error and no split is taken from it.
  auto overflow = splitwatch::parsePage(200, R"({"corporate_actions":{"forward_splits":[
      {"symbol":"BIG","ex_date":"2024-01-01","old_rate":1,"new_rate":1e999}]}})");
  ASSERT_FALSE(overflow) << "a number out of range does not read";
  EXPECT_EQ(overflow.error().kind, Kind::invalidResponse);

  // Members of the wrong type are treated as if they were absent: no splits, no further page and
  // no error.
  for (auto body : {R"({"corporate_actions":[]})", R"({"corporate_actions":{"forward_splits":{}}})",
                    R"({"next_page_token":5})"}) {
    auto empty = splitwatch::parsePage(200, body);
    ASSERT_TRUE(empty) << body;
    EXPECT_TRUE(empty->splits.empty());
    EXPECT_FALSE(empty->nextPageToken);
  }

  // Any status other than 200 fails as an HTTP error, even 204, with the body appended to the
  // message. A body that is not valid UTF-8 adds nothing. With status 200 the failure is one of
  // parsing: an empty body, a top-level array or a cut-off object.
  const std::tuple<long, std::string, std::string> failures[] = {
      {403, "forbidden", "Alpaca corporate actions 403: forbidden"},
      {500, "\xFF\xFE", "Alpaca corporate actions 500: "},
      {204, "", "Alpaca corporate actions 204: "},
      {200, "", "Could not parse Alpaca corporate actions."},
      {200, "[1,2]", "Could not parse Alpaca corporate actions."},
      {200, "{\"corporate_actions\":", "Could not parse Alpaca corporate actions."},
  };
  for (const auto& [status, body, text] : failures) {
    auto failed = splitwatch::parsePage(status, body);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), text);
    EXPECT_EQ(failed.error().kind == Kind::http, status != 200);
  }
}

TEST_F(SplitWatchTest, FetchesGroupsWindowsAndPagesWithPauses) {
  http_.answer = [](const HttpRequest& request) -> std::expected<HttpResponse, HttpError> {
    const std::string token = queryValue(request.url, "page_token");
    const bool firstWindow = queryValue(request.url, "start") == "2015-11-05";
    // Just the first window's first group gets a second page. The test on the empty token keeps
    // the follow-up request from being answered with "p2" again, which would never end.
    if (firstWindow && queryValue(request.url, "symbols").starts_with("AAPL") && token.empty())
      return HttpResponse{
          200, page(json::array({splitItem("AAPL", "2016-01-04", 1, 2)}), json::array(), "p2"), {}};
    // The second page holds an older split, a repeat from page one and a symbol nobody asked for,
    // so sorting, removal of duplicates and filtering all have something to act on.
    if (token == "p2")
      return HttpResponse{
          200,
          page(json::array({splitItem("AAPL", "2015-12-01", 1, 2), splitItem("AAPL", "2016-01-04", 1, 2),
                            splitItem("ZZZ", "2016-01-04", 1, 2)})),
          {}};
    return HttpResponse{200, page(json::array()), {}};
  };
  std::vector<std::string> symbols;
  // 118 generated symbols plus AAPL in two spellings make 119 distinct ones, which split into
  // groups of 50, 50 and 19.
  for (int i = 0; i < 118; ++i) symbols.push_back(fmt::format("S{:03}", i));
  symbols.push_back("aapl");
  symbols.push_back("AAPL");

  auto watch = makeWatch();
  refresh(*watch, symbols);

  const auto requests = http_.requests();
  ASSERT_EQ(requests.size(), 11u * 3 + 1);  // 11 windows × 3 groups, one second page
  // There is one pause for every request, second pages included.
  EXPECT_EQ(sleeper_.pauses(), std::vector<double>(requests.size(), 0.35));
  const auto& first = requests.front();
  EXPECT_TRUE(first.url.starts_with("http://127.0.0.1:9/v1/corporate-actions?")) << first.url;
  std::vector<std::string> keys;
  for (auto& [k, v] : queryItems(first.url)) keys.push_back(k);
  // The first request of a group carries no "page_token" item.
  EXPECT_EQ(keys, (std::vector<std::string>{"symbols", "types", "start", "end", "limit"}));
  EXPECT_EQ(queryValue(first.url, "types"), "forward_split,reverse_split");
  EXPECT_EQ(queryValue(first.url, "limit"), "1000");
  EXPECT_EQ(queryValue(first.url, "symbols").substr(0, 10), "AAPL,S000,");
  EXPECT_EQ(first.timeoutSeconds, 30);
  EXPECT_EQ(first.headers, (std::vector<std::pair<std::string, std::string>>{
                               {"APCA-API-KEY-ID", "key-id"}, {"APCA-API-SECRET-KEY", "secret"}}));
  // The pages of a group are read to the end before the next group starts, so request 1 repeats
  // the symbols of request 0.
  EXPECT_EQ(queryValue(requests[1].url, "page_token"), "p2");
  EXPECT_EQ(queryValue(requests[1].url, "symbols"), queryValue(first.url, "symbols"));
  auto groupSize = [&](size_t i) {
    // A list of n symbols holds n - 1 commas.
    auto list = queryValue(requests[i].url, "symbols");
    return std::count(list.begin(), list.end(), ',') + 1;
  };
  EXPECT_EQ(groupSize(0), 50);
  EXPECT_EQ(groupSize(2), 50);
  EXPECT_EQ(groupSize(3), 19);
  // Groups run inside windows: requests 0 to 3 are the first window with its extra page, and
  // request 4 opens the second window.
  EXPECT_EQ(queryValue(requests[4].url, "start"), "2016-11-04");

  const auto& calendar = watch->splitsBySymbol.get();
  // The split of 2015 arrived later but comes first, and the repeated one of 2016 appears once.
  EXPECT_EQ(calendar.at("AAPL"),
            (std::vector<StockSplit>{{"AAPL", "2015-12-01", 1, 2}, {"AAPL", "2016-01-04", 1, 2}}));
  EXPECT_TRUE(calendar.at("S042").empty());
  EXPECT_FALSE(calendar.contains("ZZZ")) << "splits of symbols not asked for are dropped";
  EXPECT_EQ(calendar.size(), 119u);
  EXPECT_EQ(watch->fetchedAt().at("S042"), now());
  EXPECT_FALSE(watch->lastError.get());
}

TEST_F(SplitWatchTest, FreshForSixHoursExactly) {
  auto watch = makeWatch();
  refresh(*watch, {"AAPL"});
  const size_t perFetch = http_.requests().size();
  // At an age of exactly 21,600 seconds the entry still counts as fresh; the one second added
  // below makes it stale. The lower-case symbol must hit the same entry.
  testMainQueue().setNow(now().adding(21'600));
  refresh(*watch, {"aapl"});
  EXPECT_EQ(http_.requests().size(), perFetch);
  testMainQueue().setNow(now().adding(1));
  refresh(*watch, {"AAPL"});
  EXPECT_EQ(http_.requests().size(), 2 * perFetch);
}

TEST_F(SplitWatchTest, NoKeysMeansNoRequestAndNoChange) {
  keys_.reset();
  auto watch = makeWatch();
  bool done = false;
  watch->ensureFresh({"AAPL"}, [&] { done = true; });
  // No pumping comes before this check: without keys, ensureFresh calls the completion before it
  // returns.
  EXPECT_TRUE(done) << "the completion runs at once";
  EXPECT_TRUE(http_.requests().empty());
  EXPECT_TRUE(watch->fetchedAt().empty());
  EXPECT_FALSE(files::exists(cacheFile()));
}

TEST_F(SplitWatchTest, AFailedPageKeepsTheCalendarAndReportsTheError) {
  // The same split comes back for all 11 windows, yet the calendar check further down expects it
  // once.
  http_.answer = [](const HttpRequest&) -> std::expected<HttpResponse, HttpError> {
    return HttpResponse{200, page(json::array({splitItem("AAPL", "2020-08-31", 1, 4)})), {}};
  };
  auto watch = makeWatch();
  refresh(*watch, {"AAPL"});
  const std::string saved = *files::read(cacheFile());

  int calls = 0;
  http_.answer = [&calls](const HttpRequest&) -> std::expected<HttpResponse, HttpError> {
    // Two pages succeed before this one fails, and they hold no splits. Had they been applied,
    // AAPL's entry would have been emptied; the size and file checks below show that a fetch takes
    // effect as a whole or not at all.
    if (++calls == 3) return HttpResponse{403, "forbidden", {}};
    return HttpResponse{200, page(json::array()), {}};
  };
  // 30,000 seconds is past the six-hour limit, so AAPL is fetched again.
  testMainQueue().setNow(now().adding(30'000));
  refresh(*watch, {"AAPL"});
  EXPECT_EQ(calls, 3) << "the failure ends the fetch";
  EXPECT_EQ(watch->lastError.get(), "Alpaca corporate actions 403: forbidden");
  EXPECT_EQ(console_.lines().back(), "⚠️ Split check failed: Alpaca corporate actions 403: forbidden");
  EXPECT_EQ(watch->splitsBySymbol.get().at("AAPL").size(), 1u);
  EXPECT_EQ(*files::read(cacheFile()), saved);

  http_.answer = [](const HttpRequest&) -> std::expected<HttpResponse, HttpError> {
    // A transport failure has no status, so its own text becomes lastError without the "Alpaca
    // corporate actions" prefix.
    return std::unexpected(HttpError{HttpError::Kind::cannotConnect, "Could not connect to the server."});
  };
  // The clock has not moved since the failed fetch. A request goes out all the same, because the
  // failure left the old fetch time in place.
  refresh(*watch, {"AAPL"});
  EXPECT_EQ(watch->lastError.get(), "Could not connect to the server.") << "still stale after the failure";
}

TEST_F(SplitWatchTest, CacheSurvivesARestartAndAnUnreadableOneIsKeptAside) {
  // Text that does not parse must neither stop the watch from starting nor be lost: it is moved to
  // a file with an ".unreadable-" suffix, and the next fetch writes a new cache.
  ASSERT_TRUE(files::writeAtomically(cacheFile(), "{\"fetchedAt\": oops"));
  http_.answer = [](const HttpRequest&) -> std::expected<HttpResponse, HttpError> {
    return HttpResponse{200, page(json::array({splitItem("AAPL", "2020-08-31", 1, 4)})), {}};
  };
  {
    auto watch = makeWatch();
    EXPECT_TRUE(watch->splitsBySymbol.get().empty());
    refresh(*watch, {"AAPL"});
  }
  size_t aside = 0;
  for (const auto& e : files::list(cacheFile().parent_path()))
    if (e.name.starts_with("splits.json.unreadable-")) ++aside;
  EXPECT_EQ(aside, 1u);

  auto document = json::parse(*files::read(cacheFile()));
  // Fetch times are stored as seconds since the reference date, the start of 2001 in UTC, not
  // since 1970.
  EXPECT_DOUBLE_EQ(document["fetchedAt"]["AAPL"].get<double>(), now().sinceReferenceDate());
  // The cache uses its own field names, "exDate" and "oldRate", where the service sends "ex_date"
  // and "old_rate".
  EXPECT_EQ(document["splits"]["AAPL"][0],
            (json{{"symbol", "AAPL"}, {"exDate", "2020-08-31"}, {"oldRate", 1.0}, {"newRate", 4.0}}));

  // The first watch is gone by now, so what this one knows comes from the file.
  auto reloaded = makeWatch();
  EXPECT_EQ(reloaded->splitsBySymbol.get().at("AAPL").size(), 1u);
  EXPECT_DOUBLE_EQ(reloaded->splitFactorAfter("AAPL", newYorkNoon(2020, 8, 1)), 4);
  refresh(*reloaded, {"AAPL"});
  // http_ is shared by both watches, so the 11 requests are those of the first one's single fetch.
  EXPECT_EQ(http_.requests().size(), 11u) << "fresh from the file: no second fetch";
}

TEST_F(SplitWatchTest, DamagedCacheFilesGiveAnEmptyCalendar) {
  // Decoding the cache is strict where parsePage is lenient: one missing member, a fetch time
  // given as text or a split without its new rate rejects the whole document.
  for (std::string text :
       {"", "[]", R"({"fetchedAt":{}})", R"({"fetchedAt":{"A":"x"},"splits":{}})",
        R"({"fetchedAt":{},"splits":{"A":[{"symbol":"A","exDate":"2024-01-01","oldRate":1}]}})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(splitwatch::decodeCache(text).has_value());
  }
  // This text is valid JSON with a wrong type inside, so it checks that the watch applies the same
  // rule when it loads.
  ASSERT_TRUE(files::writeAtomically(cacheFile(), R"({"fetchedAt":{"AAPL":"soon"},"splits":{}})"));
  auto watch = makeWatch();
  EXPECT_TRUE(watch->fetchedAt().empty());
}

TEST_F(SplitWatchTest, NotesANearSplitOnceBetween30DaysBeforeAnd2After) {
  // The AAPL split of 2020 is too old to be noted, and GE is not asked for in the first loop, so
  // the split of 10 June 2024 decides each case.
  http_.answer = [](const HttpRequest&) -> std::expected<HttpResponse, HttpError> {
    return HttpResponse{
        200,
        page(json::array({splitItem("AAPL", "2020-08-31", 1, 4), splitItem("AAPL", "2024-06-10", 1, 4)}),
             json::array({splitItem("GE", "2024-06-12", 8, 1)})),
        {}};
  };
  // The edges around 10 June are 11 May, 30 days before, and 12 June, two days after. One day
  // further out on either side gives no note.
  struct Case {
    Date when;
    bool noted;
  } cases[] = {
      {newYorkNoon(2024, 5, 10), false},
      {newYorkNoon(2024, 5, 11), true},
      {newYorkNoon(2024, 6, 12), true},
      {newYorkNoon(2024, 6, 13), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when.iso8601());
    // Without this a later case would start from the previous calendar, and an alert already
    // stored would suppress its note.
    fs::remove(cacheFile());
    prefs_.setMany({{"splitwatch_alerted", std::nullopt}});
    testMainQueue().setNow(c.when);
    // A capture of its own for each case keeps a line printed by an earlier one from matching.
    testing::ConsoleCapture console;
    auto watch = makeWatch();
    refresh(*watch, {"AAPL"});
    const bool noted = console.text().find("⚠️ Split AAPL 4-for-1 on 2024-06-10") != std::string::npos;
    EXPECT_EQ(noted, c.noted);
    EXPECT_EQ(prefs_.stringList("splitwatch_alerted"),
              c.noted ? std::vector<std::string>{"AAPL-2024-06-10"} : std::vector<std::string>{})
        << "stored also when nothing was added";
  }

  // Once noted, a later fetch says nothing more; a reverse split is named as one.
  testMainQueue().setNow(newYorkNoon(2024, 6, 1));
  // The stored alerts need no clearing here: the last case, 13 June, left an empty list, so both
  // splits are still to be noted.
  fs::remove(cacheFile());
  testing::ConsoleCapture console;
  auto watch = makeWatch();
  refresh(*watch, {"AAPL", "GE"});
  // This makes the symbols stale, so the same splits really are fetched again and the stored
  // alerts alone keep them quiet.
  testMainQueue().setNow(now().adding(30'000));
  refresh(*watch, {"AAPL", "GE"});
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"⚠️ Split AAPL 4-for-1 on 2024-06-10",
                                                       "⚠️ Reverse split GE 1-for-8 on 2024-06-12"}));
  // An alert is remembered by symbol and ex-date, so a different split of the same symbol would
  // have its own entry.
  EXPECT_EQ(prefs_.stringList("splitwatch_alerted"),
            (std::vector<std::string>{"AAPL-2024-06-10", "GE-2024-06-12"}));
}

TEST_F(SplitWatchTest, RequestsDuringAFetchWaitForItAndAreLookedAtAgain) {
  std::mutex gate;
  // The test holds the gate so that the first request blocks inside send on its worker, which
  // keeps the fetch in flight while more calls come in. The same thread must unlock it, and must
  // do so before pumping, or no completion could arrive.
  gate.lock();
  http_.answer = [&gate](const HttpRequest&) -> std::expected<HttpResponse, HttpError> {
    std::lock_guard wait(gate);
    return HttpResponse{200, page(json::array()), {}};
  };
  auto watch = makeWatch();
  std::vector<std::string> order;
  watch->ensureFresh({"AAPL"}, [&] { order.push_back("first"); });
  EXPECT_TRUE(watch->isInFlight());
  // AAPL is already being fetched. This call waits, finds the symbol fresh when it is looked at
  // again, and completes without a request.
  watch->ensureFresh({"AAPL"}, [&] { order.push_back("same symbol"); });
  watch->ensureFresh({"MSFT"}, [&] { order.push_back("new symbol"); });
  EXPECT_TRUE(order.empty());
  gate.unlock();
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "same symbol", "new symbol"}));
  EXPECT_TRUE(watch->fetchedAt().contains("MSFT"));
  // 11 windows for AAPL and 11 for MSFT.
  EXPECT_EQ(http_.requests().size(), 22u) << "AAPL once, then MSFT alone";
  EXPECT_EQ(queryValue(http_.requests().back().url, "symbols"), "MSFT");
}

TEST_F(SplitWatchTest, StartRefreshesTheWatchlistNowAndEverySixHours) {
  watchlist_ = {"AAPL", "msft"};
  auto watch = makeWatch();
  watch->start();
  // start() returns before anything is sent; the first refresh needs the main queue to run.
  EXPECT_TRUE(http_.requests().empty());
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return watch->fetchedAt().size() == 2; }));
  // The watchlist is read again at each refresh, so a symbol added after start() is picked up by
  // the next one.
  watchlist_ = {"AAPL", "MSFT", "TSLA"};
  // Moves the clock exactly to the next refresh. An age of 21,600 seconds is still fresh, so TSLA
  // is requested alone.
  testMainQueue().advance(21'600);
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return watch->fetchedAt().size() == 3; }));
  EXPECT_EQ(queryValue(http_.requests().back().url, "symbols"), "TSLA")
      << "the others are exactly six hours old";
}

}  // namespace
}  // namespace brevants
