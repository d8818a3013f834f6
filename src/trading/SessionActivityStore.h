#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"
#include "platform/QuitGate.h"
#include "platform/SerialQueue.h"
#include "trading/RecordId.h"
#include "trading/TradeActivityEvent.h"
#include "trading/TradeDates.h"

namespace brevants {

// What the activity store reaches in the backtest engine: whether a multi-card Run All is in
// progress, and the two process-wide caches a new backtest session empties.
struct ActivityBacktestHooks {
  std::function<bool()> isRunAllRunning = [] { return false; };
  std::function<void()> clearPositionRegistry = [] {};
  std::function<void()> clearEquityCurveCache = [] {};
};

// The activity log of trades: live events, kept across restarts in the application folder's
// "Activity" file, and the events of the current backtest, in memory only. During a card replay
// backtest events collect in a locked buffer and reach the main thread in one merge at the end.
// The live file is read and written on the store's queue, which keeps its own copy of the live
// list: the main thread publishes the file's events once they are loaded (events recorded before
// that are kept), and neither a save nor a new event copies the list there.
class SessionActivityStore {
 public:
  // The backtest half of the store as a value (kept with a previous Run All).
  struct BacktestActivitySnapshot {
    std::vector<TradeActivityEvent> events;
    std::optional<Date> sessionStartedAt;
  };

  using BacktestHooks = ActivityBacktestHooks;

  static constexpr double kPersistDelaySeconds = 0.4;
  static constexpr double kRunAllPublishIntervalSeconds = 2.5;

  // Made on first use on the main thread, never destroyed.
  static SessionActivityStore& shared();
  // Main thread. Removes the legacy backtest file and loads the live file, both on the store's
  // queue; the loaded events are published on the main queue. An event the file holds that cannot
  // be read is left out and named on the console. A save that fails stays due and is tried again
  // a little later or with the next event; one still due when the process quits is written then.
  explicit SessionActivityStore(BacktestHooks hooks = {});
  ~SessionActivityStore();
  SessionActivityStore(const SessionActivityStore&) = delete;
  SessionActivityStore& operator=(const SessionActivityStore&) = delete;

  Published<std::vector<TradeActivityEvent>> liveEvents;      // ascending by time
  Published<std::vector<TradeActivityEvent>> backtestEvents;  // ascending by time
  Published<std::optional<Date>> liveSavedAt;
  Published<std::optional<Date>> backtestSessionStartedAt;

  // Main thread: replaces the hooks (start-up installs the backtest engine's).
  void setBacktestHooks(BacktestHooks hooks);

  // Any thread. A live event is dropped once the process's last quit flush has saved the file.
  void record(TradeActivityEvent event, bool isBacktest);
  // Main thread, once a card backtest starts outside a Run All: empties the buffer and posts the
  // reset of the backtest list.
  void beginBacktestSession();
  // Main thread: the reset itself.
  void resetBacktestEvents();
  // Any thread, when a card replay ends: hands the buffered events to the main thread. Work the
  // caller posts to the main queue afterwards sees them merged.
  void flushBacktestIngestBuffer();
  // Any thread: a card replay that kept its own events hands them over the same way.
  void handOverBacktestEvents(std::vector<TradeActivityEvent> events);
  // Main thread.
  void mergeBacktestEvents(std::vector<TradeActivityEvent> events);

  // Main thread: the merged list waiting for the throttled publish during a Run All.
  const std::optional<std::vector<TradeActivityEvent>>& pendingBacktestEvents() const;
  // Main thread: the newest backtest list, published or still waiting.
  const std::vector<TradeActivityEvent>& newestBacktestEvents() const;

  // Waits until the file work queued so far (the load, the saves whose delay ran out) is done.
  void waitForPendingWrites();
  // Writes a save still waiting for its delay now, and waits for it. Any thread but the store's
  // queue (quitting, a quit signal).
  void finishPendingSave();

  // "Activity/live_activity.json", or "live_activity_live.json" when the gateway port is 4001.
  // Creates the folder. Main thread (reads the preferences).
  static std::filesystem::path liveActivityFileURL();
  static std::filesystem::path activityDirectoryURL();

 private:
  struct LiveFile;

  void appendEvent(TradeActivityEvent event, bool isBacktest);
  void adoptLoadedEvents(std::vector<TradeActivityEvent> loaded, RecordIdSet loadedIds, Date savedAt);
  void schedulePersist();
  TimerToken saveAfter(double seconds);
  void scheduleBacktestUIPublish(std::vector<TradeActivityEvent> events);
  void cancelBacktestUIPublish();
  void loadLiveEvents();
  void postToMain(std::function<void(SessionActivityStore&)> fn);

  BacktestHooks hooks_;
  std::shared_ptr<LiveFile> liveFile_;  // the store's queue only
  RecordIdSet liveIds_;                 // main thread: the ids in liveEvents
  std::filesystem::path savePath_;      // main thread: where the queue was last told to save
  TimerToken persistWorkItem_;
  TimerToken retryWorkItem_;  // the next try of a save that failed

  std::mutex backtestBufferLock_;
  std::vector<TradeActivityEvent> backtestIngestBuffer_;
  std::size_t ingestCapacityHint_ = 0;

  std::optional<std::vector<TradeActivityEvent>> pendingBacktestEvents_;
  TimerToken backtestUIPublishWorkItem_;

  // Callbacks that outlive a private instance (tests) find this expired and do nothing.
  std::shared_ptr<SessionActivityStore*> self_;
  QuitGate liveGate_;                          // where live events pass to the queue
  SerialQueue queue_{"SessionActivityStore"};  // last: drained before the fields it uses go
};

// Appends to the process-wide trade dates, then records the live event.
void recordLiveTradeDate(const TradeDates& record, const std::string& granularity,
                         std::optional<double> profit);
// Records the backtest event; the trade dates of a backtest live in its own ledger.
void recordBacktestTradeDate(const TradeDates& record, const std::string& granularity,
                             std::optional<double> profit);

}  // namespace brevants
