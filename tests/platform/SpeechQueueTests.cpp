#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/SpeechQueue.h"
#include "support/FakeSpeechSynthesizer.h"

namespace brevants {
namespace {

// Sentences arriving from several threads at once while nothing is being spoken: only one reaches
// the device, the rest wait their turn, and each is spoken once. Two callers that both found the
// voice idle used to hand the device a sentence each, so two were spoken over each other.
TEST(SpeechQueue, SentencesFromManyThreadsReachTheDeviceOneAtATime) {
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  for (int round = 0; round < 40; ++round) {
    testing::FakeSpeechSynthesizer device;
    SpeechQueue queue([&]() -> SpeechSynthesizer& { return device; },
                      [](std::string sentence) { return Utterance{.text = std::move(sentence)}; });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&queue, t] {
        for (int i = 0; i < kEach; ++i) queue.enqueue(std::to_string(t) + "-" + std::to_string(i));
      });
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(device.texts().size(), 1u) << "round " << round;
    EXPECT_EQ(queue.waitingCount(), size_t(kThreads * kEach - 1));
    while (device.finish()) {
    }
    const auto spoken = device.texts();
    EXPECT_EQ(spoken.size(), size_t(kThreads * kEach));
    EXPECT_EQ(std::set<std::string>(spoken.begin(), spoken.end()).size(), spoken.size());
    EXPECT_FALSE(queue.isSpeaking());
  }
}

}  // namespace
}  // namespace brevants
