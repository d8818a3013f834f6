#include "ui/detail/AlertCardDetailView.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "platform/AsciiCase.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "signals/Granularity.h"
#include "ui/AlertSideStyle.h"
#include "ui/Bind.h"
#include "ui/Buttons.h"
#include "ui/FocusRingStyle.h"
#include "ui/Labels.h"
#include "ui/Layout.h"
#include "ui/Palette.h"
#include "ui/cards/AlertCandlestickCanvas.h"
#include "ui/cards/AlertTexts.h"
#include "ui/cards/CardSymbols.h"
#include "ui/cards/ChartColors.h"
#include "ui/cards/IndicatorRowView.h"
#include "ui/cards/IndicatorStripView.h"
#include "ui/detail/AlertHistoryTable.h"
#include "ui/patterns/PatternCandleStrip.h"
#include "ui/patterns/PatternVisual.h"
#include "ui/settings/SettingsControls.h"

namespace brevants {

namespace {

QFont mono(TextStyle style, QFont::Weight weight = QFont::Normal) {
  return monospacedFont(style, weight);
}

QString rgba(const QColor& color, double opacity = 1.0) {
  return withOpacity(color, opacity).name(QColor::HexArgb);
}

// A rounded panel in the primary colour at 4 % opacity.
QFrame* panel(double radius, int padding, QWidget* parent = nullptr) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("panel"));
  frame->setStyleSheet(QStringLiteral("QFrame#panel { background: %1; border-radius: %2px; }")
                           .arg(rgba(Palette::primaryText(), 0.04))
                           .arg(radius));
  Q_UNUSED(padding);  // the panel's layout carries the padding
  return frame;
}

QWidget* sectionHeader(const QString& title, const QString& subtitle = {}, QLabel** subtitleLabel = nullptr) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  h->addWidget(makeStyledLabel(title, textFont(TextStyle::headline), Palette::primaryText()), 0,
               Qt::AlignBaseline);
  if (!subtitle.isEmpty()) {
    QLabel* label = makeStyledLabel(subtitle, textFont(TextStyle::caption), Palette::secondary());
    h->addWidget(label, 0, Qt::AlignBaseline);
    if (subtitleLabel) *subtitleLabel = label;
  }
  h->addStretch(1);
  return row;
}

QWidget* statTile(const QString& title, const QString& value, const QColor& color, QLabel** valueLabel) {
  auto* tile = panel(8, 12);
  auto* v = new QVBoxLayout(tile);
  v->setContentsMargins(12, 12, 12, 12);
  v->setSpacing(3);
  v->addWidget(makeStyledLabel(title, textFont(TextStyle::caption), Palette::secondary()));
  *valueLabel = makeStyledLabel(value, mono(TextStyle::title3, QFont::DemiBold), color);
  v->addWidget(*valueLabel);
  return tile;
}

QWidget* legendItem(const QString& glyph, const QColor& color, const QString& text) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(3);
  h->addWidget(makeStyledLabel(glyph, textFont(TextStyle::caption2), color));
  h->addWidget(makeStyledLabel(text, textFont(TextStyle::caption2), Palette::secondary()));
  return row;
}

// "last 90 × 5m" over a chart of `count` candles.
QString chartCaption(size_t count, const std::string& granularity) {
  return QStringLiteral("last %1 × %2").arg(count).arg(QString::fromStdString(granularity));
}

QString rsiText(std::optional<double> rsi) {
  return QStringLiteral("RSI ") + oneDecimalText(rsi);
}

QString shortTime(Date date) {
  return alertShortTimeText(date);
}

// A rounded row that reacts to a click anywhere in its rectangle, and from the keyboard to Space or
// Return while it has the focus, which it shows with a ring.
class ClickableRow : public QFrame {
 public:
  explicit ClickableRow(std::function<void()> onClick) : onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space || isReturnKey(event)) return click();
    QFrame::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Palette::primaryText(), 0.04));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    if (hasFocus()) paintFocusRing(&painter, rect(), palette(), 8);
  }

 private:
  void click() {
    // The click may rebuild the section this row lives in.
    if (const auto onClick = onClick_) onClick();
  }

  std::function<void()> onClick_;
};

}  // namespace

