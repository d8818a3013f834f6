/*
 * Carries the trade flow's side effects to their targets. The phone text and the session totals go
 * through hooks installed from elsewhere, while voice and sounds are called directly. The current
 * hook set is published through an atomic pointer, so the outlets read it without a lock.
 */
#include "trading/TradeFlowOutlets.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/SoundQueue.h"
#include "storage/ProductIdentity.h"
#include "trading/AlertSounds.h"
#include "trading/TradeVoiceSuite.h"

namespace brevants {

namespace {

// Every installed set is kept for the life of the process, so a thread that read the pointer never
// meets a destroyed hook.
std::atomic<const TradeFlowHooks*> installedHooks{nullptr};

const TradeFlowHooks* hooks() {
  return installedHooks.load(std::memory_order_acquire);
}

}  // namespace

void installTradeFlowHooks(TradeFlowHooks hooks) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::unique_ptr<TradeFlowHooks>>();
  // Only installers take this lock; it keeps two of them from growing the vector at once.
  std::lock_guard lock(mutex);
  kept->push_back(std::make_unique<TradeFlowHooks>(std::move(hooks)));
  // Pairs with the acquire load in hooks(): a thread that sees the new pointer also sees the
  // finished functions behind it.
  installedHooks.store(kept->back().get(), std::memory_order_release);
}

namespace tradeflow {

void sendPhoneText(const std::string& text) {
  if (!isLiveBotEdition()) return;
  // Calling an empty std::function throws, so the member is tested as well as the set.
  if (const TradeFlowHooks* h = hooks(); h && h->sendPhoneText) h->sendPhoneText(text);
}

void refreshLiveSessionTotals() {
  if (const TradeFlowHooks* h = hooks(); h && h->refreshLiveSessionTotals) h->refreshLiveSessionTotals();
}

void announceEntrySignal(const std::string& symbol, const std::string& granularity, bool isLong) {
  TradeVoiceSuite::shared().announceEntrySignal(symbol, granularity, isLong);
}

void announceTradeEntered(const std::string& symbol, bool isLong, const std::string& granularity) {
  TradeVoiceSuite::shared().announceTradeEntered(symbol, isLong, granularity);
}

void announceTradeClosed(const std::string& symbol, double profit, bool isLong) {
  // The suite takes the side before the profit, the reverse of this outlet's order.
  TradeVoiceSuite::shared().announceTradeClosed(symbol, isLong, profit);
}

void playTradeEntryChime() {
  playTradeEntrySound();
}

void playSmokeEntrySound() {
  SoundQueue::shared().play(soundPlayer(), [](SoundPlayer& player) { player.playSystemSound(1054); });
}

}  // namespace tradeflow

}  // namespace brevants
