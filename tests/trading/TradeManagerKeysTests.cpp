/*
 * Pins down the text keys of the trade manager and the behaviour of the order executor around it.
 * The key tests run tables through building and parsing, and stream the key into the failure
 * message so that the failing row can be told apart. The fixture tests build managers under
 * changed preferences or executor factories, where the order of setup and construction matters.
 * The last tests cover the executor's value types and the scripted fake that stands in for it.
 */
#include <limits>

#include "trading/TradeManagerTestSupport.h"
#include "trading/TradingCardKey.h"

namespace brevants::testing {
namespace {

// Parsing splits at underscores, needs exactly six non-empty pieces and reads the second, fourth
// and sixth as 64-bit integers. That is why "sim_AAPL_5m_7_1_2" fails although it has six pieces:
// its second, "AAPL", is no number.
TEST(BracketKey, MakeAndParseTable) {
  EXPECT_EQ(makeBracketKey(12, 13, 14), "parent_12_tp_13_sl_14");
  // The largest accepted id; the table pairs it with the next higher number, which must be refused
  // rather than wrapped.
  const std::string max = std::to_string(std::numeric_limits<int64_t>::max());
  struct Case {
    std::string key;
    std::optional<BracketIds> parsed;
  } cases[] = {
      {"parent_12_tp_13_sl_14", BracketIds{12, 13, 14}},
      {"parent__12_tp_13_sl_14", BracketIds{12, 13, 14}},  // empty pieces are dropped
      {"_parent_12_tp_13_sl_14_", BracketIds{12, 13, 14}},
      {"a_-1_b_+2_c_3", BracketIds{-1, 2, 3}},  // the words are not checked; signs are numbers
      {"parent_" + max + "_tp_1_sl_2", BracketIds{std::numeric_limits<int64_t>::max(), 1, 2}},
      {"parent_9223372036854775808_tp_1_sl_2", std::nullopt},  // one past the 64-bit range
      {"parent_99999999999999999999999_tp_1_sl_2", std::nullopt},
      {"parent_12_tp_13_sl", std::nullopt},       // five pieces
      {"parent_12_tp_13_sl_14_x", std::nullopt},  // seven pieces
      {"parent_12_tp_x_sl_14", std::nullopt},
      {"parent_12_tp_1.5_sl_14", std::nullopt},
      {"parent_12_tp_ 13_sl_14", std::nullopt},
      {"parent_12_tp_-_sl_14", std::nullopt},
      {"sim_AAPL_5m_7_1700000000", std::nullopt},  // a simulated key is never a bracket
      {"sim_AAPL_5m_7_1_2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseBracketKey(c.key), c.parsed) << c.key;
}

// Splitting at the last underscore gives "BRK_B" and "15m" for "BRK_B_15m"; the first one would
// give "BRK" and "B_15m". The round trip therefore relies on a granularity without an underscore.
TEST(TradingCardKey, JoinsAsGivenAndSplitsAtTheLastUnderscore) {
  struct Case {
    std::string symbol, granularity, key;
  } cases[] = {
      {"AAPL", "5m", "AAPL_5m"},
      {"aapl", "1h", "aapl_1h"},      // no change of case, unlike an alert card's key
      {"BRK_B", "15m", "BRK_B_15m"},  // a symbol may hold the separator
      {"", "", "_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tradingCardKey(c.symbol, c.granularity), c.key);
    const TradingCard card = tradingCardOfKey(c.key);
    EXPECT_EQ(card.symbol, c.symbol) << c.key;
    EXPECT_EQ(card.granularity, c.granularity) << c.key;
  }
  // This input does not survive a round trip, because joining "AAPL" with an empty granularity
  // would add the separator.
  EXPECT_EQ(tradingCardOfKey("AAPL").symbol, "AAPL");  // no separator: all symbol
  EXPECT_EQ(tradingCardOfKey("AAPL").granularity, "");
}

TEST_F(TradeManagerTest, KeysCarryTheLiveSuffixOnlyForTheLivePort) {
  struct Case {
    std::optional<PlistValue> port;
    std::string suffix;
  } cases[] = {{std::nullopt, ""}, {PlistValue(4002), ""}, {PlistValue(0), ""}, {PlistValue(4001), "_live"}};
  // Only 4001 earns the suffix; a missing port and 0 behave like 4002.
  for (const auto& c : cases) {
    preferences().set("ibkr_gatewayPort", c.port);
    // Built after the port is set, because the two position keys are members of the manager. They
    // join symbol, granularity and pattern number without separators, unlike the snapshot key.
    auto manager = makeManager("AAPL", "5m", Pattern::seven);
    EXPECT_EQ(manager->openLongsKey, "patternBot_openPositionsLong_AAPL5m7" + c.suffix);
    EXPECT_EQ(manager->openShortsKey, "patternBot_openPositionsShort_AAPL5m7" + c.suffix);
    EXPECT_EQ(manager->snapshotKey(), "patternBot_snapshot_AAPL_5m_7" + c.suffix);
  }
  // The suffix is read anew each time a key is built.
  preferences().set("ibkr_gatewayPort", PlistValue(4001));
  auto manager = makeManager("MSFT", "1h", Pattern::hammer);
  EXPECT_EQ(manager->snapshotKey(), "patternBot_snapshot_MSFT_1h_101_live");
  preferences().set("ibkr_gatewayPort", PlistValue(4002));
  // The same manager loses the suffix once the port changes, so a snapshot key must not be assumed
  // constant over a manager's life.
  EXPECT_EQ(manager->snapshotKey(), "patternBot_snapshot_MSFT_1h_101");
}

// The starting capital of 888 is also where PlainTradeReplay starts, so balances from the two can
// be compared directly.
TEST_F(TradeManagerTest, ConstructionStartsFromTheDesignedValues) {
  auto m = makeManager();
  EXPECT_EQ(m->assetSymbol, "AAPL");
  EXPECT_EQ(m->granularity, "5m");
  EXPECT_EQ(m->pattern, Pattern::seven);
  EXPECT_EQ(m->stopLoss, 13.0);
  EXPECT_EQ(m->initialCapital, 888);
  EXPECT_EQ(m->capital, 888);
  EXPECT_EQ(m->lastSnapshot, "");
  EXPECT_FALSE(m->isBacktestMode);
  EXPECT_TRUE(m->openPositions.empty());
  EXPECT_EQ(m->deployedCapital(), 0);
  EXPECT_FALSE(m->liveEntryClaim);
  EXPECT_FALSE(m->tradeDateLedger);
}

// A null executor is a final answer too: the manager remembers that it asked, not just what it
// got, so repeated calls leave the factory count at 1.
TEST_F(TradeManagerTest, ExecutorIsResolvedOnceAndAbsenceIsKept) {
  ScopedOrderExecutorFactory factory{OrderExecutorFactory(makeNoOrderExecutor)};
  auto manager = makeManager();
  EXPECT_EQ(factory.calls(), 1);  // restore asks for the working keys at construction
  EXPECT_EQ(manager->orderExecutor(), nullptr);
  EXPECT_EQ(manager->orderExecutor(), nullptr);
  EXPECT_EQ(factory.calls(), 1);
  // A hook installed later does not reach an existing manager.
  auto executor = std::make_shared<FakeOrderExecutor>();
  // Replaces the factory while the first manager is alive. Its count stays 0 until a new manager
  // is built, which shows that the old one does not ask again.
  ScopedOrderExecutorFactory later(executor);
  EXPECT_EQ(manager->orderExecutor(), nullptr);
  EXPECT_EQ(later.calls(), 0);
  auto fresh = makeManager("MSFT");
  EXPECT_EQ(fresh->orderExecutor(), executor);
  // The single request comes from construction, as nothing else here asks for the working keys.
  EXPECT_EQ(executor->workingKeyRequests(), 1);
}

TEST(OrderExecutorValues, NoExecutorResultAndShortSideAndUnknownCloseType) {
  auto local = BracketCheckResult::noExecutor();
  EXPECT_EQ(local.state, BracketCheckResult::State::error);
  EXPECT_EQ(local.rawFirstLine, "STATUS=ERROR");
  EXPECT_FALSE(local.closeType || local.fillPrice || local.positionAvgCost || local.positionQty ||
               local.parentFilledQty || local.parentAvgPrice);
  // With no close type present, the effective one falls back to a fixed word, so callers get text
  // rather than an empty optional.
  EXPECT_EQ(local.effectiveCloseType(), "UNKNOWN");
  EXPECT_TRUE((BracketCheckResult{.rawFirstLine = "STATUS=OPEN INACTIVE=SL"}.reportsInactiveExitOrder()));
  // Case is ignored but the whole word must match, so "shorts" is not a short. An empty side
  // counts as not short.
  for (const char* side : {"short", "SHORT", "Short"})
    EXPECT_TRUE(WorkingExposure{.side = side}.isShort()) << side;
  for (const char* side : {"long", "", "shorts", "BUY"})
    EXPECT_FALSE(WorkingExposure{.side = side}.isShort()) << side;
  EXPECT_EQ(makeNoOrderExecutor("AAPL", "5m"), nullptr);
}

// Placements consume the script in order. The first answers inside the call; the next two are held
// until deliverPending, which returns how many it delivered.
TEST(FakeOrderExecutorScript, AnswersInOrderAndHoldsCompletionsOnRequest) {
  FakeOrderExecutor executor;
  executor.scriptPlacement(true, BracketPlacement{1, 2, 3, 0, 0.4, 101.5});
  executor.scriptPlacement(true, std::nullopt);
  std::vector<std::pair<bool, std::optional<BracketPlacement>>> answers;
  auto record = [&](bool ok, std::optional<BracketPlacement> p) { answers.emplace_back(ok, p); };
  executor.placeBracketOrder("BUY", 100.0, 1000, 0.02, 0.01, record);
  executor.holdCompletions(true);
  executor.placeBracketOrder("SELL", 99.0, 1250, 0.03, 0.02, record);
  executor.placeBracketOrder("SELL", 98.0, 1250, 0.03, 0.02, record);  // unscripted: a failure
  // Still one answer after three calls, which proves the hold. ASSERT is used for the sizes
  // because the indexing below would run past the end if they were wrong.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(executor.deliverPending(), 2u);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].second->fallbackPrice, 101.5);
  // Success without a placement is a separate outcome from failure, so the flag and the optional
  // must be checked separately.
  EXPECT_TRUE(answers[1].first && !answers[1].second);
  EXPECT_FALSE(answers[2].first);
  EXPECT_EQ(executor.placeCalls()[1], (FakeOrderExecutor::PlaceCall{"SELL", 99.0, 1250, 0.03, 0.02}));
  // Ends the hold so that checkBracket answers before it returns. With no check scripted, the
  // answer equals the no-executor result.
  executor.holdCompletions(false);
  std::optional<BracketCheckResult> checked;
  executor.checkBracket(1, 2, 3, 100.0, std::nullopt, [&](BracketCheckResult r) { checked = r; });
  EXPECT_EQ(checked, BracketCheckResult::noExecutor());
}

}  // namespace
}  // namespace brevants::testing
