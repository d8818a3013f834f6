/*
 * Saves a finished single-card backtest as a JSON record with a text report beside it. The calling
 * thread gathers events, positions and settings into RunLogSources and picks the file names; the
 * rest runs on the writer's queue. There the payload is built from closed trades, its risk figures
 * are replaced by daily marked ones where possible, a copy goes to the completion hook, and the
 * record is written before its report. Tidying the folder uses the same queue and rebuilds a
 * report that is missing beside its record.
 */
#include "backtest/runlog/BacktestRunLog.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "backtest/BacktestPositionRegistry.h"
#include "backtest/BacktestRunAllCoordinator.h"
#include "backtest/runlog/RunLogText.h"
#include "marketdata/HistoricalCandleCache.h"
#include "platform/Calendar.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/MainQueue.h"
#include "settings/TradingSettingsStore.h"
#include "storage/AppFolder.h"
#include "storage/SymbolListStore.h"
#include "trading/SessionActivityStore.h"
#include "trading/SessionActivitySummary.h"

namespace brevants {

namespace {

// Guards only the pointer to the installed hooks. hooks() hands out a copy of that pointer, so
// callbacks run without the lock, and a task under way keeps its set alive when another is
// installed.
std::mutex hooksMutex;
// Never destroyed: the run-log queue reads the hooks and may still run while the process exits.
std::shared_ptr<const RunLogHooks>& installedHooks() {
  // Starts with a set of empty callbacks, so the pointer is not null before anything is installed
  // and callers need only test the callback they want.
  static auto* hooks = new std::shared_ptr<const RunLogHooks>(std::make_shared<const RunLogHooks>());
  return *hooks;
}

std::shared_ptr<const RunLogHooks> hooks() {
  std::lock_guard lock(hooksMutex);
  return installedHooks();
}

// The drawdown and trough figures of a portfolio, from one equity-curve risk summary.
void setRiskFields(BacktestRunLogPortfolio& p, const EquityCurveRiskSummary& risk) {
  p.maxDrawdownPercent = risk.maxDrawdownPercent;
  p.maxDrawdownDollars = risk.maxDrawdownDollars;
  p.maxDrawdownAt = risk.maxDrawdownAt;
  p.troughPnL = risk.troughPnL;
  p.troughEquity = risk.troughEquity;
  p.troughReturnPercent = risk.troughReturnPercent;
  p.troughAt = risk.troughAt;
}

}  // namespace

void installRunLogHooks(RunLogHooks newHooks) {
  // Built before the lock is taken, so readers on the queue wait only for the pointer to be
  // replaced.
  auto shared = std::make_shared<const RunLogHooks>(std::move(newHooks));
  std::lock_guard lock(hooksMutex);
  installedHooks() = std::move(shared);
}

RunLogSources RunLogSources::current() {
  const SessionActivityStore& activity = SessionActivityStore::shared();
  // Pending backtest events take precedence over backtestEvents when there are any. The registry's
  // entries are read along with them because the events are later valued against those entries.
  return forRun(
      activity.pendingBacktestEvents() ? *activity.pendingBacktestEvents() : activity.backtestEvents.get(),
      BacktestPositionRegistry::shared().entries());
}

// Only the events and positions belong to the given run. Symbols, settings, return inputs and
// capital basis are read from the shared stores now, so call this before they change.
RunLogSources RunLogSources::forRun(
    std::vector<TradeActivityEvent> events,
    std::unordered_map<std::string, BacktestPositionRegistry::Entry> positions) {
  RunLogSources s;
  s.events = std::move(events);
  s.positions = std::move(positions);
  s.symbolCount = static_cast<int64_t>(SymbolListStore::shared().symbols.get().size());
  // Without this hook the account mode keeps its default.
  if (auto h = hooks(); h->accountMode) s.accountMode = h->accountMode();
  const TradingSettingsStore& settings = TradingSettingsStore::shared();
  s.settings = settings.snapshot();
  s.modeSummary = settings.modeSummary();
  s.returns = ReturnMetricsInputs::current();
  s.capitalBasis = resolveEquityCurveCapitalBasis(true);
  return s;
}

// Copies the snapshot field by field into the record's own type, so a setting added to the record
// must be added here too or it is saved with its default.
BacktestRunLogSettings makeRunLogSettings(const TradingSettingsSnapshot& x, std::string modeSummary) {
  BacktestRunLogSettings s;
  s.holdUntilProfit = x.holdUntilProfit;
  s.allowShorts = x.allowShorts;
  s.widenStopLoss = x.widenStopLoss;
  s.timeBasedExitEnabled = x.timeBasedExitEnabled;
  s.timeExitCandles = x.timeExitCandles;
  s.holdExpiryMonths = x.holdExpiryMonths;
  s.longStopLossBase = x.longStopLossBase;
  s.longTakeProfitBase = x.longTakeProfitBase;
  s.shortStopLossBase = x.shortStopLossBase;
  s.shortTakeProfitBase = x.shortTakeProfitBase;
  s.maxOpenPositionsPerCard = x.maxOpenPositionsPerCard;
  s.tradeNotionalUSD = x.tradeNotionalUSD;
  s.scaleInStepPercent = x.scaleInStepPercent;
  s.entrySpacing = x.entrySpacing;
  s.minimumHold = x.minimumHold;
  s.minimumHoldAllowsTakeProfit = x.minimumHoldAllowsTakeProfit;
  s.capitalLimitEnabled = x.capitalLimitEnabled;
  s.capitalLimitUSD = x.capitalLimitUSD;
  s.perCardBankrollEnabled = x.perCardBankrollEnabled;
  s.perCardBankrollUSD = x.perCardBankrollUSD;
  s.restrictToBrokerCashEnabled = x.restrictToBrokerCashEnabled;
  s.backtestCompoundingPeriod = x.backtestCompoundingPeriod;
  s.backtestCompoundingAllocation = x.backtestCompoundingAllocation;
  s.backtestCompoundTaxMode = x.backtestCompoundTaxMode;
  s.backtestCompoundingAggressionPercent = x.backtestCompoundingAggressionPercent;
  // Lists in the canonical orders; texts and values outside them are dropped.
  for (const auto& granularity : TradingSettingsStore::granularityOrder())
    if (x.enabledGranularities.count(granularity)) s.enabledGranularities.push_back(granularity);
  // The enabled patterns are looked up by their raw text, which is also what the record stores.
  for (Pattern pattern : allPatternCases)
    if (x.enabledPatterns.count(rawValue(pattern))) s.enabledPatterns.push_back(rawValue(pattern));
  s.modeSummary = std::move(modeSummary);
  s.rsiUpOffset = x.rsiUpOffset;
  s.rsiDownOffset = x.rsiDownOffset;
  s.stoUpOffset = x.stoUpOffset;
  s.stoDownOffset = x.stoDownOffset;
  s.volumeFilterEnabled = x.volumeFilterEnabled;
  s.volumeMultiplier = x.volumeMultiplier;
  s.tradingHoursEnabled = x.tradingHoursEnabled;
  s.tradingHoursStartMinutes = x.tradingHoursStartMinutes;
  s.tradingHoursEndMinutes = x.tradingHoursEndMinutes;
  return s;
}

BacktestRunLogCard makeRunLogCard(const BacktestSummary& s) {
  // The values are matched to the fields by position, so their order must follow the declaration
  // of BacktestRunLogCard.
  return BacktestRunLogCard{
      s.symbol,        s.granularity,   s.netPnL,          s.totalTrades,    s.wins,
      s.losses,        s.winRate,       s.maxDeployedPeak, s.peakDeployedAt, s.openPositionsAtEnd,
      s.deployedAtEnd, s.unrealizedPnL, s.candleCount};
}

BacktestRunLogTradeEvent makeRunLogTradeEvent(const TradeActivityEvent& e) {
  // Also filled by position. The nullopt holds the place of forgoneReason, which is set below only
  // when the event has one.
  BacktestRunLogTradeEvent out{
      e.time,   e.symbol,     e.granularity, std::string(rawValue(e.kind)), rawValue(e.pattern), e.isWin,
      e.profit, std::nullopt, e.side};
  if (e.forgoneReason) out.forgoneReason = std::string(rawValue(*e.forgoneReason));
  return out;
}

// Thins a long timeline to about 800 evenly spaced points and keeps the order of the input. The
// first and last points are kept, so the final deployed amount is not lost.
std::vector<BacktestRunLogDeploymentPoint> sampleDeploymentTimeline(std::span<const DeploymentEvent> events) {
  const size_t n = events.size();
  std::vector<BacktestRunLogDeploymentPoint> points;
  auto emit = [&](size_t i) { points.push_back({events[i].timestamp, events[i].deployed}); };
  // Short timelines are copied whole. This also handles an empty one, so n - 1 below cannot wrap
  // around.
  if (n <= 800) {
    for (size_t i = 0; i < n; ++i) emit(i);
    return points;
  }
  // The set drops repeated indices and yields them in rising order. The last index is put in
  // beforehand because rounding down could miss it.
  std::set<size_t> indices{0, n - 1};
  // With 1600 events the step is 1599 / 799, about 2.001, so i = 1 picks index 2 and i = 400 picks
  // index 800.
  const double step = static_cast<double>(n - 1) / 799.0;
  for (size_t i = 0; i < 800; ++i)
    indices.insert(std::min(n - 1, static_cast<size_t>(std::floor(static_cast<double>(i) * step))));
  for (size_t i : indices) emit(i);
  return points;
}

// Builds the whole record from its arguments and sources alone, which lets it run on the queue.
// The drawdown figures here come from closed trades only; applyMarkToMarketToPortfolio refines
// them later.
BacktestRunLogPayload makeSingleCardRunLogPayload(
    const BacktestSummary& summary, const std::optional<BacktestCompoundingSnapshot>& compounding,
    Date savedAt, const RunLogSources& sources) {
  const SessionActivitySummary activity(sources.events, 0);
  const std::vector<EquityCurvePoint> points = buildEquityCurvePoints(sources.events, std::nullopt, 0);
  std::optional<EquityCurveRiskSummary> risk;
  // Without a capital basis there is no risk summary. The portfolio's equityCapitalBasis then
  // stays unset, which also makes the later marking step leave the portfolio alone.
  if (sources.capitalBasis) risk = EquityCurveRiskSummary::compute(points, sources.capitalBasis->basis);

  BacktestRunLogPayload p;
  p.meta = BacktestRunLogMeta{
      "single_card", savedAt, false, summary.months, sources.symbolCount, 1, 1, false, sources.accountMode};
  p.settings = makeRunLogSettings(sources.settings, sources.modeSummary);
  BacktestRunLogPortfolio& f = p.portfolio;
  f.totalNetPnL = summary.netPnL;
  f.peakDeployed = summary.maxDeployedPeak;
  f.peakDeployedAt = summary.peakDeployedAt;
  // With a single card the sum of the card peaks is that card's own peak.
  f.sumOfCardPeaks = summary.maxDeployedPeak;
  f.capitalReturnPercent =
      computeCapitalReturnPercent(summary.netPnL, summary.maxDeployedPeak, sources.returns);
  f.forgoneCapitalLimit = activity.forgoneCapitalLimit;
  f.closedTrades = activity.closedTrades;
  // Win rate, gross figures and trade counts are taken from the events, while net profit and peak
  // capital come from the card's summary.
  f.winRate = activity.winRate;
  f.grossProfit = activity.grossProfit;
  f.grossLoss = activity.grossLoss;
  if (risk) {
    f.equityCapitalBasis = risk->capitalBasis;
    setRiskFields(f, *risk);
  }
  p.compounding = compounding;
  p.cards = {makeRunLogCard(summary)};
  p.tradeEvents.reserve(sources.events.size());
  for (const auto& e : sources.events) p.tradeEvents.push_back(makeRunLogTradeEvent(e));
  p.deploymentTimeline = sampleDeploymentTimeline(summary.deploymentEvents);
  return p;
}

// Reads the sources at the time of the call, so it describes whichever run the shared stores hold
// then.
BacktestRunLogPayload makeSingleCardRunLogPayload(
    const BacktestSummary& summary, const std::optional<BacktestCompoundingSnapshot>& compounding,
    Date savedAt) {
  return makeSingleCardRunLogPayload(summary, compounding, savedAt, RunLogSources::current());
}

// Replaces the closed-trade drawdown with the one from the daily marked curve, measured against
// the same capital basis. If there is no basis or no risk can be computed, the portfolio is left
// unchanged and drawdownMarkToMarket is not set.
void applyMarkToMarketToPortfolio(const MarkToMarketResult& result, BacktestRunLogPortfolio& p) {
  if (!p.equityCapitalBasis) return;
  const auto risk = EquityCurveRiskSummary::compute(result.points, *p.equityCapitalBasis);
  if (!risk) return;
  // The old figures must be saved before setRiskFields overwrites them. If closed trades show a
  // drawdown of 4 percent and the marked curve 9, the record ends with 4 here and 9 in
  // maxDrawdownPercent.
  p.closedTradeMaxDrawdownPercent = p.maxDrawdownPercent;
  p.closedTradeMaxDrawdownDollars = p.maxDrawdownDollars;
  p.closedTradeMaxDrawdownAt = p.maxDrawdownAt;
  setRiskFields(p, *risk);
  p.drawdownMarkToMarket = true;
  p.worstOpenLoss = result.worstOpenLoss;
  p.worstOpenLossAt = result.worstOpenLossAt;
  p.markedPositions = result.pricedPositions;
  p.totalPositions = result.totalPositions;
}

// The paths of numbers and dates left out for not being finite are added to nonFinite, so the
// caller can report them and test whether the record still reads back.
std::string encodeRunLogJson(const BacktestRunLogPayload& payload, std::vector<std::string>* nonFinite) {
  // nlohmann's object keeps its keys sorted, so every object is written in key order. A text that
  // is not UTF-8 (a symbol from outside) is written with replacement characters, as the other
  // writers do, rather than failing the whole record.
  return toJson(payload, nonFinite).dump(2, ' ', false, RecordJson::error_handler_t::replace);
}

// Never destroyed, so a task still running while the process exits finds the writer it captured
// alive.
BacktestRunLogWriter& BacktestRunLogWriter::shared() {
  static auto* writer = new BacktestRunLogWriter();
  return *writer;
}

BacktestRunLogWriter::BacktestRunLogWriter() : BacktestRunLogWriter(Options{}) {}

BacktestRunLogWriter::BacktestRunLogWriter(Options options) : options_(std::move(options)) {
  // The queue calls this source without testing it, so an empty option is filled in here with the
  // historical candle cache.
  if (!options_.candles)
    options_.candles = [](std::string_view symbol, std::string_view granularity, int64_t months) {
      return HistoricalCandleCache::shared().loadCandles(symbol, granularity, months);
    };
}

std::filesystem::path BacktestRunLogWriter::folderPath() const {
  // An empty folder option stands for the RunLogs folder in the app's support directory.
  return options_.folder.empty() ? appSupportURL("RunLogs") : options_.folder;
}

// Creates the folder on demand and returns its path even if that fails. The file writes then fail
// and are reported one by one, while the folder itself is reported only once per writer.
std::filesystem::path BacktestRunLogWriter::runLogsDirectory() {
  const std::filesystem::path folder = folderPath();
  if (!files::createDirectories(folder)) {
    std::lock_guard lock(folderMutex_);
    if (!reportedFolderFailure_) {
      reportedFolderFailure_ = true;
      consolePrint("Run log folder could not be created: " + folder.string());
    }
  }
  return folder;
}

// Finds a name that is free for both files: "single_card_20240305_101500", then the same with
// "_2", "_3" and so on. No lock is taken here, so calls must not overlap.
std::string BacktestRunLogWriter::uniqueBaseName(const std::filesystem::path& folder,
                                                 const std::string& stamp) {
  const std::string base = "single_card_" + stamp;
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : fmt::format("{}_{}", base, n);
    // The files appear only later, when the queue reaches them, so a look at the disk would give
    // two runs saved in the same second the same name. The names already handed out close that
    // gap.
    if (namesHandedOut_.count(name) || files::exists(folder / (name + ".json")) ||
        files::exists(folder / (name + ".txt")))
      continue;
    namesHandedOut_.insert(name);
    return name;
  }
}

