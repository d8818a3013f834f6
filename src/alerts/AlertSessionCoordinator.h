#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSettings.h"
#include "alerts/AlertSignalEngine.h"
#include "alerts/MinuteSeries.h"
#include "marketdata/AlpacaStreamBar.h"
#include "marketdata/AlpacaStreamState.h"
#include "marketdata/AlpacaWarmup.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"
#include "platform/SerialQueue.h"
#include "signals/Candlestick.h"

namespace brevants {

class AlpacaWebSocketClient;

// The alert session: loads recent 1-minute bars, connects the IEX stream, keeps one 1-minute
// series per symbol, evaluates every enabled granularity at each bar, hands new alerts to the feed
// and keeps the card snapshots current. Published state is written on the main thread; the series,
// every evaluation and every snapshot build live on the series queue.
class AlertSessionCoordinator {
 public:
  static constexpr size_t kMaxSymbols = 30;
  static constexpr double kWarmupDays = 21;
  static constexpr int64_t kDisplayCandleCount = 40;
  static constexpr double kSnapshotInterval = 2.0;

  // The stream client as the session uses it.
  struct StreamPort {
    std::function<void(const std::vector<std::string>&)> connect;
    std::function<void()> disconnect;
    std::function<void(std::function<void(const AlpacaStreamBar&)>)> setOnBar;  // nullptr removes it
    std::function<Subscription(std::function<void(const AlpacaStreamState&)>)>
        observeState;  // on the main thread

    static StreamPort of(AlpacaWebSocketClient& client);
  };

  struct Environment {
    std::function<std::vector<std::string>()> watchlistSymbols;
    std::function<bool()> hasAlpacaKeys;
    // Registers a card bot per card without starting any, and stops the live session.
    std::function<void(const std::vector<std::string>& symbols,
                       const std::vector<std::string>& granularities)>
        startLiveSession;
    std::function<void()> stopLiveSession;
    // The warmup stops, and its completion never runs, once the stop it is handed is requested.
    std::function<void(const std::vector<std::string>& symbols, double days, AlpacaWarmup::Completion,
                       std::stop_token)>
        loadRecentBars;
    StreamPort stream;
    AlertFeedStore* feed = nullptr;
    AlertCardSnapshotStore* snapshots = nullptr;
    const AlertSettings* settings = nullptr;
  };

  static AlertSessionCoordinator& shared();

  explicit AlertSessionCoordinator(Environment environment);
  ~AlertSessionCoordinator();
  AlertSessionCoordinator(const AlertSessionCoordinator&) = delete;
  AlertSessionCoordinator& operator=(const AlertSessionCoordinator&) = delete;

  // Card key → the newest candles of every card a chart follows, oldest first.
  using ChartCandles = std::map<std::string, std::vector<Candlestick>>;

  // Main thread.
  void start();
  void stop();
  // Main thread, once the event loop has ended for good (the window closed, the desktop session
  // ended): a running session ends as stop() ends it, and the bars still queued for the series
  // are dropped, as their alerts could reach no window. Then waits, until `deadline` at the most,
  // for the series queue and the triage log to run what they were handed: whether they had.
  bool endForQuit(std::chrono::steady_clock::time_point deadline);
  // The same for the process-wide session and its stream, which is closed by then, when the
  // session has been made at all.
  static bool endSharedForQuit(std::chrono::steady_clock::time_point deadline);
  // Keeps the card's newest `count` candles (resampled from the 1-minute series unless the
  // granularity is "1m") in chartCandles while the subscription lives: built on the series queue
  // at once, then again with every rebuild of the symbol's snapshots. The window never waits for
  // the series queue: it shows what was last published here.
  [[nodiscard]] Subscription followCandles(const std::string& symbol, const std::string& granularity,
                                           int64_t count);

  Published<bool> isRunning{false};
  Published<std::string> statusLine{"Idle"};
  Published<bool> warmupComplete{false};
  Published<ChartCandles> chartCandles;

  // The stream's bar handler: runs on the stream's delivery queue, logs the bar and hands it on.
  void handleBar(const AlpacaStreamBar& bar);
  // Main thread: the snapshot timer's tick.
  void flushDirtySnapshots();