// What each section of the body shows. A publication rebuilds only the sections whose key changed,
// and the sections that change with every bar or every alert of the symbol (chart, counts, history,
// patterns, other timeframes) are patched in place while their shape stays the same: rebuilding
// the body took tens of milliseconds, long enough to stall a scroll under a heavy stream, and an
// alert storm pushes the card's alerts out of the history one by one.
struct AlertCardDetailView::BodyKey {
  struct Banner {
    std::optional<Brevant> alert;
    int64_t minutesLeft = 0;
    bool operator==(const Banner&) const = default;
  };
  struct Chart {
    std::string granularity;
    bool running = false;
    std::vector<Candlestick> candles;
    std::vector<AlertChartMarker> markers;
    std::optional<IndicatorSnapshot> indicators;
    bool operator==(const Chart&) const = default;
    // Same sections, only other values in them.
    // A timeframe switch between two charts only changes the chart and its caption; the
    // placeholder without candles names the timeframe.
    bool sameShape(const Chart& o) const {
      return running == o.running && candles.empty() == o.candles.empty() &&
             (!candles.empty() || granularity == o.granularity) &&
             indicators.has_value() == o.indicators.has_value();
    }
  };
  struct Stats {
    int64_t total = 0;
    int64_t longCount = 0;
    int64_t todayCount = 0;
    QString lastAlert;
    bool operator==(const Stats&) const = default;
  };
  struct History {
    std::string granularity;
    std::vector<std::string> ids;  // newest first
    size_t shownRows = 0;
    std::vector<HistoryRowMetrics> rowMetrics;
    bool showAll = false;
    std::optional<std::string> selectedAlertID;
    bool operator==(const History&) const = default;
    // The table takes other rows in place; the section is built anew only when the empty-state
    // text or the expand button comes or goes.
    bool sameShape(const History& o) const {
      return granularity == o.granularity && ids.empty() == o.ids.empty() && hasExpand() == o.hasExpand();
    }
    bool hasExpand() const { return ids.size() > AlertCardDetailModel::kHistoryPreviewCount; }
  };
  struct Patterns {
    std::vector<std::tuple<Pattern, int64_t, int64_t>> groups;  // pattern, total, long
    int columns = 1;
    bool operator==(const Patterns&) const = default;
    // The same cards in the same places, each with the same side rows: only counts differ.
    bool sameShape(const Patterns& o) const {
      if (columns != o.columns || groups.size() != o.groups.size()) return false;
      for (size_t i = 0; i < groups.size(); ++i) {
        const auto& [pattern, total, longs] = groups[i];
        const auto& [otherPattern, otherTotal, otherLongs] = o.groups[i];
        if (pattern != otherPattern || (longs > 0) != (otherLongs > 0) ||
            (total > longs) != (otherTotal > otherLongs))
          return false;
      }
      return true;
    }
  };
  struct Others {
    std::vector<OtherTimeframeRow> rows;
    bool operator==(const Others&) const = default;
    // A timeframe switch renames the rows in place.
    bool sameShape(const Others& o) const { return rows.size() == o.rows.size(); }
  };

  Banner banner;
  Chart chart;
  Stats stats;
  History history;
  Patterns patterns;
  Others others;
};

// The widgets a patch writes into.
struct AlertCardDetailView::BodyParts {
  QLabel* chartSubtitle = nullptr;
  IndicatorRowView* chartIndicators = nullptr;
  // A publication changes counts far more often than the shape of what shows them: the sections
  // that count are patched through these.
  std::array<QLabel*, 4> statValues{};  // Alerts, Long / short, Today, Last alert
  AlertHistoryTable* historyTable = nullptr;
  QPushButton* expandHistory = nullptr;
  struct PatternCard {
    QLabel* total = nullptr;
    QLabel* longRow = nullptr;   // absent without long alerts
    QLabel* shortRow = nullptr;  // absent without short alerts
  };
  std::vector<PatternCard> patternCards;
  struct OtherRow {
    std::string granularity;
    QWidget* row = nullptr;
    QLabel* badge = nullptr;
    QLabel* price = nullptr;
    QLabel* rsi = nullptr;
    QLabel* state = nullptr;
  };
  std::vector<OtherRow> otherRows;
};

AlertCardDetailView::AlertCardDetailView(std::string symbol, std::vector<std::string> granularities,
                                         std::string granularity, AlertCardSnapshotStore& snapshots,
                                         AlertFeedStore& feed, AlertSessionPort session, QWidget* parent)
    : QDialog(parent),
      symbol_(std::move(symbol)),
      granularities_(std::move(granularities)),
      granularity_(std::move(granularity)),
      snapshots_(snapshots),
      feed_(feed),
      session_(std::move(session)),
      parts_(std::make_unique<BodyParts>()) {
  setWindowTitle(QString::fromStdString(symbol_));
  fitToWindow();
  lastRevision_ = currentRevision();
  buildHeader();
  ui::observe(this, snapshots_.snapshots, [this] { onSnapshotsChanged(); });
  if (session_.chartCandles) ui::observe(this, *session_.chartCandles, [this] { onChartsChanged(); });
  // A storm publishes both lists for every alert, inside the publication: the sheet catches up
  // once, after the turn, and only with what concerns its symbol.
  ui::observe(this, feed_.active, [this](const ActiveAlerts::Change& change) { onActiveChanged(change); });
  ui::observe(this, feed_.history, [this] {
    historyChanged_ = true;
    feedSoon_.request();
  });
  if (session_.isRunning) ui::observe(this, *session_.isRunning, [this] { render(); });
  // The banner's countdown refreshes every 30 seconds.
  countdown_ = mainQueue().repeat(kCountdownRefreshSeconds, [this] {
    if (shownBody_ && shownBody_->banner.alert) render();
  });
  render();
}

