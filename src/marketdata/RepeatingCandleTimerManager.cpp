/*
 * Turns a candle length into an aligned, repeating tick and formats prices for display. A started
 * timer works out its first firing, then a chain of one-shot main-queue wake-ups posts ticks to
 * the serial fetch queue, where the handler runs. The last served slot is kept by the manager and
 * shared by its successive timers, so replacing a timer does not forget it.
 */
#include "marketdata/RepeatingCandleTimerManager.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/Calendar.h"
#include "platform/Clock.h"

namespace brevants {

// With 5 minutes and an offset of -2, 10:07:30 is cut to 10:07, steps 3 minutes and gives
// 10:10:02. At 10:10:20 the remainder is 0, so the step is a full 5 minutes.
Date firstAlignedFiring(Date current, int64_t minutes, double offsetSeconds) {
  const DateComponents parts = TimeZone::local().components(current);
  const Date base = current.adding(-(parts.second + parts.fraction));
  const int64_t n = std::max<int64_t>(minutes, 1);
  const int64_t remainder = parts.minute % n;
  const int64_t step = remainder != 0 ? n - remainder : n;
  return base.adding(double(step) * 60).adding(-offsetSeconds);
}

int64_t candleSlot(Date date, int64_t minutes) {
  return int64_t(std::floor(date.epoch() / (double(std::max<int64_t>(minutes, 1)) * 60)));
}

// One timer: a chain of main-queue wake-ups, each handing a tick to the fetch queue and
// planning the next firing from the first, so the period does not drift.
struct RepeatingCandleTimerManager::Firing {
  std::weak_ptr<Slots> slots;
  std::weak_ptr<SerialQueue> queue;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::function<void()>> handler;
  std::mutex wakeUpLock;
  TimerToken wakeUp;
  int64_t minutes = 1;
  Date first;
  double interval = 60;

  static void schedule(std::shared_ptr<Firing> firing, Date due) {
    const double delay = std::max(0.0, due.secondsSince(now()));
    // cancel() sets the flag before it takes this lock, so either the check below sees the flag or
    // the new token is already stored for cancel() to stop.
    std::lock_guard lock(firing->wakeUpLock);
    if (firing->cancelled->load()) return;
    firing->wakeUp = mainQueue().postAfter(delay, [firing, due] {
      if (firing->cancelled->load()) return;
      firing->fire(now());
      // A late wake-up skips the firings it missed, as a dispatch timer coalesces them.
      const double elapsed = now().secondsSince(firing->first);
      // The first term moves past the present, the second past the firing just done even if the
      // wake-up came early. With a 60 s interval and a firing due at first + 60, waking at +59.9
      // plans +120 and waking at +200 plans +240.
      const double periods = std::max(std::floor(elapsed / firing->interval) + 1,
                                      std::round(due.secondsSince(firing->first) / firing->interval) + 1);
      schedule(firing, firing->first.adding(periods * firing->interval));
    });
  }

  void cancel() {
    cancelled->store(true);
    std::lock_guard lock(wakeUpLock);
    wakeUp.cancel();
  }

  void fire(Date at) const {
    auto target = queue.lock();
    if (!target) return;
    target->async([slots = slots, cancelled = cancelled, handler = handler, slot = candleSlot(at, minutes)] {
      auto state = slots.lock();
      if (!state || cancelled->load()) return;
      if (state->lastFetchedSlot == slot) return;
      // Marked before the handler runs, so the slot counts as served whatever the handler
      // achieves.
      state->lastFetchedSlot = slot;
      (*handler)();
    });
  }
};

RepeatingCandleTimerManager::RepeatingCandleTimerManager() = default;

RepeatingCandleTimerManager::~RepeatingCandleTimerManager() {
  if (fetchTimer_) fetchTimer_->cancel();
  // The bot's price timer would otherwise call into a bot that is gone.
  priceTimer.cancel();
}

void RepeatingCandleTimerManager::stopTimers() {
  if (fetchTimer_) fetchTimer_->cancel();
  fetchTimer_.reset();
  priceTimer.cancel();
}

void RepeatingCandleTimerManager::startAlignedTimer(int64_t minutes, double offsetSeconds,
                                                    std::function<void()> handler) {
  if (fetchTimer_) fetchTimer_->cancel();
  auto firing = std::make_shared<Firing>();
  firing->slots = slots_;
  firing->queue = fetchQueue_;
  firing->handler = std::make_shared<std::function<void()>>(std::move(handler));
  firing->minutes = std::max<int64_t>(minutes, 1);
  firing->interval = double(firing->minutes) * 60;
  const Date current = now();
  // A positive offset can put the aligned moment in the past, as at 10:09:50 with 5 minutes and
  // offset 30; the timer then fires at once.
  firing->first = std::max(firstAlignedFiring(current, firing->minutes, offsetSeconds), current);
  fetchTimer_ = firing;
  Firing::schedule(firing, firing->first);
}

void refreshPriceText(const std::function<void(std::function<void(std::optional<double>)>)>& priceSource,
                      const std::function<int()>& decimalsSource, std::function<void(std::string)> consumer) {
  priceSource([decimalsSource, consumer = std::move(consumer)](std::optional<double> price) {
    // Read when the price arrives, not when it is requested; without a source two decimals are
    // used.
    const int decimals = std::clamp(decimalsSource ? decimalsSource() : 2, 0, 17);
    std::string text = fmt::format("{:.{}f}", price.value_or(0), decimals);
    mainQueue().post([consumer, text = std::move(text)] { consumer(text); });
  });
}

}  // namespace brevants
