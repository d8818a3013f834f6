#include "trading/CardBotLink.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace brevants {

namespace {

// A card with nothing but the asking trade manager: the state of every card until the card-bot
// library installs its lookup.
class UnlinkedCardBot final : public CardBotLink {
 public:
  int64_t openPositionCount() override { return 0; }
  bool isEntrySpacingActive(Date) override { return false; }
  std::optional<LiveEntryClaim> claimLiveEntry(Date candleTime, const std::string&) override {
    return LiveEntryClaim{candleTime, std::nullopt, std::nullopt};
  }
  void releaseLiveEntryClaim(const LiveEntryClaim&, bool) override {}
  void stampLastCardEntry(Date) override {}
  bool debitCardBankroll(double) override { return true; }
  void creditCardBankroll(double) override {}
  void settleCardBankroll(double, double) override {}
  std::optional<double> availableCardBankroll() override { return std::nullopt; }
  void refreshStatusSummaries(std::optional<double>) override {}
};

// Every installed lookup is kept for the life of the process, so a replay thread that read the
// pointer never calls a destroyed one.
std::atomic<const CardBotLinkLookup*> installedLookup{nullptr};

void keepAndPublish(CardBotLinkLookup lookup) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::unique_ptr<CardBotLinkLookup>>();
  std::lock_guard lock(mutex);
  const CardBotLinkLookup* published = nullptr;
  if (lookup) {
    kept->push_back(std::make_unique<CardBotLinkLookup>(std::move(lookup)));
    published = kept->back().get();
  }
  installedLookup.store(published, std::memory_order_release);
}

}  // namespace

void installCardBotLinkLookup(CardBotLinkLookup lookup) {
  keepAndPublish(std::move(lookup));
}

CardBotLink& cardBotLink(const std::string& symbol, const std::string& granularity) {
  if (const CardBotLinkLookup* lookup = installedLookup.load(std::memory_order_acquire)) {
    return (*lookup)(symbol, granularity);
  }
  // Never destroyed: a card bot's thread may still ask for it while the process exits.
  static auto& unlinked = *new UnlinkedCardBot;
  return unlinked;
}

}  // namespace brevants