AlertCardDetailView::~AlertCardDetailView() {
  countdown_.cancel();
  // The chart widgets stand outside the widget tree until a load places them; only then does the
  // tree delete them.
  if (canvas_ && !canvas_->parent()) delete canvas_;
  if (strip_ && !strip_->parent()) delete strip_;
}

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
  setMinimumSize(QSize(680, 680).boundedTo(size));
  resize(size);
}

void AlertCardDetailView::showEvent(QShowEvent* event) {
  if (!loadedOnShow_) fitToWindow();
  QDialog::showEvent(event);
  if (!loadedOnShow_) {
    loadedOnShow_ = true;
    followTimeframes();
    loadCandles();
  }
}

void AlertCardDetailView::followTimeframes() {
  follow(granularity_);
  for (const std::string& g : granularities_) follow(g);
}

void AlertCardDetailView::follow(const std::string& granularity) {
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
    render();
  }
}

bool AlertCardDetailView::isOwn(const Brevant& alert) const {
  if (alert.symbol.size() != symbol_.size()) return false;
  for (size_t i = 0; i < symbol_.size(); ++i)
    if (asciiUpper(alert.symbol[i]) != asciiUpper(symbol_[i])) return false;
  return alert.granularity == granularity_ ||
         std::ranges::find(granularities_, alert.granularity) != granularities_.end();
}

void AlertCardDetailView::onActiveChanged(const ActiveAlerts::Change& change) {
  // Only the newest active alert of each of the sheet's cards is shown, so an alert that goes is
  // a change only when it is one of those.
  const bool concerns = change.reset ||
                        std::ranges::any_of(change.added, [this](const Brevant& a) { return isOwn(a); }) ||
                        std::ranges::any_of(change.removed, [this](const std::string& id) {
                          return std::ranges::find(shownActive_, id) != shownActive_.end();
                        });
  if (!concerns) return;
  ownActiveChanged_ = true;
  feedSoon_.request();
}

bool AlertCardDetailView::ownHistoryChanged() const {
  size_t next = 0;
  for (const Brevant& alert : feed_.history.get()) {
    if (!isOwn(alert)) continue;
    if (next == ownHistory_.size() || ownHistory_[next] != alert.id) return true;
    ++next;
  }
  return next != ownHistory_.size();
}

void AlertCardDetailView::rememberOwnHistory() {
  ownHistory_.clear();
  for (const Brevant& alert : feed_.history.get())
    if (isOwn(alert)) ownHistory_.push_back(alert.id);
}

void AlertCardDetailView::catchUpWithFeed() {
  // The footer counts the whole history, every symbol's alerts.
  footerLeft_->setText(footerText());
  const bool own = std::exchange(ownActiveChanged_, false);
  if (own || (std::exchange(historyChanged_, false) && ownHistoryChanged())) render();
}

void AlertCardDetailView::onChartsChanged() {
  // Another card's chart changes nothing here.
  if (publishedCandles() != candles_) loadCandles();
}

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
  selectedAlertID_.reset();
  showAllHistory_ = false;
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
  if (!session_.isRunning || !session_.isRunning->get())
    return QStringLiteral("Alerts stopped · showing saved history");
  const auto& map = snapshots_.snapshots.get();
  auto it = map.find(cardKey(symbol_, granularity_));
  return QStringLiteral("Live · ") + (it == map.end() ? QStringLiteral("waiting for bars")
                                                      : QString::fromStdString(it->second.statusCaption()));
}

QString AlertCardDetailView::footerText() const {
  const auto& history = feed_.history.get();
  return QStringLiteral("%1 alerts saved on this computer · newest ").arg(history.size()) +
         (history.empty() ? kEmDash : alertTimeText(history.front().createdAt));
}

