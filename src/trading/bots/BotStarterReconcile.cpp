// Adopting a broker position that no trade manager records: at most once per start of a card,
// and a symbol's position at most once per process however many cards watch the symbol. A broker
// key has one holder across the symbol's cards, loaded or not.
#include <algorithm>
#include <set>

#include "platform/AsciiCase.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

namespace {

enum class OtherCards { clear, placing, holding };

// What the symbol's other cards (any granularity) have of its broker position. A loaded card
// answers for itself; a card not loaded now (its granularity turned off) holds what it stored, which
// its next load restores. A card whose entry is still being placed may have put at the broker the
// very bracket the broker lists.
OtherCards symbolsOtherCards(const CardBotRegistry& registry, const BotStarter& self,
                             const std::string& upper) {
  bool placing = false;
  for (const auto& bot : registry.all()) {
    if (bot.get() == &self || asciiUppercased(bot->assetSymbol) != upper) continue;
    if (bot->holdsBrokerPositions()) return OtherCards::holding;
    placing = placing || bot->pendingLiveEntries() > 0;
  }
  const bool stored = std::ranges::any_of(TradeManager::cardsStoringPositions(upper), [&](const auto& card) {
    return (card.symbol != self.assetSymbol || card.granularity != self.granularity) &&
           !registry.find(CardBotRegistry::key(card.symbol, card.granularity));
  });
  if (stored) return OtherCards::holding;
  return placing ? OtherCards::placing : OtherCards::clear;
}

}  // namespace

void BotStarter::yieldPositionsHeldByOtherCards() {
  const std::string upper = asciiUppercased(assetSymbol);
  // A replaying card's managers are the replay's; its live positions come back from its store when
  // the replay ends.
  std::vector<std::shared_ptr<TradeManager>> held;
  for (const auto& bot : registry().all())
    if (bot.get() != this && asciiUppercased(bot->assetSymbol) == upper && !bot->backtestInFlight())
      held.insert(held.end(), bot->tradeManagers.begin(), bot->tradeManagers.end());
  if (held.empty()) return;
  for (const auto& manager : tradeManagers) keepOneHolderPerKey(held, *manager, SharedKeyRule::holderKeeps);
}

// A position stored by a pattern turned off since is the card's all the same: adopting its bracket
// into another pattern would give it two holders once the pattern is back, each closing it.
bool BotStarter::holdsBrokerPositions() {
  std::set<Pattern> loaded;
  // A replay drives the card's trade managers from its own thread; the live ones are in the store.
  if (!backtestInFlight()) {
    for (const auto& manager : tradeManagers) {
      if (!manager->openPositions.empty() || !manager->openPositionsShort.empty()) return true;
      loaded.insert(manager->pattern);
    }
  }
  return std::ranges::any_of(allPatternCases, [&](Pattern pattern) {
    return !loaded.contains(pattern) &&
           !TradeManager::storedPositionKeys(assetSymbol, granularity, pattern).empty();
  });
}

// An entry still being placed may be the very bracket the broker lists: its answer records it.
void BotStarter::reconcileBrokerPositions() {
  if (didAttemptIBKRReconcile || holdsBrokerPositions() || pendingLiveEntries() > 0) return;
  const std::string upper = asciiUppercased(assetSymbol);
  switch (symbolsOtherCards(registry(), *this, upper)) {
    case OtherCards::holding:
      didAttemptIBKRReconcile = true;
      return;
    case OtherCards::placing:
      return;  // a later batch asks again once the entry is answered
    case OtherCards::clear:
      break;
  }
  auto& factory = orderExecutorFactory();
  std::shared_ptr<OrderExecutor> executor = factory ? factory(assetSymbol, granularity) : nullptr;
  if (!executor) return;
  didAttemptIBKRReconcile = true;
  executor->fetchWorkingExposures([weak = weakSelf()](std::optional<WorkingExposure> exposure) {
    if (auto bot = weak.lock()) bot->handleBrokerExposure(exposure);
  });
}

void BotStarter::handleBrokerExposure(const std::optional<WorkingExposure>& exposure) {
  if (!exposure || !insertReconciledSymbol(assetSymbol)) return;
  mainQueue().post([weak = weakSelf(), upper = asciiUppercased(assetSymbol), exposure = *exposure] {
    if (auto card = weak.lock()) card->linkBrokerPosition(upper, exposure);
  });
}

// A card whose trade managers are a backtest's (from its start until its live ones are back) has
// none to adopt into: the replay drives them from its own thread and stores nothing they record.
void BotStarter::linkBrokerPosition(const std::string& upperSymbol, const WorkingExposure& exposure) {
  const bool refused = backtestInFlight() || replayManagersInPlace() || holdsBrokerPositions() ||
                       pendingLiveEntries() > 0 ||
                       symbolsOtherCards(registry(), *this, upperSymbol) != OtherCards::clear ||
                       tradeManagers.empty() || !tradeManagers.front()->adoptWorkingExposure(exposure);
  if (refused) {
    removeReconciledSymbol(assetSymbol);
    return;
  }
  gatedPrint("🔗 Adopted orphaned IBKR " + exposure.side + " " + upperSymbol +
             " qty=" + swiftDouble(exposure.qty) + " @" + swiftDouble(exposure.avgCost));
  refreshStatusSummaries(exposure.avgCost);
}

}  // namespace brevants