  // Any thread: each series' depth as the series queue last left it.
  std::map<std::string, int64_t> seriesDepths() const;

  // Series queue only.
  int64_t oneMinuteCandlesToKeep() const;
  void ingestBar(const AlpacaStreamBar& bar);
  void mergeWarmupBars(const AlpacaWarmupBars& bars);
  void evaluateSymbol(const std::string& symbol, const MinuteSeries& minutes);

  // Waits until the series queue has run everything queued so far (tests and benchmarks).
  void drainSeriesQueue();
  AlertSignalEngine& engineForTesting() { return engine_; }

 private:
  // A card a chart follows: its key, and the most candles any of its followers asked for.
  struct ChartRequest {
    std::string symbol;
    std::string granularity;
    int64_t count = 0;
  };
  using ChartRequests = std::map<std::string, ChartRequest>;

  void applySocketState(const AlpacaStreamState& state);
  void handleWarmupResult(AlpacaWarmupResult result, const std::vector<std::string>& symbols);
  void finishWarmup(const std::map<std::string, int64_t>& counts, const std::vector<std::string>& symbols);
  void evaluateAllSymbols(const std::vector<std::string>& symbols);
  void publishAlerts(std::vector<Brevant> alerts);
  void startSnapshotTimer();
  // Ends the stopped session's triage log, once.
  void endTriageLog();
  void buildSnapshots(const std::vector<std::string>& symbols, const std::vector<std::string>& granularities,
                      int64_t shownCount, const std::map<std::string, int64_t>& revisions,
                      const ChartRequests& charts);
  // Series queue.
  std::vector<Candlestick> newestCandles(const std::string& symbol, const std::string& granularity,
                                         int64_t count) const;
  ChartCandles buildCharts(const ChartRequests& charts) const;
  // The followed cards of these (upper-cased) symbols; all followed cards without a filter.
  ChartRequests followedCharts(const std::set<std::string>* symbols = nullptr) const;
  void applyCharts(const ChartCandles& charts);
  // Runs fn on the main queue unless the coordinator is gone by then.
  void postToMain(std::function<void()> fn);

  // What the installed bar handler reaches the coordinator through. The stream may still hold a
  // copy of the handler, or be running one, when the coordinator goes: the destructor clears the
  // owner under the lock, so a late call finds nothing instead of a destroyed coordinator.
  struct BarHandlerGuard {
    std::mutex mutex;
    AlertSessionCoordinator* owner = nullptr;
  };

  Environment env_;
  AlertSignalEngine engine_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
  std::shared_ptr<BarHandlerGuard> barGuard_ = std::make_shared<BarHandlerGuard>();

  // Main thread.
  std::set<std::string> dirtySymbols_;
  TimerToken snapshotTimer_;
  Subscription stateSubscription_;
  uint64_t sessionGeneration_ = 0;  // a warmup result of an older session changes nothing
  std::stop_source warmupStop_;     // the running session's warmup
  // A stopped session whose triage log has not been ended yet: its end waits for the alerts of
  // the bars still queued for the series.
  bool endPending_ = false;
  std::map<uint64_t, ChartRequest> followers_;
  uint64_t nextFollower_ = 1;

  // The series' depths as the series queue last left them, for the triage log a stop writes
  // without waiting for the queue.
  mutable std::mutex depthsMutex_;
  std::map<std::string, int64_t> depths_;

  // Set once the process or the coordinator ends: the series queue drops what it still holds.
  std::atomic<bool> ending_{false};

  // Series queue.
  std::unordered_map<std::string, MinuteSeries> series_;
  // The symbols the series queue changed since the snapshot flush last took them: only the flush
  // needs them, so a flood of bars costs the main thread nothing between flushes.
  std::mutex changedMutex_;
  std::set<std::string> changedSymbols_;

  // Last, so that it goes first: whatever its tasks read is still there while it runs them.
  SerialQueue seriesQueue_{"com.brevants.series"};
};

}  // namespace brevants