void AlertCardDetailView::buildHeader() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = new QWidget;
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(16, 16, 16, 16);
  h->setSpacing(14);
  auto* title = new QVBoxLayout;
  title->setSpacing(3);
  auto* priceRow = new QHBoxLayout;
  priceRow->setSpacing(10);
  priceRow->addWidget(makeStyledLabel(QString::fromStdString(symbol_),
                                      textFont(TextStyle::title, QFont::Bold), Palette::primaryText()),
                      0, Qt::AlignBaseline);
  priceLabel_ = makeStyledLabel({}, mono(TextStyle::title2), Palette::primaryText());
  changeLabel_ = makeStyledLabel({}, mono(TextStyle::subheadline, QFont::DemiBold), Palette::secondary());
  changeLabel_->setToolTip(QStringLiteral("Change across the candles shown on the chart"));
  priceRow->addWidget(priceLabel_, 0, Qt::AlignBaseline);
  priceRow->addWidget(changeLabel_, 0, Qt::AlignBaseline);
  priceRow->addStretch(1);
  title->addLayout(priceRow);
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(6);
  statusDot_ = new QLabel;
  statusDot_->setFixedSize(7, 7);
  statusLabel_ = makeStyledLabel({}, textFont(TextStyle::caption), Palette::secondary());
  statusRow->addWidget(statusDot_);
  statusRow->addWidget(statusLabel_);
  statusRow->addStretch(1);
  title->addLayout(statusRow);
  h->addLayout(title, 1);

  if (granularities_.size() >= 2) {
    QStringList segments;
    for (const std::string& g : granularities_) segments << QString::fromStdString(g);
    picker_ = new SegmentedPicker(
        segments, [this](int index) { setGranularity(granularities_[static_cast<size_t>(index)]); });
    picker_->setAccessibleName(QStringLiteral("Timeframe"));
    picker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    h->addWidget(picker_, 0, Qt::AlignVCenter);
  }
  auto* done = makeProminentButton(QStringLiteral("Done"), Palette::blue());
  done->setObjectName(QStringLiteral("doneButton"));
  done->setMinimumHeight(30);
  done->setDefault(true);
  done->setAutoDefault(true);
  QObject::connect(done, &QPushButton::clicked, this, &QDialog::accept);
  h->addWidget(done, 0, Qt::AlignVCenter);
  root->addWidget(header);

  auto* topDivider = new QFrame;
  topDivider->setFrameShape(QFrame::HLine);
  topDivider->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
  root->addWidget(topDivider);

  scroll_ = makeSheetBody();
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  body_ = new QWidget;
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(20, 20, 20, 20);
  bodyLayout_->setSpacing(18);
  bodyLayout_->addStretch(1);
  scroll_->setWidget(body_);
  root->addWidget(scroll_, 1);

  auto* bottomDivider = new QFrame;
  bottomDivider->setFrameShape(QFrame::HLine);
  bottomDivider->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
  root->addWidget(bottomDivider);

  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("footer"));
  footer->setStyleSheet(QStringLiteral("QWidget#footer { background: rgba(246,246,246,230); }"));
  auto* f = new QHBoxLayout(footer);
  f->setContentsMargins(20, 10, 20, 10);
  footerLeft_ = makeStyledLabel({}, textFont(TextStyle::caption), Palette::secondary());
  f->addWidget(footerLeft_);
  f->addStretch(1);
  f->addWidget(makeStyledLabel(QStringLiteral("Alerts are pattern signals, not trade advice."),
                               textFont(TextStyle::caption), Palette::secondary()));
  root->addWidget(footer);

  // The chart widgets belong to the sheet for its whole life; the chart section borrows them.
  canvas_ = new AlertCandlestickCanvas({}, 250, {}, true, true, this);
  strip_ = new IndicatorStripView({}, 0, 64, this);
  canvas_->setObjectName(QStringLiteral("detailChart"));
  strip_->setObjectName(QStringLiteral("detailIndicators"));
  canvas_->hide();
  strip_->hide();
}

void AlertCardDetailView::updateHeader(const AlertCardDetailModel& m) {
  priceLabel_->setVisible(m.currentPrice.has_value());
  if (m.currentPrice) priceLabel_->setText(dollarText(m.currentPrice));
  changeLabel_->setVisible(m.changePercent.has_value());
  if (m.changePercent) {
    const double c = *m.changePercent;
    changeLabel_->setText(signedPercentText(c));
    const QColor color = c > 0 ? Palette::green() : c < 0 ? Palette::red() : Palette::secondary();
    setStyleSheetIfChanged(changeLabel_, QStringLiteral("color: %1;").arg(rgba(color)));
  }
  const bool running = session_.isRunning && session_.isRunning->get();
  setStyleSheetIfChanged(statusDot_, QStringLiteral("background: %1; border-radius: 3px;")
                                         .arg(rgba(running ? Palette::green() : Palette::secondary())));
  statusLabel_->setText(statusText());
  if (picker_)
    picker_->setSelected(
        static_cast<int>(std::ranges::find(granularities_, granularity_) - granularities_.begin()));
  footerLeft_->setText(footerText());
}

int AlertCardDetailView::patternColumns() const {
  const int available = std::max(300, scroll_->viewport()->width() - 40);
  return std::max(1, (available + 10) / 310);
}

