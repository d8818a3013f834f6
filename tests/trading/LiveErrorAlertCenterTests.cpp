/*
 * Checks how a failure report becomes an alert with a repeating sound, and how a session's end
 * silences it. A report passes a gate on the calling thread and is then handled on the main queue,
 * so tests run that queue before looking at the result. The center shows one alert, keeps one
 * waiting and only counts further distinct failures. Later tests use the shared center with a real
 * live session store, then check the sound helpers against fake players. Session state, test mode
 * and the shared objects outlive a test, so those that change them must leave them as later tests
 * expect.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/ProcessActivity.h"
#include "platform/Resources.h"
#include "storage/TestModeStore.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCloudKeyValueStore.h"
#include "support/FakeSoundPlayer.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/AlertSounds.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/LiveSessionState.h"
#include "trading/bots/BotStarter.h"
#include "trading/bots/LiveSessionStore.h"

namespace brevants {
namespace {

using testing::FakeSoundPlayer;
using testing::testMainQueue;

class LiveErrorAlertTest : public ::testing::Test {
 protected:
  // The hooks capture this and read mayReport and sounds when called, so center may be declared
  // ahead of them only as long as its construction calls neither hook.
  LiveErrorAlertCenter center{{
      .mayReport = [this] { return mayReport.load(); },
      .playSound = [this] { ++sounds; },
  }};
  // Atomic because the gate is asked on whichever thread reports, including the workers below.
  std::atomic<bool> mayReport{true};
  int sounds = 0;

  // Reports and handles the report in one step, so a test can check the outcome on its next line.
  void report(const std::string& title, const std::string& symbol = "AAPL",
              const std::string& granularity = "5m", const std::string& message = "HTTP 500") {
    center.report(title, message, symbol, granularity);
    testMainQueue().runDue();
  }
  std::string shownTitle() const {
    return center.presentedAlert.get() ? center.presentedAlert.get()->title : "(none)";
  }
};

TEST_F(LiveErrorAlertTest, FourFailuresShowOneKeepOneWaitingAndCountTheRest) {
  report("one");
  EXPECT_EQ(shownTitle(), "one");
  EXPECT_EQ(center.presentedAlert.get()->symbol, "AAPL");
  EXPECT_EQ(center.presentedAlert.get()->message, "HTTP 500");
  EXPECT_EQ(sounds, 1);
  // "two" takes the single waiting place; "three" and "four" find it taken and only raise the
  // count.
  report("two");
  report("three");
  report("four");
  EXPECT_EQ(shownTitle(), "one");
  EXPECT_EQ(center.queuedCount.get(), 1);
  EXPECT_EQ(center.suppressedCount.get(), 2);
  EXPECT_EQ(sounds, 1) << "only a presented alert sounds";

  // The sound repeats every 30 s while an alert is shown.
  testMainQueue().advance(30);
  EXPECT_EQ(sounds, 2);
  // Stops halfway through a period. Had the dismissal below kept the old schedule, the sound would
  // come 15 s later instead of 30.
  testMainQueue().advance(15);

  center.dismissPresented();
  EXPECT_EQ(shownTitle(), "two");
  EXPECT_EQ(center.queuedCount.get(), 0);
  EXPECT_EQ(center.suppressedCount.get(), 2);
  EXPECT_EQ(sounds, 3);
  testMainQueue().advance(29);  // presenting restarted the 30-second period
  EXPECT_EQ(sounds, 3);
  testMainQueue().advance(1);
  EXPECT_EQ(sounds, 4);

  // With nothing left to show, the suppressed count starts over and the repeating ends; the 90 s
  // below would otherwise bring three more sounds.
  center.dismissPresented();
  EXPECT_EQ(shownTitle(), "(none)");
  EXPECT_EQ(center.suppressedCount.get(), 0);
  EXPECT_FALSE(center.isSoundRepeating());
  testMainQueue().advance(90);
  EXPECT_EQ(sounds, 4);
}

TEST_F(LiveErrorAlertTest, ARepeatedFailureIsShownOnce) {
  // The second report spells the symbol in lower case, which still counts as the same failure.
  for (int i = 0; i < 3; ++i) report("Candle fetch failed", i == 1 ? "aapl" : "AAPL");
  EXPECT_EQ(shownTitle(), "Candle fetch failed");
  EXPECT_EQ(center.queuedCount.get(), 0);
  EXPECT_EQ(center.suppressedCount.get(), 0);

  // A repeat of the waiting alert is dropped too; any field that differs makes a new failure.
  report("Candle fetch failed", "MSFT");
  report("Candle fetch failed", "MSFT");
  EXPECT_EQ(center.queuedCount.get(), 1);
  EXPECT_EQ(center.suppressedCount.get(), 0);
  // Only the message differs from the shown alert, yet that makes it new. MSFT holds the waiting
  // place, so it is counted, not queued.
  report("Candle fetch failed", "AAPL", "5m", "timeout");
  EXPECT_EQ(center.suppressedCount.get(), 1);
  EXPECT_EQ(sounds, 1);
}

TEST_F(LiveErrorAlertTest, NothingIsShownWhenReportingIsNotAllowed) {
  mayReport = false;
  report("one");
  EXPECT_EQ(shownTitle(), "(none)");
  EXPECT_EQ(testMainQueue().runDue(), 0) << "nothing was even queued";
  EXPECT_EQ(sounds, 0);
}

TEST_F(LiveErrorAlertTest, ClearingARecoveredCardRemovesItsAlertsWhateverTheCase) {
  report("Candle fetch failed", "AAPL", "5m");
  report("Candle fetch failed", "MSFT", "5m");
  // Removes the waiting alert only; the shown one has the same title but another symbol and stays.
  center.clearAlerts("Candle fetch failed", "msft", "5m");
  EXPECT_EQ(center.queuedCount.get(), 0);
  EXPECT_TRUE(center.queue().empty());
  EXPECT_EQ(shownTitle(), "Candle fetch failed");

  report("Candle fetch failed", "MSFT", "15m");
  center.clearAlerts("Other failure", "aapl", "5m");         // another title: untouched
  center.clearAlerts("Candle fetch failed", "aapl", "15m");  // another card: untouched
  EXPECT_EQ(center.presentedAlert.get()->symbol, "AAPL");
  // Clearing the shown alert works like dismissing it: MSFT 15m, waiting since its report, moves
  // up.
  center.clearAlerts("Candle fetch failed", "aapl", "5m");
  ASSERT_TRUE(center.presentedAlert.get());
  EXPECT_EQ(center.presentedAlert.get()->granularity, "15m") << "the waiting alert comes up";
  center.clearAlerts("Candle fetch failed", "msft", "15m");
  EXPECT_EQ(shownTitle(), "(none)");
  EXPECT_FALSE(center.isSoundRepeating());
}

TEST_F(LiveErrorAlertTest, DismissAllForgetsEverything) {
  for (const char* title : {"a", "b", "c"}) report(title);
  center.dismissAll();
  EXPECT_EQ(shownTitle(), "(none)");
  EXPECT_EQ(center.queuedCount.get(), 0);
  EXPECT_EQ(center.suppressedCount.get(), 0);
  EXPECT_TRUE(center.queue().empty());
  // Two full periods pass in silence, so the one sound counted is still that of "a".
  testMainQueue().advance(60);
  EXPECT_EQ(sounds, 1);
  report("a");  // the same failure may be shown again
  EXPECT_EQ(shownTitle(), "a");
}

TEST_F(LiveErrorAlertTest, ReportsFromManyThreadsAreCountedOnTheMainThread) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      // t * 25 + i gives 100 different symbols, S0 to S99, so none is dropped as a repeat: one is
      // shown, one waits and 98 are counted. Which one is shown depends on the threads, so its
      // symbol is not checked.
      for (int i = 0; i < 25; ++i)
        center.report("Candle fetch failed", "HTTP 500", "S" + std::to_string(t * 25 + i), "5m");
    });
  for (auto& thread : threads) thread.join();
  testMainQueue().runDue();
  EXPECT_TRUE(center.presentedAlert.get());
  EXPECT_EQ(center.queuedCount.get(), 1);
  EXPECT_EQ(center.suppressedCount.get(), 98);
}

// The default gate reads the live session and the test mode from the reporting thread.
TEST(LiveErrorAlertGate, OnlyALiveSessionOutsideTestModeRaisesAlerts) {
  int sounds = 0;
  // A null mayReport selects the default gate, while the sound stays replaced so that it can be
  // counted.
  LiveErrorAlertCenter center{{.mayReport = nullptr, .playSound = [&] { ++sounds; }}};
  auto reportFromWorker = [&] {
    // The join ensures the report is queued before the main queue runs.
    std::thread([&] { center.report("Candle fetch failed", "HTTP 500", "AAPL", "5m"); }).join();
    testMainQueue().runDue();
    return center.presentedAlert.get().has_value();
  };
  setLiveSessionActive(false);
  EXPECT_FALSE(reportFromWorker()) << "no live session";
  setLiveSessionActive(true);
  TestModeStore::shared().isEnabled.set(true);
  EXPECT_FALSE(reportFromWorker()) << "test mode";
  TestModeStore::shared().isEnabled.set(false);
  EXPECT_TRUE(reportFromWorker());
  // The flag is global to the process; left on, it would open the default gate for later tests.
  setLiveSessionActive(false);
  EXPECT_EQ(sounds, 1);
}

// Hands out plain tokens, so starting a live session here asks nothing of the operating system.
class NoActivity final : public ProcessActivity {
 public:
  std::unique_ptr<Token> begin(const std::string&) override { return std::make_unique<Token>(); }
};

// A live session store of its own, over private preferences and cloud, with no process activity.
struct LiveSessionWorld {
  // The installed pointer refers to a member, so the destructor clears it before that member goes.
  // The members below are declared in order of use: preferences and cloud before the manager,
  // manager and registry before the live store that points to them.
  LiveSessionWorld() { installProcessActivity(&activity); }
  ~LiveSessionWorld() { installProcessActivity(nullptr); }
  NoActivity activity;
  testing::ScopedPreferences prefs;
  testing::FakeCloudKeyValueStore cloud{true};
  UserDefaultsManager manager{&prefs.store(), &cloud};
  CardBotRegistry registry;
  LiveSessionStore live{&manager, &registry};
  testing::ScopedFakeSound sounds;
};

TEST(LiveErrorAlertGate, TheLiveSessionOpensTheGateAndItsStopDismissesEverything) {
  LiveSessionWorld world;
  LiveSessionStore& live = world.live;
  testing::ConsoleCapture console;
  FakeSoundPlayer player;
  // The shared sound now points at a local player. Stopping the session must clear that pointer
  // before the player goes out of scope.
  MarketAlertSound::shared().player = &player;
  // Set by hand, since stopping acts only on a looping sound; without it the stop count and
  // console line below would not appear.
  MarketAlertSound::shared().isLooping = true;

  live.start({"AAPL"}, {"5m"}, /*startCards=*/false);
  EXPECT_TRUE(isLiveSessionActive());
  std::thread([] {
    LiveErrorAlertCenter::shared().report("Candle fetch failed", "HTTP 500", "aapl", "5m");
  }).join();
  testMainQueue().runDue();
  ASSERT_TRUE(LiveErrorAlertCenter::shared().presentedAlert.get());

  // One call has to close the gate, dismiss the shared center's alerts and end the looping market
  // sound.
  live.stop();
  EXPECT_FALSE(isLiveSessionActive());
  EXPECT_FALSE(LiveErrorAlertCenter::shared().presentedAlert.get());
  EXPECT_FALSE(LiveErrorAlertCenter::shared().isSoundRepeating());
  EXPECT_FALSE(MarketAlertSound::shared().isLooping);
  EXPECT_EQ(player.stopCount(), 1);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"🔕 Alert stopped"});
}

