/*
 * Checks the life of a live session: start registers a card for each symbol and granularity, an
 * optional staged boot starts them one by one, a periodic refresh adds up the totals, and stop
 * ends it. The store works on a real registry and preferences manager, over in-memory preferences
 * and a fake cloud. Boot steps and refreshes are due on the test main queue, so a test advances
 * that queue and then reads the observable fields. Statistics, trade dates and deployed capital
 * are shared by the process and must be put back afterwards.
 */
#include <gtest/gtest.h>

#include "platform/ProcessActivity.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Granularity.h"
#include "storage/ProcessActivityReasons.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCandleProvider.h"
#include "support/FakeCloudKeyValueStore.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/TradeDates.h"
#include "trading/TradingStats.h"
#include "trading/TradingStatsSetAside.h"
#include "trading/bots/BotStarter.h"
#include "trading/bots/CardBotTestSupport.h"
#include "trading/bots/LiveSessionStore.h"

namespace brevants::testing {
namespace {

class NoActivity final : public ProcessActivity {
 public:
  std::unique_ptr<Token> begin(const std::string&) override { return std::make_unique<Token>(); }
};

// Declaration order carries the lifetimes. The store points to the manager and the registry, so it
// is declared last and destroyed first; the manager in turn points to the preferences and the
// cloud above it.
class LiveSessionTest : public ::testing::Test {
 protected:
  LiveSessionTest() {
    installProcessActivity(&activity);
    // Started cards fetch nothing: every answer is an empty batch.
    savedProvider_ = candleProviderFactory();
    candleProviderFactory() = [](const std::string&, const std::string&) {
      auto provider = std::make_shared<FakeCandleProvider>();
      // Each provider gets four empty answers, enough for the few fetches a started card can make
      // in these tests.
      for (int i = 0; i < 4; ++i) provider->scriptCandles({});
      return provider;
    };
  }
  ~LiveSessionTest() override {
    // Runs before any member is destroyed: the session stops first, then the fetches still queued
    // are settled, and only then are the shared dates, activity and provider factory put back.
    live.stop();
    settleCardBots(registry);
    // A session start clears the process-wide trade dates; other tests' dates come back.
    TradeDateList::shared().assign(savedTradeDates_);
    installProcessActivity(nullptr);
    candleProviderFactory() = savedProvider_;
  }

  CandleProviderFactory savedProvider_;
  // Copied while the members are initialised, before a test can start a session and clear the
  // list.
  std::vector<TradeDates> savedTradeDates_ = TradeDateList::shared().all();

  static std::vector<std::string> symbols(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("S" + std::to_string(i));
    return out;
  }