void AlertCardDetailView::render() {
  ++renderCount_;
  const AlertCardDetailModel m = model();
  ownActiveChanged_ = false;
  historyChanged_ = false;
  rememberOwnHistory();
  shownActive_.clear();
  if (m.activeAlert) shownActive_.push_back(m.activeAlert->id);
  for (const OtherTimeframeRow& row : m.otherTimeframes)
    if (row.activeAlert) shownActive_.push_back(row.activeAlert->id);
  updateHeader(m);
  auto key = std::make_unique<BodyKey>();
  key->banner.alert = m.activeAlert;
  if (m.activeAlert) key->banner.minutesLeft = alertMinutesLeft(m.activeAlert->dismissAt, now());
  key->chart.granularity = granularity_;
  key->chart.running = session_.isRunning && session_.isRunning->get();
  key->chart.candles = candles_;
  key->chart.markers = m.chartMarkers;
  if (m.currentSnapshot) key->chart.indicators = m.currentSnapshot->indicators;
  const auto total = static_cast<int64_t>(m.cardHistory.size());
  key->stats = {total, m.longCount, m.todayCount,
                m.cardHistory.empty() ? kEmDash : alertTimeText(m.cardHistory.front()->createdAt)};
  key->history.granularity = granularity_;
  key->history.ids.reserve(m.cardHistory.size());
  for (const Brevant* alert : m.cardHistory) key->history.ids.push_back(alert->id);
  key->history.shownRows = m.shownRows;
  key->history.rowMetrics = m.rowMetrics;
  key->history.showAll = showAllHistory_;
  key->history.selectedAlertID = selectedAlertID_;
  for (const PatternGroup& group : m.groups)
    key->patterns.groups.emplace_back(group.pattern, group.total(), group.longCount());
  key->patterns.columns = patternColumns();
  key->others.rows = m.otherTimeframes;

  const BodyKey* shown = shownBody_.get();
  if (!shown || shown->banner != key->banner)
    placeSection(Section::banner, m.activeAlert ? buildBanner(*m.activeAlert) : nullptr);
  if (!shown || shown->chart != key->chart) {
    if (shown && shown->chart.sameShape(key->chart)) {
      patchChart(m);
    } else {
      // The chart widgets go back to the sheet while the section around them is rebuilt.
      for (QWidget* chart : {static_cast<QWidget*>(canvas_), static_cast<QWidget*>(strip_)}) {
        chart->hide();
        chart->setParent(this);
      }
      placeSection(Section::chart, buildChartSection(m));
    }
  }
  if (!shown || shown->stats != key->stats) {
    if (shown)
      patchStats(*key);
    else
      placeSection(Section::stats, buildStatsRow(*key));
  }
  if (!shown || shown->history != key->history) {
    if (shown && shown->history.sameShape(key->history) && parts_->historyTable)
      patchHistory(m);
    else
      placeSection(Section::history, buildHistorySection(m));
  }
  if (!shown || shown->patterns != key->patterns) {
    if (shown && shown->patterns.sameShape(key->patterns) && !m.groups.empty())
      patchPatterns(m);
    else
      placeSection(Section::patterns, m.groups.empty() ? nullptr : buildPatternsSection(m));
  }
  if (!shown || shown->others != key->others) {
    if (shown && shown->others.sameShape(key->others) && !m.otherTimeframes.empty())
      patchOtherTimeframes(m);
    else
      placeSection(Section::others, m.otherTimeframes.empty() ? nullptr : buildOtherTimeframes(m));
  }
  shownBody_ = std::move(key);
}

void AlertCardDetailView::placeSection(Section section, QWidget* widget) {
  const auto slot = static_cast<size_t>(section);
  int index = 0;
  for (size_t i = 0; i < slot; ++i)
    if (sections_[i]) ++index;
  if (QWidget* old = sections_[slot]) {
    bodyLayout_->removeWidget(old);
    delete old;
  }
  sections_[slot] = widget;
  if (widget) {
    bodyLayout_->insertWidget(index, widget);
    // At once: a layout would show it only when the event loop next runs, a frame too late.
    widget->show();
  }
}

void AlertCardDetailView::patchChart(const AlertCardDetailModel& m) {
  const size_t count = m.chartCandles.size();
  // The placeholder shows no markers: an alert on a card still without candles changes nothing.
  if (count == 0) return;
  parts_->chartSubtitle->setText(chartCaption(count, granularity_));
  canvas_->setCandlesticks(std::vector<Candlestick>(m.chartCandles.begin(), m.chartCandles.end()));
  canvas_->setMarkers(m.chartMarkers);
  strip_->setCandles(candles_, count);
  if (parts_->chartIndicators && m.currentSnapshot)
    parts_->chartIndicators->setIndicators(m.currentSnapshot->indicators);
}

std::vector<AlertHistoryTable::Row> AlertCardDetailView::historyRows(const AlertCardDetailModel& m) {
  std::vector<AlertHistoryTable::Row> rows;
  rows.reserve(m.shownRows);
  for (size_t i = 0; i < m.shownRows; ++i) rows.push_back({*m.cardHistory[i], m.rowMetrics[i]});
  return rows;
}

