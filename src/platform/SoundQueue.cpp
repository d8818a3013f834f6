#include "platform/SoundQueue.h"

#include "platform/MainQueue.h"

namespace brevants {

SoundQueue& SoundQueue::shared() {
  static auto* queue = new SoundQueue;  // immortal: any thread may hand a sound over until the end
  return *queue;
}

void SoundQueue::play(SoundPlayer& player, Sound sound) {
  queue_.async([&player, sound = std::move(sound)] { sound(player); });
}

void SoundQueue::playOncePerTurn(SoundPlayer& player, std::string key, Sound sound) {
  if (!hasMainQueue()) return play(player, std::move(sound));
  bool postEndOfTurn = false;
  {
    std::lock_guard lock(mutex_);
    if (!playedThisTurn_.emplace(&player, std::move(key)).second) return;
    postEndOfTurn = !std::exchange(endOfTurnPosted_, true);
  }
  // Posted behind everything already queued: the alerts published in this turn come first.
  if (postEndOfTurn) mainQueue().post([this] { endTurn(); });
  play(player, std::move(sound));
}

void SoundQueue::endTurn() {
  std::lock_guard lock(mutex_);
  playedThisTurn_.clear();
  endOfTurnPosted_ = false;
}

void SoundQueue::release(SoundPlayer& player) {
  waitUntilPlayed();
  std::lock_guard lock(mutex_);
  std::erase_if(playedThisTurn_, [&](const auto& played) { return played.first == &player; });
}

void SoundQueue::waitUntilPlayed() {
  if (queue_.hasThread()) queue_.sync([] {});
}

}  // namespace brevants
