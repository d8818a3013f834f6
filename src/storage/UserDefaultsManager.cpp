/*
 * Carries synced preferences between this computer and the cloud store by comparing per-key change
 * times held in a manifest on each side. A write stores value and stamp locally, then waits for a
 * quiet moment before flushToCloud pushes it. In the other direction mergeFromCloud reads both
 * sides into one MergePass, lets mergeKey decide key by key, commits the outcome in one local
 * write and only then calls the reload hooks. A merge triggered by an external change waits while
 * the live session is active.
 */
#include "storage/UserDefaultsManager.h"

#include <cmath>

#include "platform/Clock.h"
#include "platform/Console.h"

namespace brevants {

namespace {

constexpr std::string_view kWatchlistKey = "watchlist_symbols";
constexpr std::string_view kTradingPrefix = "trading_";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Unlike isSyncedPreferenceKey this admits the manifest, since pruning by the synced rule alone
// would delete the stamps that merges compare.
bool isAllowedInCloud(std::string_view key) {
  return key == UserDefaultsManager::manifestKey || key == kWatchlistKey || startsWith(key, kTradingPrefix);
}

// A manifest entry of any number kind; booleans and non-finite numbers are not stamps.
std::optional<double> stampValue(const PlistValue& value) {
  if (!value.is_number()) return std::nullopt;
  double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// Entries that are not stamps are skipped one by one: dropping the whole manifest for one bad
// entry would un-stamp every key and let any stamped cloud value overwrite newer local edits.
UserDefaultsManager::Manifest readManifest(const std::optional<PlistValue>& stored) {
  UserDefaultsManager::Manifest manifest;
  if (!stored || !stored->is_object()) return manifest;
  for (const auto& [key, value] : stored->items())
    if (auto stamp = stampValue(value)) manifest[key] = *stamp;
  return manifest;
}

PlistValue manifestValue(const UserDefaultsManager::Manifest& manifest) {
  PlistValue object = PlistValue::object();
  for (const auto& [key, stamp] : manifest) object[key] = stamp;
  return object;
}

// A key without a stamp reads as 0, so it loses to any positive stamp and ties with another
// unstamped key.
double stampOf(const UserDefaultsManager::Manifest& manifest, const std::string& key) {
  auto it = manifest.find(key);
  return it == manifest.end() ? 0.0 : it->second;
}

// A number of any kind, booleans included, reads as a double (as property-list numbers do).
std::optional<double> asDouble(const PlistValue& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<std::vector<std::string>> asTextList(const PlistValue& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& member : value) {
    if (!member.is_string()) return std::nullopt;
    out.push_back(member.get<std::string>());
  }
  return out;
}

std::string describe(const PlistValue& value) {
  // Invalid UTF-8 is replaced in the output, because the default handler would throw here.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool isSyncedPreferenceKey(std::string_view key) {
  if (key == UserDefaultsManager::manifestKey || startsWith(key, UserDefaultsManager::legacyModifiedPrefix))
    return false;
  return key == kWatchlistKey || startsWith(key, kTradingPrefix);
}

bool plistValuesEqual(const std::optional<PlistValue>& a, const std::optional<PlistValue>& b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  auto da = asDouble(*a);
  auto db = asDouble(*b);
  // Number kinds are compared by value, so true equals 1 and 1 equals 1.0. A number against the
  // text "1" shares no reading and falls through to the textual forms, where the quotes make them
  // differ.
  if (da && db) return *da == *db;
  if (a->is_string() && b->is_string()) return a->get<std::string>() == b->get<std::string>();
  auto la = asTextList(*a);
  auto lb = asTextList(*b);
  if (la && lb) return *la == *lb;
  return describe(*a) == describe(*b);
}

UserDefaultsManager& UserDefaultsManager::shared() {
  static auto* manager = new UserDefaultsManager();
  return *manager;
}

UserDefaultsManager::UserDefaultsManager(Preferences* local, CloudKeyValueStore* cloud)
    : local_(local), cloud_(cloud) {
  iCloudEnabled_ = this->cloud().isAvailable();
  // Runs before the cloud check, so legacy stamps move into the manifest even where no cloud store
  // is available.
  migrateLegacyModifiedTimes();
  if (!iCloudEnabled_) return;
  pruneCloudKeys();
  std::weak_ptr<bool> alive = alive_;
  this->cloud().setExternalChangeHandler([this, alive] {
    if (alive.lock()) handleExternalCloudChange();
  });
}

UserDefaultsManager::~UserDefaultsManager() {
  *alive_ = false;
  flushWorkItem_.cancel();
}

Preferences& UserDefaultsManager::local() const {
  return local_ ? *local_ : preferences();
}

CloudKeyValueStore& UserDefaultsManager::cloud() const {
  return cloud_ ? *cloud_ : cloudKeyValueStore();
}

void UserDefaultsManager::setLiveSessionActiveQuery(std::function<bool()> query) {
  liveSessionActive_ = std::move(query);
}

void UserDefaultsManager::setWatchlistReloadHandler(std::function<void()> handler) {
  reloadWatchlist_ = std::move(handler);
}

void UserDefaultsManager::setTradingSettingsReloadHandler(std::function<void()> handler) {
  reloadTradingSettings_ = std::move(handler);
}

UserDefaultsManager::Manifest UserDefaultsManager::localManifest() const {
  return readManifest(local().object(manifestKey));
}

UserDefaultsManager::Manifest UserDefaultsManager::cloudManifest() const {
  return readManifest(cloud().object(manifestKey));
}

std::size_t UserDefaultsManager::cloudKeyCount() const {
  return cloud().dictionaryRepresentation().size();
}

void UserDefaultsManager::recomputeQuota() {
  iCloudQuotaExceeded_ = cloudKeyCount() > cloudKeyLimit;
}

void UserDefaultsManager::migrateLegacyModifiedTimes() {
  auto manifest = localManifest();
  PlistDictionary changes;
  bool added = false;
  const std::string_view prefix = legacyModifiedPrefix;
  for (const auto& [key, value] : local().dictionaryRepresentation()) {
    if (!startsWith(key, prefix)) continue;
    std::string base = key.substr(prefix.size());
    // The manifest's own key also begins with the legacy prefix; its remainder, "times", is not a
    // synced key, so the manifest is passed over here.
    if (!isSyncedPreferenceKey(base)) continue;
    if (manifest.contains(base)) continue;  // the manifest is newer; the legacy stamp stays
    if (auto stamp = stampValue(value)) {
      manifest[base] = *stamp;
      added = true;
    }
    changes[key] = std::nullopt;  // a stamp that is not a number is dropped all the same
  }
  // The new manifest and the removal of the old stamps share one write, so a stamp is not dropped
  // before its copy is stored.
  if (added) changes[manifestKey] = manifestValue(manifest);
  if (!changes.empty()) local().setMany(changes);
}

void UserDefaultsManager::set(const std::string& key, std::optional<PlistValue> value) {
  if (!isSyncedPreferenceKey(key)) {
    local().set(key, std::move(value));
    return;
  }
  auto manifest = localManifest();
  manifest[key] = now().epoch();
  // The value and its stamp go to disk in one write.
  local().setMany({{key, std::move(value)}, {manifestKey, manifestValue(manifest)}});
  scheduleCloudFlush();
}

void UserDefaultsManager::setValues(const PlistDictionary& values) {
  const double stamp = now().epoch();
  auto manifest = localManifest();
  PlistDictionary batch = values;
  bool stamped = false;
  for (const auto& [key, value] : values) {
    if (!isSyncedPreferenceKey(key)) continue;
    manifest[key] = stamp;
    stamped = true;
  }
  if (stamped) batch[manifestKey] = manifestValue(manifest);
  local().setMany(batch);
  scheduleCloudFlush();
}

// Each call cancels the waiting flush and starts the delay again: writes at 0 s and 0.2 s lead to
// one flush at about 0.55 s.
void UserDefaultsManager::scheduleCloudFlush() {
  pendingCloudFlush_ = true;
  flushWorkItem_.cancel();
  std::weak_ptr<bool> alive = alive_;
  flushWorkItem_ = mainQueue().postAfter(flushDebounce, [this, alive] {
    if (alive.lock()) flushToCloud();
  });
}

void UserDefaultsManager::flushToCloud() {
  if (!iCloudEnabled_ || !pendingCloudFlush_ || iCloudQuotaExceeded_) return;
  pendingCloudFlush_ = false;
  auto manifest = localManifest();
  auto& store = cloud();
  // Pushing values leaves the cloud manifest as it is, so one reading serves every key.
  const auto remote = cloudManifest();
  for (const auto& [key, value] : local().dictionaryRepresentation()) {
    if (!isSyncedPreferenceKey(key)) continue;
    double localTime = stampOf(manifest, key);
    double cloudTime = stampOf(remote, key);
    // A tie must push as well: mergeFromCloud may already have sent the new manifest for a
    // conflict the local value won, and the value then follows with an equal stamp. Keys unstamped
    // on both sides tie at 0 and are pushed too. A key with a newer cloud stamp keeps its cloud
    // value.
    if (localTime >= cloudTime) store.set(key, value);
  }
  store.set(manifestKey, manifestValue(manifest));
  if (cloudKeyCount() >= cloudKeyLimit + 1) pruneCloudKeys();
  if (!store.synchronize()) {
    pruneCloudKeys();
    recomputeQuota();
  }
}

void UserDefaultsManager::pruneCloudKeys() {
  if (!iCloudEnabled_) return;
  auto& store = cloud();
  int removed = 0;
  for (const auto& [key, value] : store.dictionaryRepresentation()) {
    if (isAllowedInCloud(key)) continue;
    store.remove(key);
    ++removed;
  }
  if (removed == 0) return;
  store.synchronize();
  recomputeQuota();
}

void UserDefaultsManager::handleExternalCloudChange() {
  // Pruning comes first so that keys outside the allowed set do not count towards the quota.
  pruneCloudKeys();
  recomputeQuota();
  if (iCloudQuotaExceeded_) return;
  // An empty query counts as no live session, so the merge runs at once.
  if (liveSessionActive_ && liveSessionActive_()) {
    deferredExternalMerge_ = true;
    gatedPrint("☁️ iCloud settings changed on another computer — applying when bots stop");
    return;
  }
  mergeFromCloud();
}

void UserDefaultsManager::runDeferredMerge() {
  if (!deferredExternalMerge_) return;
  deferredExternalMerge_ = false;
  mergeFromCloud();
}

void UserDefaultsManager::mergeFromCloud() {
  if (!iCloudEnabled_) return;
  pruneCloudKeys();
  auto& store = cloud();
  if (!store.synchronize()) {
    pruneCloudKeys();
    recomputeQuota();
  }
  auto pass = beginMerge();
  std::set<std::string> candidates;
  for (const auto& [key, value] : pass.localValues)
    if (isSyncedPreferenceKey(key)) candidates.insert(key);
  for (const auto& [key, value] : pass.cloudValues)
    if (isSyncedPreferenceKey(key)) candidates.insert(key);
  std::set<std::string> changed;
  for (const auto& key : candidates)
    if (mergeKey(pass, key)) changed.insert(key);
  // Must come before the early return and the manifest push: a pass can stamp a key without
  // changing its value, and the push below reads the manifest back from the local preferences.
  commitMerge(pass);
  if (changed.empty()) return;
  if (!iCloudQuotaExceeded_) {
    store.set(manifestKey, manifestValue(localManifest()));
    if (cloudKeyCount() > cloudKeyLimit) pruneCloudKeys();
    store.synchronize();
  }
  // The hooks run last because the stores re-read the values that commitMerge has just written.
  reloadStores(changed);
}

UserDefaultsManager::MergePass UserDefaultsManager::beginMerge() const {
  return MergePass{localManifest(),
                   cloudManifest(),
                   local().dictionaryRepresentation(),
                   cloud().dictionaryRepresentation(),
                   {},
                   false};
}

void UserDefaultsManager::commitMerge(MergePass& pass) {
  if (pass.manifestChanged) pass.writes[manifestKey] = manifestValue(pass.localManifest);
  if (!pass.writes.empty()) local().setMany(pass.writes);
  pass.writes.clear();
  pass.manifestChanged = false;
}

bool UserDefaultsManager::mergeKey(const std::string& key) {
  auto pass = beginMerge();
  bool changed = mergeKey(pass, key);
  commitMerge(pass);
  return changed;
}

bool UserDefaultsManager::mergeUnstampedKey(const std::string& key,
                                            const std::optional<PlistValue>& localValue,
                                            const std::optional<PlistValue>& cloudValue) {
  auto pass = beginMerge();
  bool changed = mergeUnstampedKey(pass, key, localValue, cloudValue);
  commitMerge(pass);
  return changed;
}

namespace {
std::optional<PlistValue> valueIn(const std::map<std::string, PlistValue>& values, const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}
}  // namespace

// The newer stamp wins. With local 100 and cloud 200 the cloud value is taken; with local 200 and
// cloud 100 nothing changes here. Equal nonzero stamps let a present local value win any
// difference, and two zeros go to mergeUnstampedKey.
bool UserDefaultsManager::mergeKey(MergePass& pass, const std::string& key) {
  const double localTime = stampOf(pass.localManifest, key);
  const double cloudTime = stampOf(pass.cloudManifest, key);
  auto localValue = valueIn(pass.localValues, key);
  auto cloudValue = valueIn(pass.cloudValues, key);
  if (!localValue && !cloudValue) return false;
  if (cloudTime > localTime) {
    if (!cloudValue) return false;  // a newer stamp without a value never deletes local data
    pass.writes[key] = cloudValue;
    // The cloud's own stamp is kept rather than the current time, so both sides tie afterwards and
    // the copied value does not look like a newer local edit.
    pass.localManifest[key] = cloudTime;
    pass.manifestChanged = true;
    return true;
  }
  if (cloudTime < localTime) return false;
  if (localTime != 0) {
    // A missing local value under an equal stamp, as after a removal, stays missing; the cloud
    // value is not brought back.
    if (plistValuesEqual(localValue, cloudValue) || !localValue) return false;
    pass.writes[key] = localValue;
    // The current time replaces the tied stamp, so that other computers see the winning local
    // value as newer once it is pushed.
    pass.localManifest[key] = now().epoch();
    pass.manifestChanged = true;
    scheduleCloudFlush();
    return true;
  }
  return mergeUnstampedKey(pass, key, localValue, cloudValue);
}

// Settles a key for which mergeKey found stamp 0 on both sides, and stamps it with the current
// time whenever a value exists. A lone cloud value is copied in, a lone local value is scheduled
// for pushing, equal values only gain the stamp, and between differing values the local one stays
// and is scheduled for pushing.
bool UserDefaultsManager::mergeUnstampedKey(MergePass& pass, const std::string& key,
                                            const std::optional<PlistValue>& localValue,
                                            const std::optional<PlistValue>& cloudValue) {
  if (!localValue && !cloudValue) return false;
  pass.localManifest[key] = now().epoch();
  pass.manifestChanged = true;
  if (!localValue) {
    pass.writes[key] = cloudValue;
    return true;
  }
  if (!cloudValue) {
    scheduleCloudFlush();
    return false;
  }
  if (plistValuesEqual(localValue, cloudValue)) return false;
  scheduleCloudFlush();
  // Counts as changed although the local value stays, so mergeFromCloud goes on to send the new
  // manifest and run the reload hook.
  return true;
}

// Each hook runs at most once per call, however many trading keys changed, and an empty hook is
// skipped.
void UserDefaultsManager::reloadStores(const std::set<std::string>& keys) {
  if (keys.contains(std::string(kWatchlistKey)) && reloadWatchlist_) reloadWatchlist_();
  bool trading =
      std::ranges::any_of(keys, [](const std::string& k) { return startsWith(k, kTradingPrefix); });
  if (trading && reloadTradingSettings_) reloadTradingSettings_();
}

}  // namespace brevants
