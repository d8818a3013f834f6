/*
 * Pins how the time left on an alert becomes whole minutes: seconds round up, so 241 gives 5 and
 * 240 gives 4, while past, infinite, NaN and 1e300 offsets give 0.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "ui/AlertCountdown.h"

namespace brevants {
namespace {

TEST(AlertCountdown, RoundsUpAndNeverGoesNegative) {
  const Date now = Date::fromEpoch(1'000'000);
  const std::pair<double, int64_t> cases[] = {
      {241, 5},
      {240, 4},
      {1, 1},
      {0, 0},
      {-30, 0},
      {90, 2},
      {60, 1},
      {std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e300, 0},
  };
  for (auto [seconds, minutes] : cases)
    EXPECT_EQ(alertMinutesLeft(now.adding(seconds), now), minutes) << seconds;
}

}  // namespace
}  // namespace brevants
