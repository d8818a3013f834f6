#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "RunLogTestData.h"
#include "backtest/runlog/BacktestRunLog.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using namespace testing;

class RunLogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TimeZone::installLocal("UTC");
    installRunLogHooks({[] { return std::string("Alpaca IEX (websocket alerts)"); },
                        [this](const BacktestRunLogPayload& payload) { completed.push_back(payload); }});
    candles = [](std::string_view symbol, std::string_view granularity, int64_t) {
      std::optional<std::vector<Candlestick>> out;
      if (symbol == "AAPL" && granularity == "1h")
        out = std::vector<Candlestick>{candleAt(nyTime(2025, 3, 3, 15), 90),
                                       candleAt(nyTime(2025, 3, 4, 15), 101)};
      return out;
    };
  }
  void TearDown() override {
    installRunLogHooks({});
    TimeZone::installLocal(std::nullopt);
  }

  BacktestRunLogWriter makeWriter(std::filesystem::path folder) {
    return BacktestRunLogWriter(BacktestRunLogWriter::Options{std::move(folder), candles, &registry});
  }

  // A run with one long held over a losing day, then closed with a profit.
  RunLogSources sources() {
    RunLogSources s;
    const auto open = opened(nyTime(2025, 3, 3, 10), "long");
    registry.set(backtestPositionKey("AAPL", "15m", rawValue(Pattern::hammer), "long", open.time),
                 {100, 1000, 1000});
    s.events = {open, closed(nyTime(2025, 3, 4, 12), open.time, "long", 20)};
    s.symbolCount = 25;
    s.accountMode = "Alpaca IEX (websocket alerts)";
    s.modeSummary = "Longs only";
    s.returns = {true, 50000, BacktestCompoundingPeriod::off, 0, 50000, 50000};
    s.capitalBasis = EquityCurveCapitalBasis{50000, "$50k starting capital"};
    return s;
  }
  static BacktestSummary summary() {
    BacktestSummary s;
    s.symbol = "AAPL";
    s.granularity = "15m";
    s.months = 6;
    s.totalTrades = 1;
    s.wins = 1;
    s.netPnL = 20;
    s.winRate = 100;
    s.maxDeployedPeak = 1000;
    s.deploymentEvents = {{nyTime(2025, 3, 3, 10), 1000}, {nyTime(2025, 3, 4, 12), 0}};
    return s;
  }

  TempHome home;
  BacktestPositionRegistry registry;
  BacktestMarkToMarket::CandleSource candles;
  std::vector<BacktestRunLogPayload> completed;
};

TEST_F(RunLogWriterTest, WritesBothFilesAndHandsTheMarkedRecordToAnalytics) {
  ConsoleCapture console;
  auto writer = makeWriter(home.dataHome() / "Brevants" / "RunLogs");
  const Date savedAt = Date::fromEpoch(1741966200);  // 2025-03-14 15:30:00 UTC
  writer.write(summary(), std::nullopt, savedAt, sources());
  const auto folder = home.dataHome() / "Brevants" / "RunLogs";
  EXPECT_TRUE(std::filesystem::is_directory(folder));  // made on demand
  EXPECT_EQ(writer.lastSingleCardRunLogURL, folder / "single_card_20250314_153000.json");
  writer.waitUntilIdle();

  const auto text = files::read(folder / "single_card_20250314_153000.txt");
  ASSERT_TRUE(text);
  EXPECT_NE(text->back(), '\n');
  const auto decoded = decodeRunLogPayload(RecordJson::parse(*files::read(*writer.lastSingleCardRunLogURL)));
  ASSERT_TRUE(decoded) << decoded.error();
  const BacktestRunLogPortfolio& p = decoded->portfolio;
  EXPECT_EQ(p.closedTrades, 1);
  EXPECT_EQ(p.equityCapitalBasis, 50000);
  EXPECT_EQ(p.closedTradeMaxDrawdownPercent, 0);  // the realized curve never fell
  EXPECT_EQ(p.drawdownMarkToMarket, true);
  EXPECT_DOUBLE_EQ(*p.maxDrawdownDollars, -100);  // the open long at 90 on the 3rd
  EXPECT_DOUBLE_EQ(*p.worstOpenLoss, -100);
  EXPECT_EQ(p.markedPositions, 1);
  EXPECT_EQ(p.totalPositions, 1);
  EXPECT_EQ(decoded->meta.symbolCount, 25);
  EXPECT_EQ(decoded->tradeEvents.size(), 2u);
  EXPECT_EQ(decoded->tradeEvents[1].kind, "closed");
  EXPECT_EQ(decoded->deploymentTimeline.size(), 2u);
  EXPECT_NE(text->find("Max drawdown (daily mark-to-market, from peak equity): -0.2%"), std::string::npos);
  EXPECT_NE(console.text().find("Run log saved: " + writer.lastSingleCardRunLogURL->string()),
            std::string::npos);

  EXPECT_TRUE(completed.empty());  // handed over on the main thread
  testMainQueue().runDue();
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0], *decoded);
}

