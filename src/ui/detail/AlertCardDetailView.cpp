/*
 * Runs the detail sheet of one card on one timeframe at a time. Changes in the snapshots, the
 * published charts, the running state, the feed and the user's choices end in render, which builds
 * a new model and passes it to the header, the footer and the body. Candles take an extra step:
 * loadCandles copies the published ones into the sheet and then renders, so one render works on
 * one set of candles. The widgets have to exist before the first render, and the sheet follows its
 * charts from the first show onwards, not from construction.
 */
#include "ui/detail/AlertCardDetailView.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "platform/Clock.h"
#include "signals/Granularity.h"
#include "ui/AlertCountdown.h"
#include "ui/Bind.h"
#include "ui/Labels.h"
#include "ui/Layout.h"
#include "ui/Palette.h"
#include "ui/cards/AlertTexts.h"
#include "ui/detail/DetailBody.h"
#include "ui/detail/DetailFeedCatchUp.h"
#include "ui/detail/DetailHeaderSection.h"

namespace brevants {

AlertCardDetailView::AlertCardDetailView(std::string symbol, std::vector<std::string> granularities,
                                         std::string granularity, AlertCardSnapshotStore& snapshots,
                                         AlertFeedStore& feed, AlertSessionPort session, QWidget* parent)
    : QDialog(parent),
      symbol_(std::move(symbol)),
      granularities_(std::move(granularities)),
      granularity_(std::move(granularity)),
      snapshots_(snapshots),
      feed_(feed),
      session_(std::move(session)) {
  setWindowTitle(QString::fromStdString(symbol_));
  fitToWindow();
  // Remembered before the snapshots are observed, so that a first change is measured against what
  // the sheet opened with.
  lastRevision_ = currentRevision();
  // Creates the header, footer and body objects that render and the callbacks below use without a
  // null check.
  buildFrame();
  ui::observe(this, snapshots_.snapshots, [this] { onSnapshotsChanged(); });
  if (session_.chartCandles) ui::observe(this, *session_.chartCandles, [this] { onChartsChanged(); });
  // The first callback rewrites the footer text alone; the second renders the whole sheet.
  feedCatchUp_ = std::make_unique<DetailFeedCatchUp>(
      feed_, symbol_, granularities_, granularity_, [this] { footerLeft_->setText(footerText()); },
      [this] { render(); });
  if (session_.isRunning) ui::observe(this, *session_.isRunning, [this] { render(); });
  // The banner's countdown refreshes every 30 seconds.
  countdown_ = mainQueue().repeat(kCountdownRefreshSeconds, [this] {
    if (body_->showsBanner()) render();
  });
  // Fills the sheet before it is shown. The first loadCandles waits for showEvent.
  render();
}

AlertCardDetailView::~AlertCardDetailView() {
  // The repeating task holds this sheet's pointer and must not run once the sheet is gone.
  countdown_.cancel();
}

// Absent while the card has no snapshot, so the arrival of its first one also counts as a change
// of revision.
std::optional<int64_t> AlertCardDetailView::currentRevision() const {
  const auto& map = snapshots_.snapshots.get();
  if (auto it = map.find(cardKey(symbol_, granularity_)); it != map.end()) return it->second.revision;
  return std::nullopt;
}

void AlertCardDetailView::fitToWindow() {
  // The sheet's designed size is taller than the default window: it takes what the window it
  // opens over allows, and its body scrolls.
  QSize size(760, 820);
  if (QWidget* presenter = parentWidget() ? parentWidget()->window() : nullptr)
    size = size.boundedTo(presenter->size());
  // The minimum gives way to the window too: over a 1000 × 700 window the sheet is 760 × 700 with
  // a minimum of 680 × 680, while over 600 × 500 both are 600 × 500. A fixed minimum would force
  // the sheet back above the size chosen here.
  setMinimumSize(QSize(680, 680).boundedTo(size));
  resize(size);
}

void AlertCardDetailView::showEvent(QShowEvent* event) {
  // Fitted again on the first show because the window may have been resized since construction.
  // Later shows leave the size as the user set it.
  if (!loadedOnShow_) fitToWindow();
  QDialog::showEvent(event);
  if (!loadedOnShow_) {
    loadedOnShow_ = true;
    followTimeframes();
    loadCandles();
  }
}

void AlertCardDetailView::followTimeframes() {
  // The shown timeframe is asked for first. When the loop meets it again, follow returns early.
  follow(granularity_);
  for (const std::string& g : granularities_) follow(g);
}

void AlertCardDetailView::follow(const std::string& granularity) {
  // One request per timeframe: what followCandles returns is kept under its name, and switching
  // away does not drop it, so coming back asks for nothing new.
  if (!session_.followCandles || followed_.contains(granularity)) return;
  followed_.emplace(granularity,
                    session_.followCandles(symbol_, granularity, AlertCardDetailModel::kCandleRequestCount));
}

void AlertCardDetailView::onSnapshotsChanged() {
  const auto revision = currentRevision();
  if (revision != lastRevision_) {
    lastRevision_ = revision;
    loadCandles();
  } else {
    // The same revision still needs a render, because the rows of the other timeframes read their
    // own snapshots from this store.
    render();
  }
}

void AlertCardDetailView::onChartsChanged() {
  // Another card's chart changes nothing here.
  if (publishedCandles() != candles_) loadCandles();
}

// A published chart wins over the candles in the snapshot, and an empty one counts as not
// published. The reference leads into a store, or to the static empty list, so callers compare or
// copy it at once and do not hold it.
const std::vector<Candlestick>& AlertCardDetailView::publishedCandles() const {
  static const std::vector<Candlestick> none;
  const std::string key = cardKey(symbol_, granularity_);
  if (session_.chartCandles) {
    const auto& charts = session_.chartCandles->get();
    if (auto it = charts.find(key); it != charts.end() && !it->second.empty()) return it->second;
  }
  const auto& map = snapshots_.snapshots.get();
  if (auto it = map.find(key); it != map.end()) return it->second.candles;
  return none;
}

void AlertCardDetailView::loadCandles() {
  ++loadCount_;
  candles_ = publishedCandles();
  render();
}

void AlertCardDetailView::setGranularity(const std::string& granularity) {
  if (granularity == granularity_) return;
  granularity_ = granularity;
  // The selected alert and the expanded table belong to the timeframe being left.
  selectedAlertID_.reset();
  showAllHistory_ = false;
  // Without this the next snapshot change would be compared with the other timeframe's revision.
  lastRevision_ = currentRevision();
  // The new timeframe's chart was published while the sheet showed the other one: the switch
  // shows it at once, and never a stand-in that the followed chart replaces a moment later.
  if (loadedOnShow_) follow(granularity_);
  loadCandles();
  // The new sections take their places before the next frame (a chosen segment repaints the
  // window as soon as this returns): a layout left to the event loop settles over several turns,
  // after frames that already show the new timeframe chosen.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void AlertCardDetailView::toggleAlertSelection(const std::string& alertID) {
  // With nothing selected the optional equals no id, so the first click selects and a second one
  // on the same alert clears.
  if (selectedAlertID_ == alertID) {
    selectedAlertID_.reset();
  } else {
    selectedAlertID_ = alertID;
  }
  render();
}

void AlertCardDetailView::toggleShowAllHistory() {
  showAllHistory_ = !showAllHistory_;
  render();
}

AlertCardDetailModel AlertCardDetailView::model() const {
  AlertCardDetailModel::Inputs in;
  in.symbol = symbol_;
  in.granularities = granularities_;
  in.granularity = granularity_;
  // Borrowed and not copied: the model's chart span points into candles_, so a model must not be
  // used after the next loadCandles.
  in.candles = candles_;
  in.selectedAlertID = selectedAlertID_;
  in.showAllHistory = showAllHistory_;
  in.snapshots = &snapshots_.snapshots.get();
  in.active = &feed_.active.get();
  in.history = &feed_.history.get();
  in.now = now();
  return AlertCardDetailModel::build(in);
}

QString AlertCardDetailView::statusText() const {
  // A session that offers no running state is shown as stopped.
  if (!session_.isRunning || !session_.isRunning->get())
    return QStringLiteral("Alerts stopped · showing saved history");
  const auto& map = snapshots_.snapshots.get();
  auto it = map.find(cardKey(symbol_, granularity_));
  return QStringLiteral("Live · ") + (it == map.end() ? QStringLiteral("waiting for bars")
                                                      : QString::fromStdString(it->second.statusCaption()));
}

// Counts the saved alerts of all cards, not just this one, and takes the newest from the front of
// the history.
QString AlertCardDetailView::footerText() const {
  const auto& history = feed_.history.get();
  return QStringLiteral("%1 alerts saved on this computer · newest ").arg(history.size()) +
         (history.empty() ? kEmDash : alertTimeText(history.front().createdAt));
}

void AlertCardDetailView::buildFrame() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  header_ = std::make_unique<DetailHeaderSection>();
  root->addWidget(header_->build(this, symbol_, granularities_, [this](int index) {
    // The index is a position in the list given to build, so the two must keep the same order.
    setGranularity(granularities_[static_cast<size_t>(index)]);
  }));

