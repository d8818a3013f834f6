#include "platform/FailedSave.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/Console.h"

namespace brevants {

FailedSave::FailedSave(std::string what) : what_(std::move(what)) {}

double FailedSave::failed(const std::string& reason) {
  if (!std::exchange(failing_, true)) {
    consolePrint(fmt::format("⚠️ Could not save {}: {}", what_, reason));
    nextRetrySeconds_ = kFirstRetrySeconds;
  }
  const double wait = nextRetrySeconds_;
  nextRetrySeconds_ = std::min(nextRetrySeconds_ * 2, kLongestRetrySeconds);
  return wait;
}

void FailedSave::succeeded() {
  if (std::exchange(failing_, false)) consolePrint(fmt::format("✅ Saved {} again", what_));
}

}  // namespace brevants
