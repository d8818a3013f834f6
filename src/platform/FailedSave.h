#pragma once

#include <string>

#include "platform/FailureRun.h"

namespace brevants {

// A store's save that keeps failing (a full disk, a folder in the file's place) stays pending and
// is tried again. The user is told twice: at the first failure, and at the first save that works
// after it. The tries are spaced out: each wait doubles, up to a minute.
class FailedSave : public FailureRun {
 public:
  static constexpr double kFirstRetrySeconds = 2.0;
  static constexpr double kLongestRetrySeconds = 60.0;

  // `what` names the saved data in both lines: "preferences", "live activity".
  explicit FailedSave(const std::string& what);
};

}  // namespace brevants
