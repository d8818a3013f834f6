/*
 * Hands out the installed secret store, or the libsecret one while none is installed.
 */
#include "platform/SecretStore.h"

#include <atomic>

namespace brevants {

namespace {
std::atomic<SecretStore*> installed{nullptr};
}

SecretStore& secretStore() {
  if (SecretStore* store = installed.load(std::memory_order_acquire)) return *store;
  return libsecretSecretStore();
}

void installSecretStore(SecretStore* store) {
  // Pairs with the acquire load, so a reader sees the store fully constructed.
  installed.store(store, std::memory_order_release);
}

}  // namespace brevants
