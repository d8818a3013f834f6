// The vault item and the sibling product's key item as the Secret Service may hold them: any
// bytes load without a crash, an unreadable vault is never overwritten by the load, and a value
// saved into a readable vault reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/Console.h"
#include "storage/SecretsVault.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevants;
  static const bool quiet = (installConsoleSink([](std::string_view) {}), true);
  (void)quiet;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string service = "fuzz.secrets";

  fuzzing::MemorySecretStore store;
  store.items[{service, SecretsVault::kVaultAccount}] = bytes;
  {
    SecretsVault vault(store, service);
    for (const auto& [key, value] : vault.loadVault()) (void)vault.vaultSecret(key);
    if (store.items[{service, SecretsVault::kVaultAccount}] != bytes) std::abort();
    if (vault.setVaultSecret("value", "fuzzKey")) {
      SecretsVault reread(store, service);
      if (reread.vaultSecret("fuzzKey") != "value") std::abort();
    }
  }

  fuzzing::MemorySecretStore empty;
  fuzzing::MemorySecretStore sibling;
  sibling.items[{AlpacaCredentialsStore::kSiblingService, AlpacaCredentialsStore::kSiblingAccount}] = bytes;
  SecretsVault fresh(empty, service);
  AlpacaCredentialsStore credentials(fresh, sibling);
  (void)credentials.hasKeys();
  return 0;
}
