/*
 * Gives callers one cloud key-value store: the installed one, or a fallback that holds nothing and
 * ignores writes. Both functions share one atomic pointer, so an install affects later lookups but
 * not references already handed out.
 */
#include "platform/CloudKeyValueStore.h"

#include <atomic>

namespace brevants {

namespace {

// Linux has no cloud key-value store: the entitlement query answers no, so every synced
// preference stays local.
class UnavailableCloudKeyValueStore final : public CloudKeyValueStore {
 public:
  bool isAvailable() const override { return false; }
  std::optional<PlistValue> object(const std::string&) const override { return std::nullopt; }
  void set(const std::string&, const PlistValue&) override {}
  void remove(const std::string&) override {}
  std::map<std::string, PlistValue> dictionaryRepresentation() const override { return {}; }
  bool synchronize() override { return false; }
  void setExternalChangeHandler(std::function<void()>) override {}
};

std::atomic<CloudKeyValueStore*>& installed() {
  static std::atomic<CloudKeyValueStore*> store{nullptr};
  return store;
}

}  // namespace

CloudKeyValueStore& cloudKeyValueStore() {
  // One load serves both the test and the dereference, so an install on another thread cannot make
  // the pointer null in between.
  if (auto* store = installed().load()) return *store;
  static auto* unavailable = new UnavailableCloudKeyValueStore;
  return *unavailable;
}

void installCloudKeyValueStore(CloudKeyValueStore* store) {
  installed().store(store);
}

}  // namespace brevants
