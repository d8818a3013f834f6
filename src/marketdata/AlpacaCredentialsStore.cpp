/*
 * Loads a key pair at construction, from the vault or else from the sibling item, and afterwards
 * hands it out from memory. The pair is held twice: `mirror_`, guarded by `mutex_`, answers calls
 * from any thread, while the two published fields serve observers on the main thread. A save
 * writes the vault first and updates both copies once that has succeeded. A separate process-wide
 * hook, with a mutex of its own, lets other code ask for keys without holding the store.
 */
#include "marketdata/AlpacaCredentialsStore.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brevants {

namespace {

// A stored key that could not travel in a request header counts as no key at all.
std::string usableOrEmpty(std::optional<std::string> text) {
  if (!text || secretValueProblem(*text)) return {};
  return *text;
}

std::optional<AlpacaKeys> importFromSibling(SecretStore& store) {
  auto data = store.read(AlpacaCredentialsStore::kSiblingService, AlpacaCredentialsStore::kSiblingAccount);
  if (!data || !*data) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // next check covers bad JSON too.
  auto json = nlohmann::json::parse(**data, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  // One value that is not text rejects the whole item, which also keeps `get<std::string>()` below
  // from throwing.
  for (auto& [name, value] : json.items())
    if (!value.is_string()) return std::nullopt;
  auto member = [&](const char* name) -> std::string {
    auto it = json.find(name);
    return it == json.end() ? std::string() : trimSecret(it->get<std::string>());
  };
  // Held trimmed, as the vault keeps it, so a stray line break never reaches a request header.
  AlpacaKeys keys{member(AlpacaCredentialsStore::kKeyIDEntry),
                  member(AlpacaCredentialsStore::kSecretKeyEntry)};
  if (keys.keyID.empty() || keys.secretKey.empty()) return std::nullopt;
  if (secretValueProblem(keys.keyID) || secretValueProblem(keys.secretKey)) return std::nullopt;
  return keys;
}

// One missing key is enough to try the import, and an imported pair replaces both, so a key id
// from one source is never joined with a secret from the other. When nothing can be imported, a
// half pair is returned as it stands.
AlpacaKeys initialKeys(SecretsVault& vault, SecretStore& siblingStore) {
  AlpacaKeys fromVault{usableOrEmpty(vault.vaultSecret(AlpacaCredentialsStore::kKeyIDEntry)),
                       usableOrEmpty(vault.vaultSecret(AlpacaCredentialsStore::kSecretKeyEntry))};
  if (!fromVault.keyID.empty() && !fromVault.secretKey.empty()) return fromVault;
  auto imported = importFromSibling(siblingStore);
  if (!imported) return fromVault;
  // When the vault cannot keep the pair, the sibling item still holds it and the next launch
  // imports it again.
  (void)vault.setVaultSecrets({{AlpacaCredentialsStore::kKeyIDEntry, imported->keyID},
                               {AlpacaCredentialsStore::kSecretKeyEntry, imported->secretKey}});
  return *imported;
}

std::mutex providerMutex;
AlpacaKeyProvider& installedProvider() {
  static auto* provider = new AlpacaKeyProvider;
  return *provider;
}

}  // namespace

AlpacaCredentialsStore::AlpacaCredentialsStore(SecretsVault& vault, SecretStore& siblingStore)
    : AlpacaCredentialsStore(vault, siblingStore, initialKeys(vault, siblingStore)) {}

// Members initialise in declaration order, so `mirror_`, declared last, may move from `initial`
// after both fields have read it.
AlpacaCredentialsStore::AlpacaCredentialsStore(SecretsVault& vault, SecretStore& siblingStore,
                                               AlpacaKeys initial)
    : keyID(initial.keyID),
      secretKey(initial.secretKey),
      vault_(vault),
      siblingStore_(siblingStore),
      mirror_(std::move(initial)) {}

AlpacaCredentialsStore& AlpacaCredentialsStore::shared() {
  static auto* store = new AlpacaCredentialsStore(SecretsVault::shared(), secretStore());
  return *store;
}

AlpacaKeys AlpacaCredentialsStore::keys() const {
  std::lock_guard lock(mutex_);
  return mirror_;
}

bool AlpacaCredentialsStore::hasKeys() const {
  std::lock_guard lock(mutex_);
  return !mirror_.keyID.empty() && !mirror_.secretKey.empty();
}

std::expected<void, std::string> AlpacaCredentialsStore::save(const std::string& newKeyID,
                                                              const std::string& secret) {
  AlpacaKeys trimmed{trimSecret(newKeyID), trimSecret(secret)};
  // Both keys travel in request headers, where a line break would start a header of its own.
  for (const auto* text : {&trimmed.keyID, &trimmed.secretKey})
    if (secretValueProblem(*text))
      return std::unexpected("Alpaca keys must be plain text without line breaks or control characters.");
  auto stored = vault_.setVaultSecrets({{kKeyIDEntry, trimmed.keyID}, {kSecretKeyEntry, trimmed.secretKey}});
  if (!stored) return std::unexpected(fmt::format("Could not save the keys: {}", stored.error()));
  publish(std::move(trimmed));
  return {};
}

// The lock is released before the fields are set, so an observer that calls `keys()` from there
// does not deadlock and already gets the new pair. Between the two `set` calls the fields mix a
// new key id with an old secret.
void AlpacaCredentialsStore::publish(AlpacaKeys keys) {
  {
    std::lock_guard lock(mutex_);
    mirror_ = keys;
  }
  keyID.set(std::move(keys.keyID));
  secretKey.set(std::move(keys.secretKey));
}

std::optional<AlpacaKeys> AlpacaCredentialsStore::importFromSiblingKeychain() const {
  return importFromSibling(siblingStore_);
}

void setAlpacaKeyProvider(AlpacaKeyProvider provider) {
  std::lock_guard lock(providerMutex);
  installedProvider() = std::move(provider);
}

// The hook is copied under the lock and run outside it, so a hook may itself call
// `setAlpacaKeyProvider`.
std::optional<AlpacaKeys> alpacaKeyProvider() {
  AlpacaKeyProvider provider;
  {
    std::lock_guard lock(providerMutex);
    provider = installedProvider();
  }
  return provider ? provider() : std::nullopt;
}

// Tests and returns one copy; `hasKeys()` followed by `keys()` could straddle a save.
std::optional<AlpacaKeys> provideAlpacaKeys() {
  auto keys = AlpacaCredentialsStore::shared().keys();
  if (keys.keyID.empty() || keys.secretKey.empty()) return std::nullopt;
  return keys;
}

}  // namespace brevants
