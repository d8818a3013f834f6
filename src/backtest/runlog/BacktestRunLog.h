#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/BacktestReturnMetrics.h"
#include "backtest/BacktestRunLogPayload.h"
#include "backtest/BacktestSummary.h"
#include "backtest/runlog/BacktestMarkToMarket.h"
#include "backtest/runlog/EquityCurve.h"
#include "platform/SerialQueue.h"
#include "settings/TradingSettingsSnapshot.h"
#include "trading/TradeActivityEvent.h"

namespace brevants {

// What a run log reads of the process when it is made (on the main thread).
struct RunLogSources {
  std::vector<TradeActivityEvent> events;  // the backtest session's, oldest first
  int64_t symbolCount = 0;                 // the watchlist's
  std::string accountMode;
  TradingSettingsSnapshot settings;
  std::string modeSummary;
  ReturnMetricsInputs returns;
  std::optional<EquityCurveCapitalBasis> capitalBasis;
  // The entry prices and exposures of the run's positions, taken with the events, so that the
  // marks made later on the queue value this run's positions whatever a new session clears.
  std::unordered_map<std::string, BacktestPositionRegistry::Entry> positions;

  // The shared stores: the activity store's pending events when present, else its published ones,
  // and the shared position registry.
  static RunLogSources current();
  // One card replay's own events and positions, with the rest read from the shared stores.
  static RunLogSources forRun(std::vector<TradeActivityEvent> events,
                              std::unordered_map<std::string, BacktestPositionRegistry::Entry> positions);
};

// The run log reaches two things of higher layers: the account-mode text and the analytics event
// of a completed run. Start-up installs them; without them the mode is empty and nothing is sent.
struct RunLogHooks {
  std::function<std::string()> accountMode;
  std::function<void(const BacktestRunLogPayload&)> runCompleted;  // main thread
};
void installRunLogHooks(RunLogHooks hooks);

BacktestRunLogSettings makeRunLogSettings(const TradingSettingsSnapshot& snapshot, std::string modeSummary);
BacktestRunLogCard makeRunLogCard(const BacktestSummary& summary);
BacktestRunLogTradeEvent makeRunLogTradeEvent(const TradeActivityEvent& event);
// At most about 800 points however long the run: every event up to 800, else 800 or 801 samples
// spread evenly from the first event to the last.
std::vector<BacktestRunLogDeploymentPoint> sampleDeploymentTimeline(std::span<const DeploymentEvent> events);
// The record before mark-to-market.
BacktestRunLogPayload makeSingleCardRunLogPayload(
    const BacktestSummary& summary, const std::optional<BacktestCompoundingSnapshot>& compounding,
    Date savedAt, const RunLogSources& sources);
BacktestRunLogPayload makeSingleCardRunLogPayload(
    const BacktestSummary& summary, const std::optional<BacktestCompoundingSnapshot>& compounding,
    Date savedAt);
// Moves the closed-trade drawdown aside and puts the marked curve's figures in its place; changes
// nothing without a capital basis or a risk summary.
void applyMarkToMarketToPortfolio(const MarkToMarketResult& result, BacktestRunLogPortfolio& portfolio);
// The JSON file: pretty printed, keys sorted, no trailer.
std::string encodeRunLogJson(const BacktestRunLogPayload& payload, std::vector<std::string>* nonFinite);

// Writes each finished backtest's run log on its own serial queue: marks the open positions to
// market, hands the completed record to analytics, then writes the JSON record and the text report.
class BacktestRunLogWriter {
 public:
  struct Options {
    std::filesystem::path folder;                        // empty: the application folder's "RunLogs"
    BacktestMarkToMarket::CandleSource candles;          // empty: the historical candle cache
    const BacktestPositionRegistry* registry = nullptr;  // nullptr: the positions of each run's sources
  };

  static BacktestRunLogWriter& shared();
  BacktestRunLogWriter();
  explicit BacktestRunLogWriter(Options options);
  BacktestRunLogWriter(const BacktestRunLogWriter&) = delete;
  BacktestRunLogWriter& operator=(const BacktestRunLogWriter&) = delete;

  // Main thread: names the files and queues the record's making and writing; returns at once.
  void write(const BacktestSummary& summary, const std::optional<BacktestCompoundingSnapshot>& compounding,
             Date savedAt, RunLogSources sources);

  // The folder, created when missing (a folder that cannot be made is named on the console once).
  std::filesystem::path runLogsDirectory();
  // Runs on the queue.
  void writeRunLogFiles(BacktestRunLogPayload payload, const std::vector<TradeActivityEvent>& events,
                        int64_t months, const std::filesystem::path& jsonURL,
                        const std::filesystem::path& textURL,
                        const BacktestPositionRegistry& positions = BacktestPositionRegistry::shared());

  // Main thread: the files of the latest run log.
  std::optional<std::filesystem::path> lastSingleCardRunLogURL;
  std::optional<std::filesystem::path> lastSingleCardRunLogTextURL;

  // Start-up, any thread: on the queue, removes the temporary files of writes a crash cut short
  // and rebuilds the report of every record whose report is missing (a crash between the two
  // writes), or names the record on the console when it cannot be read.
  void tidyRunLogsFolder();

  // Waits until the run logs queued so far are written (tests, benchmarks).
  void waitUntilIdle();

 private:
  // "single_card_<stamp>", or with "_2", "_3" … when an earlier run (on disk or still queued)
  // took that name within the same second.
  std::string uniqueBaseName(const std::filesystem::path& folder, const std::string& stamp);
  std::filesystem::path folderPath() const;
  void rebuildMissingReport(const std::filesystem::path& folder, const std::string& jsonName);

  Options options_;
  std::set<std::string> namesHandedOut_;  // main thread
  std::mutex folderMutex_;
  bool reportedFolderFailure_ = false;
  SerialQueue queue_{"BacktestRunLog"};  // last: joined before the fields it uses go
};

// The entry point a finished card backtest calls on the main thread.
void writeSingleCardRunLog(const BacktestSummary& summary,
                           const std::optional<BacktestCompoundingSnapshot>& compounding, Date savedAt);
// The same for a run that kept its own records.
void writeSingleCardRunLog(const BacktestSummary& summary,
                           const std::optional<BacktestCompoundingSnapshot>& compounding, Date savedAt,
                           RunLogSources sources);
std::filesystem::path runLogsDirectory();

// Cleared with its lock when a backtest session begins; nothing else uses it yet.
std::mutex& equityCurveCacheLock();
std::map<std::string, std::vector<EquityCurvePoint>>& equityCurveCache();

// Hands the activity store the backtest engine's parts it empties or asks (start-up, main thread).
void installBacktestActivityHooks();

}  // namespace brevants
