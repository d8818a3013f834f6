// The card's live entry claims: one entry per candle, entry spacing and the open limit counting
// entries still being placed, decided under the card's entry-claim lock for all its trade managers.
// Lock order: the entry-claim lock, then the deployed capital's reservation lock.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/Console.h"
#include "settings/TradingSettingsStore.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/OrderAuditLog.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

bool BotStarter::isEntrySpacingActive(Date candleTime) {
  std::lock_guard lock(entryClaimLock_);
  return isEntrySpacingActiveLocked(candleTime);
}

bool BotStarter::isEntrySpacingActiveLocked(Date candleTime) const {
  auto& settings = TradingSettingsStore::shared();
  if (settings.maxOpenPositionsPerCard.get() <= 1 || !lastCardEntryAt_) return false;
  return entrySpacingBlocksEntry(settings.entrySpacing.get(), *lastCardEntryAt_, candleTime);
}

std::optional<BotStarter::LiveEntryClaim> BotStarter::claimLiveEntry(Date candleTime,
                                                                     const std::string& side) {
  auto& settings = TradingSettingsStore::shared();
  std::optional<LiveEntryClaim> claim;
  std::string reason;
  {
    std::lock_guard lock(entryClaimLock_);
    const int64_t maxOpen = settings.maxOpenPositionsPerCard.get();
    if (lastCardEntryAt_ && *lastCardEntryAt_ == candleTime) {
      reason = "already entered on this candle";
    } else if (isEntrySpacingActiveLocked(candleTime)) {
      reason = "entry spacing " + std::string(entrySpacingLabel(settings.entrySpacing.get()));
    } else if (openPositionCount() + pendingLiveEntries_ < maxOpen) {
      claim = LiveEntryClaim{candleTime, lastCardEntryAt_, std::nullopt};
      ++pendingLiveEntries_;
      lastCardEntryAt_ = candleTime;
      writeLastCardEntryAt(lastCardEntryAt_);
    } else {
      reason = fmt::format("max {} open incl. {} pending", maxOpen, pendingLiveEntries_);
    }
  }
  // The console and the audit log are told after the claim is decided, outside the lock: both
  // take locks of their own.
  if (claim) {
    logLiveAuditEvent("entry_signal",
                      {{"symbol", assetSymbol},
                       {"granularity", granularity},
                       {"side", side},
                       {"candle", candleTime.iso8601()},
                       {"previous_entry", claim->previousEntry ? nlohmann::json(claim->previousEntry->iso8601())
                                                               : nlohmann::json(nullptr)}});
    return claim;
  }
  gatedPrint("🚫 " + reason + " — skipping " + side + " on " + assetSymbol + " " + granularity);
  logLiveAuditEvent("entry_blocked", {{"symbol", assetSymbol},
                                      {"granularity", granularity},
                                      {"side", side},
                                      {"reason", reason},
                                      {"candle", candleTime.iso8601()}});
  return std::nullopt;
}

void BotStarter::releaseLiveEntryClaim(const LiveEntryClaim& claim, bool entered) {
  std::lock_guard lock(entryClaimLock_);
  pendingLiveEntries_ = std::max<int64_t>(pendingLiveEntries_ - 1, 0);
  if (!entered && lastCardEntryAt_ && *lastCardEntryAt_ == claim.time) {
    lastCardEntryAt_ = claim.previousEntry;
    writeLastCardEntryAt(lastCardEntryAt_);
  }
  if (!claim.capitalReservation) return;
  if (entered) {
    // The entry's line in the deployed capital takes over from the reservation once the main
    // queue has run the bracket's bookkeeping.
    mainQueue().post(
        [id = *claim.capitalReservation] { DeployedCapitalStore::shared().releaseReservation(id); });
  } else {
    DeployedCapitalStore::shared().releaseReservation(*claim.capitalReservation);
  }
}

void BotStarter::stampLastCardEntry(Date at) {
  std::lock_guard lock(entryClaimLock_);
  lastCardEntryAt_ = at;
}

}  // namespace brevants
