#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/Published.h"
#include "settings/CapitalSources.h"

namespace brevants {

// The capital deployed by the open positions of every card.
class DeployedCapitalStore final : public DeployedCapitalSource {
 public:
  // Made on first use and installed as the capital rules' deployed-capital source.
  static DeployedCapitalStore& shared();

  // Guards the per-card amounts and their total.
  mutable std::mutex lock;
  // The sum over all cards, for the main thread's observers.
  Published<double> totalDeployedPublished{0.0};

  // Any thread: the total, read under `lock`.
  double totalDeployed() const override;
  // Main thread: one card's deployed amount (0 removes it); the total follows.
  void setDeployed(const std::string& cardKey, double amount);

 private:
  std::map<std::string, double> byCard_;
  double total_ = 0;
};

}  // namespace brevants
