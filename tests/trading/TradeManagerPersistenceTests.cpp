#include <algorithm>
#include <cmath>

#include "platform/JsonFilePreferences.h"

#include "trading/TradeManagerTestSupport.h"

namespace brevants::testing {
namespace {

constexpr const char* kLongs = "patternBot_openPositionsLong_AAPL5m7";
constexpr const char* kShorts = "patternBot_openPositionsShort_AAPL5m7";
const std::string kKey = "parent_1_tp_2_sl_3";

// One persisted long key against a table of meta records: restored, kept for the broker, or
// dropped as a ghost. A record kept aside as unreadable keeps its key while no broker can be asked.
TEST_F(TradeManagerTest, RestoreAppliesTheMetaRecordOrTheGhostRule) {
  struct Case {
    const char* name;
    std::optional<PlistValue> metaDictionary;
    std::optional<bool> brokerWorksIt;  // none: no broker to ask
    bool kept;
    std::optional<double> entry;
    std::optional<double> tp;
  } cases[] = {
      {"full record", PlistValue{{kKey, meta(100, 10, 110, 95, 1.7e9)}}, false, true, 100, 110},
      {"tp 0 restores no take-profit", PlistValue{{kKey, meta(100, 10, 0, 0)}}, false, true, 100,
       std::nullopt},
      {"meta absent", std::nullopt, false, false, std::nullopt, std::nullopt},
      {"meta absent, broker works it", std::nullopt, true, true, std::nullopt, std::nullopt},
      {"qty 0", PlistValue{{kKey, meta(100, 0)}}, false, false, std::nullopt, std::nullopt},
      {"qty 0, broker works it", PlistValue{{kKey, meta(100, 0)}}, true, true, std::nullopt, std::nullopt},
      {"entry 0", PlistValue{{kKey, meta(0, 10)}}, false, false, std::nullopt, std::nullopt},
      {"wrong shape: text inside (kept aside)", PlistValue{{kKey, {{"entry", "100"}, {"qty", 10}}}},
       std::nullopt, true, std::nullopt, std::nullopt},
      {"wrong shape: a list (kept aside)", PlistValue::array({1, 2}), std::nullopt, true, std::nullopt,
       std::nullopt},
      {"wrong shape: record not a dictionary (kept aside)", PlistValue{{kKey, 5}}, std::nullopt, true,
       std::nullopt, std::nullopt},
      {"wrong shape, broker works it (kept aside)", PlistValue{{kKey, 5}}, true, true, std::nullopt,
       std::nullopt},
      {"wrong shape, broker works nothing for it (kept aside)", PlistValue{{kKey, 5}}, false, false,
       std::nullopt, std::nullopt},
      {"missing fields read as 0", PlistValue{{kKey, {{"entry", 50}}}}, false, false, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedPreferences scoped;
    preferences().set(kLongs, PlistValue::array({kKey}));
    preferences().set(std::string(kLongs) + "_meta", c.metaDictionary);
    auto executor = std::make_shared<FakeOrderExecutor>();
    if (c.brokerWorksIt.value_or(false)) executor->setWorkingBracketKeys({kKey});
    ScopedOrderExecutorFactory factory(c.brokerWorksIt ? executor : nullptr);
    ConsoleCapture console;
    auto m = makeManager();
    EXPECT_EQ(m->openPositions.size(), c.kept ? 1u : 0u) << c.name;
    EXPECT_EQ(m->entryPrice(kKey, true), c.entry) << c.name;
    EXPECT_EQ(m->tpTargetPricesSmart.contains(kKey), c.tp.has_value()) << c.name;
    auto storedArray = preferences().stringList(kLongs).value_or(std::vector<std::string>{});
    EXPECT_EQ(storedArray.size(), c.kept ? 1u : 0u) << c.name;  // a repaired array is written back
    if (!c.kept) {
      EXPECT_NE(console.text().find("🧹 Dropping ghost LONG " + kKey + " (no persisted entry)"),
                std::string::npos)
          << c.name;
    } else if (!c.entry) {
      EXPECT_NE(console.text().find("⚠️ LONG " + kKey + " missing entry meta — keeping for IBKR settle"),
                std::string::npos)
          << c.name;
    }
    // A key kept without an entry price gets no record on the next persist.
    auto written = preferences().dictionary(std::string(kLongs) + "_meta");
    EXPECT_EQ(written.has_value() && written->contains(kKey), c.entry.has_value()) << c.name;
  }
}

// A record that cannot be read is moved aside under a key of its own, named once on the console,
// and its position stays listed (with no values) for the reconcile, at this start and the next.
// The other positions of its side restore as usual, and a position with no record at all is
// still a ghost.
TEST_F(TradeManagerTest, AnUnreadableRecordIsMovedAsideAndItsPositionStaysListed) {
  struct Side {
    const char* arrayKey;
    bool isLong;
    PlistValue badRecord;
  };
  const Side sides[] = {{kLongs, true, PlistValue{{"entry", "entry"}, {"qty", 10}}},
                        {kShorts, false, PlistValue(5)}};
  std::vector<std::string> keys;
  for (int i = 0; i < 35; ++i) keys.push_back(makeBracketKey(10 * i + 1, 10 * i + 2, 10 * i + 3));
  const std::string ghost = makeBracketKey(901, 902, 903);
  for (const Side& side : sides) {
    PlistValue records = PlistValue::object();
    for (int i = 0; i < 35; ++i) records[keys[i]] = meta(100 + i, 10);
    records[keys[17]] = side.badRecord;
    auto stored = keys;
    stored.push_back(ghost);
    preferences().set(side.arrayKey, PlistValue(stored));
    preferences().set(std::string(side.arrayKey) + "_meta", records);
  }
  ConsoleCapture console;
  for (int start = 0; start < 2; ++start) {
    auto m = makeManager();
    for (const Side& side : sides) {
      SCOPED_TRACE(std::string(side.arrayKey) + " start " + std::to_string(start));
      const std::string metaKey = std::string(side.arrayKey) + "_meta";
      EXPECT_EQ(m->positionKeys(side.isLong), keys);
      EXPECT_EQ(preferences().stringList(side.arrayKey), keys);
      EXPECT_EQ(m->entryPrice(keys[17], side.isLong), std::nullopt);
      EXPECT_EQ(m->entryPrice(keys[34], side.isLong), 134);
      EXPECT_EQ(preferences().object(metaKey + "_unreadable"), (PlistValue{{keys[17], side.badRecord}}));
      EXPECT_EQ(preferences().object(metaKey + "_unreadable_2"), std::nullopt);
    }
  }
  const auto printed = console.lines();
  for (const Side& side : sides) {
    const std::string metaKey = std::string(side.arrayKey) + "_meta";
    const std::string line = "⚠️ Unreadable open-position record " + keys[17] + " in " + metaKey +
                             " moved aside to " + metaKey + "_unreadable — position kept for the reconcile";
    EXPECT_EQ(std::ranges::count(printed, line), 1) << console.text();
    const std::string ghostLine = std::string("🧹 Dropping ghost ") + (side.isLong ? "LONG " : "SHORT ") +
                                  ghost + " (no persisted entry)";
    EXPECT_EQ(std::ranges::count(printed, ghostLine), 1) << console.text();
  }
}

// A side whose stored records are a list, not a dictionary: nothing of it can be read, so the
// list is moved aside under its own key (named once on the console) and both positions stay
// listed for the reconcile, at this start and the next. The other side restores as usual.
TEST_F(TradeManagerTest, AListUnderMetaIsMovedAsideAndItsPositionsStayListed) {
  const std::string metaKey = std::string(kLongs) + "_meta";
  const std::vector<std::string> keys{makeBracketKey(1, 2, 3), makeBracketKey(4, 5, 6)};
  const PlistValue unreadable = PlistValue::array({meta(100, 10), meta(101, 10)});
  preferences().set(kLongs, PlistValue(keys));
  preferences().set(metaKey, unreadable);
  preferences().set(kShorts, PlistValue::array({"parent_7_tp_8_sl_9"}));
  preferences().set(std::string(kShorts) + "_meta", PlistValue{{"parent_7_tp_8_sl_9", meta(50, 4)}});
  ConsoleCapture console;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    auto m = makeManager();
    EXPECT_EQ(m->openPositions, keys);
    EXPECT_EQ(preferences().stringList(kLongs), keys);
    EXPECT_EQ(preferences().object(metaKey + "_unreadable"), unreadable);
    EXPECT_EQ(m->entryPrice(keys[0], true), std::nullopt);
    EXPECT_EQ(m->entryPrice("parent_7_tp_8_sl_9", false), 50);
  }
  const auto lines = console.lines();
  EXPECT_EQ(
      std::ranges::count(lines, "⚠️ Unreadable open-position records in " + metaKey + " moved aside to " +
                                    metaKey + "_unreadable — positions kept for the reconcile"),
      1)
      << console.text();
  EXPECT_EQ(
      std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("🧹 Dropping ghost"); }),
      0);
}

