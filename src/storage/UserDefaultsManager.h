#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/CloudKeyValueStore.h"
#include "platform/MainQueue.h"
#include "platform/Preferences.h"

namespace brevants {

// A key mirrored to the cloud store: "watchlist_symbols" or any key beginning "trading_", but
// never the manifest nor a legacy stamp.
bool isSyncedPreferenceKey(std::string_view key);

// Equality of two optional property-list values: both absent are equal; otherwise the first
// reading both share decides (floating point, integer, boolean, text, list of text), else their
// textual forms.
bool plistValuesEqual(const std::optional<PlistValue>& a, const std::optional<PlistValue>& b);

// The one writer through which every synced preference passes. Each write goes to the local
// preferences at once and stamps the key's change time in a manifest; when the cloud store is
// available the synced keys and the manifest are mirrored to it 0.35 s after the last write,
// and newer cloud values are taken per key. Main thread only.
//
// Higher layers install their hooks on `shared()` at start-up:
//  - `setLiveSessionActiveQuery`: the live session store's `isActive` (a cloud change is merged
//    only when it is false; the store's stop then calls `runDeferredMerge()`);
//  - `setWatchlistReloadHandler` / `setTradingSettingsReloadHandler`: re-read the stores after
//    a merge changed their keys.
class UserDefaultsManager {
 public:
  static constexpr const char* manifestKey = "__udm_modified_times";
  static constexpr const char* legacyModifiedPrefix = "__udm_modified_";
  static constexpr double flushDebounce = 0.35;
  // More cloud keys than this stop flushes and merges of external changes.
  static constexpr std::size_t cloudKeyLimit = 999;

  using Manifest = std::map<std::string, double>;

  // The process-wide manager. It resolves `preferences()` and `cloudKeyValueStore()` at each use,
  // so a test that installs a private preferences store sees the shared manager write into it;
  // whether the cloud store is used is decided once, at first use.
  static UserDefaultsManager& shared();

  // nullptr collaborators stand for the process-wide ones, resolved at each use.
  explicit UserDefaultsManager(Preferences* local = nullptr, CloudKeyValueStore* cloud = nullptr);
  ~UserDefaultsManager();
  UserDefaultsManager(const UserDefaultsManager&) = delete;
  UserDefaultsManager& operator=(const UserDefaultsManager&) = delete;

  // Writes one key (an absent value removes it); a synced key is stamped and a flush scheduled.
  void set(const std::string& key, std::optional<PlistValue> value);
  // Writes many keys in one persisted write with one time stamp and one scheduled flush.
  void setValues(const PlistDictionary& values);
  // Takes newer cloud values and reloads the stores whose keys changed.
  void mergeFromCloud();

  // Hooks installed by higher layers (see the class comment). Empty functions are allowed.
  void setLiveSessionActiveQuery(std::function<bool()> query);
  void setWatchlistReloadHandler(std::function<void()> handler);
  void setTradingSettingsReloadHandler(std::function<void()> handler);

  // True when a cloud change arrived while the live session was active.
  bool deferredExternalMerge() const { return deferredExternalMerge_; }
  void setDeferredExternalMerge(bool deferred) { deferredExternalMerge_ = deferred; }
  // The live session's stop: when a merge waited, clears the flag and merges now.
  void runDeferredMerge();

  bool iCloudEnabled() const { return iCloudEnabled_; }
  bool iCloudQuotaExceeded() const { return iCloudQuotaExceeded_; }
  bool pendingCloudFlush() const { return pendingCloudFlush_; }

  // The steps below are the manager's own; they are public so tests can drive each one.
  void migrateLegacyModifiedTimes();
  void pruneCloudKeys();
  void handleExternalCloudChange();
  void scheduleCloudFlush();
  void flushToCloud();
  // Returns whether the key counts as changed.
  bool mergeKey(const std::string& key);
  bool mergeUnstampedKey(const std::string& key, const std::optional<PlistValue>& local,
                         const std::optional<PlistValue>& cloud);
  void reloadStores(const std::set<std::string>& keys);

  Manifest localManifest() const;
  Manifest cloudManifest() const;

 private:
  Preferences& local() const;
  CloudKeyValueStore& cloud() const;
  // One merge over many keys reads both sides once and writes the local changes once.
  struct MergePass {
    Manifest localManifest;
    Manifest cloudManifest;
    std::map<std::string, PlistValue> localValues;
    std::map<std::string, PlistValue> cloudValues;
    PlistDictionary writes;
    bool manifestChanged = false;
  };
  MergePass beginMerge() const;
  void commitMerge(MergePass& pass);
  bool mergeKey(MergePass& pass, const std::string& key);
  bool mergeUnstampedKey(MergePass& pass, const std::string& key, const std::optional<PlistValue>& local,
                         const std::optional<PlistValue>& cloud);
  void recomputeQuota();
  std::size_t cloudKeyCount() const;

  Preferences* local_;
  CloudKeyValueStore* cloud_;
  bool iCloudEnabled_ = false;
  bool iCloudQuotaExceeded_ = false;
  bool deferredExternalMerge_ = false;
  bool pendingCloudFlush_ = false;
  TimerToken flushWorkItem_;
  std::function<bool()> liveSessionActive_;
  std::function<void()> reloadWatchlist_;
  std::function<void()> reloadTradingSettings_;
  // Lets queued work and the cloud observer notice that a private manager is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brevants
