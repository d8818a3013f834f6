#pragma once

#include <cstdint>
#include <string>

#include "backtest/BacktestRunLogPayload.h"

namespace brevants {

// The text report beside each JSON run log: header, Portfolio, Settings, Compounding (or a note on
// the cap), Long vs Short, Top cards by P/L and Files, one line feed between lines and none after
// the last. `folderPath` is the run-log folder the Files section names.
std::string makeRunLogText(const BacktestRunLogPayload& payload, const std::string& folderPath);

// One rung of the scale-in ladder: the starting notional grown by the step, index times ("$2000").
std::string formatScaleInLadder(int64_t index, const BacktestRunLogPayload& payload);

}  // namespace brevants