  NoActivity activity;
  // The shared trading settings exist before this test's preferences go in: made first in here,
  // they would write every default into them.
  TradingSettingsStore& settings_ = TradingSettingsStore::shared();
  ScopedPreferences prefs;
  TradingStatsSetAside statsSetAside;
  FakeCloudKeyValueStore cloud{true};
  UserDefaultsManager manager{&prefs.store(), &cloud};
  CardBotRegistry registry;
  LiveSessionStore live{&manager, &registry};
};

// 30 symbols × 2 granularities give 60 cards. All of them count as active bots although none
// fetches, and the startup total stays 0 because no boot takes place.
TEST_F(LiveSessionTest, AlertSessionStartRegistersEveryCardAndStartsNone) {
  TradeDateList::shared().append({});
  live.start(symbols(30), {"15m", "5m"}, /*startCards=*/false);
  EXPECT_EQ(registry.keys().size(), 60u);
  ASSERT_NE(registry.find("S0_15m"), nullptr);
  EXPECT_FALSE(registry.find("S0_15m")->wantsLiveFetching());
  EXPECT_TRUE(live.isActive.get());
  EXPECT_FALSE(live.isStartingUp.get());
  EXPECT_EQ(live.startupTotal.get(), 0);
  EXPECT_EQ(live.activeBotCount.get(), 60);
  EXPECT_EQ(live.statusMessage.get(), "Monitoring 60 bots · 0 bot opens");
  EXPECT_TRUE(processActivityReasons().contains("live"));
  EXPECT_TRUE(TradeDateList::shared().all().empty());

  live.stop();
  EXPECT_FALSE(live.isActive.get());
  EXPECT_EQ(live.statusMessage.get(), "Stopped scanning");
  EXPECT_FALSE(processActivityReasons().contains("live"));
}

// Cards boot symbol by symbol, with the granularities in the given order inside each. The first
// starts within start() itself, so 1 of 4 is complete before the clock moves.
TEST_F(LiveSessionTest, StagedBootStartsOneCardPerStepUntilStopped) {
  live.start({"AAPL", "MSFT"}, {"1h", "5m"}, /*startCards=*/true);
  EXPECT_TRUE(live.isStartingUp.get());
  EXPECT_EQ(live.startupTotal.get(), 4);
  EXPECT_EQ(live.startupCompleted.get(), 1);
  EXPECT_EQ(live.startupCurrentLabel.get(), "AAPL · 1h / 60m");
  EXPECT_EQ(live.statusMessage.get(), "Starting 1/4 · AAPL · 1h / 60m");
  EXPECT_EQ(live.startupQuip.get(), LiveSessionStore::loadingQuips()[0]);
  testMainQueue().advance(LiveSessionStore::bootStepDelay);
  EXPECT_EQ(live.startupCompleted.get(), 2);
  EXPECT_EQ(live.startupCurrentLabel.get(), "AAPL · 5m");
  // Stopping between two steps must cancel the rest of the boot. The completed count stays at 2 as
  // a record of how far it came, and MSFT_1h is registered but was not started.
  live.stop();
  testMainQueue().advance(1);
  EXPECT_EQ(live.startupCompleted.get(), 2);
  EXPECT_FALSE(registry.find("MSFT_1h")->wantsLiveFetching());
  EXPECT_TRUE(live.startupQuip.get().empty());

  live.start({"AAPL"}, {"5m"}, true);
  // A boot needs one more step after its last card before the monitoring line appears, so a single
  // card is finished well within two steps.
  testMainQueue().advance(LiveSessionStore::bootStepDelay * 2);
  EXPECT_FALSE(live.isStartingUp.get());
  EXPECT_EQ(live.statusMessage.get(), "Monitoring 1 bots · 0 bot opens");
}

// A change from the cloud must not alter settings under a running session. The manager asks the
// query set here, notes that a merge is due, and leaves the preference unset until stop carries
// the merge out.
TEST_F(LiveSessionTest, CloudChangeDuringTheSessionIsMergedAtStop) {
  manager.setLiveSessionActiveQuery([this] { return live.isActive.get(); });
  live.start({"AAPL"}, {"5m"}, false);
  cloud.putRemote("trading_timeExitCandles", 44);
  cloud.putRemote(UserDefaultsManager::manifestKey, PlistValue{{"trading_timeExitCandles", 9e9}});
  cloud.fireExternalChange();
  EXPECT_TRUE(manager.deferredExternalMerge());
  EXPECT_FALSE(prefs->object("trading_timeExitCandles"));
  live.stop();
  EXPECT_FALSE(manager.deferredExternalMerge());
  EXPECT_EQ(prefs->object("trading_timeExitCandles"), PlistValue(44));
}

// Without a session, stop must not announce one as stopped. The fixture relies on this as well,
// since its destructor calls stop whether or not a session is running.
TEST_F(LiveSessionTest, StopOfAnInactiveStoreOnlyClearsTheBootFields) {
  live.statusMessage.set("before");
  live.stop();
  EXPECT_EQ(live.statusMessage.get(), "before");
}

// 1h and 60m have the same length but are separate cards with their own keys. Three cards give
// four readings: one right after start, one after each of the two further starts, and the closing
// step that shows the monitoring line and clears the quip.
TEST_F(LiveSessionTest, BootShowsEachCardWithItsLoadingLineThenTheMonitoringLine) {
  live.start({"AAA"}, {"1h", "60m", "5m"}, /*startCards=*/true);
  std::vector<std::string> lines{live.statusMessage.get()};
  std::vector<std::string> quips{live.startupQuip.get()};
  for (int step = 0; step < 3; ++step) {
    testMainQueue().advance(LiveSessionStore::bootStepDelay);
    lines.push_back(live.statusMessage.get());
    quips.push_back(live.startupQuip.get());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Starting 1/3 · AAA · 1h / 60m", "Starting 2/3 · AAA · 60m",
                                             "Starting 3/3 · AAA · 5m", "Monitoring 3 bots · 0 bot opens"}));
  const auto& all = LiveSessionStore::loadingQuips();
  EXPECT_EQ(quips, (std::vector<std::string>{all[0], all[1], all[2], ""}));
  // size() counts bytes, and the ellipsis takes three of them in UTF-8, so it is taken off before
  // the comparison.
  EXPECT_EQ(all[0].size() - std::string("…").size(), 29u);  // 30 characters with the ellipsis
  for (const char* key : {"AAA_1h", "AAA_60m", "AAA_5m"})
    EXPECT_TRUE(registry.find(key)->wantsLiveFetching());
}

