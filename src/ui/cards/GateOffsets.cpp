/*
 * Copies the offsets in the order IndicatorGateOffsets takes them: up before down, RSI before
 * stochastic.
 */
#include "ui/cards/GateOffsets.h"

#include "settings/TradingSettingsStore.h"

namespace brevants {

IndicatorGateOffsets currentGateOffsets() {
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  return {settings.rsiUpOffset.get(), settings.rsiDownOffset.get(), settings.stoUpOffset.get(),
          settings.stoDownOffset.get()};
}

}  // namespace brevants
