#pragma once

#include <string>
#include <string_view>

namespace brevants {

// A trading card's key: its symbol and granularity exactly as given (no change of case), joined
// by "_". The card bots, the trading statistics, the deployed-capital lines, the capital
// timelines and the simulated positions of a card are all known by it.
inline std::string tradingCardKey(std::string_view symbol, std::string_view granularity) {
  std::string key;
  key.reserve(symbol.size() + 1 + granularity.size());
  key.append(symbol).append("_").append(granularity);
  return key;
}

struct TradingCard {
  std::string symbol;
  std::string granularity;
};

// The card a key names. The granularity follows the last "_", since a symbol may hold one; a key
// without any is all symbol.
inline TradingCard tradingCardOfKey(std::string_view key) {
  const auto split = key.rfind('_');
  if (split == std::string_view::npos) return {std::string(key), {}};
  return {std::string(key.substr(0, split)), std::string(key.substr(split + 1))};
}

}  // namespace brevants
