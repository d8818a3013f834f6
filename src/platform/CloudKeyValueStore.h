#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/Preferences.h"

namespace brevants {

// The cloud key-value store that mirrors synced preferences between a user's computers.
// On Linux there is none: the adapter reports unavailable and settings stay local.
class CloudKeyValueStore {
 public:
  virtual ~CloudKeyValueStore() = default;
  // The entitlement query: may this application use the store at all?
  virtual bool isAvailable() const = 0;
  virtual std::optional<PlistValue> object(const std::string& key) const = 0;
  virtual void set(const std::string& key, const PlistValue& value) = 0;
  virtual void remove(const std::string& key) = 0;
  virtual std::map<std::string, PlistValue> dictionaryRepresentation() const = 0;
  virtual bool synchronize() = 0;
  // Called on the main thread when another computer changed the store.
  virtual void setExternalChangeHandler(std::function<void()> handler) = 0;
};

CloudKeyValueStore& cloudKeyValueStore();
void installCloudKeyValueStore(CloudKeyValueStore* store);  // not owned; nullptr restores default

}  // namespace brevants