// Card threads report failures while the session stops. A report that passed the gate just before
// the stop reaches the main queue after it: none of them may be shown, its sound repeating.
TEST(LiveErrorAlertGate, NoFailureReportedAsTheSessionStopsIsShownAfterIt) {
  LiveSessionWorld world;
  LiveSessionStore& live = world.live;
  auto& center = LiveErrorAlertCenter::shared();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    live.start({"AAPL"}, {"5m"}, /*startCards=*/false);
    std::atomic<int> reported{0};
    std::atomic<bool> stopped{false};
    std::vector<std::thread> cards;
    for (int t = 0; t < 4; ++t)
      cards.emplace_back([&, t] {
        for (int i = 0; i < 500 && !stopped.load(); ++i) {
          // Symbol and granularity together differ for each report within a round, so none is
          // dropped as a repeat and each one could become an alert.
          center.report("Candle fetch failed", "HTTP 500", "S" + std::to_string(t), std::to_string(i) + "m");
          reported.fetch_add(1);
        }
      });
    while (reported.load() < 4) std::this_thread::yield();
    // By now at least four reports were made, so the stop runs while cards are likely still
    // reporting.
    live.stop();
    // Set only after the stop returns, which lets reports keep arriving during it.
    stopped = true;
    for (auto& card : cards) card.join();
    // Runs after the joins, so reports queued before, during and after the stop have all been
    // handled when the checks look.
    testMainQueue().runDue();
    EXPECT_FALSE(center.presentedAlert.get());
    EXPECT_EQ(center.queuedCount.get(), 0);
    EXPECT_FALSE(center.isSoundRepeating());
  }
}

