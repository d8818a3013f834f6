#pragma once

#include <functional>
#include <string>
#include <vector>

#include "alerts/ActiveAlerts.h"
#include "platform/Published.h"
#include "ui/OncePerTurn.h"

namespace brevants {

class AlertFeedStore;
struct AlertCardDetailModel;

// The card detail sheet's catch-up with the alert feed. A storm publishes both lists for every
// alert, inside the publication: the sheet catches up once, after the turn, and renders only when
// the burst changed something of its symbol.
class DetailFeedCatchUp {
 public:
  // `granularity` is the sheet's shown timeframe, which changes with it. Each catch-up calls
  // `footer` (the footer counts the whole history, every symbol's alerts), and `render` only when
  // the burst concerned the sheet.
  DetailFeedCatchUp(AlertFeedStore& feed, std::string symbol, std::vector<std::string> granularities,
                    const std::string& granularity, std::function<void()> footer,
                    std::function<void()> render);
  DetailFeedCatchUp(const DetailFeedCatchUp&) = delete;
  DetailFeedCatchUp& operator=(const DetailFeedCatchUp&) = delete;

  // What a render of the sheet showed: later changes are weighed against it.
  void rendered(const AlertCardDetailModel& model);

 private:
  // Whether the alert is of the sheet's symbol on one of its timeframes.
  bool isOwn(const Brevant& alert) const;
  void onActiveChanged(const ActiveAlerts::Change& change);
  // Whether the history's alerts of the sheet's symbol differ from those of the latest render.
  bool ownHistoryChanged() const;
  void catchUp();

  AlertFeedStore& feed_;
  const std::string symbol_;
  const std::vector<std::string> granularities_;
  const std::string& granularity_;
  std::function<void()> footer_;
  std::function<void()> render_;
  // Since the latest render: an active alert of the sheet's symbol came or went, or the history
  // changed (perhaps only for other symbols).
  bool ownActiveChanged_ = false;
  bool historyChanged_ = false;
  // The ids of the history's alerts of the sheet's symbol at the latest render, newest first.
  std::vector<std::string> ownHistory_;
  // The ids of the active alerts the latest render shows (the card's and each other timeframe's
  // newest): the only ones whose going changes the sheet.
  std::vector<std::string> shownActive_;
  Subscription activeSubscription_;
  Subscription historySubscription_;
  // Declared last, so gone first: a catch-up still queued is dropped before what it renders goes.
  OncePerTurn soon_{[this] { catchUp(); }};
};

}  // namespace brevants