TEST_F(TradeManagerTest, RestoreFillsEveryMapAndPersistWritesDoubles) {
  preferences().set(kShorts, PlistValue::array({kKey, "parent_4_tp_5_sl_6"}));
  preferences().set(std::string(kShorts) + "_meta", PlistValue{{kKey, meta(50, 20, 45, 0, 1700000000)},
                                                               {"parent_4_tp_5_sl_6", meta(60, 5, 0, 66)}});
  auto m = makeManager();
  ASSERT_EQ(m->openPositionsShort, (std::vector<std::string>{kKey, "parent_4_tp_5_sl_6"}));
  EXPECT_EQ(m->positionQtyShortSmart.at(kKey), 20);
  EXPECT_EQ(m->tpTargetPricesShortSmart.at(kKey), 45);
  EXPECT_FALSE(m->slTargetPricesShortSmart.contains(kKey));
  EXPECT_EQ(m->entryTimestampsShortSmart.at(kKey), Date::fromEpoch(1700000000));
  EXPECT_FALSE(m->entryTimestampsShortSmart.contains("parent_4_tp_5_sl_6"));
  EXPECT_EQ(m->slTargetPricesShortSmart.at("parent_4_tp_5_sl_6"), 66);
  EXPECT_EQ(m->deployedCapital(), 50 * 20 + 60 * 5);

  auto stored = preferences().object(std::string(kShorts) + "_meta").value();
  EXPECT_EQ(stored[kKey], meta(50, 20, 45, 0, 1700000000));
  EXPECT_TRUE(stored[kKey]["qty"].is_number_float());
  EXPECT_FALSE(preferences().object(std::string(kLongs) + "_meta"));  // nothing open: no key
}

