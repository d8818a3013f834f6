/*
 * Runs ProductAnalytics against a fake HTTP endpoint and checks what arrives there, along with a
 * few defaults of the account mode and the device notifier. Tests either track an event, call
 * `flush` and then read the recorded requests, or call `backtestRunProperties` directly and look
 * at the properties without sending anything. The flush has to come before the requests are read,
 * because tracking only hands work over. The account mode is shared by the whole process, so a
 * test that changes it must put it back. The stopped-pool test supplies its own worker pool and
 * controls by hand when its one worker is free.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <regex>
#include <thread>

#include "alerts/DeviceNotifier.h"
#include "alerts/ProductAnalytics.h"
#include "platform/SerialQueue.h"
#include "platform/WorkerPool.h"
#include "servers/FakeAnalyticsEndpoint.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::FakeAnalyticsEndpoint;
using testing::RecordedRequest;
using Json = nlohmann::json;

const std::string kToken = "0123456789abcdef0123456789abcdef";

// The numbers are picked for the assertions on them: 1234.565 and -10.005 sit on a half at the
// third decimal, and 0.123456 has more than four decimals. Fields left out here keep their
// defaults, and some tests rely on those, so setting another field can change what they expect.
BacktestRunLogPayload samplePayload() {
  BacktestRunLogPayload p;
  p.meta = {.kind = "single_card",
            .cancelled = false,
            .backtestMonths = 6,
            .symbolCount = 1,
            .cardCount = 1,
            .completedCards = 1,
            .twoPassCapitalCap = true,
            .accountMode = "Alpaca IEX (websocket alerts)"};
  auto& s = p.settings;
  s.holdUntilProfit = true;
  s.timeExitCandles = 12;
  s.holdExpiryMonths = 3;
  s.longStopLossBase = 0.015;
  s.longTakeProfitBase = 0.03;
  s.tradeNotionalUSD = 1600;
  s.capitalLimitEnabled = true;
  s.capitalLimitUSD = 50000;
  s.backtestCompoundingPeriod = BacktestCompoundingPeriod::monthly;
  s.backtestCompoundingAllocation = BacktestCompoundingAllocation::perCard;
  s.backtestCompoundTaxMode = BacktestCompoundTaxMode::capitalGains;
  s.backtestCompoundingAggressionPercent = 50;
  s.enabledGranularities = {"15m", "5m"};
  s.enabledPatterns = {5, 101};
  s.modeSummary = "Longs only";
  s.rsiUpOffset = 2.5;
  s.volumeMultiplier = 1.5;
  s.tradingHoursStartMinutes = 570;
  s.tradingHoursEndMinutes = 960;
  p.portfolio.totalNetPnL = 1234.565;
  p.portfolio.winRate = 0.123456;
  p.portfolio.grossLoss = -10.005;
  p.portfolio.closedTrades = 40;
  return p;
}

class ProductAnalyticsTest : public ::testing::Test {
 protected:
  // The base URL is given a trailing slash on purpose: the tests expect targets such as
  // "/track?verbose=1", so joining the URL and path must not double the slash. A pool is passed
  // only where a test needs to stop it.
  std::unique_ptr<ProductAnalytics> make(std::string token = kToken, WorkerPool* pool = nullptr) {
    return std::make_unique<ProductAnalytics>(
        ProductAnalytics::Config{.projectToken = std::move(token),
                                 .baseURL = endpoint.baseURL() + "/",
                                 .distinctId = "INSTALL-ID",
                                 .hostName = "workstation",
                                 .productName = [] { return std::string("Brevants"); }},
        httpClient(), pool);
  }

  // A body that is not valid JSON makes `parse` throw, which fails the test.
  static Json bodyOf(const RecordedRequest& r) { return Json::parse(r.body); }

  // A fixture member, so each test starts with no recorded requests, and the endpoint outlives an
  // analytics object held in a test's local variable.
  FakeAnalyticsEndpoint endpoint;
};

TEST_F(ProductAnalyticsTest, ABlankTokenSendsNothingAtAll) {
  for (std::string token : {"", "  \n\t"}) {
    auto analytics = make(token);
    analytics->trackAppLaunched();
    analytics->trackBacktestRunCompleted(samplePayload());
    analytics->track("custom", ProductAnalytics::Properties::object());
    analytics->flush();
    // The flag staying false shows that the blank token stops the profile before it is even
    // attempted; a failed attempt would still set it, as the unreachable-service test shows.
    EXPECT_FALSE(analytics->profileSent());
  }
  EXPECT_TRUE(endpoint.requests().empty());
}

TEST_F(ProductAnalyticsTest, LaunchSendsTheProfileOnceAndTheEvent) {
  // Restores the mode in a destructor because a failing ASSERT returns from the test early.
  // Without it, the changed mode would leak into later tests in the process, such as the one
  // expecting "Backtest" at the start.
  struct RestoreMode {
    ~RestoreMode() { setAccountMode("Backtest"); }
  } restore;
  setAccountMode("Alpaca IEX (websocket alerts)");
  auto analytics = make();
  analytics->trackAppLaunched();
  analytics->trackAppLaunched();
  analytics->flush();
  auto requests = endpoint.requests();
  // Two launches give one profile and two events, 1 + 2 = 3. This is an ASSERT since the code
  // below indexes into the split lists.
  ASSERT_EQ(requests.size(), 3u);
  std::vector<RecordedRequest> engage, track;
  // The conditional yields a reference to one of the two vectors, so each request lands in its own
  // list and keeps its order within it.
  for (auto& r : requests) (r.target.starts_with("/engage") ? engage : track).push_back(r);
  ASSERT_EQ(engage.size(), 1u);
  ASSERT_EQ(track.size(), 2u);

  EXPECT_EQ(engage[0].method, "POST");
  EXPECT_EQ(engage[0].target, "/engage?verbose=1");
  EXPECT_EQ(engage[0].header("Content-Type"), "application/json");
  EXPECT_NE(engage[0].header("Accept"), "application/json");
  // Comparing the whole document, not single keys, also fails the test when the profile gains a
  // property that is not listed here.
  Json expectedEngage = Json::array();
  expectedEngage.push_back({{"$token", kToken},
                            {"$distinct_id", "INSTALL-ID"},
                            {"$set",
                             {{"$name", "workstation"},
                              {"product", "Brevants"},
                              {"account_mode", "Alpaca IEX (websocket alerts)"},
                              {"app_version", appVersionString()}}}});
  EXPECT_EQ(bodyOf(engage[0]), expectedEngage);

  for (const auto& t : track) {
    EXPECT_EQ(t.target, "/track?verbose=1");
    EXPECT_EQ(t.header("Content-Type"), "application/json");
    EXPECT_EQ(t.header("Accept"), "application/json");
  }
  const Json event = bodyOf(track[0]);
  ASSERT_TRUE(event.is_array());
  ASSERT_EQ(event.size(), 1u);
  // Just "event" and "properties": everything else about the event belongs inside the properties.
  EXPECT_EQ(event[0].size(), 2u);
  EXPECT_EQ(event[0]["event"], "app_launched");
  const Json& props = event[0]["properties"];
  EXPECT_EQ(props["product"], "Brevants");
  EXPECT_EQ(props["account_mode"], "Alpaca IEX (websocket alerts)");
  EXPECT_EQ(props["app_version"], appVersionString());
  EXPECT_EQ(props["build"], appBuildString());
  EXPECT_EQ(props["token"], kToken);
  EXPECT_EQ(props["distinct_id"], "INSTALL-ID");
  EXPECT_EQ(props["mp_lib"], "tamsel_http");
  ASSERT_TRUE(props["time"].is_number_integer());
  // The time is in whole seconds, rounded down. The exact comparison holds only while `now()`
  // stays within the same second between tracking and this line.
  EXPECT_EQ(props["time"].get<int64_t>(), int64_t(std::floor(now().epoch())));
  // The form of a random (version 4) UUID in upper case: the third group starts with 4 and the
  // fourth with 8, 9, A or B.
  EXPECT_TRUE(
      std::regex_match(props["$insert_id"].get<std::string>(),
                       std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
  // Two launches with the same time and properties differ only in this id, so it must be made anew
  // for each event.
  EXPECT_NE(props["$insert_id"], bodyOf(track[1])[0]["properties"]["$insert_id"]);
  EXPECT_EQ(props["time"], bodyOf(track[1])[0]["properties"]["time"]);
}

TEST_F(ProductAnalyticsTest, AddedKeysReplaceEventPropertiesButAGivenInsertIdStays) {
  auto analytics = make();
  // One key of each kind: "token" is overwritten by the client's own value, "$insert_id" is
  // generated only when the caller gives none, and "x" passes through untouched.
  ProductAnalytics::Properties props = {{"token", "forged"}, {"$insert_id", "MINE"}, {"x", 1}};
  analytics->track("custom", props);
  analytics->flush();
  ASSERT_EQ(endpoint.requests().size(), 1u);  // track alone sends no profile
  const Json sent = bodyOf(endpoint.requests()[0])[0]["properties"];
  EXPECT_EQ(sent["token"], kToken);
  EXPECT_EQ(sent["$insert_id"], "MINE");
  EXPECT_EQ(sent["x"], 1);
}

TEST_F(ProductAnalyticsTest, BacktestEventCarriesEveryPropertyInOrder) {
  auto analytics = make();
  // Builds the properties synchronously, so neither a flush nor the endpoint is involved.
  const auto props = analytics->backtestRunProperties(samplePayload());
  // The keys are collected by iteration to compare their sequence, which needs a Properties type
  // that keeps insertion order; one sorted by key would put "account_mode" before "product".
  std::vector<std::string> keys;
  for (auto it = props.begin(); it != props.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"product",
                                             "account_mode",
                                             "app_version",
                                             "build",
                                             "run_kind",
                                             "cancelled",
                                             "backtest_months",
                                             "symbol_count",
                                             "card_count",
                                             "completed_cards",
                                             "two_pass_capital_cap",
                                             "total_net_pnl",
                                             "closed_trades",
                                             "win_rate",
                                             "gross_profit",
                                             "gross_loss",
                                             "peak_deployed",
                                             "sum_of_card_peaks",
                                             "forgone_capital_limit",
                                             "hold_until_profit",
                                             "allow_shorts",
                                             "widen_stop_loss",
                                             "time_based_exit_enabled",
                                             "time_exit_candles",
                                             "hold_expiry_months",
                                             "long_stop_loss_base",
                                             "long_take_profit_base",
                                             "short_stop_loss_base",
                                             "short_take_profit_base",
                                             "max_open_positions_per_card",
                                             "trade_notional_usd",
                                             "capital_limit_enabled",
                                             "capital_limit_usd",
                                             "per_card_bankroll_enabled",
                                             "per_card_bankroll_usd",
                                             "restrict_to_broker_cash",
                                             "compounding_period",
                                             "compounding_allocation",
                                             "compound_tax_mode",
                                             "compounding_aggression_percent",
                                             "enabled_granularities",
                                             "enabled_patterns",
                                             "mode_summary",
                                             "rsi_up_offset",
                                             "rsi_down_offset",
                                             "sto_up_offset",
                                             "sto_down_offset",
                                             "volume_filter_enabled",
                                             "volume_multiplier",
                                             "volume_recent_bars",
                                             "volume_sma_period",
                                             "trading_hours_enabled",
                                             "trading_hours_start_minutes",
                                             "trading_hours_end_minutes"};
  // Guards the list above against an accidental edit: adding a property means changing the list
  // and this count together.
  EXPECT_EQ(expected.size(), 54u);
  EXPECT_EQ(keys, expected);
  // Taken from the payload's own `meta`, not from the process-wide mode, which this test never
  // sets.
  EXPECT_EQ(props["account_mode"], "Alpaca IEX (websocket alerts)");
  EXPECT_EQ(props["two_pass_capital_cap"], true);
  // Money is rounded to two decimals and rates to four: 1234.565 becomes 1234.57, and 0.123456
  // becomes 0.1235.
  EXPECT_EQ(props["total_net_pnl"], 1234.57);
  EXPECT_EQ(props["gross_loss"], -10.01);  // halves round away from zero
  EXPECT_EQ(props["win_rate"], 0.1235);
  EXPECT_EQ(props["long_stop_loss_base"], 0.015);  // as is
  EXPECT_EQ(props["compounding_period"], "monthly");
  EXPECT_EQ(props["compounding_allocation"], "perCard");
  EXPECT_EQ(props["compound_tax_mode"], "capitalGains");
  // Lists travel as one comma-joined string. Having 5 before 101 also rules out sorting the
  // numbers as text, which would give "101,5".
  EXPECT_EQ(props["enabled_granularities"], "15m,5m");
  EXPECT_EQ(props["enabled_patterns"], "5,101");
  // `samplePayload` does not set these two, so 3 and 20 are the defaults of the settings.
  EXPECT_EQ(props["volume_recent_bars"], 3);
  EXPECT_EQ(props["volume_sma_period"], 20);
  // JSON equality treats 40 and 40.0 as equal, so the integer type needs a check of its own.
  EXPECT_TRUE(props["closed_trades"].is_number_integer());
}

// One payload is changed in three stages: with the optional sources filled in, then with a single
// card and no compounding or return, and last with no cards at all.
TEST_F(ProductAnalyticsTest, OptionalBlocksAppearOnlyWithTheirSources) {
  auto analytics = make();
  auto p = samplePayload();
  p.portfolio.capitalReturnPercent = 12.345678;
  p.portfolio.maxDrawdownDollars = 99.999;
  p.portfolio.approvedOpenCount = 2;
  // The tax mode differs from the `capitalGains` in the settings, so the result shows which of the
  // two was used.
  p.compounding = BacktestCompoundingSnapshot{.taxMode = BacktestCompoundTaxMode::businessIncome,
                                              .initialCapitalLimitUSD = 50000,
                                              .finalCapitalLimitUSD = 61000,
                                              .compoundStepCount = 4,
                                              .totalTaxPaid = 10.125};
  auto card = [](const char* symbol, const char* granularity, double net, int64_t trades, double winRate) {
    return BacktestRunLogCard{.symbol = symbol,
                              .granularity = granularity,
                              .netPnL = net,
                              .totalTrades = trades,
                              .winRate = winRate};
  };
  // Both ends have a tie: BBB and CCC share the best result of 30, DDD and EEE the worst of -5.
  // The differing trade counts and win rates tell which card the values came from.
  p.cards = {card("AAA", "5m", 10, 3, 0.5), card("BBB", "15m", 30, 4, 0.25), card("CCC", "5m", 30, 5, 0.75),
             card("DDD", "1h", -5, 6, 0.123456), card("EEE", "1h", -5, 7, 0)};
  auto props = analytics->backtestRunProperties(p);
  EXPECT_EQ(props["capital_return_percent"], 12.3457);
  // The basis follows `capitalLimitEnabled`, which the sample turns on; with the limit off, the
  // last stage below expects "peak_deployed" instead.
  EXPECT_EQ(props["capital_return_basis"], "starting_cap");
  EXPECT_EQ(props["max_drawdown_dollars"], 100.0);
  EXPECT_EQ(props["approved_open_count"], 2);
  EXPECT_FALSE(props.contains("trough_pnl"));
  EXPECT_FALSE(props.contains("discovery_pass_pnl"));
  EXPECT_EQ(props["compound_tax_mode"], "businessIncome");  // the snapshot's mode wins
  EXPECT_EQ(props["compound_final_capital"], 61000);
  // 10.125 is exact in binary, so this is a true half: rounding to even would give 10.12.
  EXPECT_EQ(props["compound_tax_paid"], 10.13);
  EXPECT_EQ(props["best_card_symbol"], "BBB");  // the earlier of two equal best cards
  EXPECT_EQ(props["best_card_trades"], 4);
  EXPECT_EQ(props["best_card_win_rate"], 0.25);
  EXPECT_EQ(props["worst_card_symbol"], "DDD");
  EXPECT_EQ(props["worst_card_net_pnl"], -5.0);
  // The worst card is described by fewer keys than the best one; its trade count is left out.
  EXPECT_FALSE(props.contains("worst_card_trades"));

  // A lone card is both the best and the worst.
  p.cards = {{.symbol = "ONE", .granularity = "5m", .netPnL = 1, .totalTrades = 1, .wins = 1}};
  // Without a snapshot the tax mode falls back to the one in the settings, and the snapshot's own
  // keys disappear.
  p.compounding.reset();
  p.portfolio.capitalReturnPercent.reset();
  p.settings.capitalLimitEnabled = false;
  props = analytics->backtestRunProperties(p);
  EXPECT_EQ(props["best_card_symbol"], "ONE");
  EXPECT_EQ(props["worst_card_symbol"], "ONE");
  EXPECT_EQ(props["compound_tax_mode"], "capitalGains");
  EXPECT_FALSE(props.contains("compound_step_count"));
  EXPECT_FALSE(props.contains("capital_return_basis"));

  p.cards.clear();
  p.portfolio.capitalReturnPercent = 1;
  props = analytics->backtestRunProperties(p);
  EXPECT_EQ(props["capital_return_basis"], "peak_deployed");
  for (auto it = props.begin(); it != props.end(); ++it)
    EXPECT_FALSE(it.key().starts_with("best_card")) << it.key();
}

TEST_F(ProductAnalyticsTest, APayloadWithANonFiniteNumberIsDroppedOthersStillGo) {
  auto analytics = make();
  auto bad = samplePayload();
  // JSON has no NaN or infinity, and the library writes them as null. The event is therefore
  // dropped whole, not sent with a hole in it.
  bad.settings.volumeMultiplier = std::numeric_limits<double>::quiet_NaN();
  analytics->trackBacktestRunCompleted(bad);
  auto inf = samplePayload();
  // This one sits in an optional portfolio field, so the check has to reach the optional blocks as
  // well as the settings.
  inf.portfolio.maxDrawdownPercent = std::numeric_limits<double>::infinity();
  analytics->trackBacktestRunCompleted(inf);
  analytics->trackBacktestRunCompleted(samplePayload());
  analytics->flush();
  auto requests = endpoint.requests();
  ASSERT_EQ(requests.size(), 2u);  // the profile and the one good event
  for (const auto& r : requests) EXPECT_EQ(r.body.find("null"), std::string::npos) << r.body;
  int events = 0;
  for (const auto& r : requests)
    if (r.target.starts_with("/track")) {
      ++events;
      EXPECT_EQ(bodyOf(r)[0]["event"], "backtest_run_completed");
      // Identifies the surviving event as the good one, since the first bad payload differed from
      // it in this very property.
      EXPECT_EQ(bodyOf(r)[0]["properties"]["volume_multiplier"], 1.5);
    }
  EXPECT_EQ(events, 1);
}

TEST_F(ProductAnalyticsTest, AnUnreachableServiceIsIgnored) {
  auto analytics = std::make_unique<ProductAnalytics>(
      ProductAnalytics::Config{.projectToken = kToken,
                               .baseURL = testing::unreachableLoopbackURL(),
                               .distinctId = "ID",
                               .hostName = "h",
                               .productName = [] { return std::string("Brevants"); }},
      httpClient());
  analytics->trackAppLaunched();
  analytics->flush();
  // The flag records that the profile was attempted, not that it was delivered: here no service
  // could have received it.
  EXPECT_TRUE(analytics->profileSent());
}

// Whether `flush` returns within a generous bound; one that does not is left waiting, with the
// analytics it waits on, so that the test can report it and go on.
bool flushReturns(std::unique_ptr<ProductAnalytics>& analytics) {
  // Shared with the thread, which may still be inside `flush` after this function has given up,
  // and must then find a live promise to fulfil.
  auto returned = std::make_shared<std::promise<void>>();
  auto future = returned->get_future();
  std::thread([flushed = analytics.get(), returned] {
    flushed->flush();
    returned->set_value();
  }).detach();
  // On a timeout the object is released, not destroyed, because the detached thread is still using
  // it. The caller's pointer is then null, and its later `reset` does nothing.
  if (future.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
  (void)analytics.release();
  return false;
}

// Requests that a stopped pool never runs, refused when it had stopped already or dropped while
// they waited behind the task it was running, are no longer in flight: flush, and with it the end
// of the analytics, returns, and nothing was sent.
TEST_F(ProductAnalyticsTest, RequestsAStoppedPoolNeverRunsAreNotWaitedFor) {
  for (const bool stoppedFirst : {true, false}) {
    SCOPED_TRACE(stoppedFirst ? "stopped before the requests" : "stopped while they wait");
    // Declared before the pool so that they are destroyed after it: the held task refers to both.
    std::atomic<bool> holding{false}, released{false};
    // With a single worker, the held task alone keeps every later request waiting.
    WorkerPool pool(1);
    pool.async([&] {
      holding.store(true);
      released.wait(false);
    });
    // The worker must have taken up the task before the pool is stopped; otherwise the stop could
    // drop this task too, and nothing would be held.
    ASSERT_TRUE(testing::testMainQueue().pumpUntil([&] { return holding.load(); }));
    // The deadline has already come and the held task cannot finish, so the stop is expected to
    // report false at once.
    const auto stop = [&] { EXPECT_FALSE(pool.stopAndWait(std::chrono::steady_clock::now())); };
    if (stoppedFirst) stop();
    auto analytics = make(kToken, &pool);
    analytics->trackAppLaunched();
    analytics->track("custom", ProductAnalytics::Properties::object());
    if (!stoppedFirst) {
      // The analytics' queue has handed the requests over: they wait behind the held task.
      EXPECT_TRUE(SerialQueue::waitUntilAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
      stop();
    }
    // Checked while the worker is still held, so a return cannot be due to the pool having run the
    // requests after all.
    EXPECT_TRUE(flushReturns(analytics)) << "flush still waits for requests the pool never ran";
    // The value changes before the notification because `wait(false)` goes back to sleep if it
    // still reads false.
    released.store(true);
    released.notify_all();
    // Ends the analytics before the endpoint is checked, so a request sent during destruction
    // would be caught too.
    analytics.reset();
    EXPECT_TRUE(endpoint.requests().empty());
  }
}

TEST(AccountMode, StartsAsBacktest) {
  // Also depends on earlier tests in the same process having put the mode back.
  EXPECT_EQ(accountMode(), "Backtest");
}

TEST(DeviceNotifier, PresentsWithBannerListAndSoundButNoBadge) {
  const auto options = DeviceNotifier::shared().willPresentNotification();
  EXPECT_EQ(options,
            (NotificationPresentationOptions{.banner = true, .list = true, .sound = true, .badge = false}));
  // Asking for the presentation options must not count as requesting permission. The notifier is
  // shared, so this holds only if nothing earlier in the process made that request.
  EXPECT_FALSE(DeviceNotifier::shared().didRequestAuth());
}

}  // namespace
}  // namespace brevants
