#include "ui/BrevantsActiveStrip.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "ui/AlertCountdown.h"
#include "ui/AlertSideStyle.h"
#include "ui/Bind.h"
#include "ui/Buttons.h"
#include "ui/FocusScrolling.h"
#include "ui/Labels.h"
#include "ui/Layout.h"
#include "ui/Palette.h"
#include "ui/SymbolImage.h"

namespace brevants {

namespace {

// The chips' track is as wide as a widget may be, so that the row can grow at its front for a long
// time before it is placed anew; only the part under the row is ever painted.
constexpr int kTrackWidth = QWIDGETSIZE_MAX;
constexpr int kRowPadX = 14;
constexpr int kUnplaced = -1;
constexpr int kRowPadY = 8;
constexpr int kChipSpacing = 10;
constexpr int kDotSize = 8;
constexpr int kChipPadX = 10;
constexpr int kChipPadY = 6;
constexpr int kChipSpacingInside = 8;
// The gap a focused chip keeps from an edge mark.
constexpr int kMarkGap = 8;

// A chip's tinted rounded background and its side's dot are painted, not made of styled widgets:
// a burst of alerts builds hundreds of chips at once.
class AlertChip final : public QWidget {
 public:
  AlertChip(const QColor& dot, QWidget* parent) : QWidget(parent), dot_(dot) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor tint(0, 0, 0);
    tint.setAlphaF(0.06f);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setBrush(dot_);
    p.drawEllipse(QRectF(kChipPadX, (height() - kDotSize) / 2.0, kDotSize, kDotSize));
  }

 private:
  QColor dot_;
};

// Takes the focus only to hand it on to the chips.
class TabAnchor final : public QWidget {
 public:
  TabAnchor(std::function<void(bool forward)> enter, QWidget* parent)
      : QWidget(parent), enter_(std::move(enter)) {
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(0, 0);
  }

 protected:
  void focusInEvent(QFocusEvent* event) override { enter_(event->reason() != Qt::BacktabFocusReason); }

 private:
  std::function<void(bool)> enter_;
};

// The strip's row scrolls sideways with any wheel: a mouse wheel turns vertically, a trackpad
// swipes either way, and the row has no vertical extent to scroll.
class StripScrollArea final : public EdgeMarkedScrollArea {
 public:
  StripScrollArea(std::function<void(QWidget*)> reveal, QWidget* parent)
      : EdgeMarkedScrollArea(parent), reveal_(std::move(reveal)) {}
  void reveal(QWidget* focused) override { reveal_(focused); }

 protected:
  // Tab among the chips is the strip's to decide, and it shows the chip clear of the edge marks,
  // which Qt's own scrolling to the focused control would not keep.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
  void wheelEvent(QWheelEvent* event) override {
    QScrollBar* bar = horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    int move = 0;
    if (!pixels.isNull()) {
      move = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
    } else {
      const int notches = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
      move = notches * bar->singleStep() * QApplication::wheelScrollLines() / 120;
    }
    const int before = bar->value();
    bar->setValue(before - move);
    if (bar->value() != before)
      event->accept();
    else
      event->ignore();
  }

 private:
  std::function<void(QWidget*)> reveal_;
};

QString countdownText(Date dismissAt) {
  return QString::fromStdString(fmt::format("{}m", alertMinutesLeft(dismissAt, now())));
}

}  // namespace