// Returns once the work is queued. The sources are taken by value, so later changes to the shared
// stores do not reach this record.
void BacktestRunLogWriter::write(const BacktestSummary& summary,
                                 const std::optional<BacktestCompoundingSnapshot>& compounding, Date savedAt,
                                 RunLogSources sources) {
  const std::filesystem::path folder = runLogsDirectory();
  const std::string base = uniqueBaseName(folder, TimeZone::local().format(savedAt, "yyyyMMdd_HHmmss"));
  const std::filesystem::path jsonURL = folder / (base + ".json");
  const std::filesystem::path textURL = folder / (base + ".txt");
  // Set at once, before the files exist; a reader who needs the files must first let the queue
  // finish.
  lastSingleCardRunLogURL = jsonURL;
  lastSingleCardRunLogTextURL = textURL;
  // The calling thread only takes the values the record is made of; the record itself, identical
  // to one built here, is put together on the queue so a long run does not stall the caller.
  queue_.async(
      [this, summary, compounding, savedAt, sources = std::move(sources), jsonURL, textURL]() mutable {
        // A private registry made of the run's own positions, so clearing the shared one for a
        // next run does not affect this valuation. The positions can be moved out because building
        // the payload does not use them.
        const BacktestPositionRegistry positions(std::move(sources.positions));
        writeRunLogFiles(makeSingleCardRunLogPayload(summary, compounding, savedAt, sources), sources.events,
                         summary.months, jsonURL, textURL, positions);
      });
}