// A manager stores only what it has: one that never traded adds no key, the empty keys an earlier
// version left are removed at construction, and a side that empties removes its keys.
TEST_F(TradeManagerTest, EmptyStateKeepsNoKeys) {
  preferences().set("unrelated", PlistValue(1));
  const auto before = preferences().dictionaryRepresentation();
  makeManager("MSFT", "1h", Pattern::five);
  EXPECT_EQ(preferences().dictionaryRepresentation(), before);

  for (const char* key : {kLongs, kShorts}) {
    preferences().set(key, PlistValue::array());
    preferences().set(std::string(key) + "_meta", PlistValue::object());
  }
  auto m = makeManager();
  EXPECT_EQ(preferences().dictionaryRepresentation(), before);

  m->openPositions = {kKey};
  m->entryPricesSmart[kKey] = 100;
  m->positionQtySmart[kKey] = 10;
  m->writeOpenPositionsArray(true);
  m->persistOpenPositions();
  EXPECT_EQ(preferences().stringList(kLongs), std::vector<std::string>{kKey});
  EXPECT_TRUE(preferences().dictionary(std::string(kLongs) + "_meta"));
  EXPECT_FALSE(preferences().object(kShorts));
  m->openPositions.clear();
  m->writeOpenPositionsArray(true);
  m->persistOpenPositions();
  EXPECT_EQ(preferences().dictionaryRepresentation(), before);
}

