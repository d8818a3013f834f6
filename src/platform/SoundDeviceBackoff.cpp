/*
 * Words the console lines for an audio device that fails and later works again, and ends the
 * waiting once something has played.
 */
#include "platform/SoundDeviceBackoff.h"

#include <fmt/format.h>

namespace brevants {

// The lambda copies `what`, since it is called long after the constructor's argument is gone.
SoundDeviceBackoff::SoundDeviceBackoff(const std::string& what)
    : run_(kFirstWaitSeconds, kLongestWaitSeconds,
           {.failing =
                [what](std::string_view reason) {
                  return fmt::format(
                      "⚠️ {} could not be played ({}); the sound device is tried again from time to time",
                      what, reason);
                },
            .workingAgain = fmt::format("✅ {} played again", what)}) {}

void SoundDeviceBackoff::succeeded() {
  run_.succeeded();
  // Back to a new object's starting value, dropping any wait still set.
  nextTry_ = Date();
}

}  // namespace brevants