// The steps are ordered: the marks go in before the hook and the files see the payload, and the
// record is encoded before the report, since encoding may change what the report shows.
void BacktestRunLogWriter::writeRunLogFiles(BacktestRunLogPayload payload,
                                            const std::vector<TradeActivityEvent>& events, int64_t months,
                                            const std::filesystem::path& jsonURL,
                                            const std::filesystem::path& textURL,
                                            const BacktestPositionRegistry& positions) {
  // A registry given in the options takes the place of the run's own positions.
  const BacktestPositionRegistry& registry = options_.registry ? *options_.registry : positions;
  // When nothing can be valued, the record keeps its closed-trade figures.
  if (auto marked = BacktestMarkToMarket::compute(events, months, registry, options_.candles))
    applyMarkToMarketToPortfolio(*marked, payload.portfolio);

  // The hook gets its own copy, because payload may be replaced below while the main queue still
  // waits to deliver it. It is posted before saving, so it runs even if the files cannot be
  // written.
  if (auto h = hooks(); h->runCompleted)
    mainQueue().post([h, completed = payload] { h->runCompleted(completed); });

  std::vector<std::string> nonFinite;
  const std::string json = encodeRunLogJson(payload, &nonFinite);
  for (const auto& field : nonFinite)
    consolePrint("Run log field " + field + " is not a finite number; written as absent");
  if (!nonFinite.empty()) {
    // An optional figure left out still reads back; a required one does not, and a record that
    // cannot be read back is not saved. The report is made from the record as written, so it
    // shows no figure that the record lacks.
    auto written = decodeRunLogPayload(RecordJson::parse(json));
    if (!written) {
      consolePrint("Run log not saved: " + jsonURL.string() + " — " + written.error());
      return;
    }
    payload = std::move(*written);
  }

  // The record goes first: if the process dies between the two writes, tidyRunLogsFolder finds a
  // record without a report and can rebuild it. A failed record does not stop the report from
  // being written.
  const auto jsonWritten = files::writeAtomically(jsonURL, json);
  if (!jsonWritten) consolePrint("Run log not saved: " + jsonURL.string() + " — " + jsonWritten.error());
  const std::string text = makeRunLogText(payload, jsonURL.parent_path().string());
  if (auto textWritten = files::writeAtomically(textURL, text); !textWritten)
    consolePrint("Run log text not saved: " + textURL.string() + " — " + textWritten.error());
  if (jsonWritten) gatedPrint("Run log saved: " + jsonURL.string());
}