BrevantsActiveStrip::BrevantsActiveStrip(ActiveAlerts& active,
                                         std::function<void(const std::string&)> dismiss, QWidget* parent)
    : QWidget(parent), active_(active), dismiss_(std::move(dismiss)) {
  // First among the strip's widgets, so it sits in the window's Tab order where the strip does.
  tabAnchor_ = new TabAnchor([this](bool forward) { enterFromOutside(forward); }, this);
  scroll_ = new StripScrollArea([this](QWidget* focused) { reveal(focused); }, this);
  // Tab goes from chip to chip, scrolling each into view, never to the strip's frame.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row is sized here, never from its contents: a chip coming or going resizes nothing else.
  scroll_->setWidgetResizable(false);
  // The tint is painted through the palette: a style sheet here would style every chip below it,
  // and a burst builds hundreds of them at once.
  QPalette tinted = scroll_->viewport()->palette();
  const QColor window = Palette::windowBackground();
  tinted.setColor(QPalette::Window,
                  QColor::fromRgbF(window.redF() * 0.97f, window.greenF() * 0.97f, window.blueF() * 0.97f));
  scroll_->viewport()->setPalette(tinted);
  scroll_->viewport()->setAutoFillBackground(true);
  row_ = new QWidget;
  track_ = new QWidget(row_);
  scroll_->setWidget(row_);
  divider_ = makeDivider(this);
  dismissIcon_ = symbolImage("xmark.circle.fill", Palette::secondary());
  chipFonts_.title = monospaced(textFont(TextStyle::subheadline, QFont::DemiBold));
  chipFonts_.side = textFont(TextStyle::caption, QFont::Bold);
  chipFonts_.countdown = textFont(TextStyle::caption);
  chipFonts_.countdownMetrics = QFontMetrics(chipFonts_.countdown);
  // Chips beyond either edge are announced at that edge; a click there scrolls towards them.
  for (QPushButton** edge : {&moreLeft_, &moreRight_}) {
    auto* b = new QPushButton(scroll_);
    b->setObjectName(edge == &moreLeft_ ? "moreLeft" : "moreRight");
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    b->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; border-radius: 0px;"
                             " padding: 2px 8px; }")
                         .arg(cssColor(Palette::windowBackground(), 0.94), cssColor(Palette::blue())));
    b->hide();
    *edge = b;
  }
  connect(moreLeft_, &QPushButton::clicked, this, [this] { scrollByPage(-1); });
  connect(moreRight_, &QPushButton::clicked, this, [this] { scrollByPage(1); });
  connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateEdges(); });
  connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateEdges(); });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  // Every alert of a burst publishes the list anew; the row catches up once, after them all.
  ui::observe(this, active_, [this] { renderSoon_.request(); });
  render();
}

BrevantsActiveStrip::~BrevantsActiveStrip() {
  for (Chip* chip : shown_) chip->timer.cancel();
}

QList<QWidget*> BrevantsActiveStrip::chips() const {
  QList<QWidget*> out;
  out.reserve(qsizetype(shown_.size()));
  for (const Chip* chip : shown_) out.push_back(chip->widget);
  return out;
}

