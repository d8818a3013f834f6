#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlertTestSupport.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertVoiceSuite.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using Side = Brevant::Side;
using testing::testMainQueue;

// The feed and the voice suite wired as the application wires them, sounding through a fake
// player that notes the thread of every sound.
class AlertSoundTest : public ::testing::Test {
 protected:
  std::unique_ptr<AlertFeedStore> makeFeed() {
    AlertFeedStore::Delivery delivery{
        [this](const Brevant& a) { suite.announce(a); },
        [this] { return suite.isEnabled.get(); },
        {},
        {},
    };
    return std::make_unique<AlertFeedStore>(
        AlertFeedStore::Environment{home.dataHome() / "Brevants" / "AlertHistory.json", delivery, &sounds});
  }

  // As the session coordinator hands over the alerts of one evaluation: each in its own task on the
  // main queue, all of them queued before the first runs.
  void publishInOneTurn(AlertFeedStore& feed, int count) {
    for (int i = 0; i < count; ++i) {
      const Date candle = Date::fromEpoch(1767628800.0 + 60.0 * published_++);
      Brevant alert = testing::makeAlert("S" + std::to_string(i % 30), "5m", Pattern::hammer,
                                         i % 2 ? Side::short_ : Side::long_, candle, now());
      mainQueue().post([&feed, alert] { feed.publish(alert); });
    }
    testMainQueue().runDue();
  }

  testing::TempHome home;
  testing::FakeSpeechSynthesizer speech;
  testing::FakeSoundPlayer sounds;
  AlertVoiceSuite suite{speech, sounds};

 private:
  int published_ = 0;
};

TEST_F(AlertSoundTest, ABurstInOneTurnPlaysOneSoundPerSideOffTheMainThread) {
  struct Case {
    bool voiceOn;
    std::vector<std::string> perBurst;  // a long alert first, then a short one
  } cases[] = {
      {true, {"named:Glass", "named:Funk"}},
      // Voice off: the feed adds its own numbered sound to the suite's named one.
      {false, {"named:Glass", "system:1054", "named:Funk", "system:1053"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voiceOn ? "voice on" : "voice off");
    suite.isEnabled.set(c.voiceOn);
    sounds.clear();
    auto feed = makeFeed();

    publishInOneTurn(*feed, 240);
    ASSERT_EQ(feed->active.get().size(), 240u);
    EXPECT_EQ(sounds.played(), c.perBurst);
    const auto threads = sounds.threads();
    EXPECT_EQ(std::count(threads.begin(), threads.end(), std::this_thread::get_id()), 0)
        << "played on the main thread";

    // The next turn's alerts sound again, once per side again.
    publishInOneTurn(*feed, 3);
    std::vector<std::string> twoBursts = c.perBurst;
    twoBursts.insert(twoBursts.end(), c.perBurst.begin(), c.perBurst.end());
    EXPECT_EQ(sounds.played(), twoBursts);
    feed->waitForPendingWrites();
  }
}

}  // namespace
}  // namespace brevants