  auto* topDivider = new QFrame;
  topDivider->setFrameShape(QFrame::HLine);
  topDivider->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
  root->addWidget(topDivider);

  scroll_ = makeSheetBody();
  // An always visible bar keeps the viewport's width steady when sections grow or shrink;
  // patternColumns derives the column count from that width.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(18);
  column->addStretch(1);
  scroll_->setWidget(body);
  root->addWidget(scroll_, 1);

  auto* bottomDivider = new QFrame;
  bottomDivider->setFrameShape(QFrame::HLine);
  bottomDivider->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
  root->addWidget(bottomDivider);

  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("footer"));
  // The selector names the footer itself, because a bare background rule would also apply to the
  // labels inside it.
  footer->setStyleSheet(QStringLiteral("QWidget#footer { background: rgba(246,246,246,230); }"));
  auto* f = new QHBoxLayout(footer);
  f->setContentsMargins(20, 10, 20, 10);
  footerLeft_ = makeStyledLabel({}, textFont(TextStyle::caption), Palette::secondary());
  f->addWidget(footerLeft_);
  f->addStretch(1);
  f->addWidget(makeStyledLabel(QStringLiteral("Alerts are pattern signals, not trade advice."),
                               textFont(TextStyle::caption), Palette::secondary()));
  root->addWidget(footer);

  // Comes last because it fills the column laid out above. Its actions lead back into this sheet,
  // where each one changes a field and renders.
  body_ = std::make_unique<DetailBody>(
      this, column, symbol_,
      DetailBody::Actions{[this](const std::string& id) { toggleAlertSelection(id); },
                          [this] { toggleShowAllHistory(); },
                          [this](const std::string& granularity) { setGranularity(granularity); }});
}

