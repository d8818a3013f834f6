/*
 * These tests cover the watchlist's way from stored preferences into SymbolListStore and back, the
 * ticker rule that filters it, and the in-memory TestModeStore. Loading trims and upper-cases
 * entries, drops what is no ticker and falls back to the built-in list when nothing usable is
 * left. Changes are saved through UserDefaultsManager, which also stamps them for the cloud merge.
 * After a merge the manager calls a handler that makes the store read its list again, on the main
 * queue.
 */
#include <gtest/gtest.h>

#include "storage/SymbolListStore.h"
#include "storage/TestModeStore.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCloudKeyValueStore.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using json = nlohmann::json;

class SymbolListStoreTest : public ::testing::Test {
 protected:
  // The list is loaded in the constructor, so a test writes its preferences before calling this.
  // Another call replaces the previous store, as a new start would.
  SymbolListStore& make() {
    store = std::make_unique<SymbolListStore>(&prefs, &manager);
    return *store;
  }
  std::optional<json> stored() const { return prefs.object("watchlist_symbols"); }

  testing::InMemoryPreferences prefs;
  // Created as unavailable, so the manager keeps writes local and no merge interferes with the
  // lists.
  testing::FakeCloudKeyValueStore cloud{false};
  UserDefaultsManager manager{&prefs, &cloud};
  std::unique_ptr<SymbolListStore> store;
};

TEST_F(SymbolListStoreTest, FirstRunLoadsAndStoresTheDefaultList) {
  auto& s = make();
  ASSERT_EQ(s.symbols.get().size(), 25u);
  EXPECT_EQ(s.symbols.get().front(), "SPY");
  EXPECT_EQ(s.symbols.get().back(), "MAGS");
  EXPECT_EQ(stored(), json(defaultWatchlistSymbols()));
  // The entry in the manifest shows that the default list was saved through the manager and not
  // written straight to the preferences.
  EXPECT_TRUE(manager.localManifest().contains("watchlist_symbols"));
}

// The session log's name for the built-in list carries the version the start-up reset stores.
TEST(DefaultWatchlistDescription, NamesTheBuiltInListsVersion) {
  // The version is spelled out here and taken from kWatchlistVersion below, so raising the
  // constant fails this line until the text is updated.
  EXPECT_EQ(defaultWatchlistDescription(), "IEX-busy 1× set · Halvex baseSymbols + metals/MAGS (v3)");
  EXPECT_TRUE(defaultWatchlistDescription().ends_with("(v" + std::to_string(kWatchlistVersion) + ")"));
}

TEST_F(SymbolListStoreTest, StoredLowerCaseLoadsUpperCasedWithoutRewriting) {
  prefs.set("watchlist_symbols", json::array({"aapl", "brk.b", "aapl", " x "}));
  // Taken after the test's own write, so a rewrite during loading would show as a higher count.
  // Loading keeps the duplicate "AAPL" as well.
  const int writes = prefs.writeCount();
  auto& s = make();
  EXPECT_EQ(s.symbols.get(), (std::vector<std::string>{"AAPL", "BRK.B", "AAPL", "X"}));
  EXPECT_EQ(prefs.writeCount(), writes);
  EXPECT_EQ(stored(), json::array({"aapl", "brk.b", "aapl", " x "}));
}

TEST_F(SymbolListStoreTest, UnreadableStoredListsFallBackToTheDefaults) {
  // Plain text, a number, an empty list, an object and a list without any text: in each case the
  // defaults also replace the stored value, while other keys stay as they were.
  for (json bad :
       {json("AAPL"), json(5), json::array(), json::object({{"a", "AAPL"}}), json::array({1, 2})}) {
    SCOPED_TRACE(bad.dump());
    prefs.set("watchlist_symbols", bad);
    prefs.set("trading_other", json(7));
    EXPECT_EQ(make().symbols.get(), defaultWatchlistSymbols());
    EXPECT_EQ(stored(), json(defaultWatchlistSymbols()));
    EXPECT_EQ(prefs.object("trading_other"), json(7));
  }
}

