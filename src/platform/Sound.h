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

// Whether a desktop sound theme has a sound for the event, or for a shorter name the event falls
// back to ("message-new-instant" → "message-new" → "message"), in any theme, output profile or
// language of the sound folders (the XDG data folders' "sounds"). Wider than
// the sound library's look-up on purpose: a sound found here that the library reports as not found
// was not found for want of a device, which the library reports the same way.
bool soundThemesHave(const std::string& eventId);

}  // namespace brevants
