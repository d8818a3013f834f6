#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"

namespace brevants {

// A short-lived banner: a trade signal fired, a trade was entered or one was closed.
struct TradeAnnouncement {
  enum class Kind { signal, entered, closed };

  std::string id;           // one banner per id
  std::string symbol;       // upper-cased
  std::string granularity;  // empty for closes
  Kind kind = Kind::signal;
  bool isLong = true;
  std::string detail;  // "Long" / "Short", or "Win" / "Loss" for closes
  Date createdAt;
  Date dismissAt;

  bool operator==(const TradeAnnouncement&) const = default;
};

// "signal", "entered", "closed".
std::string_view kindText(TradeAnnouncement::Kind kind);

// The banners of trade signals, entries and closes, newest first. Each removes itself when its
// time is up; an entry or a close for a symbol also takes away that symbol's signal and entry
// banners. Announcements come from any thread; the list changes on the main queue, in call order.
class TradeAnnouncementStore {
 public:
  static constexpr std::size_t maxActive = 24;
  static constexpr double pruneInterval = 1.0;

  static TradeAnnouncementStore& shared();

  TradeAnnouncementStore();
  ~TradeAnnouncementStore();
  TradeAnnouncementStore(const TradeAnnouncementStore&) = delete;
  TradeAnnouncementStore& operator=(const TradeAnnouncementStore&) = delete;

  Published<std::vector<TradeAnnouncement>> active;

  void announceSignal(std::string_view symbol, std::string_view granularity, bool isLong);
  void announceEntered(std::string_view symbol, std::string_view granularity, bool isLong);
  void announceClosed(std::string_view symbol, bool isLong, double profit);

  // Main thread. Keeps the banners whose time is not yet up.
  void pruneExpired();

 private:
  void replaceOpenAnnouncements(TradeAnnouncement banner);
  void removeOpenAnnouncements(const std::string& symbol);
  void insert(TradeAnnouncement announcement);
  // Queues a change on the main queue; it is dropped when the store is gone by then.
  void post(std::function<void(TradeAnnouncementStore&)> change);

  TimerToken timer_;
  // Posted changes and the timer hold the store weakly: a private store may go first.
  std::shared_ptr<TradeAnnouncementStore*> self_ = std::make_shared<TradeAnnouncementStore*>(this);
};

}  // namespace brevants