void BrevantsActiveStrip::render() {
  const auto& alerts = active_.get();
  const uint64_t pass = ++renders_;
  // One chip per id, in the list's order; the ids not shown yet are found without a chip.
  std::vector<const Brevant*> wanted;
  wanted.reserve(alerts.size());
  std::unordered_map<std::string_view, const Brevant*> fresh;
  for (const Brevant& alert : alerts) {
    if (auto it = chips_.find(alert.id); it != chips_.end()) {
      if (std::exchange(it->second->seen, pass) == pass) continue;
    } else if (!fresh.try_emplace(alert.id, &alert).second) {
      continue;
    }
    wanted.push_back(&alert);
  }

  // Gone: their chips go. A focused one hands the focus to the chip that takes its place, the one
  // to its right (or, at the end, to its left).
  const int focusedAt = chipOf(QApplication::focusWidget());
  Chip* focusHeir = nullptr;
  if (focusedAt >= 0 && shown_[size_t(focusedAt)]->seen != pass) {
    for (size_t i = size_t(focusedAt) + 1; i < shown_.size() && !focusHeir; ++i)
      if (shown_[i]->seen == pass) focusHeir = shown_[i];
    for (size_t i = size_t(focusedAt); i-- > 0 && !focusHeir;)
      if (shown_[i]->seen == pass) focusHeir = shown_[i];
  }
  std::vector<std::unique_ptr<Chip>> gone;
  std::erase_if(shown_, [&](Chip* chip) {
    if (chip->seen == pass) return false;
    auto node = chips_.extract(chip->id);
    gone.push_back(std::move(node.mapped()));
    return true;
  });

  // Built from the oldest: a burst beyond what one turn builds leaves its newest alerts, at the
  // front, for the next turn.
  std::vector<Chip*> next(wanted.size(), nullptr);
  std::vector<Chip*> built;
  bool deferred = false;
  for (size_t i = wanted.size(); i-- > 0;) {
    const Brevant& alert = *wanted[i];
    if (auto found = chips_.find(alert.id); found != chips_.end()) {
      next[i] = found->second.get();
    } else if (int(built.size()) >= kChipsBuiltPerTurn) {
      deferred = true;
    } else {
      auto made = std::make_unique<Chip>();
      buildChip(alert, *made);
      next[i] = made.get();
      chips_.emplace(made->id, std::move(made));
      built.push_back(next[i]);
    }
  }
  std::erase(next, nullptr);
  shown_ = std::move(next);
  placeChips();
  for (Chip* chip : built) chip->widget->show();

  // Only the first chip and the last one's going change what the window lays out.
  const bool empty = shown_.empty();
  if (empty && focusedAt >= 0) {
    // The last chip had the focus: on to what follows the strip.
    if (QWidget* stop = stopBeside(true)) stop->setFocus(Qt::TabFocusReason);
  }
  if (!laidOut_ || *laidOut_ != empty) {
    laidOut_ = empty;
    setFixedHeight(empty ? 0 : rowHeight_ + 2 * kRowPadY + 1);
    setVisible(!empty);
  }
  placeRow();
  if (focusHeir) focusHeir->dismiss->setFocus(Qt::OtherFocusReason);
  for (auto& chip : gone) {
    chip->timer.cancel();
    chip->widget->hide();
    chip->widget->deleteLater();  // its dismiss button may be the sender of this re-render
  }
  if (deferred) renderSoon_.request();
}

void BrevantsActiveStrip::buildChip(const Brevant& alert, Chip& chip) {
  // Placed by hand: a layout per chip would cost each chip of a burst its own layout pass.
  const QColor color = sideColor(alert.side);
  auto* widget = new AlertChip(color, track_);
  widget->setObjectName("alertChip");
  widget->setProperty("alertId", QString::fromStdString(alert.id));
  QLabel* title = makeLabel(QString::fromStdString(alert.symbol + " " + alert.granularity), chipFonts_.title,
                            Palette::primaryText(), widget);
  QLabel* side = makeLabel(sideText(alert.side), chipFonts_.side, color, widget);
  chip.countdown = makeLabel(countdownText(alert.dismissAt), chipFonts_.countdown, Palette::orange(), widget);
  chip.countdown->setObjectName("countdown");
  auto* close = new QPushButton(widget);
  close->setObjectName("dismiss");
  close->setFlat(true);
  close->setIcon(dismissIcon_);
  // Tab reaches it through the strip, never through the window's own order (see tabAnchor_).
  close->setFocusPolicy(Qt::ClickFocus);
  // No style sheet: one costs each of hundreds of buttons a style of its own. The application's
  // style rings the button while it has the focus.
  connect(close, &QPushButton::clicked, this, [this, id = alert.id] {
    if (dismiss_) dismiss_(id);
  });

  // The countdown is as wide as the widest count it may show (it only counts down, and never from
  // fewer than two digits' room), so a tick changes no chip's width and moves no other chip.
  const int digits = std::max<int>(2, int(chip.countdown->text().size()) - 1);
  const QSize titleSize = title->sizeHint();
  const QSize sideSize = side->sizeHint();
  const QSize countSize(std::max(chip.countdown->sizeHint().width(),
                                 chipFonts_.countdownMetrics.horizontalAdvance(QString(digits, '0') + "m")),
                        chip.countdown->sizeHint().height());
  const QSize closeSize(22, 22);
  const int inner = std::max({titleSize.height(), sideSize.height(), countSize.height(), closeSize.height()});
  int x = kChipPadX + kDotSize + kChipSpacingInside;
  for (auto [part, size] : {std::pair<QWidget*, QSize>{title, titleSize},
                            {side, sideSize},
                            {chip.countdown, countSize},
                            {close, closeSize}}) {
    part->setGeometry(x, kChipPadY + (inner - size.height()) / 2, size.width(), size.height());
    x += size.width() + kChipSpacingInside;
  }
  const QSize size(x - kChipSpacingInside + kChipPadX, inner + 2 * kChipPadY);
  widget->setFixedSize(size);
  rowHeight_ = std::max(rowHeight_, size.height());
  chip.id = alert.id;
  chip.widget = widget;
  chip.dismiss = close;
  chip.width = size.width();
  // The countdown re-renders every 30 seconds from the moment the chip is built.
  QLabel* label = chip.countdown;
  const Date dismissAt = alert.dismissAt;
  chip.timer = mainQueue().repeat(kCountdownRefreshSeconds,
                                  [label, dismissAt] { label->setText(countdownText(dismissAt)); });
}