void BacktestRunLogWriter::tidyRunLogsFolder() {
  // The folder is looked up without being created, so tidying does not leave an empty one behind.
  queue_.async([this, folder = folderPath()] {
    if (!files::exists(folder)) return;
    // Every run log has its own names, never written again, so no later write sweeps them.
    files::removeStaleTemporaries(folder);
    const auto entries = files::list(folder);
    for (const auto& entry : entries) {
      if (entry.isDirectory || !entry.name.ends_with(".json")) continue;
      // Cuts off the five characters of ".json" to get the name shared by both files.
      const std::string base = entry.name.substr(0, entry.name.size() - 5);
      if (!std::ranges::any_of(entries, [&](const files::Entry& e) { return e.name == base + ".txt"; }))
        rebuildMissingReport(folder, entry.name);
    }
  });
}

// The report of a record whose process died after writing the record and before its report.
void BacktestRunLogWriter::rebuildMissingReport(const std::filesystem::path& folder,
                                                const std::string& jsonName) {
  const std::filesystem::path jsonURL = folder / jsonName;
  const std::filesystem::path textURL = folder / (jsonName.substr(0, jsonName.size() - 5) + ".txt");
  // Starts as the error for a file that cannot be read; each later stage replaces it with its own
  // error or with the decoded record.
  std::expected<BacktestRunLogPayload, std::string> payload = std::unexpected(std::string("not readable"));
  if (const auto stored = files::read(jsonURL)) {
    // The last argument turns exceptions off, so broken text gives a discarded value that can be
    // tested instead of ending the task.
    const RecordJson json = RecordJson::parse(*stored, nullptr, false);
    if (json.is_discarded())
      payload = std::unexpected(std::string("not JSON"));
    else
      payload = decodeRunLogPayload(json);
  }
  // The record is left where it is, so a later tidy tries it again.
  if (!payload) {
    consolePrint("Run log report missing, and its record cannot be read: " + jsonURL.string() + " — " +
                 payload.error());
    return;
  }
  if (auto written = files::writeAtomically(textURL, makeRunLogText(*payload, folder.string())); !written) {
    consolePrint("Run log text not saved: " + textURL.string() + " — " + written.error());
    return;
  }
  consolePrint("Run log report rebuilt: " + textURL.string());
}

