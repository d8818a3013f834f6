#pragma once

#include <map>
#include <mutex>

#include "platform/Preferences.h"

namespace brevants::testing {

// Preferences kept in memory. Counts persisted writes (one per `set`, one per `setMany`) so
// tests can see that a batch is written once.
class InMemoryPreferences final : public Preferences {
 public:
  InMemoryPreferences() = default;
  explicit InMemoryPreferences(std::map<std::string, PlistValue> initial) : values_(std::move(initial)) {}

  std::optional<PlistValue> object(const std::string& key) const override;
  void set(const std::string& key, std::optional<PlistValue> value) override;
  void setMany(const PlistDictionary& values) override;
  std::map<std::string, PlistValue> dictionaryRepresentation() const override;

  int writeCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PlistValue> values_;
  int writes_ = 0;
};

// Installs a fresh in-memory store as `preferences()` for its lifetime, then restores the
// previous one (the default file store when none was installed).
class ScopedPreferences {
 public:
  ScopedPreferences();
  explicit ScopedPreferences(std::map<std::string, PlistValue> initial);
  ~ScopedPreferences();
  ScopedPreferences(const ScopedPreferences&) = delete;
  ScopedPreferences& operator=(const ScopedPreferences&) = delete;

  InMemoryPreferences& store() { return store_; }
  InMemoryPreferences* operator->() { return &store_; }

 private:
  InMemoryPreferences store_;
  Preferences* previous_;
};

}  // namespace brevants::testing
