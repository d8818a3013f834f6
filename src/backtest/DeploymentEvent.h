#pragma once

#include <string>

#include "platform/Date.h"

namespace brevants {

// From `timestamp` on, a card (or the whole portfolio) has `deployed` dollars in open positions.
// A card backtest records one whenever its deployed total changes; the capital timelines merge them.
struct DeploymentEvent {
  Date timestamp;
  double deployed = 0;

  bool operator==(const DeploymentEvent&) const = default;

  // "1700000000.0-2500.0": seconds since 1970, a hyphen, the dollars, each in its shortest decimal
  // form with at least one decimal place.
  std::string id() const;
};

}  // namespace brevants
