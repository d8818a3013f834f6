#pragma once

#include <string_view>

#include "platform/Date.h"

namespace brevants {

// Without a sound server every sound tries the audio device anew, and the audio library prints a
// screenful of errors each time: a storm of alerts filled hundreds of megabytes of log. Once plays
// fail in a row the device is left alone for a while, each wait twice the last up to ten minutes,
// and the console is told once. One failure alone is not enough: a sound missing from the theme
// fails too, and its stand-in must still get its try. Not thread-safe: the sound queue uses it.
class SoundDeviceBackoff {
 public:
  static constexpr int kFailuresInARow = 2;
  static constexpr double kFirstWaitSeconds = 30.0;
  static constexpr double kLongestWaitSeconds = 600.0;

  // Whether the device may be tried at `now`.
  bool mayTry(Date now) const { return now >= nextTry_; }
  void failed(Date now, std::string_view reason);
  void succeeded();

 private:
  int failuresInARow_ = 0;
  double wait_ = kFirstWaitSeconds;
  Date nextTry_;
  bool told_ = false;
};

}  // namespace brevants
