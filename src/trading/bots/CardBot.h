#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevants {

// "AAPL_5m": the upper-case symbol, an underscore and the granularity text.
std::string cardKey(const std::string& symbol, const std::string& granularity);

// The bot of one card. This product registers one per card and starts none.
class CardBot {
 public:
  CardBot(std::string symbol, std::string granularity);

  const std::string& symbol() const { return symbol_; }
  const std::string& granularity() const { return granularity_; }

  // Main thread.
  void start() { started_ = true; }
  bool isStarted() const { return started_; }
  // The card's bankroll starts again from the settings' per-card amount.
  void resetCardBankroll();
  double bankrollCash() const { return bankrollCash_; }

 private:
  std::string symbol_;
  std::string granularity_;
  bool started_ = false;
  double bankrollCash_ = 0;
};

// The card bots by card key; owns them for the life of the process. Thread-safe.
class CardBotRegistry {
 public:
  static CardBotRegistry& shared();

  // The card's bot, made and registered when missing.
  CardBot& bot(const std::string& symbol, const std::string& granularity);
  CardBot* find(const std::string& key) const;
  std::vector<std::string> keys() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<CardBot>> bots_;
};

}  // namespace brevants
