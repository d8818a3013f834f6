#include "ui/BrevantsActiveStrip.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "ui/AlertCountdown.h"
#include "ui/AlertSideStyle.h"
#include "ui/Bind.h"
#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Layout.h"
#include "ui/Palette.h"
#include "ui/SymbolImage.h"

namespace brevants {

namespace {

QWidget* dot(const QColor& color, int size, QWidget* parent) {
  auto* d = new QLabel(parent);
  d->setFixedSize(size, size);
  d->setStyleSheet(QString("background: %1; border-radius: %2px;").arg(color.name()).arg(size / 2));
  return d;
}

// The strip's row scrolls sideways with any wheel: a mouse wheel turns vertically, a trackpad
// swipes either way, and the row has no vertical extent to scroll.
class StripScrollArea final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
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
};

}  // namespace

BrevantsActiveStrip::BrevantsActiveStrip(Published<std::vector<Brevant>>& active,
                                         std::function<void(const std::string&)> dismiss, QWidget* parent)
    : QWidget(parent), active_(active), dismiss_(std::move(dismiss)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  scroll_ = new StripScrollArea(this);
  // Tab goes from chip to chip, scrolling each into view, never to the strip's frame.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->setStyleSheet(QString("QScrollArea { background: %1; } QScrollBar:horizontal { height: 0px; }")
                             .arg(cssColor(QColor(0, 0, 0), 0.03)));
  row_ = new QWidget(scroll_);
  row_->setStyleSheet("background: transparent;");
  chipsLayout_ = new QHBoxLayout(row_);
  chipsLayout_->setContentsMargins(14, 8, 14, 8);
  chipsLayout_->setSpacing(10);
  scroll_->setWidget(row_);
  column->addWidget(scroll_);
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
  column->addWidget(makeDivider(this));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  ui::observe(this, active_, [this] { render(); });
  render();
}

BrevantsActiveStrip::~BrevantsActiveStrip() {
  for (auto& [id, chip] : chips_) chip.timer.cancel();
}

QList<QWidget*> BrevantsActiveStrip::chips() const {
  QList<QWidget*> out;
  for (int i = 0; i < chipsLayout_->count(); ++i)
    if (auto* w = chipsLayout_->itemAt(i)->widget()) out.push_back(w);
  return out;
}

void BrevantsActiveStrip::render() {
  const auto& alerts = active_.get();
  std::map<std::string, Chip> kept;
  for (const auto& alert : alerts) {
    if (kept.count(alert.id)) continue;  // one chip per id
    auto it = chips_.find(alert.id);
    if (it != chips_.end()) {
      kept.emplace(alert.id, std::move(it->second));
      chips_.erase(it);
    } else {
      Chip chip;
      makeChip(alert, chip);
      kept.emplace(alert.id, std::move(chip));
    }
  }
  for (auto& [id, chip] : chips_) {
    chip.timer.cancel();
    chip.widget->hide();
    chip.widget->setParent(nullptr);
    chip.widget->deleteLater();  // its dismiss button may be the sender of this re-render
  }
  chips_ = std::move(kept);
  while (auto* item = chipsLayout_->takeAt(0)) delete item;
  for (const auto& alert : alerts)
    if (auto it = chips_.find(alert.id); it != chips_.end() && chipsLayout_->indexOf(it->second.widget) < 0)
      chipsLayout_->addWidget(it->second.widget);
  chipsLayout_->addStretch(1);

  setVisible(!alerts.empty());
  setFixedHeight(alerts.empty() ? 0 : row_->sizeHint().height() + 1);
  updateEdges();
}

int BrevantsActiveStrip::hiddenChips(bool right) const {
  // Counted from the chips' sizes rather than their current geometry: the scroll range changes
  // before the row has placed its chips at their new size.
  const int visibleLeft = scroll_->horizontalScrollBar()->value();
  const int visibleRight = visibleLeft + scroll_->viewport()->width();
  int x = chipsLayout_->contentsMargins().left();
  int n = 0;
  for (QWidget* chip : chips()) {
    const int width = chip->sizeHint().width();
    if (right ? x + width > visibleRight : x < visibleLeft) ++n;
    x += width + chipsLayout_->spacing();
  }
  return n;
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

void BrevantsActiveStrip::scrollByPage(int direction) {
  QScrollBar* bar = scroll_->horizontalScrollBar();
  bar->setValue(bar->value() + direction * std::max(bar->pageStep() - 80, bar->singleStep()));
}

void BrevantsActiveStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateEdges();
}

QWidget* BrevantsActiveStrip::makeChip(const Brevant& alert, Chip& chip) {
  const QColor color = sideColor(alert.side);
  auto* widget = new QWidget(row_);
  widget->setObjectName("alertChip");
  widget->setAttribute(Qt::WA_StyledBackground);
  widget->setStyleSheet(
      QString("#alertChip { background: %1; border-radius: 8px; }").arg(cssColor(QColor(0, 0, 0), 0.06)));
  widget->setProperty("alertId", QString::fromStdString(alert.id));
  auto* h = new QHBoxLayout(widget);
  h->setContentsMargins(10, 6, 10, 6);
  h->setSpacing(8);
  h->addWidget(dot(color, 8, widget));
  h->addWidget(makeLabel(QString::fromStdString(alert.symbol + " " + alert.granularity),
                         monospaced(textFont(TextStyle::subheadline, QFont::DemiBold)),
                         Palette::primaryText(), widget));
  h->addWidget(makeLabel(sideText(alert.side), textFont(TextStyle::caption, QFont::Bold), color, widget));
  chip.countdown = makeLabel({}, textFont(TextStyle::caption), Palette::orange(), widget);
  chip.countdown->setObjectName("countdown");
  h->addWidget(chip.countdown);
  auto* close = new QPushButton(widget);
  close->setObjectName("dismiss");
  close->setFlat(true);
  close->setIcon(symbolImage("xmark.circle.fill", Palette::secondary()));
  close->setFixedSize(22, 22);
  close->setStyleSheet("QPushButton { border: 2px solid transparent; border-radius: 11px; background: transparent; }" +
                       focusRingRule());
  connect(close, &QPushButton::clicked, this, [this, id = alert.id] {
    if (dismiss_) dismiss_(id);
  });
  h->addWidget(close);
  // Shown now, not when the row's layout gets round to it: a hidden chip counts for nothing in the
  // row's size, and the strip takes its height from that size straight away.
  widget->show();
  chip.widget = widget;
  chip.dismissAt = alert.dismissAt;
  refresh(chip);
  // The countdown re-renders every 30 seconds from the moment the chip is built.
  QLabel* label = chip.countdown;
  const Date dismissAt = alert.dismissAt;
  chip.timer = mainQueue().repeat(kCountdownRefreshSeconds, [label, dismissAt] {
    label->setText(QString::fromStdString(fmt::format("{}m", alertMinutesLeft(dismissAt, now()))));
  });
  return widget;
}

void BrevantsActiveStrip::refresh(Chip& chip) {
  chip.countdown->setText(
      QString::fromStdString(fmt::format("{}m", alertMinutesLeft(chip.dismissAt, now()))));
}

}  // namespace brevants
