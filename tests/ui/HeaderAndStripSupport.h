#pragma once

#include <string>
#include <utility>

#include "alerts/Brevant.h"

namespace brevants::headerstrip {

// An alert on AAPL's 5m card with only what the header's counts and the strip's chips read.
inline Brevant alert(std::string id, Brevant::Side side, Date dismissAt) {
  Brevant a;
  a.id = std::move(id);
  a.symbol = "AAPL";
  a.granularity = "5m";
  a.side = side;
  a.dismissAt = dismissAt;
  return a;
}

}  // namespace brevants::headerstrip
