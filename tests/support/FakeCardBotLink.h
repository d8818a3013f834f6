#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trading/CardBotLink.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/TradeManager.h"

namespace brevants::testing {

// A card bot for trade-manager tests: its answers are set by the test and every call is recorded.
// The bankroll, when on, follows the card bot's rules: a debit succeeds within 1e-9 of the cash.
class FakeCardBotLink final : public CardBotLink {
 public:
  struct Release {
    LiveEntryClaim claim;
    bool entered = false;
  };

  // ---- answers ----
  int64_t openCount = 0;
  bool spacingActive = false;
  bool refuseClaims = false;
  std::optional<double> bankrollCash;  // absent: bankroll off
  // The card's trade managers, by which the answer of a closed manager's placement is recorded.
  std::vector<std::weak_ptr<TradeManager>> tradeManagers;

  // ---- what was asked ----
  std::vector<std::pair<Date, std::string>> claims;
  std::vector<Release> releases;
  std::vector<Date> stamps;
  std::vector<double> debits;
  std::vector<double> credits;
  std::vector<std::pair<double, double>> settlements;
  std::vector<std::optional<double>> refreshes;

  int64_t openPositionCount() override { return openCount; }
  bool isEntrySpacingActive(Date) override { return spacingActive; }
  std::optional<LiveEntryClaim> claimLiveEntry(Date candleTime, const std::string& side) override {
    std::lock_guard lock(mutex_);
    claims.emplace_back(candleTime, side);
    if (refuseClaims) return std::nullopt;
    return LiveEntryClaim{candleTime, std::nullopt, std::nullopt};
  }
  // Gives the claim's capital reservation back, as the card does.
  void releaseLiveEntryClaim(const LiveEntryClaim& claim, bool entered) override {
    {
      std::lock_guard lock(mutex_);
      releases.push_back({claim, entered});
    }
    if (claim.capitalReservation)
      DeployedCapitalStore::shared().releaseReservation(*claim.capitalReservation);
  }
  void stampLastCardEntry(Date at) override {
    std::lock_guard lock(mutex_);
    stamps.push_back(at);
  }
  bool debitCardBankroll(double amount) override {
    std::lock_guard lock(mutex_);
    debits.push_back(amount);
    if (!bankrollCash) return true;
    if (amount > *bankrollCash + 1e-9) return false;
    *bankrollCash -= amount;
    return true;
  }
  void creditCardBankroll(double amount) override {
    std::lock_guard lock(mutex_);
    credits.push_back(amount);
    if (bankrollCash) *bankrollCash += amount;
  }
  void settleCardBankroll(double stake, double result) override {
    std::lock_guard lock(mutex_);
    settlements.emplace_back(stake, result);
    if (bankrollCash) *bankrollCash += stake + result;
  }
  std::optional<double> availableCardBankroll() override { return bankrollCash; }
  void refreshStatusSummaries(std::optional<double> latestPrice) override {
    std::lock_guard lock(mutex_);
    refreshes.push_back(latestPrice);
  }
  std::shared_ptr<TradeManager> tradeManagerStoringUnder(const std::string& openLongsKey) override {
    for (const auto& weak : tradeManagers)
      if (auto manager = weak.lock(); manager && manager->openLongsKey == openLongsKey) return manager;
    return nullptr;
  }

 private:
  std::mutex mutex_;
};

// Every card answers with `bot` while this lives; afterwards cards are unlinked again.
class ScopedCardBotLink {
 public:
  explicit ScopedCardBotLink(FakeCardBotLink& bot) {
    installCardBotLinkLookup([&bot](const std::string&, const std::string&) -> CardBotLink& { return bot; });
  }
  ~ScopedCardBotLink() { installCardBotLinkLookup(nullptr); }
  ScopedCardBotLink(const ScopedCardBotLink&) = delete;
  ScopedCardBotLink& operator=(const ScopedCardBotLink&) = delete;
};

}  // namespace brevants::testing
