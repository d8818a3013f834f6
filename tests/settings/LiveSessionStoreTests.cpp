/*
 * Tests a live session from start to stop: which cards get registered and started, what the
 * observable status fields show, and how a cloud change is held back meanwhile. The fixture joins
 * a LiveSessionStore to its own card registry and to a settings manager over in-memory preferences
 * and a fake cloud. Staged startup runs on the test main queue, so time moves when a test calls
 * advance.
 */
#include <gtest/gtest.h>

#include "platform/ProcessActivity.h"
#include "storage/ProcessActivityReasons.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCloudKeyValueStore.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/TradeDates.h"
#include "trading/bots/CardBot.h"
#include "trading/bots/LiveSessionStore.h"

namespace brevants::testing {
namespace {

// Hands out plain tokens, so a session can hold an activity without touching the operating system.
class NoActivity final : public ProcessActivity {
 public:
  std::unique_ptr<Token> begin(const std::string&) override { return std::make_unique<Token>(); }
};

class LiveSessionTest : public ::testing::Test {
 protected:
  LiveSessionTest() { installProcessActivity(&activity); }
  // Stops the session while the activity is still installed, then uninstalls it before the member
  // is destroyed.
  ~LiveSessionTest() override {
    live.stop();
    installProcessActivity(nullptr);
  }

  static std::vector<std::string> symbols(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("S" + std::to_string(i));
    return out;
  }

  // Declaration order matters: members are destroyed in reverse, so live goes before the registry
  // and manager it points to.
  NoActivity activity;
  ScopedPreferences prefs;
  FakeCloudKeyValueStore cloud{true};
  UserDefaultsManager manager{&prefs.store(), &cloud};
  CardBotRegistry registry;
  LiveSessionStore live{&manager, &registry};
};

// 30 symbols times 2 timeframes give 60 cards, all counted as active bots although none is
// started.
TEST_F(LiveSessionTest, AlertSessionStartRegistersEveryCardAndStartsNone) {
  TradeDateList::shared().append({});
  live.start(symbols(30), {"15m", "5m"}, /*startCards=*/false);
  EXPECT_EQ(registry.keys().size(), 60u);
  ASSERT_NE(registry.find("S0_15m"), nullptr);
  EXPECT_FALSE(registry.find("S0_15m")->isStarted());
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

// Two symbols and two timeframes make 4 steps, taken symbol by symbol. The first card starts
// inside start itself, and each bootStepDelay brings one more.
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
  live.stop();
  // Runs past the time of the next step to show that stop cancelled it: the count stays at 2 and
  // MSFT is never started.
  testMainQueue().advance(1);
  EXPECT_EQ(live.startupCompleted.get(), 2);
  EXPECT_FALSE(registry.find("MSFT_1h")->isStarted());
  EXPECT_TRUE(live.startupQuip.get().empty());

  live.start({"AAPL"}, {"5m"}, true);
  testMainQueue().advance(LiveSessionStore::bootStepDelay * 2);
  EXPECT_FALSE(live.isStartingUp.get());
  EXPECT_EQ(live.statusMessage.get(), "Monitoring 1 bots · 0 bot opens");
}

TEST_F(LiveSessionTest, CloudChangeDuringTheSessionIsMergedAtStop) {
  // The manager asks this query whether a session is running, and defers the merge while it
  // answers true.
  manager.setLiveSessionActiveQuery([this] { return live.isActive.get(); });
  live.start({"AAPL"}, {"5m"}, false);
  cloud.putRemote("trading_timeExitCandles", 44);
  cloud.putRemote(UserDefaultsManager::manifestKey, PlistValue{{"trading_timeExitCandles", 9e9}});
  cloud.fireExternalChange();
  EXPECT_TRUE(manager.deferredExternalMerge());
  EXPECT_FALSE(prefs->object("trading_timeExitCandles"));
  // Stopping is what applies the waiting merge, so 44 reaches the preferences here.
  live.stop();
  EXPECT_FALSE(manager.deferredExternalMerge());
  EXPECT_EQ(prefs->object("trading_timeExitCandles"), PlistValue(44));
}

// An idle stop must not overwrite the message with "Stopped scanning".
TEST_F(LiveSessionTest, StopOfAnInactiveStoreOnlyClearsTheBootFields) {
  live.statusMessage.set("before");
  live.stop();
  EXPECT_EQ(live.statusMessage.get(), "before");
}

TEST(LoadingQuips, EveryLineEndsWithAnEllipsis) {
  ASSERT_EQ(LiveSessionStore::loadingQuips().size(), 12u);
  for (const auto& quip : LiveSessionStore::loadingQuips()) EXPECT_TRUE(quip.ends_with("…")) << quip;
  // The symbol is upper-cased in the key, while the timeframe keeps its case.
  EXPECT_EQ(cardKey("aapl", "5m"), "AAPL_5m");
}

}  // namespace
}  // namespace brevants::testing
