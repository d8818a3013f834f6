/*
 * Listens to the feed's active alerts and its history and turns bursts of changes into one
 * deferred catch-up. The listeners just set flags and request it; catchUp then refreshes the
 * footer and decides whether a render is due. That decision rests on the ids recorded by
 * rendered(), which has to follow each render, or later changes are compared with an outdated
 * picture.
 */
#include "ui/detail/DetailFeedCatchUp.h"

#include <algorithm>
#include <utility>

#include "alerts/AlertFeedStore.h"
#include "platform/AsciiCase.h"
#include "ui/detail/AlertCardDetailModel.h"

namespace brevants {

DetailFeedCatchUp::DetailFeedCatchUp(AlertFeedStore& feed, std::string symbol,
                                     std::vector<std::string> granularities, const std::string& granularity,
                                     std::function<void()> footer, std::function<void()> render)
    : feed_(feed),
      symbol_(std::move(symbol)),
      granularities_(std::move(granularities)),
      granularity_(granularity),
      footer_(std::move(footer)),
      render_(std::move(render)),
      activeSubscription_(
          feed_.active.subscribe([this](const ActiveAlerts::Change& change) { onActiveChanged(change); })),
      historySubscription_(feed_.history.subscribe([this](const auto&) {
        historyChanged_ = true;
        soon_.request();
      })) {}

bool DetailFeedCatchUp::isOwn(const Brevant& alert) const {
  // Symbols match without regard to ASCII case, so "btc" equals "BTC"; the equal sizes keep the
  // index in range for both.
  if (alert.symbol.size() != symbol_.size()) return false;
  for (size_t i = 0; i < symbol_.size(); ++i)
    if (asciiUpper(alert.symbol[i]) != asciiUpper(symbol_[i])) return false;
  // `granularity_` refers to the caller's variable and is read afresh here, while the list is the
  // copy made at construction.
  return alert.granularity == granularity_ ||
         std::ranges::find(granularities_, alert.granularity) != granularities_.end();
}

void DetailFeedCatchUp::onActiveChanged(const ActiveAlerts::Change& change) {
  // Only the newest active alert of each of the sheet's cards is shown, so an alert that goes is
  // a change only when it is one of those.
  const bool concerns = change.reset ||
                        std::ranges::any_of(change.added, [this](const Brevant& a) { return isOwn(a); }) ||
                        std::ranges::any_of(change.removed, [this](const std::string& id) {
                          return std::ranges::find(shownActive_, id) != shownActive_.end();
                        });
  if (!concerns) return;
  ownActiveChanged_ = true;
  soon_.request();
}

bool DetailFeedCatchUp::ownHistoryChanged() const {
  // Walks the history and the recorded ids in step. With [a, b] recorded, [c, a, b] differs at the
  // first id, and [a] ends with next at 1 instead of 2.
  size_t next = 0;
  for (const Brevant& alert : feed_.history.get()) {
    if (!isOwn(alert)) continue;
    if (next == ownHistory_.size() || ownHistory_[next] != alert.id) return true;
    ++next;
  }
  return next != ownHistory_.size();
}

void DetailFeedCatchUp::rendered(const AlertCardDetailModel& m) {
  ownActiveChanged_ = false;
  historyChanged_ = false;
  ownHistory_.clear();
  for (const Brevant& alert : feed_.history.get())
    if (isOwn(alert)) ownHistory_.push_back(alert.id);
  shownActive_.clear();
  if (m.activeAlert) shownActive_.push_back(m.activeAlert->id);
  for (const OtherTimeframeRow& row : m.otherTimeframes)
    if (row.activeAlert) shownActive_.push_back(row.activeAlert->id);
}

void DetailFeedCatchUp::catchUp() {
  footer_();
  const bool own = std::exchange(ownActiveChanged_, false);
  // A change in the active alerts already calls for a render, so the history is not compared then.
  // Both flags are taken down before render_ runs.
  if (own || (std::exchange(historyChanged_, false) && ownHistoryChanged())) render_();
}

}  // namespace brevants
