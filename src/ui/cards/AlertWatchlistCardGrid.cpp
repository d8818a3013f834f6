#include "ui/cards/AlertWatchlistCardGrid.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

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
                                                                     const ActiveAlerts& active) {
  std::map<std::string, Brevant> result;
  for (const Brevant& alert : active) {
    if (alert.granularity != granularity) continue;
    // The feed lists the newest first, so the first alert of a card is the one it shows.
    result.try_emplace(cardKey(alert.symbol, alert.granularity), alert);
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
    result.push_back({g, symbols, sectionSnapshots(g, symbols, snapshots), sectionAlerts(g, active),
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
  ui::observe(this, feed_.active, [this] { feedSoon_.request(); });
  ui::observe(this, feed_.history, [this] { feedSoon_.request(); });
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
  std::vector<AlertGranularitySectionModel> models = sections(
      granularities_, symbols_, snapshots_.snapshots.get(), feed_.active.get(), feed_.todaySummaries(now()));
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
}

void AlertWatchlistCardGrid::renderFeed() {
  const ActiveAlerts& active = feed_.active.get();
  const std::map<std::string, AlertCardHistorySummary> summaries = feed_.todaySummaries(now());
  for (AlertGranularitySectionView* view : sections_) {
    const std::string& granularity = view->model().granularity;
    view->setFeed(sectionAlerts(granularity, active), sectionHistory(granularity, summaries));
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