TEST_F(RunLogWriterTest, ARunInTheSameSecondKeepsTheEarlierFiles) {
  auto writer = makeWriter(home.root() / "RunLogs");
  const Date savedAt = Date::fromEpoch(1741966200.2);
  writer.write(summary(), std::nullopt, savedAt, sources());
  writer.write(summary(), std::nullopt, savedAt.adding(0.5), sources());
  EXPECT_EQ(writer.lastSingleCardRunLogTextURL,
            home.root() / "RunLogs" / "single_card_20250314_153000_2.txt");
  writer.waitUntilIdle();
  auto another = makeWriter(home.root() / "RunLogs");  // a later process finds both on disk
  another.write(summary(), std::nullopt, savedAt, sources());
  another.waitUntilIdle();
  for (const char* name : {"single_card_20250314_153000.json", "single_card_20250314_153000_2.json",
                           "single_card_20250314_153000_3.json", "single_card_20250314_153000_3.txt"})
    EXPECT_TRUE(files::exists(home.root() / "RunLogs" / name)) << name;
  testMainQueue().runDue();
}

TEST_F(RunLogWriterTest, NonFiniteFiguresAreWrittenAsAbsent) {
  ConsoleCapture console;
  auto writer = makeWriter(home.root() / "RunLogs");
  BacktestSummary s = summary();
  s.netPnL = std::numeric_limits<double>::quiet_NaN();
  writer.write(s, std::nullopt, Date::fromEpoch(1741966200), sources());
  writer.waitUntilIdle();
  const auto json = files::read(*writer.lastSingleCardRunLogURL);
  ASSERT_TRUE(json);
  const RecordJson parsed = RecordJson::parse(*json);
  EXPECT_FALSE(parsed["portfolio"].contains("totalNetPnL"));
  EXPECT_FALSE(parsed["cards"][0].contains("netPnL"));
  EXPECT_NE(console.text().find("Run log field portfolio.totalNetPnL is not a finite number"),
            std::string::npos);
  EXPECT_NE(console.text().find("Run log saved: "), std::string::npos);
  testMainQueue().runDue();
}

TEST_F(RunLogWriterTest, AFailedWriteSaysWhichFileAndNeverReportsSaved) {
  ConsoleCapture console;
  files::writeAtomically(home.root() / "blocked", "a file where the folder should be");
  auto writer = makeWriter(home.root() / "blocked" / "RunLogs");
  writer.write(summary(), std::nullopt, Date::fromEpoch(1741966200), sources());
  writer.write(summary(), std::nullopt, Date::fromEpoch(1741966300), sources());
  writer.waitUntilIdle();
  const auto lines = console.lines();
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& l) { return l.starts_with("Run log folder could not be created: "); }),
            1);
  EXPECT_NE(console.text().find("Run log not saved: " + (home.root() / "blocked" / "RunLogs").string()),
            std::string::npos);
  EXPECT_EQ(console.text().find("Run log saved: "), std::string::npos);
  testMainQueue().runDue();
}

TEST_F(RunLogWriterTest, ARunWithoutEventsOrBasis) {
  RunLogSources s = sources();
  s.events.clear();
  s.capitalBasis.reset();
  s.returns.capitalLimitEnabled = false;
  BacktestSummary sum = summary();
  sum.maxDeployedPeak = 0;
  const auto payload = makeSingleCardRunLogPayload(sum, std::nullopt, Date::fromEpoch(1741966200), s);
  EXPECT_TRUE(payload.tradeEvents.empty());
  EXPECT_EQ(payload.portfolio.closedTrades, 0);
  EXPECT_EQ(payload.portfolio.grossLoss, 0);
  EXPECT_EQ(payload.portfolio.capitalReturnPercent, std::nullopt);
  const std::string json = encodeRunLogJson(payload, nullptr);
  for (const char* key : {"equityCapitalBasis", "maxDrawdownPercent", "troughPnL", "drawdownMarkToMarket",
                          "worstOpenLoss", "compounding"})
    EXPECT_EQ(json.find(key), std::string::npos) << key;

  // With compounding the snapshot travels unchanged.
  BacktestCompoundingSnapshot snapshot;
  snapshot.period = BacktestCompoundingPeriod::monthly;
  snapshot.compoundStepCount = 1;
  snapshot.steps = {CompoundCapStep{Date::fromEpoch(1741966200), 50800, 1800, 800, 800, 0, 200}};
  EXPECT_EQ(makeSingleCardRunLogPayload(sum, snapshot, Date::fromEpoch(1741966200), s).compounding, snapshot);
}

}  // namespace
}  // namespace brevants
