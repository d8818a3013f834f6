/*
 * Keeps values in a map and counts writes and synchronize calls, so a test can check both what was
 * stored and how often.
 */
#include "support/FakeCloudKeyValueStore.h"

namespace brevants::testing {

std::optional<PlistValue> FakeCloudKeyValueStore::object(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FakeCloudKeyValueStore::set(const std::string& key, const PlistValue& value) {
  values_[key] = value;
  ++setCount_;
}

void FakeCloudKeyValueStore::remove(const std::string& key) {
  values_.erase(key);
}

bool FakeCloudKeyValueStore::synchronize() {
  // A synchronize told to fail still counts as an attempt.
  ++synchronizeCount_;
  return !failSynchronize_;
}

void FakeCloudKeyValueStore::fireExternalChange() {
  if (handler_) handler_();
}

}  // namespace brevants::testing