QWidget* AlertCardDetailView::buildBanner(const Brevant& alert) {
  const QColor color = sideColor(alert.side);
  auto* banner = new QFrame;
  banner->setObjectName(QStringLiteral("banner"));
  banner->setStyleSheet(
      QStringLiteral("QFrame#banner { background: %1; border: 1.5px solid %2; border-radius: 8px; }")
          .arg(rgba(color, 0.08), rgba(color, 0.6)));
  auto* h = new QHBoxLayout(banner);
  h->setContentsMargins(12, 12, 12, 12);
  h->setSpacing(12);
  auto* icon = new QLabel;
  icon->setPixmap(arrowCircleFillSymbol(alert.side == Brevant::Side::long_, color, 24));
  icon->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  h->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* first = makeStyledLabel(sideText(alert.side) + QStringLiteral(" alert active · ") +
                                    QString::fromStdString(alert.patternFamilyLabel()),
                                textFont(TextStyle::headline), Palette::primaryText());
  auto* second =
      makeStyledLabel(QStringLiteral("Fired ") + shortTime(alert.createdAt) + QStringLiteral(" @ ") +
                          dollarText(alert.price) + QStringLiteral(" · RSI ") +
                          QString::fromStdString(fmt::format("{:.1f}", alert.rsi)),
                      textFont(TextStyle::caption), Palette::secondary());
  texts->addWidget(first);
  texts->addWidget(second);
  h->addLayout(texts);
  h->addStretch(1);
  auto* countdown = makeStyledLabel(QStringLiteral("%1m left").arg(alertMinutesLeft(alert.dismissAt, now())),
                                    mono(TextStyle::subheadline, QFont::DemiBold), Palette::orange());
  h->addWidget(countdown);
  return banner;
}

QWidget* AlertCardDetailView::buildChartSection(const AlertCardDetailModel& m) {
  auto* section = new QWidget;
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  const size_t count = m.chartCandles.size();
  parts_->chartSubtitle = nullptr;
  parts_->chartIndicators = nullptr;
  v->addWidget(sectionHeader(QStringLiteral("Chart"),
                             count == 0 ? QString() : chartCaption(count, granularity_),
                             &parts_->chartSubtitle));
  if (count == 0) {
    const bool running = session_.isRunning && session_.isRunning->get();
    auto* box = panel(8, 12);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(12, 12, 12, 12);
    auto* text = makeStyledLabel(
        running ? QStringLiteral("Waiting for candles on %1 · %2…")
                      .arg(QString::fromStdString(symbol_), QString::fromStdString(granularity_))
                : QStringLiteral("Start alerts to load live candles. Saved alert history is below."),
        textFont(TextStyle::callout), Palette::secondary());
    text->setWordWrap(true);
    l->addWidget(text);
    box->setMinimumHeight(120);
    v->addWidget(box);
    return section;
  }
  auto* chart = new QWidget;
  auto* c = new QVBoxLayout(chart);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(2);
  canvas_->setCandlesticks(std::vector<Candlestick>(m.chartCandles.begin(), m.chartCandles.end()));
  canvas_->setMarkers(m.chartMarkers);
  canvas_->setCornerRadius(8);
  strip_->setCandles(candles_, count);
  c->addWidget(canvas_);
  c->addWidget(strip_);
  canvas_->show();
  strip_->show();
  v->addWidget(chart);
  auto* legend = new QHBoxLayout;
  legend->setSpacing(14);
  if (m.currentSnapshot) {
    parts_->chartIndicators = new IndicatorRowView(m.currentSnapshot->indicators);
    legend->addWidget(parts_->chartIndicators);
  }
  legend->addStretch(1);
  legend->addWidget(legendItem(QStringLiteral("▲"), Palette::green(), QStringLiteral("long alert")));
  legend->addWidget(legendItem(QStringLiteral("▼"), Palette::red(), QStringLiteral("short alert")));
  v->addLayout(legend);
  return section;
}

namespace {

QString longShortText(const auto& stats) {
  return QStringLiteral("%1 / %2").arg(stats.longCount).arg(stats.total - stats.longCount);
}

}  // namespace

QWidget* AlertCardDetailView::buildStatsRow(const BodyKey& key) {
  const BodyKey::Stats& stats = key.stats;
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  auto& values = parts_->statValues;
  h->addWidget(statTile(QStringLiteral("Alerts"), QString::number(stats.total), Palette::blue(), &values[0]),
               1);
  h->addWidget(
      statTile(QStringLiteral("Long / short"), longShortText(stats), Palette::primaryText(), &values[1]), 1);
  h->addWidget(
      statTile(QStringLiteral("Today"), QString::number(stats.todayCount), Palette::orange(), &values[2]), 1);
  h->addWidget(statTile(QStringLiteral("Last alert"), stats.lastAlert, Palette::secondary(), &values[3]), 1);
  return row;
}

void AlertCardDetailView::patchStats(const BodyKey& key) {
  const BodyKey::Stats& stats = key.stats;
  auto& values = parts_->statValues;
  values[0]->setText(QString::number(stats.total));
  values[1]->setText(longShortText(stats));
  values[2]->setText(QString::number(stats.todayCount));
  values[3]->setText(stats.lastAlert);
}

