#pragma once

#include <optional>
#include <string>

namespace brevants {

// Short system sounds. Each call reports whether the sound was started; with no sound server
// (or no such sound) it reports false. A call may open the audio device and decode the sound, so
// the application makes them on the sound queue only (SoundQueue.h), never on the main thread.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual bool playNamed(const std::string& macName) = 0;  // "Glass", "Basso", …
  virtual bool playSystemSound(int soundId) = 0;           // numbered system sounds
  virtual bool playFile(const std::string& path) = 0;
  virtual void stopAll() = 0;
};

SoundPlayer& soundPlayer();
// Not owned; nullptr restores libcanberra. Returns the one installed before (nullptr: libcanberra).
SoundPlayer* installSoundPlayer(SoundPlayer* player);

// The freedesktop event sound that stands in for a macOS sound name ("Glass" →
// "message-new-instant"); absent for a name the table does not know.
std::optional<std::string> freedesktopSoundForName(const std::string& macName);
// The freedesktop event sound for a numbered system sound; unknown numbers give "bell".
std::string freedesktopSoundForId(int soundId);

}  // namespace brevants
