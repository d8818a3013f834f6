/*
 * Shows live trading errors one at a time, with a sound that repeats until the last one is
 * dismissed. A report is checked on the calling thread, then posted to the main queue, where it is
 * shown, kept as the single waiting alert, or only counted. Dismissing the shown alert brings up
 * the waiting one, and with none waiting the count and the sound timer are reset.
 */
#include "trading/LiveErrorAlertCenter.h"

#include <algorithm>

#include "platform/AsciiCase.h"
#include "signals/Candlestick.h"
#include "storage/TestModeStore.h"
#include "trading/AlertSounds.h"
#include "trading/LiveSessionState.h"

namespace brevants {

std::string LiveErrorAlertCenter::AlertItem::duplicateKey() const {
  return symbol + "|" + granularity + "|" + title + "|" + message;
}

LiveErrorAlertCenter& LiveErrorAlertCenter::shared() {
  static auto* center = new LiveErrorAlertCenter;
  return *center;
}

// Only hooks left empty get a default, so a caller can supply its own; `mayReport` has to work
// both on the reporting thread and on the main queue.
LiveErrorAlertCenter::LiveErrorAlertCenter(Hooks hooks) : hooks_(std::move(hooks)) {
  // Both flags are read from the reporting thread, so each is a value any thread may read.
  if (!hooks_.mayReport)
    hooks_.mayReport = [] {
      return isLiveSessionActive() && !TestModeStore::shared().isEnabledFromAnyThread();
    };
  if (!hooks_.playSound) hooks_.playSound = [] { playAlertSoundFile(); };
}

LiveErrorAlertCenter::~LiveErrorAlertCenter() {
  soundTimer_.cancel();
}

void LiveErrorAlertCenter::report(std::string_view title, std::string_view message, std::string_view symbol,
                                  std::string_view granularity) {
  if (!hooks_.mayReport()) return;
  // The symbol is stored in upper case, as clearAlerts compares it; title and granularity must
  // match exactly.
  AlertItem item{
      .id = CandleId::fresh().uuidString(),
      .title = std::string(title),
      .message = std::string(message),
      .symbol = asciiUppercased(symbol),
      .granularity = std::string(granularity),
  };
  // A weak reference lets a report or sound tick that outlives the center do nothing.
  std::weak_ptr<LiveErrorAlertCenter*> weak = self_;
  mainQueue().post([weak, item = std::move(item)]() mutable {
    if (auto self = weak.lock()) (*self)->enqueue(std::move(item));
  });
}

void LiveErrorAlertCenter::enqueue(AlertItem item) {
  // Asked again where the alert would be shown: a failure reported just before the session
  // stopped reaches the main queue after the stop, which has dismissed everything already.
  if (!hooks_.mayReport()) return;
  // Repeats are dropped before anything is counted. With A shown and B waiting, another A or B
  // changes nothing, while C raises the suppressed count to 1 and its text is not kept.
  const std::string key = item.duplicateKey();
  const auto& shown = presentedAlert.get();
  if ((shown && shown->duplicateKey() == key) ||
      std::ranges::any_of(queue_, [&](const AlertItem& waiting) { return waiting.duplicateKey() == key; }))
    return;
  if (!shown) {
    present(std::move(item));
  } else if (queue_.empty()) {
    queue_.push_back(std::move(item));
    queuedCount.set(1);
  } else {
    suppressedCount.set(suppressedCount.get() + 1);
  }
}

void LiveErrorAlertCenter::present(AlertItem item) {
  presentedAlert.set(std::move(item));
  queuedCount.set(int(queue_.size()));
  hooks_.playSound();
  startSoundTimer();
}

// The suppressed count survives the move to the waiting alert and returns to 0 only when nothing
// is left to show.
void LiveErrorAlertCenter::dismissPresented() {
  presentedAlert.set(std::nullopt);
  if (!queue_.empty()) {
    AlertItem next = std::move(queue_.front());
    queue_.pop_front();
    present(std::move(next));
  } else {
    suppressedCount.set(0);
    stopSoundTimer();
  }
  queuedCount.set(int(queue_.size()));
}

void LiveErrorAlertCenter::clearAlerts(std::string_view title, std::string_view symbol,
                                       std::string_view granularity) {
  const std::string upper = asciiUppercased(symbol);
  auto matches = [&](const AlertItem& a) {
    return a.title == title && a.symbol == upper && a.granularity == granularity;
  };
  // The waiting alert is removed first; otherwise dismissing the shown one could bring up an alert
  // that matches as well.
  std::erase_if(queue_, matches);
  queuedCount.set(int(queue_.size()));
  if (const auto& shown = presentedAlert.get(); shown && matches(*shown)) dismissPresented();
}

// Empties the queue directly instead of going through dismissPresented, which would present the
// waiting alert and play its sound.
void LiveErrorAlertCenter::dismissAll() {
  queue_.clear();
  presentedAlert.set(std::nullopt);
  queuedCount.set(0);
  suppressedCount.set(0);
  stopSoundTimer();
}

void LiveErrorAlertCenter::startSoundTimer() {
  // Cancels the earlier timer, so moving on to the next alert never leaves two repeating sounds.
  stopSoundTimer();
  std::weak_ptr<LiveErrorAlertCenter*> weak = self_;
  soundTimer_ = mainQueue().repeat(soundInterval, [weak] {
    if (auto self = weak.lock()) (*self)->hooks_.playSound();
  });
}

void LiveErrorAlertCenter::stopSoundTimer() {
  soundTimer_.cancel();
  soundTimer_ = TimerToken();
}

}  // namespace brevants
