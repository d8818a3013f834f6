#pragma once

#include <filesystem>
#include <optional>

#include "platform/Sound.h"

namespace brevants {

// The application's own alert sound, "alert.wav", where it is installed (or built).
std::optional<std::filesystem::path> alertSoundFile();

// Plays the application's alert sound; system sound 1050 stands in when the file is missing or
// cannot be played (the failure is printed). The first hands it to the sound queue from any
// thread; the second plays it where it is called, as the sound queue does.
void playAlertSoundFile();
void playAlertSoundFile(SoundPlayer& player, const std::optional<std::filesystem::path>& file);

// The chime of a confirmed live entry: "Glass", or system sound 1057 when that is missing. Handed
// to the sound queue from any thread.
void playTradeEntrySound();
void playTradeEntrySound(SoundPlayer& player);

// A looping market alert. Nothing in this program starts it; the live session's stop silences it
// should something ever have. Main thread.
class MarketAlertSound {
 public:
  static MarketAlertSound& shared();

  SoundPlayer* player = nullptr;  // the player of the loop, while one runs
  bool isLooping = false;

  void stop();
};

}  // namespace brevants
