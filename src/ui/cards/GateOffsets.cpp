#include "ui/cards/GateOffsets.h"

namespace brevants {

IndicatorGateOffsets currentGateOffsets() {
  return {};
}

}  // namespace brevants
