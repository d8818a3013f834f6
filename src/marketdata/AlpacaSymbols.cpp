#include "marketdata/AlpacaSymbols.h"

#include <algorithm>
#include <cctype>

#include "storage/SymbolListStore.h"

namespace brevants {

std::vector<std::string> alpacaRequestSymbols(const std::vector<std::string>& symbols) {
  std::vector<std::string> out;
  out.reserve(symbols.size());
  for (std::string symbol : symbols) {
    for (auto& c : symbol) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (isValidTicker(symbol)) out.push_back(std::move(symbol));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace brevants
