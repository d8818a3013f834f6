/*
 * Runs the run log writer against a temporary home and checks the files, the console messages and
 * the record handed to the completion hook. write picks the file names and makes the folder before
 * it returns, the files follow on the writer's own queue, and the hook is called later from the
 * main queue. A test therefore calls waitUntilIdle before it reads files and
 * testMainQueue().runDue() before it looks at completed. The sample run is one AAPL long that is
 * under water at one day's mark and closes with a profit the next day, so its marked and realized
 * drawdowns differ.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "RunLogTestData.h"
#include "backtest/runlog/BacktestRunLog.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using namespace testing;

// Holds what a writer borrows or reports to: the candle source, the position registry and the list
// of completed records. Writers are locals of the tests, so they are gone before these members
// are.
class RunLogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TimeZone::installLocal("UTC");
    // The second hook keeps a pointer to this fixture, which is why TearDown replaces both hooks
    // before the fixture is destroyed.
    installRunLogHooks({[] { return std::string("Alpaca IEX (websocket alerts)"); },
                        [this](const BacktestRunLogPayload& payload) { completed.push_back(payload); }});
    // Answers for AAPL hourly candles alone and gives nullopt for anything else, although the
    // trades themselves are on 15m. It captures nothing, so a writer can keep a copy and call it
    // from its queue.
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
    // The writer gets its own copy of the candle source but just a pointer to the registry, so
    // positions set after this call are still seen.
    return BacktestRunLogWriter(BacktestRunLogWriter::Options{std::move(folder), candles, &registry});
  }

  // A run with one long held over a losing day, then closed with a profit.
  RunLogSources sources() {
    RunLogSources s;
    const auto open = opened(nyTime(2025, 3, 3, 10), "long");
    // The key must repeat the symbol, granularity, pattern, side and entry time of the opened
    // event, or the position cannot be matched with its trade. The entry is 1000 at a price of
    // 100, so 10 units: at the 90 close on the 3rd they stand at -100. As a side effect each call
    // fills the fixture's registry.
    registry.set(backtestPositionKey("AAPL", "15m", rawValue(Pattern::hammer), "long", open.time),
                 {100, 1000, 1000});
    // The close at 12:00 comes before that day's 15:00 candle, which leaves 90 on the 3rd as the
    // mark of the open position.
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
    // 1000 goes in at the entry and 0 is left at the close, in step with the events from sources()
    // and the peak above.
    s.deploymentEvents = {{nyTime(2025, 3, 3, 10), 1000}, {nyTime(2025, 3, 4, 12), 0}};
    return s;
  }

  TempHome home;
  BacktestPositionRegistry registry;
  BacktestMarkToMarket::CandleSource candles;
  std::vector<BacktestRunLogPayload> completed;
};

// Follows one run from write to the hook. The folder and the file name are checked before
// waitUntilIdle because they must be settled when write returns, while the contents may still be
// on their way.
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
  // Reads the file back with the program's own decoder, so the checks below see what a later
  // reader of the record would get.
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
  // The open loss of 100 against the 50000 starting capital is -0.2 percent.
  EXPECT_NE(text->find("Max drawdown (daily mark-to-market, from peak equity): -0.2%"), std::string::npos);
  EXPECT_NE(console.text().find("Run log saved: " + writer.lastSingleCardRunLogURL->string()),
            std::string::npos);

  EXPECT_TRUE(completed.empty());  // handed over on the main thread
  testMainQueue().runDue();
  ASSERT_EQ(completed.size(), 1u);
  // The hook gets the record with the marks already in it, equal to what the file holds.
  EXPECT_EQ(completed[0], *decoded);
}

// A file name goes down to whole seconds, so runs saved within the same second need a number at
// the end. The record and its report share that number.
TEST_F(RunLogWriterTest, ARunInTheSameSecondKeepsTheEarlierFiles) {
  auto writer = makeWriter(home.root() / "RunLogs");
  const Date savedAt = Date::fromEpoch(1741966200.2);
  writer.write(summary(), std::nullopt, savedAt, sources());
  // 0.2 and 0.7 fall in the same second. The second name is checked before waiting, when the first
  // run's files may not be on disk yet, so the writer must also remember the names it has given
  // out.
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

// Whatever the figures, a file that is written reads back with the record's own reader, and its
// report never prints a figure that JSON cannot carry.
TEST_F(RunLogWriterTest, EveryFileWrittenReadsBackAndItsReportShowsNoNonFiniteFigure) {
  struct Case {
    const char* name;
    std::function<void(BacktestSummary&, RunLogSources&)> change;
    std::optional<std::string> notSaved;  // the reason, when no file may be written
  };
  const std::vector<Case> cases{
      {"a required figure is not a number",
       [](BacktestSummary& s, RunLogSources&) { s.netPnL = std::numeric_limits<double>::quiet_NaN(); },
       "portfolio: missing key \"totalNetPnL\""},
      {"only optional figures are infinite",
       [](BacktestSummary&, RunLogSources& s) {
         // The arrow needs the capital basis that sources() sets. Figures derived from an infinite
         // basis are optional, so the record stays readable without them.
         s.capitalBasis->basis = std::numeric_limits<double>::infinity();
       },
       std::nullopt},
      {"a symbol that is not UTF-8", [](BacktestSummary& s, RunLogSources&) { s.symbol = "AA\xffPL"; },
       std::nullopt},
  };
  int second = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture console;
    auto writer = makeWriter(home.root() / "RunLogs");
    BacktestSummary s = summary();
    RunLogSources src = sources();
    c.change(s, src);
    // Each case is saved one second after the one before, so the names differ without a number at
    // the end.
    writer.write(s, std::nullopt, Date::fromEpoch(1741966200 + second++), src);
    writer.waitUntilIdle();
    const auto json = files::read(*writer.lastSingleCardRunLogURL);
    const auto text = files::read(*writer.lastSingleCardRunLogTextURL);
    if (c.notSaved) {
      // Neither file may exist: a report without its record is as wrong as a record that cannot be
      // read.
      EXPECT_FALSE(json || text);
      EXPECT_NE(console.text().find("Run log not saved: " + writer.lastSingleCardRunLogURL->string() + " — " +
                                    *c.notSaved),
                std::string::npos)
          << console.text();
      EXPECT_EQ(console.text().find("Run log saved: "), std::string::npos);
      continue;
    }
    ASSERT_TRUE(json && text);
    const auto decoded = decodeRunLogPayload(RecordJson::parse(*json));
    ASSERT_TRUE(decoded) << decoded.error();
    // The home's random name may hold "nan" or "inf" itself; only the figures count.
    std::string figures = *text;
    const std::string homePath = home.root().string();
    // The search starts again at the front after each removal and ends when no copy of the path is
    // left. It relies on the path not being empty, since an empty one would be found for ever.
    for (auto at = figures.find(homePath); at != std::string::npos; at = figures.find(homePath))
      figures.erase(at, homePath.size());
    // The search covers the whole remaining report, so its fixed wording must not contain these
    // letters in lower case either.
    for (const char* shown : {"nan", "inf"}) EXPECT_EQ(figures.find(shown), std::string::npos) << *text;
    EXPECT_NE(console.text().find("Run log saved: "), std::string::npos);
  }
  testMainQueue().runDue();
}

// A folder that cannot be made must not throw out of write. Each run may report its own loss, but
// the folder message comes once for the writer, not once per run.
TEST_F(RunLogWriterTest, AFailedWriteSaysWhichFileAndNeverReportsSaved) {
  ConsoleCapture console;
  // A plain file takes the place of the parent folder, so creating RunLogs below it has to fail.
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

// The positions a run log marks travel with it: a new session that empties the shared registry
// while the log waits on its queue takes nothing from it.
TEST_F(RunLogWriterTest, TheMarksUseThePositionsTakenWithTheRecord) {
  const auto folder = home.root() / "RunLogs";
  // No registry is passed, and the shared one is empty when write is called, so the marks can come
  // just from the positions carried in s.
  BacktestRunLogWriter writer(BacktestRunLogWriter::Options{folder, candles, nullptr});
  // Must come before the loop below, because sources() is what fills the fixture's registry that
  // the loop copies.
  RunLogSources s = sources();
  auto& shared = BacktestPositionRegistry::shared();
  // Clears out what earlier tests may have left, so the snapshot holds this run's position alone.
  shared.clear();
  for (const auto& [key, entry] : registry.entries()) shared.set(key, entry);
  s.positions = RunLogSources::current().positions;  // taken when the record is made
  shared.clear();                                    // a new session begins
  writer.write(summary(), std::nullopt, Date::fromEpoch(1741966200), std::move(s));
  writer.waitUntilIdle();
  const auto decoded = decodeRunLogPayload(RecordJson::parse(*files::read(*writer.lastSingleCardRunLogURL)));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->portfolio.drawdownMarkToMarket, true);
  // One marked position proves that the snapshot was used: a look at the emptied registry would
  // have found none.
  EXPECT_EQ(decoded->portfolio.markedPositions, 1);
  testMainQueue().runDue();
}

// A crash between the record and its report, or during either write: the next start rebuilds the
// missing report from its record, names a record it cannot read, and sweeps the temporaries that
// are old enough to be a dead write's.
TEST_F(RunLogWriterTest, TheNextStartPutsRightWhatACrashLeft) {
  namespace fs = std::filesystem;
  const auto folder = home.root() / "RunLogs";
  auto writer = makeWriter(folder);
  writer.write(summary(), std::nullopt, Date::fromEpoch(1741966200), sources());
  writer.write(summary(), std::nullopt, Date::fromEpoch(1741966260), sources());
  writer.waitUntilIdle();
  const auto kept = files::read(folder / "single_card_20250314_153100.txt");
  const auto report = files::read(folder / "single_card_20250314_153000.txt");
  ASSERT_TRUE(kept && report);
  // Leaves a record without its report, as after a stop between the two writes. The text read
  // above is what the rebuilt report must equal.
  fs::remove(folder / "single_card_20250314_153000.txt");
  // A record cut off after its first key, also without a report, which must be named and left in
  // place.
  files::writeAtomically(folder / "single_card_20250314_153200.json", "{\"meta\": ");
  // Five minutes is old enough to be swept. The temporary file for 153400 made below keeps its
  // fresh time and must stay, as another process could still be writing it.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* name : {"single_card_20250314_153300.json.tmp-0123456789abcdef",
                           "single_card_20250314_153300.txt.tmp-fedcba9876543210"}) {
    files::writeAtomically(folder / name, "half a record");
    fs::last_write_time(folder / name, old);
  }
  files::writeAtomically(folder / "single_card_20250314_153400.json.tmp-00112233445566ff", "being written");

  // Capturing starts after the first writer is idle, so its own "Run log saved" lines stay out of
  // the exact comparison at the end.
  ConsoleCapture console;
  auto restarted = makeWriter(folder);
  restarted.tidyRunLogsFolder();
  restarted.waitUntilIdle();
  // The rebuilt report has to match the lost one byte for byte, so the report may depend on
  // nothing but the record and the folder.
  EXPECT_EQ(files::read(folder / "single_card_20250314_153000.txt"), report);
  EXPECT_EQ(files::read(folder / "single_card_20250314_153100.txt"), kept);
  EXPECT_FALSE(files::exists(folder / "single_card_20250314_153200.txt"));
  std::vector<std::string> names;
  for (const auto& entry : files::list(folder)) names.push_back(entry.name);
  // Compares names and order together, so it also relies on the listing being sorted by name. The
  // two old temporaries are missing from it.
  EXPECT_EQ(names,
            (std::vector<std::string>{"single_card_20250314_153000.json", "single_card_20250314_153000.txt",
                                      "single_card_20250314_153100.json", "single_card_20250314_153100.txt",
                                      "single_card_20250314_153200.json",
                                      "single_card_20250314_153400.json.tmp-00112233445566ff"}));
  // The whole output is compared, so sweeping the old temporaries and passing over the complete
  // run at 153100 must print nothing.
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{
                "Run log report rebuilt: " + (folder / "single_card_20250314_153000.txt").string(),
                "Run log report missing, and its record cannot be read: " +
                    (folder / "single_card_20250314_153200.json").string() + " — not JSON"}));
  testMainQueue().runDue();
}

// Builds the record directly, without a writer, to check what is left empty when there are no
// trades and no capital to measure against.
TEST_F(RunLogWriterTest, ARunWithoutEventsOrBasis) {
  RunLogSources s = sources();
  s.events.clear();
  s.capitalBasis.reset();
  s.returns.capitalLimitEnabled = false;
  BacktestSummary sum = summary();
  // With the limit off and nothing deployed there is no amount to divide the profit by, so the
  // return below must be empty rather than infinite.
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
