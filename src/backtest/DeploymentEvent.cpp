/*
 * Builds an event's text id from its time and amount.
 */
#include "backtest/DeploymentEvent.h"

#include "platform/Format.h"

namespace brevants {

std::string DeploymentEvent::id() const {
  return swiftDouble(timestamp.epoch()) + "-" + swiftDouble(deployed);
}

}  // namespace brevants
