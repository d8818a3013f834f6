#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/SerialQueue.h"
#include "platform/Sound.h"

namespace brevants {

// Every sound of the application plays on one serial queue, "com.brevants.sound": opening the
// audio device, reading its configuration and decoding a sound can take long enough to stall the
// window, and without a sound server each try takes longer still. Whoever asks for a sound hands it
// over and goes on; the main thread never waits for the queue.
class SoundQueue {
 public:
  // What to play once its turn on the queue comes, given the player to play it through.
  using Sound = std::function<void(SoundPlayer& player)>;

  static SoundQueue& shared();

  SoundQueue(const SoundQueue&) = delete;
  SoundQueue& operator=(const SoundQueue&) = delete;

  // Any thread. `player` stays alive until the sound has played (see `release`).
  void play(SoundPlayer& player, Sound sound);
  // The same, once per main-queue turn: a sound whose key was already asked of the same player in
  // this turn is not played again, so a burst of alerts plays each sound once, not once per alert.
  void playOncePerTurn(SoundPlayer& player, std::string key, Sound sound);

  // For a player that goes before the process does (tests, benchmarks); called from its
  // destructor, never by the application: waits until every sound handed over so far has played,
  // then forgets what the player played in this turn.
  void release(SoundPlayer& player);
  // Any thread but the queue's own: returns once every sound handed over so far has played.
  void waitUntilPlayed();

 private:
  SoundQueue() = default;
  void endTurn();

  SerialQueue queue_{"com.brevants.sound"};
  std::mutex mutex_;  // guards the two below
  std::set<std::pair<const SoundPlayer*, std::string>> playedThisTurn_;
  bool endOfTurnPosted_ = false;
};

}  // namespace brevants
