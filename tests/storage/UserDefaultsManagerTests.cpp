/*
 * These tests check how UserDefaultsManager keeps local preferences and a cloud key-value store in
 * step. A write to a synced key goes to the preferences at once and puts a time in a manifest; a
 * debounced flush on the main queue later pushes keys to the cloud. In the other direction a merge
 * compares the stamps key by key, takes the newer side and calls the reload handlers of the stores
 * concerned. Merges wait while a live session runs, and too many cloud keys stop both flushes and
 * merges. The tests advance the main queue by hand, so no real waiting is involved.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCloudKeyValueStore.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using json = nlohmann::json;
using testing::testMainQueue;

constexpr const char* kManifest = UserDefaultsManager::manifestKey;

// Preferences and cloud outlive the manager, which is declared last. A test can therefore destroy
// or rebuild the manager and keep the stored state, as a restart would.
class UserDefaultsManagerTest : public ::testing::Test {
 protected:
  // The main queue is shared between tests, so work that is already due from an earlier one is run
  // before this test starts.
  void SetUp() override { testMainQueue().runDue(); }

  // The constructor already prunes the cloud and folds in old stamps, so a test that depends on
  // this sets up its state before calling make.
  UserDefaultsManager& make() {
    manager = std::make_unique<UserDefaultsManager>(&prefs, &cloud);
    return *manager;
  }
  // Read at the moment of the call. Stamps are compared with it exactly, so take the value before
  // the queue is advanced again if the stamp is checked later.
  double t() const { return now().epoch(); }
  // Returns 0 for a key without a stamp, the same value that StampedCase uses for "no stamp".
  double localStamp(const std::string& key) const {
    auto m = manager->localManifest();
    return m.contains(key) ? m.at(key) : 0.0;
  }
  // Adds to the manifest already in the cloud, so several keys can be stamped in turn. It acts as
  // another computer's write and does not go through the manager.
  void stampCloud(const std::string& key, double time) {
    auto m = cloud.object(kManifest).value_or(json::object());
    m[key] = time;
    cloud.putRemote(kManifest, m);
  }
  // Writes the preferences directly, since going through the manager would stamp the key with the
  // current time instead of the chosen one.
  void stampLocal(const std::string& key, double time) {
    auto m = prefs.object(kManifest).value_or(json::object());
    m[key] = time;
    prefs.set(kManifest, m);
  }

  testing::InMemoryPreferences prefs;
  testing::FakeCloudKeyValueStore cloud;
  std::unique_ptr<UserDefaultsManager> manager;
};

TEST_F(UserDefaultsManagerTest, UnsyncedKeyIsWrittenLocallyOnly) {
  auto& m = make();
  m.set("phoneAlerts.isEnabled", json(true));
  EXPECT_EQ(prefs.object("phoneAlerts.isEnabled"), json(true));
  // Keys that are not synced get no stamp, and no timer is started for them.
  EXPECT_FALSE(prefs.object(kManifest));
  EXPECT_FALSE(m.pendingCloudFlush());
  EXPECT_EQ(testMainQueue().pendingTimers(), 0);
}

TEST_F(UserDefaultsManagerTest, WritesWithinTheDebounceLeadToOneFlushAfterTheLast) {
  auto& m = make();
  m.set("trading_maxOpenPositionsPerCard", json(3));
  // The second write restarts the delay. After the next step 0.5 s have passed since the first
  // write but only 0.3 s since the second, so nothing is flushed yet; 0.1 s more makes it 0.4 s
  // and the single flush has run. The other tests advance by 0.35 s to get past the same delay.
  testMainQueue().advance(0.2);
  m.set("trading_maxOpenPositionsPerCard", json(4));
  const double second = t();
  EXPECT_EQ(localStamp("trading_maxOpenPositionsPerCard"), second);
  testMainQueue().advance(0.3);
  EXPECT_EQ(cloud.synchronizeCount(), 0);
  EXPECT_TRUE(m.pendingCloudFlush());
  testMainQueue().advance(0.1);
  EXPECT_EQ(cloud.synchronizeCount(), 1);
  EXPECT_FALSE(m.pendingCloudFlush());
  EXPECT_EQ(cloud.object("trading_maxOpenPositionsPerCard"), json(4));
  // The cloud gets the time of the write, not of the flush, so other computers compare by when the
  // value changed.
  EXPECT_EQ(cloud.object(kManifest), json({{"trading_maxOpenPositionsPerCard", second}}));
}

TEST_F(UserDefaultsManagerTest, RemovingTheWatchlistStampsItAndLeavesTheCloudValue) {
  cloud.putRemote("watchlist_symbols", json::array({"SPY"}));
  prefs.set("watchlist_symbols", json::array({"AAPL"}));
  auto& m = make();
  // No value means remove. The key is still stamped with the current time, which makes the local
  // side the newer one, but the flush does not carry the removal to the cloud.
  m.set("watchlist_symbols", std::nullopt);
  EXPECT_FALSE(prefs.object("watchlist_symbols"));
  EXPECT_EQ(localStamp("watchlist_symbols"), t());
  testMainQueue().advance(0.35);
  EXPECT_EQ(cloud.object("watchlist_symbols"), json::array({"SPY"}));
}

TEST_F(UserDefaultsManagerTest, SetValuesWritesOnceWithOneStampAndOneFlush) {
  auto& m = make();
  const int before = prefs.writeCount();
  m.setValues(
      {{"trading_a", json(1)}, {"trading_b", json(2.5)}, {"other", json("x")}, {"trading_c", std::nullopt}});
  // Four changes and the manifest reach the preferences in one write, so no state with only part
  // of them is ever stored.
  EXPECT_EQ(prefs.writeCount(), before + 1);
  auto manifest = m.localManifest();
  // "other" is missing because it is not synced, while "trading_c" is stamped although it was
  // removed.
  EXPECT_EQ(manifest,
            (UserDefaultsManager::Manifest{{"trading_a", t()}, {"trading_b", t()}, {"trading_c", t()}}));
  EXPECT_EQ(prefs.object("other"), json("x"));
  testMainQueue().advance(0.35);
  EXPECT_EQ(cloud.synchronizeCount(), 1);
  EXPECT_EQ(cloud.object("trading_b"), json(2.5));
  EXPECT_FALSE(cloud.object("other"));
}

TEST_F(UserDefaultsManagerTest, FlushKeepsNewerCloudValues) {
  prefs.set("trading_a", json(1));
  stampLocal("trading_a", 100);
  cloud.putRemote("trading_a", json(9));
  stampCloud("trading_a", 200);
  auto& m = make();
  // Only "trading_b" is written, yet the flush goes through the other synced keys as well.
  // "trading_a" has 100 locally and 200 in the cloud, so the cloud's 9 must not be overwritten.
  m.set("trading_b", json(2));
  testMainQueue().advance(0.35);
  EXPECT_EQ(cloud.object("trading_a"), json(9));
  EXPECT_EQ(cloud.object("trading_b"), json(2));
}

TEST_F(UserDefaultsManagerTest, FlushOnEqualStampsPushesTheLocalValue) {
  prefs.set("trading_a", json(1));
  stampLocal("trading_a", 150);
  cloud.putRemote("trading_a", json(9));
  stampCloud("trading_a", 150);
  auto& m = make();
  m.set("trading_b", json(2));
  testMainQueue().advance(0.35);
  // On a tie the flush favours the local value: both stamps are 150 and the cloud's 9 gives way to
  // 1.
  EXPECT_EQ(cloud.object("trading_a"), json(1));
}

// With 996 fillers the cloud ends up with 996 + 3 = 999 keys and the stray key stays; with 997 it
// has 1000 and the stray key is removed.
TEST_F(UserDefaultsManagerTest, AFlushThatLeavesAThousandCloudKeysPrunesThem) {
  // After the flush the cloud holds the filler keys, one stray key, "trading_b" and the manifest.
  for (const auto& [fillers, pruned] : {std::pair{996, false}, std::pair{997, true}}) {
    SCOPED_TRACE(fillers);
    // The manager of the previous round must be gone before its cloud is emptied and refilled.
    manager.reset();
    for (const auto& [key, value] : cloud.dictionaryRepresentation()) cloud.remove(key);
    for (int i = 0; i < fillers; ++i) cloud.putRemote("trading_k" + std::to_string(i), json(i));
    auto& m = make();
    // Added after make because the constructor prunes too and would already have removed it.
    cloud.putRemote("phoneAlerts.isEnabled", json(true));  // not allowed in the cloud
    m.set("trading_b", json(fillers));
    testMainQueue().advance(0.35);
    EXPECT_EQ(cloud.object("trading_b"), json(fillers));
    EXPECT_EQ(cloud.object("phoneAlerts.isEnabled").has_value(), !pruned);
  }
}

// One row for merging a single key: stamps and values on both sides, then the expected outcome. A
// time of 0 means no stamp, and a missing value means the key is absent on that side.
struct StampedCase {
  const char* name;
  double localTime, cloudTime;
  std::optional<json> local, cloud;
  // The expected result of mergeKey. It can be true although the local value stays, as in
  // "equalDifferent".
  bool changed;
  std::optional<json> localAfter;
  // The local stamp afterwards: the cloud's, the local one kept, or now.
  enum { cloudTime_, kept, now_ } stampAfter;
  bool flushScheduled;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MergeKeyTable : public UserDefaultsManagerTest, public ::testing::WithParamInterface<StampedCase> {};

TEST_P(MergeKeyTable, NewerStampWinsPerKey) {
  const auto& c = GetParam();
  if (c.local) prefs.set("trading_x", *c.local);
  if (c.cloud) cloud.putRemote("trading_x", *c.cloud);
  // A time of 0 writes no manifest entry at all, so the unstamped rows really start without one.
  if (c.localTime) stampLocal("trading_x", c.localTime);
  if (c.cloudTime) stampCloud("trading_x", c.cloudTime);
  auto& m = make();
  EXPECT_EQ(m.mergeKey("trading_x"), c.changed);
  EXPECT_EQ(prefs.object("trading_x"), c.localAfter);
  double expected = c.stampAfter == StampedCase::cloudTime_ ? c.cloudTime
                    : c.stampAfter == StampedCase::kept     ? c.localTime
                                                            : t();
  EXPECT_EQ(localStamp("trading_x"), expected);
  EXPECT_EQ(m.pendingCloudFlush(), c.flushScheduled);
}

// Newer wins: with 100 against 200 the local 1 becomes 2 and takes over stamp 200. A newer stamp
// without a value deletes nothing. On equal stamps with different values the local value stays,
// gets the current time and is scheduled for a flush, so that the other computers follow. Keys
// without any stamp get one as soon as either side has a value, and the local value is preferred
// if both do.
INSTANTIATE_TEST_SUITE_P(
    UserDefaultsManager, MergeKeyTable,
    ::testing::Values(
        StampedCase{"cloudNewer", 100, 200, json(1), json(2), true, json(2), StampedCase::cloudTime_, false},
        StampedCase{"cloudNewerNoLocal", 0, 200, std::nullopt, json(2), true, json(2),
                    StampedCase::cloudTime_, false},
        StampedCase{"cloudNewerWithoutValue", 100, 200, json(1), std::nullopt, false, json(1),
                    StampedCase::kept, false},
        StampedCase{"localNewer", 300, 200, json(1), json(2), false, json(1), StampedCase::kept, false},
        StampedCase{"equalSame", 200, 200, json(1), json(1.0), false, json(1), StampedCase::kept, false},
        StampedCase{"equalDifferent", 200, 200, json(1), json(2), true, json(1), StampedCase::now_, true},
        StampedCase{"equalDifferentNoLocal", 200, 200, std::nullopt, json(2), false, std::nullopt,
                    StampedCase::kept, false},
        StampedCase{"neither", 100, 200, std::nullopt, std::nullopt, false, std::nullopt, StampedCase::kept,
                    false},
        // Keys stamped on neither side.
        StampedCase{"unstampedLocalOnly", 0, 0, json(1), std::nullopt, false, json(1), StampedCase::now_,
                    true},
        StampedCase{"unstampedEqual", 0, 0, json::array({"A"}), json::array({"A"}), false, json::array({"A"}),
                    StampedCase::now_, false},
        StampedCase{"unstampedDifferent", 0, 0, json(1), json(2), true, json(1), StampedCase::now_, true},
        StampedCase{"unstampedCloudOnly", 0, 0, std::nullopt, json(2), true, json(2), StampedCase::now_,
                    false},
        StampedCase{"unstampedNeither", 0, 0, std::nullopt, std::nullopt, false, std::nullopt,
                    StampedCase::kept, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserDefaultsManagerTest, MergeFromCloudReloadsTheStoresWhoseKeysChanged) {
  prefs.set("trading_a", json(1));
  stampLocal("trading_a", 100);
  cloud.putRemote("trading_a", json(2));
  cloud.putRemote("trading_b", json(3));
  cloud.putRemote("watchlist_symbols", json::array({"SPY"}));
  stampCloud("trading_a", 200);
  stampCloud("trading_b", 200);
  // The low stamp still wins, because the local side has neither a value nor a stamp for this key.
  stampCloud("watchlist_symbols", 50);
  auto& m = make();
  int watchlistReloads = 0, settingsReloads = 0;
  m.setWatchlistReloadHandler([&] { ++watchlistReloads; });
  m.setTradingSettingsReloadHandler([&] { ++settingsReloads; });
  m.mergeFromCloud();
  EXPECT_EQ(prefs.object("trading_a"), json(2));
  EXPECT_EQ(prefs.object("trading_b"), json(3));
  EXPECT_EQ(prefs.object("watchlist_symbols"), json::array({"SPY"}));
  EXPECT_EQ(watchlistReloads, 1);
  // Two trading keys changed, but the settings are reloaded once for the whole merge.
  EXPECT_EQ(settingsReloads, 1);
  // After the merge both sides hold the same stamps, so the next comparison finds neither side
  // newer.
  EXPECT_EQ(cloud.object(kManifest), prefs.object(kManifest));
}

TEST_F(UserDefaultsManagerTest, MergeWithNothingNewReloadsNothing) {
  auto& m = make();
  int reloads = 0;
  m.setTradingSettingsReloadHandler([&] { ++reloads; });
  m.mergeFromCloud();
  EXPECT_EQ(reloads, 0);
}

TEST_F(UserDefaultsManagerTest, ExternalChangeWaitsWhileTheLiveSessionRunsAndMergesOnceAtStop) {
  auto& m = make();
  bool active = true;
  // The query captures the variable, so changing it below ends the session as the manager sees it.
  m.setLiveSessionActiveQuery([&] { return active; });
  int reloads = 0;
  m.setTradingSettingsReloadHandler([&] { ++reloads; });
  cloud.putRemote("trading_a", json(5));
  stampCloud("trading_a", 200);
  testing::ConsoleCapture console;
  // Two changes during the session give two console lines but a single pending merge.
  cloud.fireExternalChange();
  cloud.fireExternalChange();
  EXPECT_EQ(console.lines(),
            std::vector<std::string>(
                2, "☁️ iCloud settings changed on another computer — applying when bots stop"));
  EXPECT_TRUE(m.deferredExternalMerge());
  EXPECT_FALSE(prefs.object("trading_a"));
  active = false;
  // The manager does not notice the end of the session by itself here: the pending merge runs when
  // this is called. A second call finds nothing pending and reloads nothing.
  m.runDeferredMerge();
  EXPECT_FALSE(m.deferredExternalMerge());
  EXPECT_EQ(prefs.object("trading_a"), json(5));
  EXPECT_EQ(reloads, 1);
  m.runDeferredMerge();
  EXPECT_EQ(reloads, 1);
}

TEST_F(UserDefaultsManagerTest, ExternalChangeWithoutLiveSessionMergesAtOnce) {
  auto& m = make();
  cloud.putRemote("trading_a", json(5));
  stampCloud("trading_a", 200);
  cloud.fireExternalChange();
  EXPECT_EQ(prefs.object("trading_a"), json(5));
  EXPECT_FALSE(m.deferredExternalMerge());
}

TEST_F(UserDefaultsManagerTest, PruneRemovesKeysNotAllowedInTheCloud) {
  cloud.putRemote("phoneAlerts.isEnabled", json(true));
  cloud.putRemote("__udm_modified_trading_a", json(5));
  cloud.putRemote("trading_a", json(1));
  // Building the manager is enough to prune. The old per-key stamp goes as well, although its name
  // contains a synced key, and the removals lead to one synchronize.
  make();
  EXPECT_FALSE(cloud.object("phoneAlerts.isEnabled"));
  EXPECT_FALSE(cloud.object("__udm_modified_trading_a"));
  EXPECT_EQ(cloud.object("trading_a"), json(1));
  EXPECT_EQ(cloud.synchronizeCount(), 1);
}

TEST_F(UserDefaultsManagerTest, MoreThan999CloudKeysStopFlushesAndExternalMerges) {
  // These keys are all allowed in the cloud, so the pruning in the constructor finds nothing to
  // remove.
  for (int i = 0; i < 1000; ++i) cloud.putRemote("trading_k" + std::to_string(i), json(i));
  auto& m = make();
  EXPECT_FALSE(m.iCloudQuotaExceeded());  // nothing pruned at creation, so not yet measured
  cloud.putRemote("trading_new", json(1));
  stampCloud("trading_new", 200);
  // The external change makes the manager count: 1000 fillers, the new key and the manifest are
  // 1002, over the limit of 999, so the change is not merged.
  cloud.fireExternalChange();
  EXPECT_TRUE(m.iCloudQuotaExceeded());
  EXPECT_FALSE(prefs.object("trading_new"));
  m.set("trading_local", json(1));
  testMainQueue().advance(0.35);
  EXPECT_FALSE(cloud.object("trading_local"));
  // The flush stays pending, so the local write is not forgotten while the cloud is too full.
  EXPECT_TRUE(m.pendingCloudFlush());
  // Another computer cleans up: the next external change finds room again and merges.
  for (int i = 0; i < 10; ++i) cloud.remove("trading_k" + std::to_string(i));
  // Ten keys fewer leave 992. The count is taken again before the merge, so this same event
  // already brings in "trading_new".
  cloud.fireExternalChange();
  EXPECT_FALSE(m.iCloudQuotaExceeded());
  EXPECT_EQ(prefs.object("trading_new"), json(1));
}

TEST_F(UserDefaultsManagerTest, FailedSynchronizeRecomputesTheQuota) {
  auto& m = make();
  // Added after make and without an external change, so the manager has not counted them when the
  // first flush starts. That flush still writes 1; only the failed synchronize makes it count and
  // stop.
  for (int i = 0; i < 1000; ++i) cloud.putRemote("trading_k" + std::to_string(i), json(i));
  cloud.setFailSynchronize(true);
  m.set("trading_a", json(1));
  testMainQueue().advance(0.35);
  EXPECT_TRUE(m.iCloudQuotaExceeded());
  m.set("trading_a", json(2));
  testMainQueue().advance(0.35);
  EXPECT_EQ(cloud.object("trading_a"), json(1));  // flushes stop
}

TEST_F(UserDefaultsManagerTest, WithoutTheCloudWritesAndStampsStayLocal) {
  testing::FakeCloudKeyValueStore unavailable(false);
  // Pruning would remove this key if the cloud were available; it must still be there at the end.
  unavailable.putRemote("phoneAlerts.x", json(1));
  UserDefaultsManager m(&prefs, &unavailable);
  EXPECT_FALSE(m.iCloudEnabled());
  EXPECT_FALSE(unavailable.hasHandler());
  m.set("trading_a", json(1));
  // Stamps are kept even without a cloud, so a later merge can tell when the value changed.
  EXPECT_EQ(m.localManifest().at("trading_a"), t());
  testMainQueue().advance(0.35);
  m.mergeFromCloud();
  // Values placed by the test with putRemote are not counted, so zero means that the manager wrote
  // nothing.
  EXPECT_EQ(unavailable.setCount(), 0);
  EXPECT_EQ(unavailable.synchronizeCount(), 0);
  EXPECT_TRUE(unavailable.object("phoneAlerts.x"));
}

TEST_F(UserDefaultsManagerTest, LegacyStampsAreFoldedIntoTheManifest) {
  // Older stamps sit in one preference per key. "trading_a" moves into the manifest and its old
  // key goes; the text "soon" is no time, so that key goes without leaving a stamp.
  prefs.set("__udm_modified_trading_a", json(100));
  prefs.set("__udm_modified_trading_b", json("soon"));
  prefs.set("__udm_modified_trading_c", json(300));
  prefs.set("__udm_modified_phoneAlerts.x", json(400));
  prefs.set("trading_a", json(1));
  // A stamp already in the manifest wins, so "trading_c" keeps 350 and its old key with 300 is
  // left alone. The old stamp of a key that is not synced is not touched either.
  stampLocal("trading_c", 350);
  make();
  auto manifest = manager->localManifest();
  EXPECT_EQ(manifest, (UserDefaultsManager::Manifest{{"trading_a", 100}, {"trading_c", 350}}));
  EXPECT_FALSE(prefs.object("__udm_modified_trading_a"));
  EXPECT_FALSE(prefs.object("__udm_modified_trading_b"));
  EXPECT_EQ(prefs.object("__udm_modified_trading_c"), json(300));
  EXPECT_EQ(prefs.object("__udm_modified_phoneAlerts.x"), json(400));
  EXPECT_EQ(prefs.object("trading_a"), json(1));
}

TEST_F(UserDefaultsManagerTest, DamagedManifestsLoseNoStoredKey) {
  prefs.set("trading_a", json(1));
  prefs.set("watchlist_symbols", json::array({"AAPL"}));
  // A manifest that is not an object reads as empty, and the next write replaces it with a valid
  // one. Only stamps are lost, not the stored settings.
  for (json damaged : {json("text"), json::array({1}), json(5)}) {
    SCOPED_TRACE(damaged.dump());
    prefs.set(kManifest, damaged);
    auto& m = make();
    EXPECT_TRUE(m.localManifest().empty());
    m.set("trading_b", json(2));
    EXPECT_EQ(m.localManifest(), (UserDefaultsManager::Manifest{{"trading_b", t()}}));
    EXPECT_EQ(prefs.object("trading_a"), json(1));
    EXPECT_EQ(prefs.object("watchlist_symbols"), json::array({"AAPL"}));
  }
  // One bad entry does not cost the other stamps.
  prefs.set(kManifest, json({{"trading_a", 100}, {"trading_b", "late"}, {"watchlist_symbols", true}}));
  // Neither text nor a boolean is accepted as a time, so just the numeric stamp remains.
  EXPECT_EQ(make().localManifest(), (UserDefaultsManager::Manifest{{"trading_a", 100}}));
}

TEST_F(UserDefaultsManagerTest, DestroyedManagerIgnoresItsPendingFlushAndCloudChanges) {
  make().set("trading_a", json(1));
  // The flush timer is still waiting and the cloud still knows the manager's handler. Both must do
  // nothing now, since running them would use a destroyed object.
  manager.reset();
  testMainQueue().advance(0.35);
  cloud.fireExternalChange();
  EXPECT_EQ(cloud.synchronizeCount(), 0);
}

struct EqualCase {
  const char* name;
  std::optional<json> a, b;
  bool equal;
};

class PlistEquality : public ::testing::TestWithParam<EqualCase> {};

TEST_P(PlistEquality, ComparesByTheFirstSharedReading) {
  // Compared in both directions, as the answer must not depend on which side is local and which is
  // the cloud.
  EXPECT_EQ(plistValuesEqual(GetParam().a, GetParam().b), GetParam().equal);
  EXPECT_EQ(plistValuesEqual(GetParam().b, GetParam().a), GetParam().equal);
}

// Numbers are equal by value whatever their type, so 1 equals 1.0 and true equals 1, and a value
// that changed its number type in storage does not look like a change. Text and numbers do not
// mix, and the order of a list counts.
INSTANTIATE_TEST_SUITE_P(
    UserDefaultsManager, PlistEquality,
    ::testing::Values(EqualCase{"bothAbsent", std::nullopt, std::nullopt, true},
                      EqualCase{"oneAbsent", json(1), std::nullopt, false},
                      EqualCase{"integerAndDouble", json(1), json(1.0), true},
                      EqualCase{"boolAndOne", json(true), json(1), true},
                      EqualCase{"differentNumbers", json(1), json(1.5), false},
                      EqualCase{"numberAndText", json(1), json("1"), false},
                      EqualCase{"sameText", json("a"), json("a"), true},
                      EqualCase{"textLists", json::array({"A", "B"}), json::array({"A", "B"}), true},
                      EqualCase{"textListOrder", json::array({"A", "B"}), json::array({"B", "A"}), false},
                      EqualCase{"integerLists", json::array({1, 2}), json::array({1, 2}), true},
                      EqualCase{"dictionaries", json({{"a", 1}}), json({{"a", 2}}), false}),
    [](const auto& info) { return std::string(info.param.name); });

// "trading_" has to be at the start and the watchlist key has to match in full. The stamp of a
// trading key contains "trading_" further in and is therefore not synced as a setting.
TEST(SyncedKeys, OnlyTradingKeysAndTheWatchlist) {
  EXPECT_TRUE(isSyncedPreferenceKey("trading_x"));
  EXPECT_TRUE(isSyncedPreferenceKey("watchlist_symbols"));
  EXPECT_FALSE(isSyncedPreferenceKey("watchlist_symbols2"));
  EXPECT_FALSE(isSyncedPreferenceKey("phoneAlerts.isEnabled"));
  EXPECT_FALSE(isSyncedPreferenceKey("__udm_modified_times"));
  EXPECT_FALSE(isSyncedPreferenceKey("__udm_modified_trading_x"));
}

}  // namespace
}  // namespace brevants
