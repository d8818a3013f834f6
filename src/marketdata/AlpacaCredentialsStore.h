#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Published.h"
#include "platform/SecretStore.h"
#include "storage/SecretsVault.h"

namespace brevants {

// One Alpaca key pair: the key id and the secret key.
struct AlpacaKeys {
  std::string keyID;
  std::string secretKey;
  bool operator==(const AlpacaKeys&) const = default;
};

// The user's Alpaca market-data credentials, kept in the secrets vault under "alpacaKeyID" and
// "alpacaSecretKey". Created and saved on the main thread; `keys()` and `hasKeys()` may be called
// from any thread (the warmup worker, the stream client's queue) and always see whole texts.
class AlpacaCredentialsStore {
 public:
  static constexpr const char* kKeyIDEntry = "alpacaKeyID";
  static constexpr const char* kSecretKeyEntry = "alpacaSecretKey";
  // The sibling product's vault item, read once when our vault lacks a key; never written.
  static constexpr const char* kSiblingService = "com.ardenmoor.ostrel.secrets";
  static constexpr const char* kSiblingAccount = "vault";

  // Loads the pair from the vault, importing it from the sibling item when the vault lacks one
  // of the two. Neither collaborator is owned. Main thread.
  AlpacaCredentialsStore(SecretsVault& vault, SecretStore& siblingStore);
  AlpacaCredentialsStore(const AlpacaCredentialsStore&) = delete;
  AlpacaCredentialsStore& operator=(const AlpacaCredentialsStore&) = delete;

  // Created on first use (first use comes on the main thread at start-up).
  static AlpacaCredentialsStore& shared();

  // Observed on the main thread (the dashboard, its header, the key sheet); each change of either
  // field notifies. Other threads read `keys()`.
  Published<std::string> keyID;
  Published<std::string> secretKey;

  // A copy of the pair; safe from any thread.
  AlpacaKeys keys() const;
  // True when the key id and the secret key are both non-empty. Any thread.
  bool hasKeys() const;

  // Trims both texts, stores them with one vault write (an empty text removes its entry) and
  // publishes them. A text with line breaks or control characters inside, or a vault that cannot
  // be saved, changes nothing and returns the text to show the user. Main thread.
  std::expected<void, std::string> save(const std::string& keyID, const std::string& secret);

  // The read-only import from the sibling product's vault item: both members present, non-empty
  // and usable, or nothing.
  std::optional<AlpacaKeys> importFromSiblingKeychain() const;

 private:
  AlpacaCredentialsStore(SecretsVault& vault, SecretStore& siblingStore, AlpacaKeys initial);
  void publish(AlpacaKeys keys);

  SecretsVault& vault_;
  SecretStore& siblingStore_;
  mutable std::mutex mutex_;
  AlpacaKeys mirror_;
};

// The process-wide key provider hook that the split watch reads (main thread). Its initial value
// returns nothing; the application shell installs `provideAlpacaKeys` at start-up.
using AlpacaKeyProvider = std::function<std::optional<AlpacaKeys>()>;
void setAlpacaKeyProvider(AlpacaKeyProvider provider);  // an empty function restores the initial
std::optional<AlpacaKeys> alpacaKeyProvider();          // runs the installed hook
// The pair of `AlpacaCredentialsStore::shared()` when it has keys, else nothing.
std::optional<AlpacaKeys> provideAlpacaKeys();

}  // namespace brevants
