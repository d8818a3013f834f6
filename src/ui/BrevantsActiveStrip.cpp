#include "ui/BrevantsActiveStrip.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <limits>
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

constexpr int kRowPadX = 14;
constexpr int kRowPadY = 8;
constexpr int kChipSpacing = 10;
constexpr int kDotSize = 8;
constexpr int kChipPadX = 10;
constexpr int kChipPadY = 6;
constexpr int kChipSpacingInside = 8;
constexpr int kCloseSize = 22;
// The gap a focused chip keeps from an edge mark.
constexpr int kMarkGap = 8;
// Chips are built this far beyond either edge of the view (at least), so that a wheel step or a
// page shows chips already built.
constexpr int kBuiltBeyondView = 200;

// A chip's tinted rounded background and its side's dot are painted, not made of styled widgets.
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

QString countdownText(Date dismissAt) {
  return QString::fromStdString(fmt::format("{}m", alertMinutesLeft(dismissAt, now())));
}

// As wide as a label needs to show the text whole.
int textWidth(const QFontMetrics& metrics, const QString& text) {
  return std::max(metrics.horizontalAdvance(text), metrics.size(Qt::TextSingleLine, text).width());
}

int clampToInt(int64_t value) {
  return int(std::clamp<int64_t>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

// The strip's row scrolls sideways with any wheel: a mouse wheel turns vertically, a trackpad
// swipes either way, and the row has no vertical extent to scroll. Its chips sit on the viewport
// itself, placed by the strip for the part of the row in view.
class BrevantsActiveStrip::Area final : public EdgeMarkedScrollArea {
 public:
  Area(BrevantsActiveStrip& strip, QWidget* parent) : EdgeMarkedScrollArea(parent), strip_(strip) {}
  void reveal(QWidget* focused) override { strip_.reveal(focused); }

 protected:
  // Tab among the chips is the strip's to decide.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
  void scrollContentsBy(int, int) override { strip_.sync(); }
  void resizeEvent(QResizeEvent* event) override {
    EdgeMarkedScrollArea::resizeEvent(event);
    strip_.setRange();
    strip_.sync();
  }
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
  BrevantsActiveStrip& strip_;
};

// A chip's dismiss button. Space or Return on a chip the user cannot see whole brings it into view
// and dismisses nothing: the next press does, once the user has seen which alert it is.
class BrevantsActiveStrip::DismissButton final : public QPushButton {
 public:
  DismissButton(BrevantsActiveStrip& strip, std::string id, QWidget* parent)
      : QPushButton(parent), strip_(strip), id_(std::move(id)) {}
  const std::string& id() const { return id_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    const bool acts =
        key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
    if (acts && !strip_.inSight(parentWidget())) {
      strip_.reveal(this);
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }

 private:
  BrevantsActiveStrip& strip_;
  std::string id_;
};

BrevantsActiveStrip::BrevantsActiveStrip(ActiveAlerts& active,
                                         std::function<void(const std::string&)> dismiss, QWidget* parent)
    : QWidget(parent), active_(active), dismiss_(std::move(dismiss)), row_(kChipSpacing) {
  // First among the strip's widgets, so it sits in the window's Tab order where the strip does.
  tabAnchor_ = new TabAnchor([this](bool forward) { enterFromOutside(forward); }, this);
  scroll_ = new Area(*this, this);
  // Tab goes from chip to chip, scrolling each into view, never to the strip's frame.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->horizontalScrollBar()->setSingleStep(20);
  // The tint is painted through the palette: a style sheet here would style every chip below it.
  QPalette tinted = scroll_->viewport()->palette();
  const QColor window = Palette::windowBackground();
  tinted.setColor(QPalette::Window,
                  QColor::fromRgbF(window.redF() * 0.97f, window.greenF() * 0.97f, window.blueF() * 0.97f));
  scroll_->viewport()->setPalette(tinted);
  scroll_->viewport()->setAutoFillBackground(true);
  divider_ = makeDivider(this);
  dismissIcon_ = symbolImage("xmark.circle.fill", Palette::secondary());
  fonts_.title = monospaced(textFont(TextStyle::subheadline, QFont::DemiBold));
  fonts_.side = textFont(TextStyle::caption, QFont::Bold);
  fonts_.countdown = textFont(TextStyle::caption);
  fonts_.titleMetrics = QFontMetrics(fonts_.title);
  fonts_.sideMetrics = QFontMetrics(fonts_.side);
  fonts_.countdownMetrics = QFontMetrics(fonts_.countdown);
  fonts_.textHeight =
      std::max({fonts_.titleMetrics.height(), fonts_.sideMetrics.height(), fonts_.countdownMetrics.height()});
  fonts_.sideWidth[0] = textWidth(fonts_.sideMetrics, sideText(Brevant::Side::long_));
  fonts_.sideWidth[1] = textWidth(fonts_.sideMetrics, sideText(Brevant::Side::short_));
  chipHeight_ = std::max(fonts_.textHeight, kCloseSize) + 2 * kChipPadY;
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
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  // Every alert of a burst changes the list; the row catches up once, after them all.
  ui::subscriptionsOf(this)->add(active_.subscribe([this](const ActiveAlerts::Change& c) { changed(c); }));
  render();
}

BrevantsActiveStrip::~BrevantsActiveStrip() {
  for (auto& [id, chip] : built_) chip->timer.cancel();
}

QAbstractScrollArea* BrevantsActiveStrip::scrollArea() const {
  return scroll_;
}

QList<QWidget*> BrevantsActiveStrip::chips() const {
  QList<QWidget*> out;
  out.reserve(qsizetype(shown_.size()));
  for (const Chip* chip : shown_) out.push_back(chip->widget);
  return out;
}

std::vector<std::string> BrevantsActiveStrip::chipIds() const {
  std::vector<std::string> ids;
  ids.reserve(row_.size());
  for (size_t i = 0; i < row_.size(); ++i) ids.push_back(row_.idAt(i));
  return ids;
}

void BrevantsActiveStrip::changed(const ActiveAlerts::Change& change) {
  renderSoon_.request();
  if (change.reset) {
    reset_ = true;
    pending_.clear();
  }
  // Once the row is to be rebuilt from the list, the list itself holds every later change.
  if (reset_) return;
  for (const Brevant& alert : change.added) pending_.push_back({alert.id, measure(alert)});
  for (const std::string& id : change.removed) pending_.push_back({id, std::nullopt});
}

int BrevantsActiveStrip::measure(const Brevant& alert) {
  // Measured once per text: a storm repeats a few hundred symbols and timeframes.
  const std::string title = alert.symbol + " " + alert.granularity;
  auto it = titleWidths_.find(title);
  if (it == titleWidths_.end()) {
    if (titleWidths_.size() > 4096) titleWidths_.clear();
    it = titleWidths_.emplace(title, textWidth(fonts_.titleMetrics, QString::fromStdString(title))).first;
  }
  // The countdown takes the room of the widest count it may show (it only counts down, and never
  // from fewer than two digits' room), so a tick changes no chip's width and moves no other chip.
  const int digits = std::max<int>(2, int(std::to_string(alertMinutesLeft(alert.dismissAt, now())).size()));
  auto count = countdownWidths_.find(digits);
  if (count == countdownWidths_.end()) {
    QChar widest('0');
    for (char c = '0'; c <= '9'; ++c)
      if (fonts_.countdownMetrics.horizontalAdvance(QChar(c)) >
          fonts_.countdownMetrics.horizontalAdvance(widest))
        widest = QChar(c);
    count =
        countdownWidths_.emplace(digits, textWidth(fonts_.countdownMetrics, QString(digits, widest) + "m"))
            .first;
  }
  const int side = fonts_.sideWidth[alert.side == Brevant::Side::short_ ? 1 : 0];
  return kChipPadX + kDotSize + kChipSpacingInside + it->second + kChipSpacingInside + side +
         kChipSpacingInside + count->second + kChipSpacingInside + kCloseSize + kChipPadX;
}

void BrevantsActiveStrip::render() {
  QScrollBar* bar = scroll_->horizontalScrollBar();
  // Where the focused chip shows, so that it shows there still.
  const std::optional<std::string> focused = [this]() -> std::optional<std::string> {
    if (const std::string* id = focusedId()) return *id;
    return std::nullopt;
  }();
  std::optional<size_t> focusedIndex;
  std::optional<ChipRow::Slot> focusedSlot;
  int focusedOnScreen = 0;
  bool focusedInSight = false;
  if (focused) {
    focusedIndex = row_.indexOf(*focused);
    focusedSlot = row_.slotOf(*focused);
    if (focusedIndex) focusedOnScreen = chipLeft(*focusedIndex) - bar->value();
    if (auto it = built_.find(*focused); it != built_.end()) focusedInSight = inSight(it->second->widget);
  }

  const bool rebuilt = std::exchange(reset_, false);
  if (rebuilt) {
    std::vector<std::pair<std::string, int>> oldestFirst;
    oldestFirst.reserve(active_.size());
    for (auto it = active_.end(); it != active_.begin();) {
      --it;
      oldestFirst.emplace_back(it->id, measure(*it));
    }
    row_.assign(oldestFirst);
  } else {
    for (const Pending& change : pending_) {
      if (change.width)
        row_.pushFront(change.id, *change.width);
      else
        row_.remove(change.id);
    }
  }
  pending_.clear();

  // The focused chip keeps its place on screen; one that went leaves its place to the chip that
  // takes it, the one to its right (or, at the row's end, to its left).
  int value = bar->value();
  std::optional<size_t> heir;
  const std::optional<size_t> stillFocused = focused ? row_.indexOf(*focused) : std::nullopt;
  if (stillFocused && focusedIndex) {
    value = chipLeft(*stillFocused) - focusedOnScreen;
  } else if (focusedIndex && !row_.empty()) {
    heir = std::min(rebuilt || !focusedSlot ? *focusedIndex : row_.indexFrom(*focusedSlot), row_.size() - 1);
    value = chipLeft(*heir) - focusedOnScreen;
  }
  row_.compact();

  const bool empty = row_.empty();
  if (empty && focusedIndex) {
    // The last chip had the focus: on to what follows the strip.
    if (QWidget* stop = stopBeside(true)) stop->setFocus(Qt::TabFocusReason);
  }
  if (!laidOut_ || *laidOut_ != empty) {
    laidOut_ = empty;
    setFixedHeight(empty ? 0 : chipHeight_ + 2 * kRowPadY + 1);
    setVisible(!empty);
  }
  syncing_ = true;
  setRange();
  bar->setValue(value);
  syncing_ = false;
  sync();
  if (stillFocused && focusedInSight) {
    if (auto it = built_.find(*focused); it != built_.end() && !inSight(it->second->widget))
      bar->setValue(valueShowing(*stillFocused));
  }
  if (heir) focusChip(*heir, Qt::OtherFocusReason);
}

void BrevantsActiveStrip::setRange() {
  QScrollBar* bar = scroll_->horizontalScrollBar();
  const int view = scroll_->viewport()->width();
  const bool wasSyncing = std::exchange(syncing_, true);
  bar->setPageStep(view);
  bar->setRange(0, std::max(0, contentWidth() - view));
  syncing_ = wasSyncing;
}

int BrevantsActiveStrip::contentWidth() const {
  return row_.empty() ? 0 : clampToInt(row_.length() + 2 * kRowPadX);
}

int BrevantsActiveStrip::chipLeft(size_t index) const {
  return clampToInt(kRowPadX + row_.xAt(index));
}

void BrevantsActiveStrip::sync() {
  if (syncing_) return;
  syncing_ = true;
  const int value = scroll_->horizontalScrollBar()->value();
  const int view = scroll_->viewport()->width();
  const int beyond = std::max(kBuiltBeyondView, view / 2);
  const size_t from = row_.firstEndingAfter(int64_t(value) - beyond - kRowPadX);
  const size_t to = row_.firstStartingAtOrAfter(int64_t(value) + view + beyond - kRowPadX);
  // The focused chip stays built wherever it is: the focus stays on it until the user moves it.
  const std::optional<std::string> keep = [this]() -> std::optional<std::string> {
    if (const std::string* id = focusedId()) return *id;
    return std::nullopt;
  }();
  std::vector<std::pair<size_t, Chip*>> placed;
  for (auto it = built_.begin(); it != built_.end();) {
    const std::optional<size_t> at = row_.indexOf(it->first);
    const bool wanted = at && *at >= from && *at < to;
    if (wanted || (keep && *keep == it->first)) {
      if (at) placed.emplace_back(*at, it->second.get());
      ++it;
    } else {
      destroy(*it->second);
      it = built_.erase(it);
    }
  }
  std::vector<Chip*> made;
  for (size_t i = from; i < to; ++i) {
    const std::string& id = row_.idAt(i);
    if (built_.contains(id)) continue;
    // Gone from the list since the row last caught up: the next turn takes it off the row.
    const Brevant* alert = active_.find(id);
    if (!alert) continue;
    auto chip = std::make_unique<Chip>();
    build(*alert, row_.widthAt(i), *chip);
    placed.emplace_back(i, chip.get());
    made.push_back(chip.get());
    built_.emplace(id, std::move(chip));
  }
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  shown_.clear();
  for (auto [index, chip] : placed) {
    const QPoint at(chipLeft(index) - value, kRowPadY);
    if (chip->widget->pos() != at) chip->widget->move(at);
    shown_.push_back(chip);
  }
  for (Chip* chip : made) chip->widget->show();
  updateEdges();
  syncing_ = false;
}

void BrevantsActiveStrip::build(const Brevant& alert, int width, Chip& chip) {
  // Placed by hand: a layout per chip would cost each chip its own layout pass.
  const QColor color = sideColor(alert.side);
  auto* widget = new AlertChip(color, scroll_->viewport());
  widget->setObjectName("alertChip");
  widget->setProperty("alertId", QString::fromStdString(alert.id));
  const QString titleText = QString::fromStdString(alert.symbol + " " + alert.granularity);
  QLabel* title = makeLabel(titleText, fonts_.title, Palette::primaryText(), widget);
  QLabel* side = makeLabel(sideText(alert.side), fonts_.side, color, widget);
  chip.countdown = makeLabel(countdownText(alert.dismissAt), fonts_.countdown, Palette::orange(), widget);
  chip.countdown->setObjectName("countdown");
  auto* close = new DismissButton(*this, alert.id, widget);
  close->setObjectName("dismiss");
  close->setFlat(true);
  close->setIcon(dismissIcon_);
  // Tab reaches it through the strip, never through the window's own order (see tabAnchor_).
  close->setFocusPolicy(Qt::ClickFocus);
  // No style sheet: one costs each button a style of its own. The application's style rings the
  // button while it has the focus.
  connect(close, &QPushButton::clicked, this, [this, id = alert.id] {
    if (dismiss_) dismiss_(id);
  });

  // The row measured the chip when its alert came; the countdown has the room that is left.
  const int titleWidth = textWidth(fonts_.titleMetrics, titleText);
  const int sideWidth = fonts_.sideWidth[alert.side == Brevant::Side::short_ ? 1 : 0];
  const int countWidth = width - (kChipPadX + kDotSize + 4 * kChipSpacingInside + titleWidth + sideWidth +
                                  kCloseSize + kChipPadX);
  const int inner = chipHeight_ - 2 * kChipPadY;
  int x = kChipPadX + kDotSize + kChipSpacingInside;
  for (auto [part, size] : {std::pair<QWidget*, QSize>{title, {titleWidth, fonts_.titleMetrics.height()}},
                            {side, {sideWidth, fonts_.sideMetrics.height()}},
                            {chip.countdown, {countWidth, fonts_.countdownMetrics.height()}},
                            {close, {kCloseSize, kCloseSize}}}) {
    part->setGeometry(x, kChipPadY + (inner - size.height()) / 2, size.width(), size.height());
    x += size.width() + kChipSpacingInside;
  }
  widget->setFixedSize(width, chipHeight_);
  chip.id = alert.id;
  chip.widget = widget;
  chip.dismiss = close;
  // The countdown re-renders every 30 seconds from the moment the chip is built.
  QLabel* label = chip.countdown;
  const Date dismissAt = alert.dismissAt;
  chip.timer = mainQueue().repeat(kCountdownRefreshSeconds,
                                  [label, dismissAt] { label->setText(countdownText(dismissAt)); });
  ++chipsBuilt_;
}

void BrevantsActiveStrip::destroy(Chip& chip) {
  chip.timer.cancel();
  chip.widget->hide();
  chip.widget->deleteLater();  // its dismiss button may be the sender of what led here
  ++chipsDestroyed_;
}

void BrevantsActiveStrip::updateEdges() {
  const QScrollBar* bar = scroll_->horizontalScrollBar();
  const int value = bar->value();
  const int view = scroll_->viewport()->width();
  const size_t left = value > bar->minimum() ? row_.firstStartingAtOrAfter(int64_t(value) - kRowPadX) : 0;
  const size_t right =
      value < bar->maximum() ? row_.size() - row_.firstEndingAfter(int64_t(value) + view - kRowPadX) : 0;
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
  const QString widest = QString(right ? "%1 more ›" : "‹ %1").arg(row_.size());
  return QFontMetrics(mark->font()).horizontalAdvance(widest) + 16 + kMarkGap;
}

int BrevantsActiveStrip::valueShowing(size_t index) const {
  const QScrollBar* bar = scroll_->horizontalScrollBar();
  const int left = chipLeft(index);
  const int right = left + row_.widthAt(index);
  const int view = scroll_->viewport()->width();
  int value = bar->value();
  // A mark shows at an edge only while the row can scroll further that way.
  if (right + markWidth(true) > value + view) value = right + markWidth(true) - view;
  if (left - markWidth(false) < value) value = left - markWidth(false);
  return std::clamp(value, bar->minimum(), bar->maximum());
}

void BrevantsActiveStrip::reveal(QWidget* focused) {
  QWidget* chip = focused;
  while (chip && chip->parentWidget() != scroll_->viewport()) chip = chip->parentWidget();
  if (!chip) return;
  if (auto at = row_.indexOf(chip->property("alertId").toString().toStdString()))
    scroll_->horizontalScrollBar()->setValue(valueShowing(*at));
}

bool BrevantsActiveStrip::inSight(const QWidget* chipWidget) const {
  if (!chipWidget || chipWidget->isHidden()) return false;
  const QWidget* viewport = scroll_->viewport();
  const QRect shown = chipWidget->geometry();
  if (!viewport->rect().contains(shown)) return false;
  const QRect inArea = shown.translated(viewport->pos());
  for (const QPushButton* mark : {moreLeft_, moreRight_})
    if (!mark->isHidden() && mark->geometry().intersects(inArea)) return false;
  return true;
}

const std::string* BrevantsActiveStrip::focusedId() const {
  // The window's focus widget, which it keeps while another window is active.
  auto* button = dynamic_cast<DismissButton*>(window()->focusWidget());
  if (!button || !isAncestorOf(button)) return nullptr;
  return &button->id();
}

void BrevantsActiveStrip::focusChip(size_t index, Qt::FocusReason reason) {
  // A chip whose alert went since the row last caught up is passed over.
  const bool forward = reason != Qt::BacktabFocusReason;
  while (index < row_.size() && !active_.contains(row_.idAt(index))) {
    if (!forward && index == 0) {
      index = row_.size();
      break;
    }
    index = forward ? index + 1 : index - 1;
  }
  if (index >= row_.size()) {
    if (QWidget* stop = stopBeside(forward)) stop->setFocus(reason);
    return;
  }
  scroll_->horizontalScrollBar()->setValue(valueShowing(index));
  sync();
  if (auto it = built_.find(row_.idAt(index)); it != built_.end()) it->second->dismiss->setFocus(reason);
  // The chip that had the focus may lie out of view.
  sync();
}

void BrevantsActiveStrip::enterFromOutside(bool forward) {
  if (row_.empty()) {
    if (QWidget* stop = stopBeside(forward))
      stop->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return;
  }
  focusChip(forward ? 0 : row_.size() - 1, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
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
  QWidget* focused = window()->focusWidget();
  if (!focused || !isAncestorOf(focused)) return QWidget::focusNextPrevChild(next);
  // From a chip that is going, as from the strip's own place.
  const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
  if (const std::string* id = focusedId()) {
    if (const auto at = row_.indexOf(*id)) {
      if (next && *at + 1 < row_.size()) {
        focusChip(*at + 1, reason);
        return true;
      }
      if (!next && *at > 0) {
        focusChip(*at - 1, reason);
        return true;
      }
    }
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
}

}  // namespace brevants
