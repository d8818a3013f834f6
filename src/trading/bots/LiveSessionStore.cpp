/*
 * Runs the live session from start to stop. Starting records each card's realized profit as a
 * baseline, resets bankrolls, marks the session active and begins a repeating refresh of the
 * totals. If cards are to be started, a chain of delayed main-queue steps boots them one at a
 * time. Each step carries the generation it was started under, and both start and stop raise that
 * number, so steps of an earlier boot end without effect. The published fields carry the progress,
 * totals and status line to whoever watches them.
 */
#include "trading/bots/LiveSessionStore.h"

#include <random>
#include <set>

#include <fmt/format.h>

#include "storage/ProcessActivityReasons.h"
#include "storage/UserDefaultsManager.h"
#include "trading/AlertSounds.h"
#include "trading/CapitalTimelineStore.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/LiveSessionState.h"
#include "trading/SessionActivityStore.h"
#include "trading/TradeDates.h"
#include "trading/TradingStats.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

LiveSessionStore& LiveSessionStore::shared() {
  static LiveSessionStore* store = [] {
    auto* created = new LiveSessionStore();
    // The hook calls shared() only when its query runs. Running the query during this
    // initialisation would enter the unfinished static again.
    installLiveSessionHooks();
    return created;
  }();
  return *store;
}

void installLiveSessionHooks() {
  UserDefaultsManager::shared().setLiveSessionActiveQuery(
      [] { return LiveSessionStore::shared().isActive.get(); });
}

LiveSessionStore::LiveSessionStore(UserDefaultsManager* manager, CardBotRegistry* registry)
    : manager_(manager), registry_(registry) {}

// Both callbacks capture a raw this, so they are cancelled before the store goes away.
LiveSessionStore::~LiveSessionStore() {
  refreshTimer_.cancel();
  bootStep_.cancel();
}

UserDefaultsManager& LiveSessionStore::manager() const {
  return manager_ ? *manager_ : UserDefaultsManager::shared();
}

CardBotRegistry& LiveSessionStore::registry() const {
  return registry_ ? *registry_ : CardBotRegistry::shared();
}

const std::vector<std::string>& LiveSessionStore::loadingQuips() {
  static const auto& quips = *new const std::vector<std::string>{
      "Warming the pattern detectors…",     "Teaching candles some manners…",
      "Bribing the chart elves…",           "Sharpening pattern radar…",
      "Stretching the leverage yoga mat…",  "Checking under the couch for alpha…",
      "Polishing the crystal RSI ball…",    "Asking IBKR nicely for bars…",
      "Herding timeframes into formation…", "Lighting every fuse (carefully)…",
      "Convincing Alpaca we’re cool…",      "Queueing a polite stampede…",
  };
  return quips;
}

void LiveSessionStore::start(const std::vector<std::string>& symbols,
                             const std::vector<std::string>& granularities, bool startCards) {
  symbols_ = symbols;
  granularities_ = granularities;
  std::vector<BootJob> jobs;
  for (const auto& symbol : symbols)
    for (const auto& granularity : granularities) jobs.push_back({symbol, granularity});
  // Rebuilt at each start, so the session's realized profit counts from zero even for cards that
  // already have earlier profit.
  baselineRealizedByKey_.clear();
  for (const auto& job : jobs)
    baselineRealizedByKey_[CardBotRegistry::key(job.symbol, job.granularity)] =
        TradingStats::instance(job.symbol, job.granularity).totalRealProfit.get();
  // Cards that left the watchlist since the last session are let go before this one's are made.
  std::set<std::string> cardKeys;
  for (const auto& job : jobs) cardKeys.insert(CardBotRegistry::key(job.symbol, job.granularity));
  registry().releaseIdleExcept(cardKeys);
  for (const auto& job : jobs) registry().bot(job.symbol, job.granularity).resetCardBankroll();
  SessionActivityStore::shared();
  TradeDateList::shared().clear();
  // Set before refreshTotals and bootNextCard below, since both return at once while the session
  // is inactive.
  isActive.set(true);
  setLiveSessionActive(true);
  setProcessActivityReason("live", true);
  // Makes any boot step still queued from an earlier start out of date; its generation no longer
  // matches.
  const uint64_t generation = ++bootGeneration_;
  startupTotal.set(startCards ? static_cast<int64_t>(jobs.size()) : 0);
  startupCompleted.set(0);
  startupCurrentLabel.set("");
  startupQuip.set("");
  isStartingUp.set(false);
  statusMessage.set(fmt::format("Monitoring {} bots…", jobs.size()));
  refreshTotals();
  startRefreshTimer();
  if (!startCards || jobs.empty()) return;
  static std::mt19937 random{std::random_device{}()};
  // The distribution includes both ends, hence size minus one as the upper bound.
  startupQuip.set(
      loadingQuips()[std::uniform_int_distribution<std::size_t>(0, loadingQuips().size() - 1)(random)]);
  isStartingUp.set(true);
  statusMessage.set(fmt::format("Starting {} bots…", jobs.size()));
  bootNextCard(std::move(jobs), 0, generation);
}

