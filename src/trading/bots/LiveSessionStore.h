#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/Published.h"

namespace brevants {

class CardBotRegistry;
class UserDefaultsManager;

// The live session: which cards are registered and watched, the staged boot that starts their
// bots one by one, the session's profit and loss, and the status line. The alert session starts it
// (registering every card's bot without starting any) and stops it. Main thread only.
class LiveSessionStore {
 public:
  // Made on first use; tells the preferences manager whether a live session runs, so cloud
  // merges wait for its stop.
  static LiveSessionStore& shared();

  // nullptr collaborators stand for the shared ones, resolved at each use.
  explicit LiveSessionStore(UserDefaultsManager* manager = nullptr, CardBotRegistry* registry = nullptr);
  ~LiveSessionStore();
  LiveSessionStore(const LiveSessionStore&) = delete;
  LiveSessionStore& operator=(const LiveSessionStore&) = delete;

  static constexpr double refreshInterval = 2.0;
  static constexpr double bootStepDelay = 0.025;

  Published<bool> isActive{false};
  Published<bool> isStartingUp{false};
  Published<int64_t> startupCompleted{0};
  Published<int64_t> startupTotal{0};
  Published<std::string> startupCurrentLabel;
  Published<std::string> startupQuip;
  Published<double> totalNetPnL{0.0};
  Published<double> sessionRealizedPnL{0.0};
  Published<double> unrealizedPnL{0.0};
  Published<int64_t> activeBotCount{0};
  Published<int64_t> openPositionCount{0};
  Published<double> peakDeployed{0.0};
  Published<std::string> statusMessage;

  void start(const std::vector<std::string>& symbols, const std::vector<std::string>& granularities,
             bool startCards);
  void stop();
  void refreshTotals();

  const std::vector<std::string>& symbols() const { return symbols_; }
  const std::vector<std::string>& granularities() const { return granularities_; }
  // Each card's realized profit when the session started, by card key.
  const std::map<std::string, double>& baselineRealizedByKey() const { return baselineRealizedByKey_; }

  static const std::vector<std::string>& loadingQuips();

 private:
  struct BootJob {
    std::string symbol;
    std::string granularity;
  };

  UserDefaultsManager& manager() const;
  CardBotRegistry& registry() const;
  void startRefreshTimer();
  void bootNextCard(std::vector<BootJob> jobs, std::size_t index, uint64_t generation);
  void finishBoot(uint64_t generation);

  UserDefaultsManager* manager_;
  CardBotRegistry* registry_;
  std::vector<std::string> symbols_;
  std::vector<std::string> granularities_;
  std::map<std::string, double> baselineRealizedByKey_;
  TimerToken refreshTimer_;
  TimerToken bootStep_;
  uint64_t bootGeneration_ = 0;
};

// Installs the live session's hook into the preferences manager; the shared store does this
// when it is made, so calling it is only needed before the store's first use.
void installLiveSessionHooks();

}  // namespace brevants
