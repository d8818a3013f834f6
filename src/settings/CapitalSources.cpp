/*
 * Holds one process-wide pointer for each capital source, set by the install functions and read by
 * the getters. A getter returns null until a source is installed, so callers must check.
 */
#include "settings/CapitalSources.h"

#include <atomic>

namespace brevants {

namespace {
// Atomic, so a thread that reads a new pointer also sees what the installing thread wrote before
// storing it.
std::atomic<const CompoundingStateSource*> compounding{nullptr};
std::atomic<const DeployedCapitalSource*> deployed{nullptr};
std::atomic<const BrokerCashSource*> brokerCash{nullptr};
}  // namespace

void installCompoundingStateSource(const CompoundingStateSource* source) {
  compounding.store(source);
}
void installDeployedCapitalSource(const DeployedCapitalSource* source) {
  deployed.store(source);
}
void installBrokerCashSource(const BrokerCashSource* source) {
  brokerCash.store(source);
}
const CompoundingStateSource* compoundingStateSource() {
  return compounding.load();
}
const DeployedCapitalSource* deployedCapitalSource() {
  return deployed.load();
}
const BrokerCashSource* brokerCashSource() {
  return brokerCash.load();
}

}  // namespace brevants