// Waits on an empty task placed behind the ones already queued. It must not be called from the
// queue itself, which would then wait for its own task.
void BacktestRunLogWriter::waitUntilIdle() {
  queue_.sync([] {});
}

// Reads the sources on the calling thread, before anything is queued.
void writeSingleCardRunLog(const BacktestSummary& summary,
                           const std::optional<BacktestCompoundingSnapshot>& compounding, Date savedAt) {
  writeSingleCardRunLog(summary, compounding, savedAt, RunLogSources::current());
}

void writeSingleCardRunLog(const BacktestSummary& summary,
                           const std::optional<BacktestCompoundingSnapshot>& compounding, Date savedAt,
                           RunLogSources sources) {
  BacktestRunLogWriter::shared().write(summary, compounding, savedAt, std::move(sources));
}

std::filesystem::path runLogsDirectory() {
  return BacktestRunLogWriter::shared().runLogsDirectory();
}

// Hold this while using the map from equityCurveCache(), which is returned by reference and does
// no locking itself.
std::mutex& equityCurveCacheLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::map<std::string, std::vector<EquityCurvePoint>>& equityCurveCache() {
  static auto* cache = new std::map<std::string, std::vector<EquityCurvePoint>>();
  return *cache;
}

// Lets the activity store ask whether a run over all cards is in progress, and drop the registered
// positions and cached equity curves, without knowing those parts itself.
void installBacktestActivityHooks() {
  SessionActivityStore::shared().setBacktestHooks(ActivityBacktestHooks{
      [] { return isBacktestRunAllRunning(); }, [] { BacktestPositionRegistry::shared().clear(); },
      [] {
        std::lock_guard lock(equityCurveCacheLock());
        equityCurveCache().clear();
      }});
}

}  // namespace brevants
