// Placement answers that find no placing trade manager waiting: one whose manager is gone by
// then, and a second answer to a placement already settled.

#include <memory>
#include <string>

#include <fmt/format.h>

#include "platform/Console.h"
#include "trading/CardBotLink.h"
#include "trading/OrderAuditLog.h"
#include "trading/TradeManager.h"

namespace brevants {

void TradeManager::settleOrphanedPlacement(const std::shared_ptr<PlacementInFlight>& answered,
                                           const PlacementOutcome& outcome) {
  const PlacementInFlight& placement = *answered;
  CardBotLink& card = cardBotLink(placement.assetSymbol, placement.granularity);
  const char* side = placement.isLong ? "long" : "short";
  if (!outcome.placed) {
    if (placement.stake) card.returnCardStake(*placement.stake);
    if (placement.orphanedClaim) card.releaseLiveEntryClaim(*placement.orphanedClaim, false);
    logLiveAuditEvent("placement_answered_late", {{"symbol", placement.assetSymbol},
                                                  {"granularity", placement.granularity},
                                                  {"side", side},
                                                  {"outcome", "failed"}});
    return;
  }
  // The card's trade manager of this pattern records it now; without one, a stand-in stores it
  // where the next start restores it.
  std::shared_ptr<TradeManager> host = card.tradeManagerStoringUnder(placement.openLongsKey);
  if (!host) {
    host = std::make_shared<TradeManager>(placement.assetSymbol, placement.granularity, placement.pattern,
                                          placement.stopLossParameter, placement.takeProfitParameter,
                                          placement.accountSuffix);
  }
  gatedPrint("📦 Bracket answered after its trade manager closed — recording " + outcome.key);
  host->settlePlacement(answered, outcome);
  if (placement.orphanedClaim) card.releaseLiveEntryClaim(*placement.orphanedClaim, true);
  logLiveAuditEvent("placement_answered_late", {{"symbol", placement.assetSymbol},
                                                {"granularity", placement.granularity},
                                                {"side", side},
                                                {"outcome", "recorded"},
                                                {"position", outcome.key}});
}

void TradeManager::reportRepeatedAnswer(const PlacementInFlight& placement, const PlacementOutcome& outcome) {
  const char* side = placement.isLong ? "long" : "short";
  const std::string candle = placement.entryTime ? placement.entryTime->iso8601() : std::string("?");
  // Said even while a card replays: a broker answering twice is worth knowing about.
  consolePrint(
      fmt::format("⚠️ Second broker answer to the {} bracket of {} {} ({} candle) — already settled, "
                  "ignored{}",
                  side, placement.assetSymbol, placement.granularity, candle,
                  outcome.placed ? ": " + outcome.key : std::string()));
  nlohmann::json fields = {{"symbol", placement.assetSymbol},
                           {"granularity", placement.granularity},
                           {"side", side},
                           {"candle", candle},
                           {"outcome", outcome.placed ? "placed" : "failed"}};
  if (outcome.placed) fields["position"] = outcome.key;
  logLiveAuditEvent("placement_answered_twice", std::move(fields));
}

}  // namespace brevants
