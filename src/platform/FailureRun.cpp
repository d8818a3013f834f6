/*
 * Keeps one flag and one wait, so only the start and end of a run reach the console.
 */
#include "platform/FailureRun.h"

#include <algorithm>
#include <utility>

#include "platform/Console.h"

namespace brevants {

FailureRun::FailureRun(double firstWaitSeconds, double longestWaitSeconds, Lines lines)
    : firstWait_(firstWaitSeconds),
      longestWait_(longestWaitSeconds),
      nextWait_(firstWaitSeconds),
      lines_(std::move(lines)) {}

double FailureRun::failed(std::string_view reason) {
  if (!std::exchange(failing_, true)) {
    consolePrint(lines_.failing(reason));
    // A new run starts short again: with 2 and 60 the waits go 2, 4, 8, 16, 32, 60, 60.
    nextWait_ = firstWait_;
  }
  const double wait = nextWait_;
  nextWait_ = std::min(nextWait_ * 2, longestWait_);
  return wait;
}

void FailureRun::succeeded() {
  if (std::exchange(failing_, false)) consolePrint(lines_.workingAgain);
}

}  // namespace brevants