// A player whose file playback fails, as with no sound server.
class FilelessPlayer final : public SoundPlayer {
 public:
  bool playNamed(const std::string& name) override { return fake.playNamed(name); }
  bool playSystemSound(int id) override { return fake.playSystemSound(id); }
  // Fails without telling the inner fake, so its list holds only what was played instead.
  bool playFile(const std::string&) override { return false; }
  void stopAll() override {}
  FakeSoundPlayer fake;
};

TEST(AlertSounds, TheAlertSoundFallsBackToTheSystemSound) {
  FakeSoundPlayer player;
  playAlertSoundFile(player, std::filesystem::path("/opt/brevants/alert.wav"));
  // Having no file leads to the same system sound as a file that fails to play.
  playAlertSoundFile(player, std::nullopt);
  EXPECT_EQ(player.played(), (std::vector<std::string>{"file:/opt/brevants/alert.wav", "system:1050"}));

  testing::ConsoleCapture console;
  FilelessPlayer fileless;
  playAlertSoundFile(fileless, std::filesystem::path("/opt/brevants/alert.wav"));
  EXPECT_EQ(fileless.fake.played(), std::vector<std::string>{"system:1050"});
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_TRUE(console.lines()[0].starts_with("❌ Failed to play alert sound: ")) << console.lines()[0];
}

