#include "storage/SecretsVault.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "AppIdentity.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Utf8.h"

namespace brevants {

namespace {

constexpr const char* kSiblingKeyIDAccounts[] = {"keyID", "alpacaKeyID"};
constexpr const char* kSiblingSecretAccounts[] = {"secretKey", "alpacaSecretKey"};

// Characters that must not appear inside a secret: they would split or corrupt an HTTP header.
bool isControlOrLineBreak(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

std::optional<SecretEntries> decodeVault(const std::string& data) {
  auto json = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  SecretEntries entries;
  for (auto& [key, value] : json.items()) {
    if (!value.is_string()) return std::nullopt;
    entries[key] = value.get<std::string>();
  }
  return entries;
}

bool isKeptUnreadableItem(std::string_view account) {
  return account.starts_with(std::string(SecretsVault::kVaultAccount) + ".unreadable-");
}

std::optional<std::string> nameProblem(const std::string& key) {
  if (trimSecret(key).empty()) return "A secret's name must not be blank.";
  if (secretValueProblem(key))
    return "A secret's name must be text without line breaks or control characters.";
  return std::nullopt;
}

// Reaches whichever store is installed at the moment of each call, so the process-wide vault
// follows `installSecretStore`.
class InstalledSecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                              const std::string& account) override {
    return secretStore().read(service, account);
  }
  std::expected<void, std::string> replace(const std::string& service, const std::string& account,
                                           const std::string& secret) override {
    return secretStore().replace(service, account, secret);
  }
  std::expected<void, std::string> remove(const std::string& service, const std::string& account) override {
    return secretStore().remove(service, account);
  }
  std::vector<std::string> accounts(const std::string& service) override {
    return secretStore().accounts(service);
  }
};

}  // namespace

std::string trimSecret(const std::string& text) {
  std::string_view view = text;
  // Collect code point boundaries once; malformed bytes are never white space, so trimming stops there.
  std::vector<std::pair<size_t, bool>> points;  // (offset, is white space)
  for (size_t i = 0; i < view.size();) {
    const size_t start = i;
    auto cp = decodeUtf8CodePoint(view, i);
    if (!cp) i = start + 1;
    points.emplace_back(start, cp && isUnicodeWhiteSpace(*cp));
  }
  size_t first = 0;
  while (first < points.size() && points[first].second) ++first;
  size_t last = points.size();
  while (last > first && points[last - 1].second) --last;
  if (first == last) return {};
  const size_t begin = points[first].first;
  const size_t end = last < points.size() ? points[last].first : view.size();
  return std::string(view.substr(begin, end - begin));
}

std::optional<std::string> secretValueProblem(const std::string& value) {
  for (size_t i = 0; i < value.size();) {
    auto cp = decodeUtf8CodePoint(value, i);
    if (!cp) return "The secret is not valid UTF-8 text.";
    if (isControlOrLineBreak(*cp)) return "The secret must not contain line breaks or control characters.";
  }
  return std::nullopt;
}

SecretsVault::SecretsVault(SecretStore& store, std::string service)
    : store_(store), service_(std::move(service)) {}

SecretsVault& SecretsVault::shared() {
  static auto* store = new InstalledSecretStore;
  static auto* vault = new SecretsVault(*store, vaultService());
  return *vault;
}

std::string SecretsVault::vaultService() {
  const std::string_view bundle = identity::kBundleId;
  return std::string(bundle.empty() ? "Halvex" : bundle) + ".secrets";
}

SecretEntries SecretsVault::loadVault() {
  std::lock_guard lock(mutex_);
  auto entries = loadLocked();
  return entries ? **entries : SecretEntries();
}

