#pragma once

#include <string>
#include <vector>

namespace brevants {

// The symbols an Alpaca request may name: upper-cased, without duplicates, ascending. A symbol
// that is not a valid ticker is left out, so outside text never shapes a request.
std::vector<std::string> alpacaRequestSymbols(const std::vector<std::string>& symbols);

}  // namespace brevants