// The boot is cancelled before the activity check, so startup state is cleared even when no
// session is active. A second call does nothing beyond that.
void LiveSessionStore::stop() {
  ++bootGeneration_;
  bootStep_.cancel();
  isStartingUp.set(false);
  startupCurrentLabel.set("");
  startupQuip.set("");
  if (!isActive.get()) return;
  // Cleared before runDeferredMerge at the end, because the installed query reads this flag to
  // tell whether a session is running.
  isActive.set(false);
  setLiveSessionActive(false);
  setProcessActivityReason("live", false);
  refreshTimer_.cancel();
  refreshTimer_ = TimerToken();
  // This is the count from the last refresh; it is not recomputed here.
  const int64_t open = openPositionCount.get();
  statusMessage.set(open < 1 ? std::string("Stopped scanning")
                             : fmt::format("Stopped scanning · {} open positions still at IBKR", open));
  LiveErrorAlertCenter::shared().dismissAll();
  MarketAlertSound::shared().stop();
  // Cloud settings that changed while the session ran are taken now.
  manager().runDeferredMerge();
}

// Recomputes the published totals from the stores; it does nothing once the session has stopped,
// so the final figures stay on show.
void LiveSessionStore::refreshTotals() {
  if (!isActive.get()) return;
  activeBotCount.set(static_cast<int64_t>(symbols_.size() * granularities_.size()));
  double realized = 0;
  for (const auto& symbol : symbols_)
    for (const auto& granularity : granularities_) {
      const double total = TradingStats::instance(symbol, granularity).totalRealProfit.get();
      auto baseline = baselineRealizedByKey_.find(CardBotRegistry::key(symbol, granularity));
      // A card with 120 at the start and 150 now adds 30. A card without a baseline counts its
      // whole total.
      realized += total - (baseline == baselineRealizedByKey_.end() ? 0.0 : baseline->second);
    }
  auto& deployed = DeployedCapitalStore::shared();
  const double unrealized = deployed.totalUnrealizedPnL.get();
  sessionRealizedPnL.set(realized);
  unrealizedPnL.set(unrealized);
  totalNetPnL.set(realized + unrealized);
  openPositionCount.set(deployed.totalOpenPositions.get());
  peakDeployed.set(CapitalTimelineStore::shared().livePeakDeployed.get());
  if (isStartingUp.get())
    statusMessage.set(fmt::format("Starting {}/{} · {}", startupCompleted.get(), startupTotal.get(),
                                  startupCurrentLabel.get()));
  else if (activeBotCount.get() >= 1)
    statusMessage.set(
        fmt::format("Monitoring {} bots · {} bot opens", activeBotCount.get(), openPositionCount.get()));
}

void LiveSessionStore::startRefreshTimer() {
  // Cancelling first keeps a repeated start from leaving two timers running.
  refreshTimer_.cancel();
  refreshTimer_ = mainQueue().repeat(refreshInterval, [this] { refreshTotals(); });
}

// Starts one card, then queues itself for the next index after a short delay, which lets the main
// queue handle other work between cards. An index past the last job ends the chain.
void LiveSessionStore::bootNextCard(std::vector<BootJob> jobs, std::size_t index, uint64_t generation) {
  if (generation != bootGeneration_ || !isActive.get()) return;
  if (index >= jobs.size()) {
    finishBoot(generation);
    return;
  }
  const BootJob& job = jobs[index];
  const std::string label = job.granularity == "1h" ? "1h / 60m" : job.granularity;
  startupCurrentLabel.set(job.symbol + " · " + label);
  // The index wraps around the twelve quips, so the thirteenth card shows the first one again.
  startupQuip.set(loadingQuips()[index % loadingQuips().size()]);
  statusMessage.set(fmt::format("Starting {}/{} · {}", index + 1, jobs.size(), startupCurrentLabel.get()));
  registry().bot(job.symbol, job.granularity).start();
  startupCompleted.set(static_cast<int64_t>(index + 1));
  // The job reference points into jobs, which is moved into the queued step here, so job must not
  // be used from this point on.
  bootStep_ =
      mainQueue().postAfter(bootStepDelay, [this, jobs = std::move(jobs), index, generation]() mutable {
        bootNextCard(std::move(jobs), index + 1, generation);
      });
}

void LiveSessionStore::finishBoot(uint64_t generation) {
  if (generation != bootGeneration_) return;
  // Cleared before refreshTotals, which would otherwise write the "Starting" form of the status
  // line.
  isStartingUp.set(false);
  startupCurrentLabel.set("");
  startupQuip.set("");
  statusMessage.set(
      fmt::format("Monitoring {} bots · {} open positions", activeBotCount.get(), openPositionCount.get()));
  refreshTotals();
}

}  // namespace brevants
