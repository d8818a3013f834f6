#pragma once

#include "platform/Date.h"

namespace brevants {

// The far ends of the calendar the backtest engine uses as "before everything" (the seed step of
// a compounding run) and "no time given" (a trade without a time asks for the latest cap):
// 0001-01-01 and 4001-01-01, UTC.
inline constexpr Date kDistantPast = Date::fromEpoch(-62135769600.0);
inline constexpr Date kDistantFuture = Date::fromEpoch(64092211200.0);

}  // namespace brevants