TEST_F(TradeManagerTest, PersistUsesTheFallbackQuantityAndSkipsKeysWithoutEntry) {
  auto m = makeManager();
  m->openPositions = {"a", "b", "c"};
  m->entryPricesSmart["a"] = 33.3;  // no quantity: floor(1000 ÷ 33.3) = 30
  m->entryPricesSmart["b"] = std::nullopt;
  m->entryPricesSmart["c"] = 10;
  m->positionQtySmart["c"] = 0.5;  // stored, whatever its size
  m->persistOpenPositions();
  auto stored = preferences().dictionary(std::string(kLongs) + "_meta").value();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored["a"]["qty"], 30.0);
  EXPECT_EQ(stored["c"]["qty"], 0.5);
  EXPECT_EQ(m->positionQuantity("a", true, 33.3), 30);
  EXPECT_EQ(m->positionQuantity("c", true, 10), 0.5);  // present above 1e-9
  m->positionQtySmart["c"] = 1e-10;
  EXPECT_EQ(m->positionQuantity("c", true, 10), 100);  // not present: the fallback
}

TEST_F(TradeManagerTest, NonFinitePositionsAreDroppedNotPersisted) {
  auto m = makeManager();
  m->openPositions = {"nan", "inf-tp", "ok"};
  m->entryPricesSmart["nan"] = std::nan("");
  m->entryPricesSmart["inf-tp"] = 10;
  m->tpTargetPricesSmart["inf-tp"] = INFINITY;
  m->entryPricesSmart["ok"] = 10;
  ConsoleCapture console;
  m->persistOpenPositions();
  EXPECT_EQ(m->openPositions, std::vector<std::string>{"ok"});
  EXPECT_FALSE(m->entryPricesSmart.contains("nan"));
  EXPECT_EQ(preferences().stringList(kLongs), std::vector<std::string>{"ok"});
  auto stored = preferences().dictionary(std::string(kLongs) + "_meta").value();
  EXPECT_EQ(stored.size(), 1u);
  EXPECT_NE(console.text().find("⚠️ Dropping LONG nan (non-finite price or quantity)"),
            std::string::npos);
}

TEST_F(TradeManagerTest, BacktestModeClearsStateButLeavesThePersistedKeys) {
  preferences().set(kLongs, PlistValue::array({kKey}));
  preferences().set(std::string(kLongs) + "_meta", PlistValue{{kKey, meta(100, 10, 110, 95)}});
  auto m = makeManager();
  const auto before = preferences().dictionaryRepresentation();
  m->totalProfit = 5;
  m->wins = 2;
  m->totalTrades = 3;
  m->capital = 900;
  m->lastSnapshot = "x";
  m->lastTradedTime = Date::fromEpoch(1);
  m->optionTakeProfitDeferred.insert(kKey);
  m->enterBacktestMode();
  EXPECT_TRUE(m->isBacktestMode);
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_TRUE(m->entryPricesSmart.empty() && m->positionQtySmart.empty() && m->tpTargetPricesSmart.empty());
  EXPECT_EQ(m->totalProfit, 0);
  EXPECT_EQ(m->totalTrades, 0);
  EXPECT_EQ(m->lastSnapshot, "");
  EXPECT_FALSE(m->lastTradedTime);
  EXPECT_EQ(m->capital, 900);                               // capital is kept
  EXPECT_TRUE(m->optionTakeProfitDeferred.contains(kKey));  // flag sets are kept
  m->persistOpenPositions();
  m->pruneUnsizedPositions();
  EXPECT_EQ(preferences().dictionaryRepresentation(), before);
}

TEST_F(TradeManagerTest, PruneDropsUnsizedKeysAndWritesTheArray) {
  auto m = makeManager();
  m->openPositions = {"sized", "no-entry", "zero-entry", "tiny"};
  m->entryPricesSmart["sized"] = 10;
  m->entryPricesSmart["zero-entry"] = 0;
  m->entryPricesSmart["tiny"] = 2000;  // fallback floor(1000 ÷ 2000) = 0
  m->positionQtySmart["tiny"] = 1e-10;
  m->pruneUnsizedPositions();
  EXPECT_EQ(m->openPositions, std::vector<std::string>{"sized"});
  EXPECT_EQ(preferences().stringList(kLongs), std::vector<std::string>{"sized"});
}

