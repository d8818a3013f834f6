/*
 * Turns trade signals, entries and closes into banners with a limited lifetime and keeps them in
 * one published list. The announcing thread builds the banner, so its times count from the call,
 * and the change itself is posted to the main queue. Entries and closes first clear the symbol's
 * open banners and then insert their own. A repeating timer on the same queue removes what has
 * expired, so the list is changed on one thread and needs no lock here.
 */
#include "trading/TradeAnnouncementStore.h"

#include <algorithm>

#include "platform/AsciiCase.h"
#include "platform/Clock.h"
#include "signals/Candlestick.h"
#include "signals/Granularity.h"

namespace brevants {

namespace {

// One bar of the card in seconds; a close has no card and counts as a 5-minute one.
double barSeconds(std::string_view granularity) {
  // The floor of one minute keeps a non-positive bar length from giving a zero or negative
  // lifetime.
  const int64_t minutes = granularityMinutes(granularity.empty() ? "5m" : granularity);
  return double(std::max<int64_t>(minutes, 1)) * 60.0;
}

TradeAnnouncement make(std::string id, std::string symbol, std::string_view granularity,
                       TradeAnnouncement::Kind kind, bool isLong, std::string detail, double lifetime) {
  const Date created = now();
  return TradeAnnouncement{
      .id = std::move(id),
      .symbol = std::move(symbol),
      .granularity = std::string(granularity),
      .kind = kind,
      .isLong = isLong,
      .detail = std::move(detail),
      .createdAt = created,
      .dismissAt = created.adding(lifetime),
  };
}

}  // namespace

std::string_view kindText(TradeAnnouncement::Kind kind) {
  switch (kind) {
    case TradeAnnouncement::Kind::signal:
      return "signal";
    case TradeAnnouncement::Kind::entered:
      return "entered";
    case TradeAnnouncement::Kind::closed:
      return "closed";
  }
  return "signal";
}

TradeAnnouncementStore& TradeAnnouncementStore::shared() {
  // The shared store is never deleted, so its destructor cannot run during program exit while
  // other threads may still announce.
  static auto* store = new TradeAnnouncementStore;
  return *store;
}

TradeAnnouncementStore::TradeAnnouncementStore() {
  // The prune timer lives on the main run loop; the store may be made first on a trade
  // manager's thread.
  auto startTimer = [](TradeAnnouncementStore& store) {
    // Only a weak reference is captured, so a tick that runs after a private store is gone finds
    // nothing to prune.
    std::weak_ptr<TradeAnnouncementStore*> weak = store.self_;
    store.timer_ = mainQueue().repeat(pruneInterval, [weak] {
      if (auto self = weak.lock()) (*self)->pruneExpired();
    });
  };
  if (isMainThread())
    startTimer(*this);
  else
    post(startTimer);
}

TradeAnnouncementStore::~TradeAnnouncementStore() {
  timer_.cancel();
}

void TradeAnnouncementStore::post(std::function<void(TradeAnnouncementStore&)> change) {
  std::weak_ptr<TradeAnnouncementStore*> weak = self_;
  mainQueue().post([weak, change = std::move(change)] {
    // The lock is taken when the task runs, not when it is queued, so a store destroyed in between
    // is not touched.
    if (auto self = weak.lock()) change(**self);
  });
}

void TradeAnnouncementStore::announceSignal(std::string_view symbol, std::string_view granularity,
                                            bool isLong) {
  const std::string upper = asciiUppercased(symbol);
  // The id holds symbol and granularity, so a repeated signal replaces its predecessor even if the
  // direction changed. It lives for one bar but at least a minute: 300 seconds on a 5-minute card.
  post([banner = make("signal-" + upper + "-" + std::string(granularity), upper, granularity,
                      TradeAnnouncement::Kind::signal, isLong, isLong ? "Long" : "Short",
                      std::max(60.0, barSeconds(granularity)))](TradeAnnouncementStore& store) {
    store.insert(banner);
  });
}

void TradeAnnouncementStore::announceEntered(std::string_view symbol, std::string_view granularity,
                                             bool isLong) {
  const std::string upper = asciiUppercased(symbol);
  // An entry stays for three bars but at least 15 minutes: 900 seconds on a 5-minute card and
  // 10,800 on a 60-minute one.
  replaceOpenAnnouncements(make("entered-" + upper + "-" + std::string(granularity), upper, granularity,
                                TradeAnnouncement::Kind::entered, isLong, isLong ? "Long" : "Short",
                                std::max(900.0, 3 * barSeconds(granularity))));
}

void TradeAnnouncementStore::announceClosed(std::string_view symbol, bool isLong, double profit) {
  const std::string upper = asciiUppercased(symbol);
  // A fresh id for every close lets several closes of one symbol stand side by side. A profit of
  // exactly 0 reads as a win.
  replaceOpenAnnouncements(make("closed-" + upper + "-" + CandleId::fresh().uuidString(), upper, "",
                                TradeAnnouncement::Kind::closed, isLong, profit >= 0 ? "Win" : "Loss", 45.0));
}

void TradeAnnouncementStore::replaceOpenAnnouncements(TradeAnnouncement banner) {
  // The symbol's older banners go in a task of their own, queued ahead of the insertion.
  post([symbol = banner.symbol](TradeAnnouncementStore& store) { store.removeOpenAnnouncements(symbol); });
  post([banner = std::move(banner)](TradeAnnouncementStore& store) { store.insert(banner); });
}

void TradeAnnouncementStore::removeOpenAnnouncements(const std::string& symbol) {
  active.modify([&](std::vector<TradeAnnouncement>& list) {
    std::erase_if(list, [&](const TradeAnnouncement& a) {
      // Close banners survive, so an earlier result stays visible until its own time is up.
      return a.symbol == symbol && a.kind != TradeAnnouncement::Kind::closed;
    });
  });
}

void TradeAnnouncementStore::insert(TradeAnnouncement announcement) {
  active.modify([&](std::vector<TradeAnnouncement>& list) {
    // Removing the old banner with this id before inserting moves a repeated announcement to the
    // front. Beyond the limit, the banners at the end, inserted longest ago, are dropped.
    std::erase_if(list, [&](const TradeAnnouncement& a) { return a.id == announcement.id; });
    list.insert(list.begin(), std::move(announcement));
    if (list.size() > maxActive) list.resize(maxActive);
  });
}

void TradeAnnouncementStore::pruneExpired() {
  const Date instant = now();
  auto kept = active.get();
  std::erase_if(kept, [&](const TradeAnnouncement& a) { return a.dismissAt <= instant; });
  // Expiry only ever shortens the list, so an equal size means nothing changed and the list is not
  // published again every second.
  if (kept.size() != active.get().size()) active.set(std::move(kept));
}

}  // namespace brevants
