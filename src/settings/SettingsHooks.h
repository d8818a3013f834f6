#pragma once

namespace brevants {

// Lets the preferences manager re-read the trading settings after a cloud merge changed a
// "trading_" key. Runs when the shared store is made; calling it again is harmless.
void installSettingsHooks();

}  // namespace brevants