void BrevantsActiveStrip::placeChips() {
  // Chips keep their place on the track, and the track slides under the row. The longest run of
  // chips that still sit side by side stays where it is, and only the chips either side of it are
  // placed anew: in a storm, the new ones at the front; an expired one at the back moves nothing.
  auto adjacent = [](const Chip* left, const Chip* right) {
    return left->x != kUnplaced && right->x == left->x + left->width + kChipSpacing;
  };
  const size_t n = shown_.size();
  size_t runStart = 0, runEnd = 0;  // [runStart, runEnd)
  for (size_t i = 0; i < n;) {
    if (shown_[i]->x == kUnplaced) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && adjacent(shown_[j - 1], shown_[j])) ++j;
    if (j - i > runEnd - runStart) runStart = i, runEnd = j;
    i = j;
  }
  auto moveTo = [&](Chip* chip, int x) {
    if (chip->x == x) return;
    chip->x = x;
    chip->widget->move(x, kRowPadY);
  };
  if (runStart == runEnd && n > 0) {
    // Nothing to keep: the row starts again from the track's right end.
    moveTo(shown_[n - 1], kTrackWidth - kRowPadX - shown_[n - 1]->width);
    runStart = n - 1, runEnd = n;
  }
  for (size_t i = runStart; i-- > 0;) moveTo(shown_[i], shown_[i + 1]->x - kChipSpacing - shown_[i]->width);
  for (size_t i = runEnd; i < n; ++i)
    moveTo(shown_[i], shown_[i - 1]->x + shown_[i - 1]->width + kChipSpacing);
  if (n > 0 &&
      (shown_.front()->x < kRowPadX || shown_.back()->x + shown_.back()->width > kTrackWidth - kRowPadX)) {
    // A long session has walked the row to the track's left end: back to its right end, once.
    int x = kTrackWidth - kRowPadX;
    for (size_t i = n; i-- > 0;) {
      x -= shown_[i]->width;
      moveTo(shown_[i], x);
      x -= kChipSpacing;
    }
  }
  contentLeft_ = n == 0 ? 0 : shown_.front()->x - kRowPadX;
  contentWidth_ = n == 0 ? 0 : shown_.back()->x + shown_.back()->width + kRowPadX - contentLeft_;
}

void BrevantsActiveStrip::placeRow() {
  const int height = rowHeight_ + 2 * kRowPadY;
  row_->resize(std::max(contentWidth_, scroll_->viewport()->width()), height);
  track_->setGeometry(-contentLeft_, 0, kTrackWidth, height);
  updateEdges();
}

int BrevantsActiveStrip::chipX(const Chip& chip) const {
  return chip.x - contentLeft_;
}

int BrevantsActiveStrip::hiddenChips(bool right) const {
  // The chips lie left to right, so those cut at either edge are found by halving.
  const int visibleLeft = scroll_->horizontalScrollBar()->value();
  const int visibleRight = visibleLeft + scroll_->viewport()->width();
  if (right) {
    auto first = std::partition_point(shown_.begin(), shown_.end(), [&](const auto& chip) {
      return chipX(*chip) + chip->width <= visibleRight;
    });
    return int(shown_.end() - first);
  }
  auto first = std::partition_point(shown_.begin(), shown_.end(),
                                    [&](const auto& chip) { return chipX(*chip) < visibleLeft; });
  return int(first - shown_.begin());
}

