/*
 * Builds card keys and hands out one bot per key, created on first request with its bankroll taken
 * from the settings. Lookups and creation share one mutex.
 */
#include "trading/bots/CardBot.h"

#include <algorithm>
#include <cctype>

#include "settings/TradingSettingsStore.h"

namespace brevants {

std::string cardKey(const std::string& symbol, const std::string& granularity) {
  std::string upper = symbol;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper + "_" + granularity;
}

CardBot::CardBot(std::string symbol, std::string granularity)
    : symbol_(std::move(symbol)), granularity_(std::move(granularity)) {
  resetCardBankroll();
}

void CardBot::resetCardBankroll() {
  bankrollCash_ = static_cast<double>(TradingSettingsStore::shared().perCardBankrollUSD.get());
}

CardBotRegistry& CardBotRegistry::shared() {
  // Never deleted, so code running during process exit can still use it.
  static auto* registry = new CardBotRegistry();
  return *registry;
}

CardBot& CardBotRegistry::bot(const std::string& symbol, const std::string& granularity) {
  const std::string key = cardKey(symbol, granularity);
  std::lock_guard lock(mutex_);
  // Lookup and creation happen under one lock, so two callers cannot make two bots for a key.
  // Entries are not erased, so the returned reference stays valid.
  auto& slot = bots_[key];
  if (!slot) slot = std::make_unique<CardBot>(symbol, granularity);
  return *slot;
}

CardBot* CardBotRegistry::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = bots_.find(key);
  return it == bots_.end() ? nullptr : it->second.get();
}

std::vector<std::string> CardBotRegistry::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, bot] : bots_) out.push_back(key);
  return out;
}

}  // namespace brevants
