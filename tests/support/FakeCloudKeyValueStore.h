#pragma once

#include <functional>
#include <map>

#include "platform/CloudKeyValueStore.h"

namespace brevants::testing {

// A cloud key-value store in memory with no key limit of its own, so tests can fill it past
// 999 keys. `synchronize` succeeds unless told to fail; `fireExternalChange` plays a change made
// on another computer.
class FakeCloudKeyValueStore final : public CloudKeyValueStore {
 public:
  explicit FakeCloudKeyValueStore(bool available = true) : available_(available) {}

  bool isAvailable() const override { return available_; }
  std::optional<PlistValue> object(const std::string& key) const override;
  void set(const std::string& key, const PlistValue& value) override;
  void remove(const std::string& key) override;
  std::map<std::string, PlistValue> dictionaryRepresentation() const override { return values_; }
  bool synchronize() override;
  void setExternalChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

  void setFailSynchronize(bool fail) { failSynchronize_ = fail; }
  int synchronizeCount() const { return synchronizeCount_; }
  int setCount() const { return setCount_; }
  // Writes without counting, as another computer would.
  void putRemote(const std::string& key, const PlistValue& value) { values_[key] = value; }
  void fireExternalChange();
  std::size_t size() const { return values_.size(); }
  bool hasHandler() const { return static_cast<bool>(handler_); }

 private:
  bool available_;
  bool failSynchronize_ = false;
  int synchronizeCount_ = 0;
  int setCount_ = 0;
  std::map<std::string, PlistValue> values_;
  std::function<void()> handler_;
};

// Installs a fake as `cloudKeyValueStore()` for its lifetime.
class ScopedCloudKeyValueStore {
 public:
  explicit ScopedCloudKeyValueStore(bool available = true) : store_(available) {
    installCloudKeyValueStore(&store_);
  }
  ~ScopedCloudKeyValueStore() { installCloudKeyValueStore(nullptr); }
  ScopedCloudKeyValueStore(const ScopedCloudKeyValueStore&) = delete;
  ScopedCloudKeyValueStore& operator=(const ScopedCloudKeyValueStore&) = delete;
  FakeCloudKeyValueStore& store() { return store_; }

 private:
  FakeCloudKeyValueStore store_;
};

}  // namespace brevants::testing
