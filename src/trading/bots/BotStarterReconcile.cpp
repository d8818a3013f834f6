// Adopting a broker position that no trade manager records: at most once per start of a card,
// and a symbol's position at most once per process however many cards watch the symbol.
#include "platform/AsciiCase.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

namespace {

// Another card of the symbol (any granularity) already manages a position.
bool symbolHeldByAnotherCard(const CardBotRegistry& registry, const BotStarter* self,
                             const std::string& upper) {
  for (const auto& bot : registry.all()) {
    if (bot.get() == self || asciiUppercased(bot->assetSymbol) != upper) continue;
    if (bot->openPositionCount() > 0) return true;
  }
  return false;
}

}  // namespace

// An entry still being placed may be the very bracket the broker lists: its answer records it.
void BotStarter::reconcileBrokerPositions() {
  if (didAttemptIBKRReconcile || openPositionCount() > 0 || pendingLiveEntries() > 0) return;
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
  const bool refused = openPositionCount() > 0 || pendingLiveEntries() > 0 ||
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
