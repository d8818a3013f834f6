/*
 * Turns a symbol list into request form, upper-casing first so that "msft" and "MSFT" become one
 * entry, and sorting so that `std::unique` finds equal names side by side.
 */
#include "marketdata/AlpacaSymbols.h"

#include <algorithm>
#include <cctype>

#include "platform/AsciiCase.h"
#include "storage/SymbolListStore.h"

namespace brevants {

std::vector<std::string> alpacaRequestSymbols(const std::vector<std::string>& symbols) {
  std::vector<std::string> out;
  out.reserve(symbols.size());
  for (std::string symbol : symbols) {
    symbol = asciiUppercased(symbol);
    if (isValidTicker(symbol)) out.push_back(std::move(symbol));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace brevants