std::optional<std::string> SecretsVault::vaultSecret(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto entries = loadLocked();
  if (!entries) return std::nullopt;
  auto it = (*entries)->find(key);
  if (it == (*entries)->end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::expected<void, std::string> SecretsVault::setVaultSecret(const std::string& value,
                                                              const std::string& key) {
  return setVaultSecrets({{key, value}});
}

std::expected<void, std::string> SecretsVault::setVaultSecrets(const SecretEntries& entries) {
  std::lock_guard lock(mutex_);
  auto loaded = loadLocked();
  if (!loaded) return std::unexpected(loaded.error());
  SecretEntries working = **loaded;
  for (auto& [key, value] : entries)
    if (auto applied = apply(working, value, key); !applied) return applied;
  return saveLocked(working);
}

std::expected<void, std::string> SecretsVault::apply(SecretEntries& working, const std::string& value,
                                                     const std::string& key) {
  if (auto problem = nameProblem(key)) return std::unexpected(*problem);
  std::string trimmed = trimSecret(value);
  if (trimmed.empty()) {
    working.erase(key);
    return {};
  }
  if (auto problem = secretValueProblem(trimmed)) return std::unexpected(*problem);
  working[key] = std::move(trimmed);
  return {};
}

std::expected<SecretEntries*, std::string> SecretsVault::loadLocked() {
  if (cache_) return &*cache_;
  // A store that cannot be reached is not an empty vault: taking it for one would let the next
  // save replace every stored secret.
  auto data = store_.read(service_, kVaultAccount);
  if (!data) return std::unexpected(data.error());
  if (*data) {
    if (auto decoded = decodeVault(**data)) return &cache_.emplace(std::move(*decoded));
    unreadableItem_ = **data;
  }
  // The legacy items stay readable where they are, so the cache may hold them even when the
  // save below fails; they are deleted only once the vault item holds them.
  cache_ = migrateLegacyItems();
  if (!cache_->empty() && !unreadableItem_) (void)saveLocked(SecretEntries(*cache_));
  return &*cache_;
}

std::expected<void, std::string> SecretsVault::saveLocked(const SecretEntries& entries) {
  if (auto kept = keepUnreadableItemAside(); !kept) return kept;
  // An empty vault leaves no item; otherwise the item is replaced in one step, so a failure
  // leaves the previous secrets in place.
  if (entries.empty()) {
    if (auto removed = store_.remove(service_, kVaultAccount); !removed) return removed;
  } else {
    std::string encoded;
    try {
      encoded = nlohmann::json(entries).dump();
    } catch (const nlohmann::json::exception&) {
      return std::unexpected("The secrets could not be encoded.");
    }
    if (auto stored = store_.replace(service_, kVaultAccount, encoded); !stored) return stored;
  }
  cache_ = entries;
  deleteMigratedLegacyItems();
  return {};
}

// The bytes of a vault item that could not be read are the user's: before anything replaces or
// removes the item, they are copied, unchanged, to an item of their own beside it.
std::expected<void, std::string> SecretsVault::keepUnreadableItemAside() {
  if (!unreadableItem_) return {};
  const auto taken = store_.accounts(service_);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string account = kVaultAccount + files::unreadableSuffix(attempt);
    if (std::find(taken.begin(), taken.end(), account) != taken.end()) continue;
    if (auto kept = store_.replace(service_, account, *unreadableItem_); !kept)
      return std::unexpected("The unreadable secrets vault item could not be kept aside: " + kept.error());
    consolePrint("⚠️ Secrets vault item could not be read; kept in the Secret Service as \"" + account +
                 "\"");
    unreadableItem_.reset();
    return {};
  }
  return std::unexpected(std::string("The unreadable secrets vault item could not be kept aside."));
}

SecretEntries SecretsVault::readService(const std::string& service) {
  SecretEntries out;
  for (const auto& account : store_.accounts(service)) {
    auto data = store_.read(service, account);
    if (!data || !*data || nameProblem(account)) continue;
    std::string text = trimSecret(**data);
    // An item the vault could not keep is left where it is rather than taken over and lost.
    if (text.empty() || secretValueProblem(text)) continue;
    out[account] = std::move(text);
  }
  return out;
}

SecretEntries SecretsVault::migrateLegacyItems() {
  SecretEntries result;
  pendingLegacyAccounts_.clear();
  for (auto& [account, text] : readService(service_)) {
    // A vault item kept aside because it could not be read is no secret of its own.
    if (account == kVaultAccount || isKeptUnreadableItem(account)) continue;
    result[account] = text;
    pendingLegacyAccounts_.insert(account);
  }
  // The sibling application's items belong to it: they are read, never deleted.
  for (auto& [account, text] : readService(kSiblingLegacyService)) {
    for (const char* name : kSiblingKeyIDAccounts)
      if (account == name) result["alpacaKeyID"] = text;
    for (const char* name : kSiblingSecretAccounts)
      if (account == name) result["alpacaSecretKey"] = text;
  }
  return result;
}

void SecretsVault::deleteMigratedLegacyItems() {
  for (auto it = pendingLegacyAccounts_.begin(); it != pendingLegacyAccounts_.end();) {
    if (store_.remove(service_, *it))
      it = pendingLegacyAccounts_.erase(it);
    else
      ++it;
  }
}

SecretEntries loadVault() {
  return SecretsVault::shared().loadVault();
}

std::optional<std::string> vaultSecret(const std::string& key) {
  return SecretsVault::shared().vaultSecret(key);
}

std::expected<void, std::string> setVaultSecret(const std::string& value, const std::string& key) {
  return SecretsVault::shared().setVaultSecret(value, key);
}

std::expected<void, std::string> setVaultSecrets(const SecretEntries& entries) {
  return SecretsVault::shared().setVaultSecrets(entries);
}

}  // namespace brevants
