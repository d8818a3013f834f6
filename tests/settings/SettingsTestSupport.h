#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Preferences.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCloudKeyValueStore.h"

namespace brevants::testing {

// Preferences in memory that remember every write of a "trading_" key (the manager's manifest
// left out) and how many persisted writes there were.
class RecordingPreferences final : public Preferences {
 public:
  std::optional<PlistValue> object(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& key, std::optional<PlistValue> value) override {
    setMany({{key, std::move(value)}});
  }
  void setMany(const PlistDictionary& batch) override {
    ++persistedWrites;
    for (const auto& [key, value] : batch) {
      if (key.rfind("trading_", 0) == 0) writes.emplace_back(key, value.value_or(PlistValue()));
      if (value)
        values[key] = *value;
      else
        values.erase(key);
    }
  }
  std::map<std::string, PlistValue> dictionaryRepresentation() const override { return values; }

  std::vector<PlistValue> writesOf(const std::string& key) const {
    std::vector<PlistValue> out;
    for (const auto& [k, v] : writes)
      if (k == key) out.push_back(v);
    return out;
  }
  void forgetWrites() {
    writes.clear();
    persistedWrites = 0;
  }

  std::map<std::string, PlistValue> values;
  std::vector<std::pair<std::string, PlistValue>> writes;
  int persistedWrites = 0;
};

// A private store over private preferences and a private preferences manager (no cloud).
class SettingsStoreTest : public ::testing::Test {
 protected:
  // Stored values of a store that has run before and was migrated.
  void seedExistingStore(std::map<std::string, PlistValue> stored = {}) {
    prefs.values = std::move(stored);
    prefs.values.emplace("trading_holdUntilProfit", true);
    prefs.values.emplace("trading_defaultsRevision", 9);
  }
  TradingSettingsStore& makeStore(bool liveBotEdition = false) {
    store = std::make_unique<TradingSettingsStore>(&prefs, &manager, liveBotEdition);
    return *store;
  }

  RecordingPreferences prefs;
  FakeCloudKeyValueStore cloud{false};
  UserDefaultsManager manager{&prefs, &cloud};
  std::unique_ptr<TradingSettingsStore> store;
};

}  // namespace brevants::testing
