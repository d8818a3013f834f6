/*
 * Feeds the failure run the waits and console lines of a save; the failing line's lambda keeps its
 * own copy of `what`.
 */
#include "platform/FailedSave.h"

#include <fmt/format.h>

namespace brevants {

FailedSave::FailedSave(const std::string& what)
    : FailureRun(kFirstRetrySeconds, kLongestRetrySeconds,
                 {.failing =
                      [what](std::string_view reason) {
                        return fmt::format("⚠️ Could not save {}: {}", what, reason);
                      },
                  .workingAgain = fmt::format("✅ Saved {} again", what)}) {}

}  // namespace brevants
