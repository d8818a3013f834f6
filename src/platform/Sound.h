#pragma once

#include <string>

namespace brevants {

// Short system sounds. Each call reports whether the sound was played.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual bool playNamed(const std::string& macName) = 0;  // "Glass", "Basso", …
  virtual bool playSystemSound(int soundId) = 0;           // numbered system sounds
  virtual bool playFile(const std::string& path) = 0;
  virtual void stopAll() = 0;
};

SoundPlayer& soundPlayer();
void installSoundPlayer(SoundPlayer* player);  // not owned; nullptr restores libcanberra

}  // namespace brevants
