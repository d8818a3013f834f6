#pragma once

#include <cstdint>
#include <string>

namespace brevants {

// Rules the trading code derives from the shared settings store. All are callable from any
// thread.

// "6M", "18M", "2Y": whole years only from twelve months on.
std::string holdMonthsLabel(int64_t months);
// The capital cap in force: the compounding cap during a compounding card replay, else the live
// cap over what is deployed now, else the settings cap.
int64_t currentCapitalCapUSD();
// The per-trade amount in force (the compounding amount during a compounding card replay).
double effectiveTradeNotionalUSD();
// The options-style hold: hold until profit with an expiry, in the backtesting edition only.
bool isOptionsModeEnabled();
// (1 + step)^extraPositions for the settings' scale-in step in percent; 1 without scale-in.
double scaleInMultiplier(int64_t extraPositions);
// The same for a given step (held to 0–100 %), as a finished run's settings recorded it.
double scaleInFactor(int64_t stepPercent, int64_t extraPositions);
bool isCapitalCapActive();

}  // namespace brevants
