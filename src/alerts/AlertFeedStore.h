#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "alerts/ActiveAlerts.h"
#include "alerts/AlertHistoryChain.h"
#include "alerts/Brevant.h"
#include "platform/FailedSave.h"
#include "platform/KeepBeforeReplace.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"
#include "platform/QuitGate.h"
#include "platform/SerialQueue.h"

namespace brevants {

class SoundPlayer;

// The process-wide list of alerts: the active ones shown until their dismissal time and the
// newest 2000 remembered in "AlertHistory.json". Every new alert of a session enters through
// `publish`, which is also where an alert fans out to voice, sound, triage log and phone.
class AlertFeedStore {
 public:
  static constexpr int64_t maxHistory = 2000;

  // Where an accepted alert goes after the lists: the voice suite (side sound and speech), the
  // voice switch that decides the feed's own sound, the triage log and the phone relay. The shared
  // store uses the shared voice suite, the session log and the shared phone store; an empty slot
  // does nothing.
  struct Delivery {
    std::function<void(const Brevant&)> announce;
    std::function<bool()> isVoiceEnabled;
    std::function<void(const Brevant&)> logAlert;
    std::function<void(const Brevant&)> relayToPhone;
  };

  struct Environment {
    std::filesystem::path historyFile;  // empty: historyFileURL()
    Delivery delivery;
    SoundPlayer* sounds = nullptr;  // nullptr: the process's sound player
  };

  static AlertFeedStore& shared();

  explicit AlertFeedStore(Environment environment);
  ~AlertFeedStore();
  AlertFeedStore(const AlertFeedStore&) = delete;
  AlertFeedStore& operator=(const AlertFeedStore&) = delete;

  // Main thread. Adds a new alert (unless its id is already active) and fans it out; nothing once
  // the process's last quit flush has written the history.
  void publish(const Brevant& alert);
  // Any thread: schedules removeActive on the main queue and returns at once.
  void performOnMain(const std::string& alertId);
  // Main thread.
  void removeActive(const std::string& alertId);
  void dropExpired();
  // Card key → digest of the history; "today" is the user's local calendar day of `now`.
  std::map<std::string, AlertCardHistorySummary> todaySummaries(Date now) const;
  // Where the "today" of the summaries begins for `now`: the start of its local calendar day.
  static Date startOfToday(Date now);
  void playNewAlertSound(const Brevant& alert);
  // Main thread: the alert is still shown (neither dismissed nor expired).
  bool isActive(const std::string& alertId) const;

  ActiveAlerts active;
  // Newest first, at most maxHistory. Read-only: the history is what the file holds, so it changes
  // only with the writer's copy (`publish`, `replaceHistory`).
  const Published<std::vector<Brevant>>& history{history_};

  // Main thread (tests, benchmarks, screenshots): the history becomes `newestFirst` (its newest
  // maxHistory) and is handed to the writer like a published alert's.
  void replaceHistory(std::vector<Brevant> newestFirst);

  static std::filesystem::path historyFileURL();
  // Waits until every history write queued so far is done (quitting, tests and benchmarks).
  void waitForPendingWrites();

 private:
  struct Loaded {
    std::vector<Brevant> alerts;
    bool undecodable = false;  // the file was there but could not be read or parsed
    // The file as read, when a record was left out of it.
    std::optional<std::string> textWithRecordsLeftOut;
  };
  Loaded loadHistory() const;
  using HistoryChain = AlertHistoryChain;
  // Any thread: has the save queue write the newest records handed over.
  void saveHistory();
  // Save queue. A write that fails keeps `records` pending and, while `life` holds, has the main
  // queue try again after a back-off.
  void writeOrKeepPending(HistoryChain history, const std::weak_ptr<bool>& life);
  // Returns why nothing was written, if it failed.
  std::optional<std::string> writeHistory(const std::vector<BrevantRecord>& records,
                                          const std::filesystem::path& url);
  void scheduleRetry(double seconds);  // main thread
  // Any thread but the save queue (quitting): writes the newest records handed over, after the
  // writes queued before, whether they still wait or failed.
  void writeNewestNow();

  // Main thread: the history and the index beside it change together.
  void setHistory(std::vector<Brevant> newestFirst);

  std::filesystem::path historyFile_;
  Delivery delivery_;
  SoundPlayer* sounds_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
  TimerToken timer_;
  bool moveAsideBeforeWrite_ = false;  // touched on saveQueue_ only after construction
  KeepBeforeReplace keepBeforeReplace_{"Alert history held records that could not be read"};  // likewise
  FailedSave failedSave_{"alert history"};  // saveQueue_ only
  TimerToken retryTimer_;                   // main thread
  Published<std::vector<Brevant>> history_;
  // Main thread: how many times each id occurs in `history_` (a file may list one twice).
  std::unordered_map<std::string, int> historyIds_;
  HistoryChain newestHistory_;  // main thread: `history`, as linked for the writer
  // The history as the file should hold it, until a write takes it.
  NewestSave<HistoryChain> newestRecords_;
  SerialQueue saveQueue_{"com.brevants.history"};
};

}  // namespace brevants
