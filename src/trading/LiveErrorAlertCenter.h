#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/MainQueue.h"
#include "platform/Published.h"

namespace brevants {

// The blocking alert of a live card that hit an error it cannot recover from. One alert is shown,
// one more may wait, the rest are counted; repeats are dropped; the alert sound repeats every 30
// seconds until everything is dismissed. State changes on the main thread only.
class LiveErrorAlertCenter {
 public:
  struct AlertItem {
    std::string id;  // a fresh UUID
    std::string title;
    std::string message;
    std::string symbol;  // upper-cased
    std::string granularity;

    bool operator==(const AlertItem&) const = default;
    // Alerts with the same key are one failure reported again.
    std::string duplicateKey() const;
  };

  struct Hooks {
    // Whether an alert may be raised now; read on the reporting thread and again on the main
    // thread before the alert is shown. By default: the live session runs and test mode is off.
    std::function<bool()> mayReport;
    // The alert sound; by default the application's "alert.wav".
    std::function<void()> playSound;
  };

  static LiveErrorAlertCenter& shared();

  explicit LiveErrorAlertCenter(Hooks hooks = {});
  ~LiveErrorAlertCenter();
  LiveErrorAlertCenter(const LiveErrorAlertCenter&) = delete;
  LiveErrorAlertCenter& operator=(const LiveErrorAlertCenter&) = delete;

  Published<std::optional<AlertItem>> presentedAlert;
  Published<int> queuedCount{0};
  Published<int> suppressedCount{0};
  double soundInterval = 30.0;

  // Any thread.
  void report(std::string_view title, std::string_view message, std::string_view symbol,
              std::string_view granularity);
  // Main thread. Removes a card's alerts of one kind once the card has recovered.
  void clearAlerts(std::string_view title, std::string_view symbol, std::string_view granularity);
  void dismissPresented();
  void dismissAll();

  // Main thread; for views and tests.
  const std::deque<AlertItem>& queue() const { return queue_; }
  bool isSoundRepeating() const { return soundTimer_.isValid(); }

 private:
  void enqueue(AlertItem item);
  void present(AlertItem item);
  void startSoundTimer();
  void stopSoundTimer();

  Hooks hooks_;
  std::deque<AlertItem> queue_;
  TimerToken soundTimer_;
  std::shared_ptr<LiveErrorAlertCenter*> self_ = std::make_shared<LiveErrorAlertCenter*>(this);
};

}  // namespace brevants
