#include "platform/SoundDeviceBackoff.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/Console.h"

namespace brevants {

void SoundDeviceBackoff::failed(Date now, std::string_view reason) {
  if (++failuresInARow_ < kFailuresInARow) return;
  if (!std::exchange(told_, true))
    consolePrint(fmt::format(
        "⚠️ Sounds could not be played ({}); the sound device is tried again from time to time", reason));
  nextTry_ = now.adding(wait_);
  wait_ = std::min(wait_ * 2, kLongestWaitSeconds);
}

void SoundDeviceBackoff::succeeded() {
  *this = SoundDeviceBackoff();
}

}  // namespace brevants
