#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"

namespace brevants {

// When the first firing of an N-minute timer falls: the next minute-of-hour multiple of N in
// the user's time zone (a whole period ahead when now is inside a boundary minute), minus the
// offset seconds.
Date firstAlignedFiring(Date now, int64_t minutes, double offsetSeconds);

// ⌊seconds since 1970 ÷ (N × 60)⌋
int64_t candleSlot(Date date, int64_t minutes);

// A card bot's fetch timer, fired just after each candle of its timeframe closes, and the
// holder of its price-text timer.
class RepeatingCandleTimerManager {
 public:
  RepeatingCandleTimerManager();
  ~RepeatingCandleTimerManager();
  RepeatingCandleTimerManager(const RepeatingCandleTimerManager&) = delete;
  RepeatingCandleTimerManager& operator=(const RepeatingCandleTimerManager&) = delete;

  // Replaces any running aligned timer. The handler runs on fetchQueue(), at most once per
  // N-minute slot.
  void startAlignedTimer(int64_t minutes, double offsetSeconds, std::function<void()> handler);

  // Stops the aligned timer and the price timer; a tick already handed to the fetch queue finds
  // its timer cancelled and does nothing.
  void stopTimers();

  // The bot's price-text timer, kept here by the bot; it stops when the manager goes.
  TimerToken priceTimer;

  SerialQueue& fetchQueue() { return *fetchQueue_; }
  // The slot of the last firing that ran the handler. Read it on fetchQueue().
  std::optional<int64_t> lastFetchedSlot() const { return slots_->lastFetchedSlot; }

 private:
  struct Slots {
    std::optional<int64_t> lastFetchedSlot;  // fetchQueue only
  };
  struct Firing;

  std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
  std::shared_ptr<SerialQueue> fetchQueue_ = std::make_shared<SerialQueue>("candle.fetch.queue");
  std::shared_ptr<Firing> fetchTimer_;
};

// Formats the price from `priceSource` with the count of decimals from `decimalsSource`
// (0 when there is no price) and hands the text to `consumer` on the main queue.
void refreshPriceText(const std::function<void(std::function<void(std::optional<double>)>)>& priceSource,
                      const std::function<int()>& decimalsSource, std::function<void(std::string)> consumer);

}  // namespace brevants
