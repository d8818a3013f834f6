#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/SoundDeviceBackoff.h"
#include "platform/SoundQueue.h"
#include "support/FakeSoundPlayer.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::FakeSoundPlayer;
using testing::testMainQueue;

void playSystemSound(SoundQueue& queue, FakeSoundPlayer& player, int id) {
  queue.playOncePerTurn(player, std::to_string(id), [id](SoundPlayer& p) { p.playSystemSound(id); });
}

TEST(SoundQueue, EachSoundPlaysOncePerTurnForEachPlayerOnTheSoundQueue) {
  auto& queue = SoundQueue::shared();
  FakeSoundPlayer first;
  FakeSoundPlayer second;
  for (int i = 0; i < 50; ++i) {
    playSystemSound(queue, first, 1054);
    playSystemSound(queue, first, 1053);
    playSystemSound(queue, second, 1054);
  }
  // Sounds handed over without a turn of their own are never merged.
  queue.play(first, [](SoundPlayer& p) { p.playSystemSound(1054); });
  EXPECT_EQ(first.played(), (std::vector<std::string>{"system:1054", "system:1053", "system:1054"}));
  EXPECT_EQ(second.played(), std::vector<std::string>{"system:1054"});

  testMainQueue().runDue();  // the turn ends
  playSystemSound(queue, first, 1054);
  EXPECT_EQ(first.played().size(), 4u);

  const auto threads = first.threads();
  EXPECT_EQ(std::count(threads.begin(), threads.end(), std::this_thread::get_id()), 0)
      << "played on the main thread";
  EXPECT_EQ(threads.front(), threads.back()) << "one serial queue plays every sound";
  testMainQueue().runDue();
}

TEST(SoundDeviceBackoff, AfterTheDeviceFailsItIsLeftAloneLongerEachTimeAndTheConsoleToldOnce) {
  testing::ConsoleCapture console;
  SoundDeviceBackoff backoff("Sounds");
  const Date t0 = Date::fromEpoch(1767628800.0);
  EXPECT_TRUE(backoff.mayTry(t0));

  // Each try after a wait that fails again doubles the wait, up to ten minutes.
  backoff.failed(t0, "File or data not found");
  Date t = t0;
  for (double wait : {30.0, 60.0, 120.0, 240.0, 480.0, 600.0, 600.0}) {
    EXPECT_FALSE(backoff.mayTry(t.adding(wait - 1))) << wait;
    t = t.adding(wait);
    EXPECT_TRUE(backoff.mayTry(t)) << wait;
    backoff.failed(t, "File or data not found");
  }
  const std::string failing =
      "⚠️ Sounds could not be played (File or data not found); the sound device is tried again from time "
      "to "
      "time";
  EXPECT_EQ(console.lines(), std::vector<std::string>{failing});

  // A sound that plays ends the waiting and is told; a later run of failures is told again and
  // waits the first wait again.
  t = t.adding(600);
  backoff.succeeded();
  EXPECT_TRUE(backoff.mayTry(t));
  backoff.failed(t, "Not available");
  EXPECT_FALSE(backoff.mayTry(t.adding(29)));
  EXPECT_TRUE(backoff.mayTry(t.adding(30)));
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{
                failing, "✅ Sounds played again",
                "⚠️ Sounds could not be played (Not available); the sound device is tried "
                "again from time to time"}));
}

}  // namespace
}  // namespace brevants