TEST_F(TradeManagerTest, ParentFillRehydrationAndInflatedQuantity) {
  auto m = makeManager();
  m->openPositions = {kKey};
  // Adopted price and quantity when the manager knows none.
  m->adoptParentFill(BracketCheckResult{.parentFilledQty = 7.0, .parentAvgPrice = 101.0}, kKey, true);
  EXPECT_EQ(m->entryPrice(kKey, true), 101.0);
  EXPECT_EQ(m->positionQtySmart.at(kKey), 7);
  // A known entry price is not replaced; a fill under one share falls to the inflation check:
  // 101 × 50 = 5050 > 1000 × 1.35, so the quantity becomes floor(1000 ÷ 101) = 9.
  m->positionQtySmart[kKey] = 50;
  ConsoleCapture console;
  m->adoptParentFill(BracketCheckResult{.parentFilledQty = 0.5, .parentAvgPrice = 90.0}, kKey, true);
  EXPECT_EQ(m->entryPrice(kKey, true), 101.0);
  EXPECT_EQ(m->positionQtySmart.at(kKey), 9);
  EXPECT_NE(
      console.text().find("⚠️ Corrected inflated AAPL 5m qty 50→9 (was ~$5050, symbol-lot sync bug)"),
      std::string::npos);
  EXPECT_EQ(preferences().dictionary(std::string(kLongs) + "_meta").value()[kKey]["qty"], 9.0);

  // Rehydration: the parent price first, then the position cost; nothing without either.
  m->openPositionsShort = {"s1", "s2", "s3"};
  m->rehydrateEntryForSettle("s1", false,
                             BracketCheckResult{.positionAvgCost = 44.0, .parentFilledQty = 3.0});
  EXPECT_EQ(m->entryPrice("s1", false), 44.0);
  EXPECT_EQ(m->positionQtyShortSmart.at("s1"), 3);
  EXPECT_NE(console.text().find("🔗 Rehydrated entry $44.00 for close s1"), std::string::npos);
  m->rehydrateEntryForSettle("s2", false, BracketCheckResult{.rawFirstLine = "STATUS=GONE"});
  EXPECT_FALSE(m->entryPrice("s2", false));
  EXPECT_NE(console.text().find("⚠️ No entry price to settle close for s2 STATUS=GONE"),
            std::string::npos);
}

}  // namespace
}  // namespace brevants::testing

namespace brevants::testing {
namespace {

// The application's file store across a restart: what one run persisted, the next run restores,
// and the managers built in one main-queue turn write the file once at its end.
TEST_F(TradeManagerTest, LivePositionsSurviveARestartOnTheRealFile) {
  TempHome home;
  testMainQueue().runDue();
  const auto path = JsonFilePreferences::defaultPath();
  {
    JsonFilePreferences file(path, JsonFilePreferences::WriteTiming::endOfMainQueueTurn);
    installPreferences(&file);
    auto m = makeManager();
    m->openPositionsShort = {kKey};
    m->entryPricesShortSmart[kKey] = 50.5;
    m->positionQtyShortSmart[kKey] = 19;
    m->slTargetPricesShortSmart[kKey] = 53;
    m->entryTimestampsShortSmart[kKey] = Date::fromEpoch(1.7e9);
    m->writeOpenPositionsArray(false);
    m->persistOpenPositions();
    std::vector<std::unique_ptr<TradeManager>> others;
    for (Pattern p : {Pattern::five, Pattern::six, Pattern::hammer})
      others.push_back(makeManager("MSFT", "15m", p));
    EXPECT_EQ(file.fileWrites(), 0);
    testMainQueue().runDue();
    file.waitForPendingWrites();
    EXPECT_EQ(file.fileWrites(), 1);
    installPreferences(&prefs.store());
  }
  JsonFilePreferences restarted(path);
  installPreferences(&restarted);
  auto m = makeManager();
  installPreferences(&prefs.store());
  ASSERT_EQ(m->openPositionsShort, std::vector<std::string>{kKey});
  EXPECT_EQ(m->entryPrice(kKey, false), 50.5);
  EXPECT_EQ(m->positionQtyShortSmart.at(kKey), 19);
  EXPECT_EQ(m->slTargetPricesShortSmart.at(kKey), 53);
  EXPECT_FALSE(m->tpTargetPricesShortSmart.contains(kKey));
  EXPECT_EQ(m->entryTimestampsShortSmart.at(kKey), Date::fromEpoch(1.7e9));
  EXPECT_EQ(m->deployedCapital(), 50.5 * 19);
}

}  // namespace
}  // namespace brevants::testing
