#include "marketdata/AlpacaSymbols.h"

#include <algorithm>
#include <cctype>

namespace brevants {

namespace {

// Letters with at most one dot before a share class of one or two letters (AAPL, BRK.B).
bool isSendableTicker(const std::string& symbol) {
  const auto dot = symbol.find('.');
  const std::string first = symbol.substr(0, dot);
  const std::string shareClass = dot == std::string::npos ? std::string() : symbol.substr(dot + 1);
  auto letters = [](const std::string& piece) {
    return !piece.empty() &&
           std::all_of(piece.begin(), piece.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
  };
  if (symbol.size() > 7 || first.size() > 6 || !letters(first)) return false;
  return dot == std::string::npos || (letters(shareClass) && shareClass.size() <= 2);
}

}  // namespace

std::vector<std::string> alpacaRequestSymbols(const std::vector<std::string>& symbols) {
  std::vector<std::string> out;
  out.reserve(symbols.size());
  for (std::string symbol : symbols) {
    for (auto& c : symbol) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (isSendableTicker(symbol)) out.push_back(std::move(symbol));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace brevants
