#include "ui/cards/AlertWatchlistCardGrid.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "ui/cards/AlertGranularitySectionView.h"

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "platform/Clock.h"
#include "signals/Granularity.h"
#include "ui/Bind.h"
#include "ui/TabChain.h"
#include "ui/detail/AlertCardDetailView.h"

namespace brevants {

namespace {

// The grid's scroll bar runs the whole height of the window, and repainting its groove costs as
// much as the rest of a wheel step (the style fills it over the raster engine's thread pool). When
// only the value changes, only the handle moves: this scroll bar repaints where the handle was and
// where it is, and all of itself for anything else (and at either end, where a style may draw the
// arrows differently).
class HandleScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void sliderChange(SliderChange change) override {
    const bool atAnEnd = value() == minimum() || value() == maximum() || paintedValue_ == minimum() ||
                         paintedValue_ == maximum();
    if (change != SliderValueChange || atAnEnd || paintedHandle_.isEmpty() ||
        style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
      QScrollBar::sliderChange(change);
      return;
    }
    update(QRegion(around(paintedHandle_)).united(around(handle())));
  }

  void paintEvent(QPaintEvent* event) override {
    QScrollBar::paintEvent(event);
    paintedHandle_ = handle();
    paintedValue_ = value();
  }

 private:
  QRect handle() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  }

  // The handle's rows across the whole bar, and as many again as the bar is wide: a style may draw
  // its outline or shadow just outside the handle's own rectangle.
  QRect around(const QRect& handle) const {
    return QRect(0, handle.top() - width(), width(), handle.height() + 2 * width());
  }

  QRect paintedHandle_;
  int paintedValue_ = 0;
};

}  // namespace

std::map<std::string, AlertCardSnapshot> AlertWatchlistCardGrid::sectionSnapshots(
    const std::string& granularity, const std::vector<std::string>& symbols,
    const std::map<std::string, AlertCardSnapshot>& snapshots) {
  std::map<std::string, AlertCardSnapshot> result;
  for (const std::string& symbol : symbols) {
    std::string key = cardKey(symbol, granularity);
    if (auto it = snapshots.find(key); it != snapshots.end()) result.emplace(std::move(key), it->second);
  }
  return result;
}

std::map<std::string, Brevant> AlertWatchlistCardGrid::sectionAlerts(const std::string& granularity,
                                                                     const std::vector<std::string>& symbols,
                                                                     const ActiveAlerts& active) {
  std::map<std::string, Brevant> result;
  for (const std::string& symbol : symbols) {
    std::string key = cardKey(symbol, granularity);
    if (const Brevant* newest = active.newestOfCard(key)) result.emplace(std::move(key), *newest);
  }
  return result;
}