int AlertCardDetailView::patternColumns() const {
  // The 40 is the column's left and right margins of 20.
  const int available = std::max(300, scroll_->viewport()->width() - 40);
  // Counts columns of 300 with gaps of 10: n columns need n * 310 - 10, hence the added 10. A
  // width of 720 gives 730 / 310 = 2, and 609 still gives 1.
  return std::max(1, (available + 10) / 310);
}

// Safe to call repeatedly with nothing changed, since it reads the current fields and stores and
// alters none of the sheet's choices.
void AlertCardDetailView::render() {
  ++renderCount_;
  const AlertCardDetailModel m = model();
  feedCatchUp_->rendered(m);
  const bool running = session_.isRunning && session_.isRunning->get();
  header_->update(m, running, statusText(),
                  static_cast<int>(std::ranges::find(granularities_, granularity_) - granularities_.begin()));
  footerLeft_->setText(footerText());
  auto key = std::make_unique<DetailBody::Key>();
  key->banner.alert = m.activeAlert;
  // The minutes fall with time alone, so they are stored beside the alert: a countdown render
  // yields a new value while the alert stays the same.
  if (m.activeAlert) key->banner.minutesLeft = alertMinutesLeft(m.activeAlert->dismissAt, now());
  key->chart.granularity = granularity_;
  key->chart.running = running;
  key->chart.candles = candles_;
  key->chart.markers = m.chartMarkers;
  if (m.currentSnapshot) key->chart.indicators = m.currentSnapshot->indicators;
  // Taken from the whole list, not from the shown rows, so expanding the table leaves the
  // statistics as they are.
  const auto total = static_cast<int64_t>(m.cardHistory.size());
  key->stats = {total, m.longCount, m.todayCount,
                m.cardHistory.empty() ? kEmDash : alertTimeText(m.cardHistory.front()->createdAt)};
  key->history.granularity = granularity_;
  key->history.ids.reserve(m.cardHistory.size());
  // Ids and not pointers, because the key is handed over to the body while the pointers in m lead
  // into feed lists that can change after this render.
  for (const Brevant* alert : m.cardHistory) key->history.ids.push_back(alert->id);
  key->history.shownRows = m.shownRows;
  key->history.rowMetrics = m.rowMetrics;
  key->history.showAll = showAllHistory_;
  key->history.selectedAlertID = selectedAlertID_;
  for (const PatternGroup& group : m.groups)
    key->patterns.groups.emplace_back(group.pattern, group.total(), group.longCount());
  // The one value here that comes from the layout: the same groups need arranging anew when the
  // viewport's width allows another number of columns.
  key->patterns.columns = patternColumns();
  key->others.rows = m.otherTimeframes;
  body_->show(m, std::move(key));
}

}  // namespace brevants
