#pragma once

#include "signals/IndicatorSnapshot.h"

namespace brevants {

// The user's four indicator offsets as the trading settings store holds them now. The views read
// them each time they are evaluated and do not observe the store.
IndicatorGateOffsets currentGateOffsets();

}  // namespace brevants