std::map<std::string, AlertCardHistorySummary> AlertWatchlistCardGrid::sectionHistory(
    const std::string& granularity, const std::map<std::string, AlertCardHistorySummary>& summaries) {
  std::map<std::string, AlertCardHistorySummary> result;
  const std::string suffix = "_" + granularity;
  for (const auto& [key, summary] : summaries) {
    if (summary.totalCount >= 1 && key.size() >= suffix.size() &&
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
      result.emplace_hint(result.end(), key, summary);
  }
  return result;
}

std::vector<AlertGranularitySectionModel> AlertWatchlistCardGrid::sections(
    const std::vector<std::string>& granularities, const std::vector<std::string>& symbols,
    const std::map<std::string, AlertCardSnapshot>& snapshots, const ActiveAlerts& active,
    const std::map<std::string, AlertCardHistorySummary>& summaries) {
  std::vector<AlertGranularitySectionModel> result;
  result.reserve(granularities.size());
  for (const std::string& g : granularities) {
    result.push_back({g, symbols, sectionSnapshots(g, symbols, snapshots), sectionAlerts(g, symbols, active),
                      sectionHistory(g, summaries)});
  }
  return result;
}

AlertWatchlistCardGrid::AlertWatchlistCardGrid(std::vector<std::string> granularities,
                                               std::vector<std::string> symbols,
                                               AlertCardSnapshotStore& snapshots, AlertFeedStore& feed,
                                               QWidget* parent, std::optional<AlertSessionPort> session)
    : QScrollArea(parent),
      granularities_(std::move(granularities)),
      symbols_(std::move(symbols)),
      snapshots_(snapshots),
      feed_(feed),
      session_(std::move(session)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // Tab goes from card to card, scrolling each into view, never to the grid's frame; the page keys
  // pressed on a card still scroll the grid.
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* bar = new HandleScrollBar(Qt::Vertical);
  bar->setObjectName(verticalScrollBar()->objectName());
  setVerticalScrollBar(bar);
  content_ = new QWidget;
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(0, 0, 0, 24);
  column_->setSpacing(0);
  column_->addStretch(1);
  setWidget(content_);
  ui::observe(this, snapshots_.snapshots, [this] { render(); });
  ui::subscriptionsOf(this)->add(
      feed_.active.subscribe([this](const ActiveAlerts::Change& change) { activeChanged(change); }));
  ui::observe(this, feed_.history, [this] {
    historyChanged_ = true;
    feedSoon_.request();
  });
  render();
}

AlertWatchlistCardGrid::~AlertWatchlistCardGrid() {
  closeSheet();
}

void AlertWatchlistCardGrid::setInputs(std::vector<std::string> granularities,
                                       std::vector<std::string> symbols) {
  if (granularities == granularities_ && symbols == symbols_) return;
  granularities_ = std::move(granularities);
  symbols_ = std::move(symbols);
  render();
}

void AlertWatchlistCardGrid::render() {
  readSummaries(now());
  std::vector<AlertGranularitySectionModel> models =
      sections(granularities_, symbols_, snapshots_.snapshots.get(), feed_.active.get(), summaries_);
  // Each timeframe keeps its own section across renders ("section_" + granularity).
  std::map<std::string, AlertGranularitySectionView*> existing;
  for (AlertGranularitySectionView* view : sections_) existing.emplace(view->model().granularity, view);
  std::vector<AlertGranularitySectionView*> next;
  next.reserve(models.size());
  for (AlertGranularitySectionModel& model : models) {
    AlertGranularitySectionView* view = nullptr;
    if (auto it = existing.find(model.granularity); it != existing.end()) {
      view = it->second;
      existing.erase(it);
      view->setModel(std::move(model));
    } else {
      view = new AlertGranularitySectionView(
          std::move(model), [this](const AlertCardSelection& s) { open(s); }, content_);
      view->setObjectName(QString::fromStdString("section_" + view->model().granularity));
    }
    next.push_back(view);
  }
  for (auto& [g, view] : existing) delete view;
  const bool reordered = next != sections_;
  if (reordered) {
    for (AlertGranularitySectionView* view : next) column_->removeWidget(view);
    for (size_t i = 0; i < next.size(); ++i) column_->insertWidget(static_cast<int>(i), next[i]);
  }
  sections_ = std::move(next);
  // A section made now (a timeframe enabled while the window is open) would take the focus after
  // the window's last control.
  if (reordered)
    for (AlertGranularitySectionView* view : sections_) placeTabStopsAsDrawn(view);
  // Every tile has what the feed holds now.
  changedCards_.clear();
  indexTiles();
}

std::optional<std::map<std::string, AlertCardHistorySummary>> AlertWatchlistCardGrid::readSummaries(Date t) {
  const Date today = AlertFeedStore::startOfToday(t);
  if (!historyChanged_ && summariesDay_ == today) return std::nullopt;
  historyChanged_ = false;
  summariesDay_ = today;
  ++historyReads_;
  return std::exchange(summaries_, feed_.todaySummaries(t));
}

void AlertWatchlistCardGrid::indexTiles() {
  sectionOfCard_.clear();
  cardOfShownAlert_.clear();
  for (AlertGranularitySectionView* view : sections_) {
    const AlertGranularitySectionModel& model = view->model();
    for (const std::string& symbol : model.symbols) sectionOfCard_[cardKey(symbol, model.granularity)] = view;
    for (const auto& [key, alert] : model.alertsByKey) cardOfShownAlert_[alert.id] = key;
  }
}

void AlertWatchlistCardGrid::activeChanged(const ActiveAlerts::Change& change) {
  feedSoon_.request();
  if (change.reset) {
    for (const auto& [key, view] : sectionOfCard_) changedCards_.insert(key);
    return;
  }
  // A card shows its newest alert: one that comes is that card's newest, and one that goes changes
  // its card only if the card shows it.
  for (const Brevant& alert : change.added)
    if (std::string key = cardKey(alert.symbol, alert.granularity); sectionOfCard_.contains(key))
      changedCards_.insert(std::move(key));
  for (const std::string& id : change.removed)
    if (auto it = cardOfShownAlert_.find(id); it != cardOfShownAlert_.end()) changedCards_.insert(it->second);
}

void AlertWatchlistCardGrid::renderFeed() {
  // The summaries come from the history, which holds at most maxHistory alerts; only the cards
  // whose summary differs from what the tiles show are looked at.
  std::map<std::string, std::optional<AlertCardHistorySummary>> changedSummaries;
  if (const auto previous = readSummaries(now())) {
    auto was = previous->begin();
    for (const auto& [key, summary] : summaries_) {
      for (; was != previous->end() && was->first < key; ++was) changedSummaries[was->first] = std::nullopt;
      if (was != previous->end() && was->first == key) {
        if (!(was->second == summary)) changedSummaries[key] = summary;
        ++was;
      } else {
        changedSummaries[key] = summary;
      }
    }
    for (; was != previous->end(); ++was) changedSummaries[was->first] = std::nullopt;
  }
  auto summaryOf = [this](const std::string& key) -> std::optional<AlertCardHistorySummary> {
    auto it = summaries_.find(key);
    if (it == summaries_.end() || it->second.totalCount < 1) return std::nullopt;
    return it->second;
  };

  std::map<AlertGranularitySectionView*, std::vector<AlertGranularitySectionView::TileFeed>> feeds;
  for (const std::string& key : changedCards_) {
    auto section = sectionOfCard_.find(key);
    if (section == sectionOfCard_.end()) continue;
    std::optional<Brevant> alert;
    if (const Brevant* newest = feed_.active.newestOfCard(key)) alert = *newest;
    feeds[section->second].push_back({key, std::move(alert), summaryOf(key), true});
  }
  changedCards_.clear();
  // A summary is kept in its timeframe's section also for a card the section does not show.
  for (const auto& [key, summary] : changedSummaries) {
    for (AlertGranularitySectionView* view : sections_) {
      const std::string& g = view->model().granularity;
      if (key.size() <= g.size() || key.compare(key.size() - g.size(), g.size(), g) != 0 ||
          key[key.size() - g.size() - 1] != '_')
        continue;
      auto& list = feeds[view];
      if (std::ranges::any_of(list, [&](const auto& feed) { return feed.cardKey == key; })) continue;
      std::optional<Brevant> alert;
      const bool shown = sectionOfCard_.contains(key);
      if (const Brevant* newest = shown ? feed_.active.newestOfCard(key) : nullptr) alert = *newest;
      list.push_back({key, std::move(alert), summaryOf(key), shown});
    }
  }
  for (auto& [view, list] : feeds) {
    for (const auto& feed : list) {
      if (!feed.setsAlert) continue;
      if (auto it = view->model().alertsByKey.find(feed.cardKey); it != view->model().alertsByKey.end())
        cardOfShownAlert_.erase(it->second.id);
      if (feed.alert) cardOfShownAlert_[feed.alert->id] = feed.cardKey;
    }
    tilesExamined_ += list.size();
    tilesRefreshed_ += uint64_t(view->setTileFeeds(list));
  }
}

void AlertWatchlistCardGrid::open(const AlertCardSelection& selection) {
  closeSheet();
  selection_ = selection;
  auto* sheet = new AlertCardDetailView(selection.symbol, granularities_, selection.granularity, snapshots_,
                                        feed_, session_ ? *session_ : AlertSessionPort::shared(), this);
  sheet_ = sheet;
  QObject::connect(sheet, &QDialog::finished, this, [this, sheet] {
    if (sheet_ == sheet) {
      sheet_ = nullptr;
      selection_.reset();
    }
    sheet->deleteLater();
  });
  sheet->open();
}

void AlertWatchlistCardGrid::closeSheet() {
  if (!sheet_) return;
  QWidget* sheet = sheet_;
  sheet_ = nullptr;
  selection_.reset();
  delete sheet;
}

}  // namespace brevants