TEST(AlertSounds, TheApplicationShipsAShortAlertSound) {
  auto file = alertSoundFile();
  ASSERT_TRUE(file) << "the build makes alert.wav";
  EXPECT_EQ(file->filename(), "alert.wav");
  std::ifstream in(*file, std::ios::binary);
  // A plain WAV header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk and 8 for the
  // data chunk's name and size.
  std::string header(44, '\0');
  in.read(header.data(), 44);
  ASSERT_TRUE(in);
  EXPECT_EQ(header.substr(0, 4), "RIFF");
  EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
  // WAV numbers are little-endian. Each char goes through uint8_t first, because a signed char of
  // 0xFF would widen to 0xFFFFFFFF and spoil the upper bytes.
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(header[at])) | uint32_t(uint8_t(header[at + 1])) << 8 |
           uint32_t(uint8_t(header[at + 2])) << 16 | uint32_t(uint8_t(header[at + 3])) << 24;
  };
  // For example, 44100 data bytes at 88200 bytes per second last 0.5 s.
  const double seconds = double(u32(40)) / u32(28);  // data bytes ÷ bytes per second
  EXPECT_GT(seconds, 0.2);
  EXPECT_LT(seconds, 2.0);
  // The samples must end the file: a cut file or an extra chunk after the data would change this
  // sum.
  EXPECT_EQ(std::filesystem::file_size(*file), 44 + u32(40));

  // Only a plain file name is looked up.
  for (const char* name :
       {"", ".", "..", "../brevants/alert.wav", "brevants/alert.wav", "/etc/passwd", "missing.wav"})
    EXPECT_FALSE(applicationResource(name)) << name;
}

TEST(AlertSounds, TheTradeEntryChimeIsPlayedOnTheSoundQueue) {
  FakeSoundPlayer player;
  std::thread([&] { playTradeEntrySound(player); }).join();
  EXPECT_EQ(player.played(), std::vector<std::string>{"named:Glass"});
  // With the named sound missing, the second call falls back to a system sound.
  player.setMissing("Glass");
  playTradeEntrySound(player);
  EXPECT_EQ(player.played(), (std::vector<std::string>{"named:Glass", "system:1057"}));
  // The second call came from this thread, so a player called directly would have recorded its id
  // here.
  for (auto thread : player.threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(AlertSounds, StoppingTheMarketAlertSoundOnlyActsWhileItLoops) {
  testing::ConsoleCapture console;
  FakeSoundPlayer player;
  MarketAlertSound sound;
  sound.player = &player;
  // Not looping yet, so the player is left alone and the console stays quiet.
  sound.stop();
  EXPECT_EQ(player.stopCount(), 0);
  EXPECT_TRUE(console.lines().empty());

  sound.isLooping = true;
  sound.stop();
  EXPECT_EQ(player.stopCount(), 1);
  // Stopping also forgets the player, which the caller owns and may destroy afterwards.
  EXPECT_EQ(sound.player, nullptr);
  EXPECT_FALSE(sound.isLooping);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"🔕 Alert stopped"});
}

}  // namespace
}  // namespace brevants
