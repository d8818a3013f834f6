#pragma once

#include <string>
#include <string_view>

#include "platform/Date.h"
#include "platform/FailureRun.h"

namespace brevants {

// Without a sound server every sound and every sentence tries the audio device anew, and the audio
// library prints a screenful of errors each time: a storm of alerts filled hundreds of megabytes of
// log. Once the device fails it is left alone for a while, each wait twice the last up to ten
// minutes, and the console is told once. Only the device's own failures count: a sound missing
// from the theme is no reason to leave the device alone. Not thread-safe: its player keeps it
// where it plays.
class SoundDeviceBackoff {
 public:
  static constexpr double kFirstWaitSeconds = 30.0;
  static constexpr double kLongestWaitSeconds = 600.0;

  // `what` is what could not be played, as the console's lines begin: "Sounds", "Speech".
  explicit SoundDeviceBackoff(const std::string& what);

  // Whether the device may be tried at `now`.
  bool mayTry(Date now) const { return now >= nextTry_; }
  void failed(Date now, std::string_view reason) { nextTry_ = now.adding(run_.failed(reason)); }
  void succeeded();

 private:
  FailureRun run_;
  Date nextTry_;
};

}  // namespace brevants
