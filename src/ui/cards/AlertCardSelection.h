#pragma once

#include <string>

namespace brevants {

// A card named by symbol and granularity; its id is the card key (AAPL_5m). Two selections are
// equal when their texts are equal exactly, so "aapl" and "AAPL" differ though their ids agree.
struct AlertCardSelection {
  std::string symbol;
  std::string granularity;

  std::string id() const;
  bool operator==(const AlertCardSelection&) const = default;
};

}  // namespace brevants