TEST_F(SymbolListStoreTest, StoredEntriesThatAreNoTickersAreLeftOut) {
  // Such entries would reach file names, requests and rich-text tooltips.
  prefs.set("watchlist_symbols",
            json::array({"<b>AAPL</b>", "msft", "../etc", "", "brk-b", "<img src=x>", "TOOLONGX"}));
  // "brk-b" is rewritten to "BRK.B" before it is checked, while "TOOLONGX" has eight letters and
  // the limit is six.
  EXPECT_EQ(make().symbols.get(), (std::vector<std::string>{"MSFT", "BRK.B"}));
  prefs.set("watchlist_symbols", json::array({"<script>", "1234"}));
  EXPECT_EQ(make().symbols.get(), defaultWatchlistSymbols());  // nothing usable left
}

TEST_F(SymbolListStoreTest, ListWithAStrayMemberKeepsItsSymbols) {
  prefs.set("watchlist_symbols", json::array({"aapl", 5, "msft"}));
  EXPECT_EQ(make().symbols.get(), (std::vector<std::string>{"AAPL", "MSFT"}));
}

TEST_F(SymbolListStoreTest, AddNormalisesValidatesAndSaves) {
  prefs.set("watchlist_symbols", json::array({"SPY"}));
  auto& s = make();
  // No value means the symbol was added; otherwise the result is the message to show to the user.
  EXPECT_EQ(s.add("  aapl\n"), std::nullopt);
  // Slash, dash and inner blank all turn into a dot, so this adds "BRK.B" and the next three calls
  // are duplicates of it.
  EXPECT_EQ(s.add("brk/b"), std::nullopt);
  EXPECT_EQ(s.add("BRK.B"), "BRK.B is already on the list.");
  EXPECT_EQ(s.add("brk-b"), "BRK.B is already on the list.");
  EXPECT_EQ(s.add("brk b"), "BRK.B is already on the list.");
  EXPECT_EQ(s.add(" \t\n"), "Enter a ticker symbol.");
  EXPECT_EQ(s.add("3M"), "Use letters, with one dot for a share class (e.g. AAPL, BRK.B).");
  EXPECT_EQ(s.add("../etc"), "Use letters, with one dot for a share class (e.g. AAPL, BRK.B).");
  EXPECT_EQ(s.add("A\xff"), "Use letters, with one dot for a share class (e.g. AAPL, BRK.B).");
  EXPECT_EQ(s.add("société"),
            "Use letters, with one dot for a share class (e.g. AAPL, BRK.B).");  // 7 letters
  // Length counts characters, not bytes, and upper-casing covers accented letters: this is stored
  // as "ÉMÉ".
  EXPECT_EQ(s.add("émé"), std::nullopt);
  EXPECT_EQ(s.symbols.get(), (std::vector<std::string>{"SPY", "AAPL", "BRK.B", "ÉMÉ"}));
  EXPECT_EQ(stored(), json(s.symbols.get()));
}

TEST_F(SymbolListStoreTest, StorePutsNoLimitOnTheListLength) {
  std::vector<std::string> thirty;
  // Gives "AA" to "ZZ", 26 symbols; the four extras make 30 and the one added afterwards 31.
  for (char c = 'A'; c < 'A' + 26; ++c) thirty.push_back(std::string(2, c));
  for (const char* extra : {"AAA", "BBB", "CCC", "DDD"}) thirty.push_back(extra);
  auto& s = make();
  s.setSymbols(thirty);
  EXPECT_EQ(s.add("ZZZZ"), std::nullopt);
  EXPECT_EQ(s.symbols.get().size(), 31u);
}