QString AlertCardDetailView::expandText(size_t total) const {
  return showAllHistory_ ? QStringLiteral("Show fewer") : QStringLiteral("Show all %1").arg(total);
}

void AlertCardDetailView::patchHistory(const AlertCardDetailModel& m) {
  parts_->historyTable->setRows(historyRows(m), selectedAlertID_);
  if (parts_->expandHistory) parts_->expandHistory->setText(expandText(m.cardHistory.size()));
}

QWidget* AlertCardDetailView::buildHistorySection(const AlertCardDetailModel& m) {
  auto* section = new QWidget;
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  parts_->historyTable = nullptr;
  parts_->expandHistory = nullptr;
  v->addWidget(sectionHeader(
      QStringLiteral("Alert history"),
      m.cardHistory.empty() ? QString() : QStringLiteral("click a row to find it on the chart")));
  if (m.cardHistory.empty()) {
    auto* box = panel(8, 12);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(12, 12, 12, 12);
    auto* text = makeStyledLabel(
        QStringLiteral("No alerts yet on %1 · %2. Every alert that fires here is saved, so this fills in "
                       "over time.")
            .arg(QString::fromStdString(symbol_), QString::fromStdString(granularity_)),
        textFont(TextStyle::callout), Palette::secondary());
    text->setWordWrap(true);
    l->addWidget(text);
    v->addWidget(box);
    return section;
  }
  parts_->historyTable = new AlertHistoryTable(historyRows(m), selectedAlertID_,
                                               [this](const std::string& id) { toggleAlertSelection(id); });
  v->addWidget(parts_->historyTable);
  if (m.cardHistory.size() > AlertCardDetailModel::kHistoryPreviewCount) {
    auto* expand = makeLinkButton(expandText(m.cardHistory.size()), textFont(TextStyle::callout));
    parts_->expandHistory = expand;
    expand->setObjectName(QStringLiteral("expandHistory"));
    QObject::connect(expand, &QPushButton::clicked, this, [this] { toggleShowAllHistory(); });
    v->addWidget(expand, 0, Qt::AlignLeft);
  }
  return section;
}

namespace {

QString patternTotalText(const PatternGroup& group) {
  return QStringLiteral("%1×").arg(group.total());
}

QString patternSideText(Brevant::Side side, int64_t count) {
  return QStringLiteral("%1 · %2×").arg(sideText(side)).arg(count);
}

}  // namespace

void AlertCardDetailView::patchPatterns(const AlertCardDetailModel& m) {
  for (size_t i = 0; i < m.groups.size(); ++i) {
    const PatternGroup& group = m.groups[i];
    const BodyParts::PatternCard& shown = parts_->patternCards[i];
    shown.total->setText(patternTotalText(group));
    if (shown.longRow) shown.longRow->setText(patternSideText(Brevant::Side::long_, group.longCount()));
    if (shown.shortRow) shown.shortRow->setText(patternSideText(Brevant::Side::short_, group.shortCount()));
  }
}