void BrevantsActiveStrip::updateEdges() {
  const QScrollBar* bar = scroll_->horizontalScrollBar();
  const int left = bar->value() > bar->minimum() ? hiddenChips(false) : 0;
  const int right = bar->value() < bar->maximum() ? hiddenChips(true) : 0;
  moreLeft_->setText(QString("‹ %1").arg(left));
  moreRight_->setText(QString("%1 more ›").arg(right));
  moreLeft_->setVisible(left > 0);
  moreRight_->setVisible(right > 0);
  const QSize area = scroll_->size();
  for (QPushButton* b : {moreLeft_, moreRight_}) {
    b->adjustSize();
    const int x = b == moreLeft_ ? 0 : area.width() - b->width();
    b->move(x, (area.height() - b->height()) / 2);
    b->raise();
  }
}

int BrevantsActiveStrip::markWidth(bool right) const {
  // As wide as the mark could be whatever it ends up counting.
  QPushButton* mark = right ? moreRight_ : moreLeft_;
  const QString widest = QString(right ? "%1 more ›" : "‹ %1").arg(shown_.size());
  return QFontMetrics(mark->font()).horizontalAdvance(widest) + 16 + kMarkGap;
}

void BrevantsActiveStrip::reveal(QWidget* focused) {
  QWidget* chip = focused;
  while (chip && chip->parentWidget() != track_) chip = chip->parentWidget();
  if (!chip) {
    scroll_->ensureWidgetVisible(focused);
    return;
  }
  QScrollBar* bar = scroll_->horizontalScrollBar();
  const int left = track_->x() + chip->x();
  const int right = left + chip->width();
  const int view = scroll_->viewport()->width();
  int value = bar->value();
  // A mark shows at an edge only while the row can scroll further that way.
  if (right + markWidth(true) > value + view) value = right + markWidth(true) - view;
  if (left - markWidth(false) < value) value = left - markWidth(false);
  bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

int BrevantsActiveStrip::chipOf(const QWidget* focused) const {
  if (!focused || !isAncestorOf(focused)) return -1;
  for (size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i]->dismiss == focused) return int(i);
  return -1;
}

void BrevantsActiveStrip::enterFromOutside(bool forward) {
  if (shown_.empty()) {
    if (QWidget* stop = stopBeside(forward))
      stop->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return;
  }
  Chip* chip = forward ? shown_.front() : shown_.back();
  chip->dismiss->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

QWidget* BrevantsActiveStrip::stopBeside(bool next) const {
  // As Qt walks the window's order: the first control that takes the focus from the keyboard.
  QWidget* top = window();
  for (QWidget* w = next ? tabAnchor_->nextInFocusChain() : tabAnchor_->previousInFocusChain();
       w && w != tabAnchor_; w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->window() == top &&
        w->isVisibleTo(top) && w->isEnabled())
      return w;
  }
  return nullptr;
}

bool BrevantsActiveStrip::focusNextPrevChild(bool next) {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || !isAncestorOf(focused)) return QWidget::focusNextPrevChild(next);
  // From a chip that is going, as from the strip's own place.
  const int at = chipOf(focused);
  const int to = at + (next ? 1 : -1);
  const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
  if (at >= 0 && to >= 0 && to < int(shown_.size())) {
    shown_[size_t(to)]->dismiss->setFocus(reason);
    return true;
  }
  QWidget* stop = stopBeside(next);
  if (!stop) return false;
  stop->setFocus(reason);
  return true;
}

void BrevantsActiveStrip::scrollByPage(int direction) {
  QScrollBar* bar = scroll_->horizontalScrollBar();
  bar->setValue(bar->value() + direction * std::max(bar->pageStep() - 80, bar->singleStep()));
}

void BrevantsActiveStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int rowArea = std::max(0, height() - 1);
  scroll_->setGeometry(0, 0, width(), rowArea);
  divider_->setGeometry(0, rowArea, width(), 1);
  placeRow();
}

}  // namespace brevants
