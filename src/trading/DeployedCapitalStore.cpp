#include "trading/DeployedCapitalStore.h"

namespace brevants {

DeployedCapitalStore& DeployedCapitalStore::shared() {
  static DeployedCapitalStore* store = [] {
    auto* created = new DeployedCapitalStore();
    installDeployedCapitalSource(created);
    return created;
  }();
  return *store;
}

double DeployedCapitalStore::totalDeployed() const {
  std::lock_guard guard(lock);
  return total_;
}

void DeployedCapitalStore::setDeployed(const std::string& cardKey, double amount) {
  double total = 0;
  {
    std::lock_guard guard(lock);
    if (amount == 0)
      byCard_.erase(cardKey);
    else
      byCard_[cardKey] = amount;
    for (const auto& [key, value] : byCard_) total += value;
    total_ = total;
  }
  totalDeployedPublished.set(total);
}

}  // namespace brevants