TEST_F(SymbolListStoreTest, RemoveTakesEveryMatchAndOffsetsRemoveByPosition) {
  prefs.set("watchlist_symbols", json::array({"AAPL", "SPY", "AAPL", "QQQ"}));
  auto& s = make();
  // The argument is normalised, so lower case matches, and both copies of "AAPL" go.
  s.remove("aapl");
  EXPECT_EQ(s.symbols.get(), (std::vector<std::string>{"SPY", "QQQ"}));
  EXPECT_EQ(stored(), json::array({"SPY", "QQQ"}));
  // setSymbols stores the list as given: "a" stays lower case, unlike with add or a load.
  s.setSymbols({"a", "B", "C", "D"});
  EXPECT_EQ(stored(), json::array({"a", "B", "C", "D"}));
  // Offsets refer to the list before the call: 0 and 2 take "a" and "C". Removing one by one with
  // shifting positions would take "D" instead of "C". Offset 9 is past the end and is ignored.
  s.removeAtOffsets({0, 2, 9});
  EXPECT_EQ(s.symbols.get(), (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(stored(), json::array({"B", "D"}));
}

TEST_F(SymbolListStoreTest, CloudMergeOfTheWatchlistReloadsTheStore) {
  testing::FakeCloudKeyValueStore available;
  // The fixture's manager has no cloud, so this test needs its own over the same preferences.
  UserDefaultsManager syncing(&prefs, &available);
  prefs.set("watchlist_symbols", json::array({"SPY"}));
  SymbolListStore s(&prefs, &syncing);
  syncing.setWatchlistReloadHandler([&] { s.reloadFromDefaults(); });
  available.putRemote("watchlist_symbols", json::array({"nvda"}));
  // The stamp is made far larger than any local one, so the cloud's list wins the merge. The
  // reload then turns "nvda" into "NVDA".
  available.putRemote(UserDefaultsManager::manifestKey, json({{"watchlist_symbols", 1e12}}));
  available.fireExternalChange();
  EXPECT_EQ(s.symbols.get(), (std::vector<std::string>{"NVDA"}));
}

TEST_F(SymbolListStoreTest, ReloadFromAnotherThreadMovesToTheMainQueue) {
  prefs.set("watchlist_symbols", json::array({"SPY"}));
  auto& s = make();
  prefs.set("watchlist_symbols", json::array({"QQQ"}));
  // The thread has ended before the check, so the old list below is not a matter of timing: the
  // reload is waiting in the main queue.
  std::thread([&] { s.reloadFromDefaults(); }).join();
  EXPECT_EQ(s.symbols.get(), (std::vector<std::string>{"SPY"}));
  testing::testMainQueue().runDue();
  EXPECT_EQ(s.symbols.get(), (std::vector<std::string>{"QQQ"}));
}

struct TickerCase {
  const char* text;
  bool valid;
};

class TickerRule : public ::testing::TestWithParam<TickerCase> {};

TEST_P(TickerRule, LettersWithAtMostOneShareClass) {
  EXPECT_EQ(isValidTicker(GetParam().text), GetParam().valid) << GetParam().text;
}

// At most six letters in all and at most two after the dot. "ABCD.EF" has 4 + 2 = 6 and passes,
// "ABCDE.FG" has 7 and fails, and "BRK.BBB" has only 6 but three after the dot. Some literals are
// split so that a hex escape does not take in the letter after it.
INSTANTIATE_TEST_SUITE_P(
    SymbolListStore, TickerRule,
    ::testing::Values(TickerCase{"GOOGL", true}, TickerCase{"BRK.B", true}, TickerCase{"ABCD.EF", true},
                      TickerCase{"ABCDEF", true}, TickerCase{"ABCDE.FG", false}, TickerCase{"ABCDEFG", false},
                      TickerCase{"BRK.BBB", false}, TickerCase{"A..B", false}, TickerCase{"A.", false},
                      TickerCase{".A", false}, TickerCase{"BF.B.C", false}, TickerCase{"3M", false},
                      TickerCase{"", false}, TickerCase{"A B", false}, TickerCase{"A/B", false},
                      TickerCase{"A\nB", false}, TickerCase{"../X", false}, TickerCase{"AÄ", true},
                      // A letter and a combining accent count as one character.
                      TickerCase{"ABCDE\xcc\x81"
                                 "F",
                                 true},
                      TickerCase{"\xcc\x81"
                                 "A",
                                 false},
                      TickerCase{"\xff", false}, TickerCase{"\xc0\xaf", false}, TickerCase{"日本", true},
                      TickerCase{"A\xe2\x80\x8b", false}));

TEST(TestModeStore, StartsOffAndLivesInMemory) {
  // Puts other preferences in place for this test, so the last check can show that neither change
  // of the switch was stored.
  testing::ScopedPreferences prefs;
  auto& store = TestModeStore::shared();
  EXPECT_FALSE(store.isEnabled.get());
  store.isEnabled.set(true);
  EXPECT_TRUE(TestModeStore::shared().isEnabled.get());
  // The store is shared by the whole process, so the switch must go back to off or later tests
  // would start with it on.
  store.isEnabled.set(false);
  EXPECT_TRUE(prefs->dictionaryRepresentation().empty());
}

}  // namespace
}  // namespace brevants
