#include "backtest/BacktestCompoundingState.h"

namespace brevants {

BacktestCompoundingState& BacktestCompoundingState::shared() {
  static BacktestCompoundingState* state = [] {
    auto* created = new BacktestCompoundingState();
    installCompoundingStateSource(created);
    return created;
  }();
  return *state;
}

}  // namespace brevants
