// Adopting a broker position that no trade manager records: at most once per start of a card,
// and a symbol's position at most once per process however many cards watch the symbol.
#include <algorithm>
#include <set>

#include "platform/AsciiCase.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

namespace {

// Another card of the symbol (any granularity) already holds a position.
bool symbolHeldByAnotherCard(const CardBotRegistry& registry, const BotStarter* self,
                             const std::string& upper) {
  for (const auto& bot : registry.all()) {
    if (bot.get() == self || asciiUppercased(bot->assetSymbol) != upper) continue;
    if (bot->holdsBrokerPositions()) return true;
  }
  return false;
}

}  // namespace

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
  if (symbolHeldByAnotherCard(registry(), this, upper)) {
    didAttemptIBKRReconcile = true;
    return;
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

void BotStarter::linkBrokerPosition(const std::string& upperSymbol, const WorkingExposure& exposure) {
  const bool refused = holdsBrokerPositions() || pendingLiveEntries() > 0 ||
                       symbolHeldByAnotherCard(registry(), this, upperSymbol) || tradeManagers.empty() ||
                       !tradeManagers.front()->adoptWorkingExposure(exposure);
  if (refused) {
    removeReconciledSymbol(assetSymbol);
    return;
  }
  gatedPrint("🔗 Adopted orphaned IBKR " + exposure.side + " " + upperSymbol +
             " qty=" + swiftDouble(exposure.qty) + " @" + swiftDouble(exposure.avgCost));
  refreshStatusSummaries(exposure.avgCost);
}

}  // namespace brevants
