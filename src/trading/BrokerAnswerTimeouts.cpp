// A placement or a close the broker leaves unanswered too long: said on the console, written to
// the audit log and raised as a live alert, while the trade manager keeps waiting.

#include <memory>
#include <string>

#include <fmt/format.h>

#include "platform/Console.h"
#include "platform/Format.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/OrderAuditLog.h"
#include "trading/TradeManager.h"

namespace brevants {

namespace {

constexpr const char* kPlacementUnansweredTitle = "Order unanswered";
constexpr const char* kCloseUnansweredTitle = "Close unanswered";

}  // namespace

void TradeManager::placementAnswerTimedOut(const std::shared_ptr<PlacementInFlight>& late) {
  // An answer that came, but waits for the card's replay to end before it is settled, is no
  // unanswered order.
  if (!late || late->settled || pendingPlacement_ != late) return;
  const PlacementInFlight& placement = *pendingPlacement_;
  const std::string side = placement.isLong ? "long" : "short";
  const std::string candle = placement.entryTime ? placement.entryTime->iso8601() : std::string("?");
  // Said even while another card's replay silences the trading console: the user must act on it.
  consolePrint(
      fmt::format("⚠️ No broker answer to the {} bracket of {} {} after {:.0f} s — entry claim kept "
                  "until the broker answers",
                  side, assetSymbol, granularity, kPlacementAnswerTimeoutSeconds));
  logLiveAuditEvent(
      "placement_unanswered",
      {{"symbol", assetSymbol},
       {"granularity", granularity},
       {"side", side},
       {"candle", candle},
       {"reason", fmt::format("no broker answer after {:.0f} s", kPlacementAnswerTimeoutSeconds)}});
  LiveErrorAlertCenter::shared().report(
      kPlacementUnansweredTitle,
      fmt::format("The broker has not answered the {} bracket of the {} candle after {:.0f} s. The card "
                  "keeps its entry slot until it answers; check the order at the broker.",
                  side, candle, kPlacementAnswerTimeoutSeconds),
      assetSymbol, granularity);
  // What the broker holds of the symbol now goes to the console beside the alert.
  const std::shared_ptr<OrderExecutor>& executor = orderExecutor();
  if (!executor) return;
  executor->fetchWorkingExposures([symbol = assetSymbol,
                                   granularity = granularity](std::optional<WorkingExposure> exposure) {
    consolePrint(exposure
                     ? fmt::format("🔎 Broker position of {} while the {} bracket is unanswered: {} {} @ {} "
                                   "({})",
                                   symbol, granularity, exposure->side, swiftDouble(exposure->qty),
                                   swiftDouble(exposure->avgCost),
                                   makeBracketKey(exposure->parentId, exposure->tpId, exposure->slId))
                     : fmt::format("🔎 No working broker position of {} while the {} bracket is unanswered",
                                   symbol, granularity));
  });
}

void TradeManager::closeAnswerTimedOut(const std::string& key, bool isLong, const std::string& reason) {
  if (!closesInFlight_.contains(key)) return;
  const std::string side = isLong ? "long" : "short";
  // Said even while another card replays, as a placement's timeout is.
  consolePrint(
      fmt::format("⚠️ No broker answer to the {} close of {} after {:.0f} s — position still checked "
                  "every candle",
                  reason, key, kCloseAnswerTimeoutSeconds));
  logLiveAuditEvent("close_unanswered",
                    {{"symbol", assetSymbol},
                     {"granularity", granularity},
                     {"side", side},
                     {"position", key},
                     {"reason", fmt::format("no broker answer to the {} close after {:.0f} s", reason,
                                            kCloseAnswerTimeoutSeconds)}});
  LiveErrorAlertCenter::shared().report(
      kCloseUnansweredTitle,
      fmt::format("The broker has not answered the {} close of the {} position {} after {:.0f} s. No second "
                  "close is sent; check the position at the broker.",
                  reason, side, key, kCloseAnswerTimeoutSeconds),
      assetSymbol, granularity);
}

}  // namespace brevants