QWidget* AlertCardDetailView::buildPatternsSection(const AlertCardDetailModel& m) {
  auto* section = new QWidget;
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  v->addWidget(sectionHeader(QStringLiteral("Patterns seen here")));
  auto* grid = new QGridLayout;
  grid->setSpacing(10);
  const int columns = patternColumns();
  int index = 0;
  parts_->patternCards.clear();
  for (const PatternGroup& group : m.groups) {
    BodyParts::PatternCard& shown = parts_->patternCards.emplace_back();
    auto* card = panel(8, 12);
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(12, 12, 12, 12);
    c->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(makeStyledLabel(QString::fromStdString(patternFamilyLabel(group.pattern)),
                                        textFont(TextStyle::subheadline, QFont::DemiBold),
                                        Palette::primaryText()));
    titleRow->addStretch(1);
    shown.total =
        makeStyledLabel(patternTotalText(group), mono(TextStyle::subheadline, QFont::Bold), Palette::blue());
    titleRow->addWidget(shown.total);
    c->addLayout(titleRow);
    if (const PatternVisual* visual = PatternVisual::lookup(group.pattern)) {
      for (const bool isShort : {false, true}) {
        const int64_t n = isShort ? group.shortCount() : group.longCount();
        if (n <= 0) continue;
        // The smoke test's strips stay empty here, on both sides.
        const std::vector<bool> flags = visual->sideFlags(isShort, {});
        auto* sideRow = new QHBoxLayout;
        sideRow->setSpacing(10);
        auto* strip = new PatternCandleStrip(flags, visual->trendCount, false);
        strip->setFixedSize(7 * std::max<int>(3, static_cast<int>(flags.size())), 26);
        sideRow->addWidget(strip, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        const Brevant::Side side = isShort ? Brevant::Side::short_ : Brevant::Side::long_;
        QLabel* count = makeStyledLabel(patternSideText(side, n), textFont(TextStyle::caption2, QFont::Bold),
                                        sideColor(side));
        (isShort ? shown.shortRow : shown.longRow) = count;
        texts->addWidget(count);
        auto* caption =
            makeStyledLabel(QString::fromStdString(isShort ? visual->shortCaption() : visual->caption()),
                            textFont(TextStyle::caption2), Palette::secondary());
        caption->setWordWrap(true);
        texts->addWidget(caption);
        sideRow->addLayout(texts, 1);
        c->addLayout(sideRow);
      }
    }
    grid->addWidget(card, index / columns, index % columns, Qt::AlignTop);
    ++index;
  }
  v->addLayout(grid);
  return section;
}

namespace {

struct OtherRowState {
  QString text;
  QFont font;
  QColor color;
};

OtherRowState otherRowState(const OtherTimeframeRow& row) {
  if (row.activeAlert)
    return {sideText(row.activeAlert->side) + QStringLiteral(" alert active"),
            textFont(TextStyle::caption, QFont::DemiBold), sideColor(row.activeAlert->side)};
  if (row.lastAlert)
    return {QStringLiteral("Last alert ") + sideText(row.lastAlert->side) + QStringLiteral(" · ") +
                alertTimeText(row.lastAlert->createdAt),
            textFont(TextStyle::caption), Palette::secondary()};
  return {QStringLiteral("No alerts yet"), textFont(TextStyle::caption),
          withOpacity(Palette::secondary(), 0.6)};
}

}  // namespace

void AlertCardDetailView::patchOtherTimeframes(const AlertCardDetailModel& m) {
  for (size_t i = 0; i < m.otherTimeframes.size(); ++i) {
    const OtherTimeframeRow& row = m.otherTimeframes[i];
    BodyParts::OtherRow& shown = parts_->otherRows[i];
    if (shown.granularity != row.granularity) {
      shown.granularity = row.granularity;
      shown.badge->setText(QString::fromStdString(row.granularity));
      shown.row->setObjectName(QString::fromStdString("timeframe_" + row.granularity));
    }
    shown.price->setText(dollarText(row.lastPrice));
    shown.rsi->setText(rsiText(row.rsi));
    const OtherRowState look = otherRowState(row);
    shown.state->setText(look.text);
    if (shown.state->font() != look.font) shown.state->setFont(look.font);
    if (shown.state->palette().color(QPalette::Active, QPalette::WindowText) != look.color)
      setTextColor(shown.state, look.color);
  }
}

QWidget* AlertCardDetailView::buildOtherTimeframes(const AlertCardDetailModel& m) {
  auto* section = new QWidget;
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  v->addWidget(sectionHeader(QString::fromStdString(symbol_) + QStringLiteral(" on other timeframes")));
  auto* rows = new QVBoxLayout;
  rows->setSpacing(6);
  parts_->otherRows.clear();
  for (const OtherTimeframeRow& row : m.otherTimeframes) {
    const std::string& g = row.granularity;
    const size_t index = parts_->otherRows.size();
    // The row's timeframe changes in place with the sheet's: the click reads it then.
    auto* button = new ClickableRow([this, index] {
      const std::string granularity = parts_->otherRows[index].granularity;
      setGranularity(granularity);
    });
    button->setObjectName(QString::fromStdString("timeframe_" + g));
    auto* h = new QHBoxLayout(button);
    h->setContentsMargins(10, 10, 10, 10);
    h->setSpacing(12);
    auto* badge = makeStyledLabel(QString::fromStdString(g), textFont(TextStyle::caption, QFont::Bold),
                                  ChartColors::white());
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedWidth(44);
    badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 9px; padding: 4px 0px;")
                             .arg(Palette::blue().name()));
    h->addWidget(badge);
    BodyParts::OtherRow& shown = parts_->otherRows.emplace_back();
    shown.granularity = g;
    shown.row = button;
    shown.badge = badge;
    shown.price =
        makeStyledLabel(dollarText(row.lastPrice), mono(TextStyle::callout), Palette::primaryText());
    // Fixed in both directions, so a new price repaints the label without laying the body out again.
    shown.price->setFixedSize(80, shown.price->sizeHint().height());
    h->addWidget(shown.price);
    shown.rsi = makeStyledLabel(rsiText(row.rsi), mono(TextStyle::caption), Palette::secondary());
    shown.rsi->setFixedSize(70, shown.rsi->sizeHint().height());
    h->addWidget(shown.rsi);
    const OtherRowState look = otherRowState(row);
    // Coloured through its palette, so a patch changes the colour without a re-polish.
    QLabel* state = makePlainLabel(look.text, look.font);
    setTextColor(state, look.color);
    shown.state = state;
    h->addWidget(state);
    h->addStretch(1);
    auto* chevron = new QLabel;
    chevron->setPixmap(chevronRightSymbol(withOpacity(Palette::secondary(), 0.6), 12));
    h->addWidget(chevron);
    for (QLabel* l : button->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    rows->addWidget(button);
  }
  v->addLayout(rows);
  return section;
}

}  // namespace brevants
