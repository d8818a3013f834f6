#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace brevants {

// Symbols are ASCII tickers; the trading records keep them upper-cased.
inline std::string upperCasedSymbol(std::string_view symbol) {
  std::string out(symbol);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace brevants
