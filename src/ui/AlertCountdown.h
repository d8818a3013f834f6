#pragma once

#include <cstdint>

#include "platform/Date.h"

namespace brevants {

// Whole minutes left until an active alert's dismissal, rounded up, never below 0. A dismissal
// time that is not finite (or absurdly far) reads 0 rather than overflowing the count.
int64_t alertMinutesLeft(Date dismissAt, Date now);

// The views refresh the countdown on this period.
inline constexpr double kCountdownRefreshSeconds = 30;

}  // namespace brevants
