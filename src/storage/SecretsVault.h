#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/SecretStore.h"

namespace brevants {

using SecretEntries = std::map<std::string, std::string>;

// The application's secret texts, kept as one JSON object in a single Secret Service item
// (service: the bundle id + ".secrets", account "vault"). Every read-modify-write runs under one
// lock, so concurrent writers keep each other's entries. Values are never printed or logged.
class SecretsVault {
 public:
  static constexpr const char* kVaultAccount = "vault";
  // The sibling backtesting application kept its Alpaca keys here; only ever read.
  static constexpr const char* kSiblingLegacyService = "com.DrelkinApps.HalvexBacktest.alpaca";

  // `store` is not owned and must outlive the vault.
  SecretsVault(SecretStore& store, std::string service);
  SecretsVault(const SecretsVault&) = delete;
  SecretsVault& operator=(const SecretsVault&) = delete;

  // The process-wide vault over the installed secret store.
  static SecretsVault& shared();
  // The bundle identifier followed by ".secrets", computed afresh.
  static std::string vaultService();

  // The vault, from the cache or from the secret store (read once it can be reached), taking over
  // legacy items when no readable vault item exists yet. Empty while the store cannot be reached.
  SecretEntries loadVault();
  // The stored value when present and not empty.
  std::optional<std::string> vaultSecret(const std::string& key);
  // Stores the trimmed value, or removes the key when it trims to nothing, and saves. A refused
  // name or value, a vault that cannot be read (it is never overwritten unseen) or a failed save
  // changes nothing and is reported.
  std::expected<void, std::string> setVaultSecret(const std::string& value, const std::string& key);
  // The same rule for every entry, with one save at the end; all or nothing.
  std::expected<void, std::string> setVaultSecrets(const SecretEntries& entries);

  const std::string& service() const { return service_; }

 private:
  // The cache; an error while the vault cannot be read, and then it is tried again next time.
  std::expected<SecretEntries*, std::string> loadLocked();
  std::expected<void, std::string> saveLocked(const SecretEntries& entries);
  std::expected<void, std::string> keepUnreadableItemAside();
  SecretEntries migrateLegacyItems();
  SecretEntries readService(const std::string& service);
  std::expected<void, std::string> apply(SecretEntries& working, const std::string& value,
                                         const std::string& key);
  void deleteMigratedLegacyItems();

  SecretStore& store_;
  const std::string service_;
  std::mutex mutex_;
  std::optional<SecretEntries> cache_;
  // The data of a vault item that exists but cannot be decoded: it is replaced only by a save
  // that the user started, never by the start-up migration, and kept aside first.
  std::optional<std::string> unreadableItem_;
  // Legacy items of our own service taken into the cache, deleted once the vault holds them.
  std::set<std::string> pendingLegacyAccounts_;
};

// The process-wide vault (`SecretsVault::shared()`), under the names the rest of the system uses.
SecretEntries loadVault();
std::optional<std::string> vaultSecret(const std::string& key);
std::expected<void, std::string> setVaultSecret(const std::string& value, const std::string& key);
std::expected<void, std::string> setVaultSecrets(const SecretEntries& entries);

// Why a secret value cannot be stored or sent (it ends up in HTTP headers and JSON): invalid
// UTF-8, line breaks or other control characters. Nothing when it is acceptable.
std::optional<std::string> secretValueProblem(const std::string& value);
// Trims white space and line breaks from both ends.
std::string trimSecret(const std::string& text);

}  // namespace brevants
