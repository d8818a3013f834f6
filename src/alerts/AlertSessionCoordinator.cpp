#include "alerts/AlertSessionCoordinator.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "alerts/AlertSessionLog.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "platform/AsciiCase.h"
#include "signals/Granularity.h"
#include "signals/Resampling.h"

namespace brevants {

namespace {

template <typename Bar>
bool isFinite(const Bar& bar) {
  return std::isfinite(bar.open) && std::isfinite(bar.high) && std::isfinite(bar.low) &&
         std::isfinite(bar.close) && std::isfinite(bar.volume) && std::isfinite(bar.timestamp.epoch());
}

}  // namespace

// StreamPort.

AlertSessionCoordinator::StreamPort AlertSessionCoordinator::StreamPort::of(AlpacaWebSocketClient& client) {
  return StreamPort{
      [&client](const std::vector<std::string>& symbols) { client.connect(symbols); },
      [&client] { client.disconnect(); },
      [&client](std::function<void(const AlpacaStreamBar&)> handler) { client.setOnBar(std::move(handler)); },
      [&client](std::function<void(const AlpacaStreamState&)> observer) {
        return client.state.subscribe(std::move(observer));
      },
  };
}

// Life.

AlertSessionCoordinator::AlertSessionCoordinator(Environment environment)
    : env_(std::move(environment)), engine_(*env_.settings) {
  barGuard_->owner = this;
  std::weak_ptr<bool> weak = life_;
  if (env_.stream.observeState)
    stateSubscription_ = env_.stream.observeState([this, weak](const AlpacaStreamState& state) {
      if (weak.lock()) applySocketState(state);
    });
}

AlertSessionCoordinator::~AlertSessionCoordinator() {
  // What the series queue still holds is dropped from here on: its alerts could reach no one.
  ending_.store(true);
  // Nothing new reaches the series queue: no warmup result, no streamed bar, no snapshot tick.
  warmupStop_.request_stop();
  if (env_.stream.setOnBar) env_.stream.setOnBar(nullptr);
  {
    // Waits for a handler call in progress; later calls find no owner.
    std::lock_guard lock(barGuard_->mutex);
    barGuard_->owner = nullptr;
  }
  snapshotTimer_.cancel();
  stateSubscription_.reset();
  // The series queue's tasks read this coordinator, its life token among it (they post to the main
  // thread through it): everything they read stays until the last of them has run.
  seriesQueue_.sync([] {});
  endTriageLog();
  life_.reset();
}

void AlertSessionCoordinator::postToMain(std::function<void()> fn) {
  std::weak_ptr<bool> weak = life_;
  mainQueue().post([weak, fn = std::move(fn)] {
    if (weak.lock()) fn();
  });
}

void AlertSessionCoordinator::drainSeriesQueue() {
  seriesQueue_.sync([] {});
}

// Start and stop.

void AlertSessionCoordinator::start() {
  if (isRunning.get()) return;
  auto symbols = env_.watchlistSymbols();
  if (symbols.size() > kMaxSymbols) symbols.resize(kMaxSymbols);
  if (symbols.empty()) {
    statusLine.set("Watchlist is empty.");
    return;
  }
  if (!env_.hasAlpacaKeys()) {
    statusLine.set("Add Alpaca keys to start.");
    return;
  }
  // A session started before the last one's log was ended ends that one first.
  endTriageLog();
  const uint64_t generation = ++sessionGeneration_;
  isRunning.set(true);
  warmupComplete.set(false);
  env_.snapshots->snapshots.set({});
  dirtySymbols_.clear();
  {
    std::lock_guard lock(changedMutex_);
    changedSymbols_.clear();
  }
  statusLine.set("Warming up 1m bars…");
  const auto granularities = env_.settings->orderedEnabledGranularities();
  AlertSessionLog::sessionStarted(symbols, granularities);
  if (env_.startLiveSession) env_.startLiveSession(symbols, granularities);
  startSnapshotTimer();
  env_.stream.setOnBar([guard = barGuard_](const AlpacaStreamBar& bar) {
    std::lock_guard lock(guard->mutex);
    if (guard->owner) guard->owner->handleBar(bar);
  });
  std::weak_ptr<bool> weak = life_;
  warmupStop_ = std::stop_source();
  env_.loadRecentBars(
      symbols, kWarmupDays,
      [this, weak, symbols, generation](AlpacaWarmupResult result) {
        // The completion may run at once on this thread; the main-thread work waits its turn either way.
        auto apply = [this, weak, symbols, generation, result = std::move(result)]() mutable {
          if (!weak.lock() || generation != sessionGeneration_) return;
          handleWarmupResult(std::move(result), symbols);
        };
        if (isMainThread())
          apply();
        else
          mainQueue().post(std::move(apply));
      },
      warmupStop_.get_token());
}

void AlertSessionCoordinator::stop() {
  // The log holds the end until the session writes it (below), so that a process that ends before
  // then still ends the log the status says is saved.
  endPending_ = true;
  AlertSessionLog::sessionStopped(seriesDepths());
  ++sessionGeneration_;
  warmupStop_.request_stop();
  isRunning.set(false);
  snapshotTimer_.cancel();
  snapshotTimer_ = {};
  env_.stream.disconnect();
  env_.stream.setOnBar(nullptr);
  if (env_.stopLiveSession) env_.stopLiveSession();
  statusLine.set("Stopped · triage log saved");
  // The bars already queued for the series still raise their alerts, and each alert's line
  // belongs in this session's log: the end is written behind them. The series queue hands its
  // alerts to this thread, which hands each on in a turn of its own, so the end goes two turns
  // behind the queue's last task.
  seriesQueue_.async([this] { postToMain([this] { postToMain([this] { endTriageLog(); }); }); });
}

void AlertSessionCoordinator::endTriageLog() {
  if (!std::exchange(endPending_, false)) return;
  AlertSessionLog::sessionEnded(seriesDepths());
}

bool AlertSessionCoordinator::endForQuit(std::chrono::steady_clock::time_point deadline) {
  if (!isRunning.get()) {
    // A stop just before the quit: its end cannot wait for a main queue that runs no more.
    endTriageLog();
    return AlertSessionLog::waitUntilIdle(deadline);
  }
  stop();
  ending_.store(true);
  endTriageLog();
  const bool seriesRan = seriesQueue_.waitForQueued(deadline);
  const bool logWritten = AlertSessionLog::waitUntilIdle(deadline);
  return seriesRan && logWritten;
}

void AlertSessionCoordinator::startSnapshotTimer() {
  snapshotTimer_.cancel();
  std::weak_ptr<bool> weak = life_;
  snapshotTimer_ = mainQueue().repeat(kSnapshotInterval, [this, weak] {
    if (weak.lock()) flushDirtySnapshots();
  });
}

// Warmup.

void AlertSessionCoordinator::handleWarmupResult(AlpacaWarmupResult result,
                                                 const std::vector<std::string>& symbols) {
  if (!result) {
    const std::string message = result.error().description();
    AlertSessionLog::warmupFinished({}, message);
    statusLine.set("Warmup failed: " + message + " — streaming anyway");
    warmupComplete.set(true);
    env_.stream.connect(symbols);
    return;
  }
  std::vector<std::pair<std::string, int64_t>> counts;
  std::map<std::string, int64_t> countMap;
  for (const auto& [symbol, list] : *result) {
    counts.emplace_back(symbol, int64_t(list.size()));
    countMap[symbol] = int64_t(list.size());
  }
  AlertSessionLog::warmupFinished(std::move(counts), std::nullopt);
  // The merge runs ahead of every streamed bar and of the snapshots finishWarmup asks for, all of
  // which queue behind it; the window goes on meanwhile.
  seriesQueue_.async([this, bars = std::move(*result), symbols] {
    mergeWarmupBars(bars);
    evaluateAllSymbols(symbols);
  });
  postToMain([this, countMap, symbols] { finishWarmup(countMap, symbols); });
  env_.stream.connect(symbols);
}

void AlertSessionCoordinator::mergeWarmupBars(const AlpacaWarmupBars& bars) {
  const size_t keep = size_t(oneMinuteCandlesToKeep());
  for (const auto& [symbol, list] : bars) {
    std::span<const Candlestick> all(list);
    const auto newest = all.subspan(all.size() - std::min(all.size(), keep));
    MinuteSeries& series = series_[symbol];
    if (std::all_of(newest.begin(), newest.end(), [](const Candlestick& c) { return isFinite(c); })) {
      series.assign(newest);
    } else {
      // A bar without finite numbers is dropped here as a streamed one is: it has no place in time
      // and no price, and would make every snapshot of the symbol differ from the last.
      std::vector<Candlestick> finite;
      for (auto it = all.rbegin(); it != all.rend() && finite.size() < keep; ++it)
        if (isFinite(*it)) finite.push_back(*it);
      std::reverse(finite.begin(), finite.end());
      series.assign(finite);
    }
    std::lock_guard lock(depthsMutex_);
    depths_[symbol] = int64_t(series.size());
  }
}

void AlertSessionCoordinator::finishWarmup(const std::map<std::string, int64_t>& counts,
                                           const std::vector<std::string>& symbols) {
  warmupComplete.set(true);
  int64_t withBars = 0, total = 0;
  for (const auto& [symbol, n] : counts) {
    withBars += n > 0 ? 1 : 0;
    total += n;
  }
  const int64_t asked = int64_t(symbols.size());
  const int64_t average = asked == 0 ? 0 : total / asked;
  statusLine.set(fmt::format("Warmup {}/{} syms · avg {} × 1m · starting stream…", withBars, asked, average));
  for (const auto& [symbol, n] : counts) dirtySymbols_.insert(asciiUppercased(symbol));
  flushDirtySnapshots();
}

void AlertSessionCoordinator::evaluateAllSymbols(const std::vector<std::string>& symbols) {
  for (const auto& symbol : symbols) {
    auto it = series_.find(symbol);
    if (it != series_.end()) evaluateSymbol(symbol, it->second);
  }
}

// Stream.

void AlertSessionCoordinator::applySocketState(const AlpacaStreamState& state) {
  if (!isRunning.get()) return;
  using Kind = AlpacaStreamState::Kind;
  switch (state.kind) {
    case Kind::disconnected:
      statusLine.set("Disconnected");
      break;
    case Kind::connecting:
      statusLine.set("Connecting to Alpaca IEX…");
      break;
    case Kind::authenticating:
      statusLine.set("Authenticating…");
      break;
    case Kind::failed:
      statusLine.set("Stream error: " + state.message);
      AlertSessionLog::websocketError(state.message);
      break;
    case Kind::subscribed:
      if (warmupComplete.get()) {
        statusLine.set(fmt::format("Live · {} symbols on IEX stream", state.symbolCount));
        AlertSessionLog::websocketSubscribed(state.symbolCount);
      } else {
        statusLine.set("Subscribed · finishing warmup…");
      }
      break;
  }
}

void AlertSessionCoordinator::handleBar(const AlpacaStreamBar& bar) {
  AlertSessionLog::barReceived(bar.symbol, bar.isUpdate);
  seriesQueue_.async([this, bar] { ingestBar(bar); });
}

// Series queue.

int64_t AlertSessionCoordinator::oneMinuteCandlesToKeep() const {
  const auto granularities = env_.settings->orderedEnabledGranularities();
  int64_t m = 60;
  if (!granularities.empty()) {
    m = 0;
    for (const auto& g : granularities) m = std::max(m, granularityMinutes(g));
  }
  return std::max(m * 126, m * 42 + 600);
}

std::map<std::string, int64_t> AlertSessionCoordinator::seriesDepths() const {
  std::lock_guard lock(depthsMutex_);
  return depths_;
}

void AlertSessionCoordinator::ingestBar(const AlpacaStreamBar& bar) {
  // A bar without finite numbers has no place in time and no price: it is not merged.
  if (!isFinite(bar) || ending_.load()) return;
  const std::string& key = bar.symbol;
  MinuteSeries& list = series_[key];
  list.merge(Candlestick(bar.open, bar.high, bar.low, bar.close, bar.timestamp, bar.volume),
             size_t(std::max<int64_t>(0, oneMinuteCandlesToKeep())));
  {
    std::lock_guard lock(depthsMutex_);
    depths_[key] = int64_t(list.size());
  }
  {
    std::lock_guard lock(changedMutex_);
    changedSymbols_.insert(asciiUppercased(bar.symbol));
  }
  evaluateSymbol(key, list);
}

void AlertSessionCoordinator::evaluateSymbol(const std::string& symbol, const MinuteSeries& minutes) {
  if (minutes.size() < AlertSignalEngine::kMinimumCandles || ending_.load()) return;
  const auto series = minutes.view();
  std::vector<Brevant> alerts;
  const ResampleSource source = minutes.resampleSource();
  std::vector<Candlestick> resampled;
  for (const auto& granularity : env_.settings->orderedEnabledGranularities()) {
    std::span<const Candlestick> candles = series;
    if (granularity != "1m") {
      // The engine looks at the newest 126 candles only, so only those buckets are built.
      source.tail("1m", granularity, AlertSignalEngine::kWindow, resampled);
      candles = resampled;
    }
    auto found = engine_.evaluate(symbol, granularity, candles);
    alerts.insert(alerts.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  if (!alerts.empty())
    postToMain([this, alerts = std::move(alerts)]() mutable { publishAlerts(std::move(alerts)); });
}

void AlertSessionCoordinator::publishAlerts(std::vector<Brevant> alerts) {
  for (auto& alert : alerts) {
    AlertFeedStore* feed = env_.feed;
    mainQueue().post([feed, alert = std::move(alert)] { feed->publish(alert); });
  }
}

// Charts.

Subscription AlertSessionCoordinator::followCandles(const std::string& symbol, const std::string& granularity,
                                                    int64_t count) {
  const uint64_t id = nextFollower_++;
  const ChartRequest request{asciiUppercased(symbol), granularity, count};
  followers_[id] = request;
  ChartRequests one{{cardKey(request.symbol, granularity), request}};
  seriesQueue_.async([this, one = std::move(one)] {
    postToMain([this, charts = buildCharts(one)] { applyCharts(charts); });
  });
  std::weak_ptr<bool> weak = life_;
  // The card's candles stay published until the next publication: dropping them here would call
  // the observers of a follower that is being destroyed.
  return Subscription([this, weak, id] {
    if (weak.lock()) followers_.erase(id);
  });
}

AlertSessionCoordinator::ChartRequests AlertSessionCoordinator::followedCharts(
    const std::set<std::string>* symbols) const {
  ChartRequests charts;
  for (const auto& [id, request] : followers_) {
    if (symbols && !symbols->count(request.symbol)) continue;
    ChartRequest& chart = charts[cardKey(request.symbol, request.granularity)];
    chart.symbol = request.symbol;
    chart.granularity = request.granularity;
    chart.count = std::max(chart.count, request.count);
  }
  return charts;
}

std::vector<Candlestick> AlertSessionCoordinator::newestCandles(const std::string& symbol,
                                                                const std::string& granularity,
                                                                int64_t count) const {
  auto it = series_.find(symbol);
  if (it == series_.end() || count <= 0) return {};
  const auto series = it->second.view();
  if (granularity == "1m") {
    const size_t n = std::min(series.size(), size_t(count));
    return {series.end() - std::ptrdiff_t(n), series.end()};
  }
  return it->second.resampleSource().tail("1m", granularity, size_t(count));
}

AlertSessionCoordinator::ChartCandles AlertSessionCoordinator::buildCharts(
    const ChartRequests& charts) const {
  ChartCandles built;
  for (const auto& [key, chart] : charts)
    built[key] = newestCandles(chart.symbol, chart.granularity, chart.count);
  return built;
}

void AlertSessionCoordinator::applyCharts(const ChartCandles& charts) {
  const ChartRequests followed = followedCharts();
  const ChartCandles& current = chartCandles.get();
  bool changed = false;
  for (const auto& [key, candles] : current) changed |= !followed.count(key);
  for (const auto& [key, candles] : charts) {
    if (!followed.count(key)) continue;
    auto it = current.find(key);
    changed |= it == current.end() || it->second != candles;
  }
  if (!changed) return;
  ChartCandles next;
  for (const auto& [key, chart] : followed) {
    auto fresh = charts.find(key);
    auto kept = current.find(key);
    if (fresh != charts.end())
      next[key] = fresh->second;
    else if (kept != current.end())
      next[key] = kept->second;
  }
  chartCandles.set(std::move(next));
}

// Snapshots.

void AlertSessionCoordinator::flushDirtySnapshots() {
  {
    std::lock_guard lock(changedMutex_);
    dirtySymbols_.merge(changedSymbols_);
  }
  if (dirtySymbols_.empty()) return;
  std::vector<std::string> symbols(dirtySymbols_.begin(), dirtySymbols_.end());
  dirtySymbols_.clear();
  const auto granularities = env_.settings->orderedEnabledGranularities();
  std::map<std::string, int64_t> revisions;
  const auto& current = env_.snapshots->snapshots.get();
  for (const auto& symbol : symbols)
    for (const auto& granularity : granularities) {
      const auto key = cardKey(symbol, granularity);
      auto it = current.find(key);
      revisions[key] = it == current.end() ? 0 : it->second.revision;
    }
  const std::set<std::string> rebuilt(symbols.begin(), symbols.end());
  seriesQueue_.async([this, symbols, granularities, revisions, charts = followedCharts(&rebuilt)] {
    buildSnapshots(symbols, granularities, kDisplayCandleCount, revisions, charts);
  });
}

void AlertSessionCoordinator::buildSnapshots(const std::vector<std::string>& symbols,
                                             const std::vector<std::string>& granularities,
                                             int64_t shownCount,
                                             const std::map<std::string, int64_t>& revisions,
                                             const ChartRequests& charts) {
  if (ending_.load()) return;
  std::map<std::string, AlertCardSnapshot> result;
  MinuteSeries noCandles;
  for (const auto& raw : symbols) {
    const std::string symbol = asciiUppercased(raw);
    auto it = series_.find(symbol);
    MinuteSeries& minutes = it == series_.end() ? noCandles : it->second;
    const ResampleSource source = minutes.resampleSource();
    for (const auto& granularity : granularities) {
      const auto key = cardKey(symbol, granularity);
      auto rev = revisions.find(key);
      result[key] = AlertCardSnapshot::build(minutes, source, symbol, granularity, shownCount,
                                             rev == revisions.end() ? 0 : rev->second);
    }
  }
  // The charts go first, so that a sheet reloading on its card's new snapshot finds them fresh.
  AlertCardSnapshotStore* store = env_.snapshots;
  postToMain([this, store, result = std::move(result), built = buildCharts(charts)] {
    applyCharts(built);
    store->apply(result);
  });
}

}  // namespace brevants
