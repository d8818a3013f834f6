/*
 * Serves preferences from a mutex-guarded map and counts writes, while the scoped type swaps such
 * a store in for the process-wide one and puts the previous one back.
 */
#include "support/InMemoryPreferences.h"

namespace brevants::testing {

std::optional<PlistValue> InMemoryPreferences::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void InMemoryPreferences::set(const std::string& key, std::optional<PlistValue> value) {
  std::lock_guard lock(mutex_);
  applyPreferenceChange(values_, key, std::move(value));
  ++writes_;
}

void InMemoryPreferences::setMany(const PlistDictionary& values) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : values) applyPreferenceChange(values_, key, value);
  // Counted once after the loop: three keys add 1, and so does an empty batch.
  ++writes_;
}

std::map<std::string, PlistValue> InMemoryPreferences::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

int InMemoryPreferences::writeCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

// The previous store is read in the initializer list, before the body installs the new one; the
// other way round, the destructor would reinstall its own store.
ScopedPreferences::ScopedPreferences() : previous_(installedPreferences()) {
  installPreferences(&store_);
}

ScopedPreferences::ScopedPreferences(std::map<std::string, PlistValue> initial)
    : store_(std::move(initial)), previous_(installedPreferences()) {
  installPreferences(&store_);
}

ScopedPreferences::~ScopedPreferences() {
  installPreferences(previous_);
}

}  // namespace brevants::testing
