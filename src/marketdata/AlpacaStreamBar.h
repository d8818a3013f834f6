#pragma once

#include <string>

#include "platform/Date.h"

namespace brevants {

// One minute bar from the IEX stream; an updated bar corrects a bar already sent.
struct AlpacaStreamBar {
  std::string symbol;  // upper case
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  double volume = 0;
  Date timestamp;  // start of the bar
  bool isUpdate = false;

  bool operator==(const AlpacaStreamBar&) const = default;
};

}  // namespace brevants