// No refresh has run yet, so the line is the short one without the count of opens. Asking for
// cards to be started makes no difference when there are none.
TEST_F(LiveSessionTest, AnEmptySessionShowsTheFirstMonitoringLineAndBootsNothing) {
  live.start({}, {"5m"}, /*startCards=*/true);
  EXPECT_EQ(live.statusMessage.get(), "Monitoring 0 bots…");
  EXPECT_EQ(live.activeBotCount.get(), 0);
  EXPECT_FALSE(live.isStartingUp.get());
}

TEST_F(LiveSessionTest, TotalsCountOnlyWhatCardsRealizedSinceTheStart) {
  auto& stats = TradingStats::instance("BASE", "5m");
  // Set before the start, so the 120 becomes the card's baseline and is not counted as the
  // session's profit.
  stats.totalRealProfit.set(120);
  live.start({"BASE"}, {"5m"}, false);
  EXPECT_EQ(live.baselineRealizedByKey().at("BASE_5m"), 120.0);
  stats.totalRealProfit.set(150);
  DeployedCapitalStore::shared().updateLine("BASE", "5m", 1000, 2, -4);
  // The totals are recomputed on the refresh, not when a value changes. Realized is 150 − 120 =
  // 30, unrealized is −4, and the net is 26.
  testMainQueue().advance(LiveSessionStore::refreshInterval);
  EXPECT_EQ(live.sessionRealizedPnL.get(), 30.0);
  EXPECT_EQ(live.unrealizedPnL.get(), -4.0);
  EXPECT_EQ(live.totalNetPnL.get(), 26.0);
  EXPECT_EQ(live.openPositionCount.get(), 2);
  EXPECT_EQ(live.statusMessage.get(), "Monitoring 1 bots · 2 bot opens");

  live.stop();
  EXPECT_EQ(live.statusMessage.get(), "Stopped scanning · 2 open positions still at IBKR");
  // The capital line and the statistics outlive this test, so both are set back to zero for the
  // ones that follow.
  DeployedCapitalStore::shared().updateLine("BASE", "5m", 0, 0, 0);
  stats.totalRealProfit.set(0);
}

TEST(LoadingQuips, EveryLineEndsWithAnEllipsis) {
  ASSERT_EQ(LiveSessionStore::loadingQuips().size(), 12u);
  for (const auto& quip : LiveSessionStore::loadingQuips()) EXPECT_TRUE(quip.ends_with("…")) << quip;
  // The symbol is put in upper case and joined to the granularity with an underscore, which is the
  // form the registry lookups in these tests use.
  EXPECT_EQ(cardKey("aapl", "5m"), "AAPL_5m");
}

}  // namespace
}  // namespace brevants::testing
