#pragma once

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sound.h"

namespace brevants::testing {

// Records every sound asked for, as "named:Glass", "system:1054" or "file:<path>", and the thread
// each was played on. Named sounds play unless the test marks them missing. What it reports
// includes every sound already handed to the sound queue: the readers wait for the queue first.
class FakeSoundPlayer final : public SoundPlayer {
 public:
  FakeSoundPlayer() = default;
  // Waits for the sound queue: nothing handed to it may reach a player that is gone.
  ~FakeSoundPlayer() override;
  FakeSoundPlayer(const FakeSoundPlayer&) = delete;
  FakeSoundPlayer& operator=(const FakeSoundPlayer&) = delete;

  bool playNamed(const std::string& macName) override;
  bool playSystemSound(int soundId) override;
  bool playFile(const std::string& path) override;
  void stopAll() override;

  void setMissing(const std::string& macName);
  std::vector<std::string> played() const;
  // The thread of each call, played or not (a missing named sound too), in call order.
  std::vector<std::thread::id> threads() const;
  int stopCount() const;
  void clear();

 private:
  void record(const std::string& sound);

  mutable std::mutex mutex_;
  std::set<std::string> missing_;
  std::vector<std::string> played_;
  std::vector<std::thread::id> threads_;
  int stops_ = 0;
};

// Installs a fake as the process sound player for its lifetime; the player before comes back.
class ScopedFakeSound {
 public:
  ScopedFakeSound() : previous_(installSoundPlayer(&fake_)) {}
  ~ScopedFakeSound() { installSoundPlayer(previous_); }
  ScopedFakeSound(const ScopedFakeSound&) = delete;
  ScopedFakeSound& operator=(const ScopedFakeSound&) = delete;
  FakeSoundPlayer& fake() { return fake_; }

 private:
  FakeSoundPlayer fake_;
  SoundPlayer* previous_;
};

}  // namespace brevants::testing
