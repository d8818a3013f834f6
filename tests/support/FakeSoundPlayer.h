#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Sound.h"

namespace brevants::testing {

// Records every sound asked for, as "named:Glass", "system:1054" or "file:<path>". Named
// sounds play unless the test marks them missing.
class FakeSoundPlayer final : public SoundPlayer {
 public:
  bool playNamed(const std::string& macName) override;
  bool playSystemSound(int soundId) override;
  bool playFile(const std::string& path) override;
  void stopAll() override;

  void setMissing(const std::string& macName);
  std::vector<std::string> played() const;
  int stopCount() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::set<std::string> missing_;
  std::vector<std::string> played_;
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
