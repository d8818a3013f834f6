/*
 * Lists the symbol's other timeframes as clickable rows with price, RSI and alert state. build()
 * creates the widgets and records them in `rows_`, in the model's order; patch() writes new values
 * into those records by index. A click looks up the timeframe its row currently stands for and
 * passes it to choose_. Both paths take the alert text, font and colour from otherRowState, so a
 * patched row looks like a newly built one.
 */
#include "ui/detail/DetailOtherTimeframesSection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/AlertSideStyle.h"
#include "ui/Buttons.h"
#include "ui/FocusRingStyle.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/cards/AlertTexts.h"
#include "ui/cards/CardSymbols.h"
#include "ui/cards/ChartColors.h"
#include "ui/cards/DrawList.h"
#include "ui/detail/DetailControls.h"

namespace brevants {

namespace {

QString rsiText(std::optional<double> rsi) {
  return QStringLiteral("RSI ") + oneDecimalText(rsi);
}

// A rounded row that reacts to a click anywhere in its rectangle, and from the keyboard to Space or
// Return while it has the focus, which it shows with a ring.
class ClickableRow : public QFrame {
 public:
  explicit ClickableRow(std::function<void()> onClick) : onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the row be reached with Tab as well as by a click, which the keyboard
    // handling below needs.
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release has to fall inside the row, so pressing and then dragging off it cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Returning without the base call leaves the event accepted, so Return does not travel on to
    // the dialog and its default button. Other keys go to the base class and can propagate as
    // usual.
    if (event->key() == Qt::Key_Space || isReturnKey(event)) return click();
    QFrame::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Palette::primaryText(), 0.04));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // The ring is painted after the fill, with the same corner radius of 8, so it stays on top.
    if (hasFocus()) paintFocusRing(&painter, rect(), palette(), 8);
  }

 private:
  // Runs a local copy of the callback: if the call deletes this row, `onClick_` goes with it while
  // the copy lives until the call has returned. An empty callback does nothing.
  void click() {
    // The click may rebuild the section this row lives in.
    if (const auto onClick = onClick_) onClick();
  }

  std::function<void()> onClick_;
};

struct OtherRowState {
  QString text;
  QFont font;
  QColor color;
};

// An active alert takes precedence over the last one, and the faded text is left for a timeframe
// with neither. A row that has both therefore shows just the active side.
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

DetailOtherTimeframesSection::DetailOtherTimeframesSection(std::string symbol,
                                                           std::function<void(const std::string&)> choose)
    : symbol_(std::move(symbol)), choose_(std::move(choose)) {}

// Needs a record in `rows_` for every row of the model, because it indexes without a check.
// Key::sameShape compares the row counts for this reason.
void DetailOtherTimeframesSection::patch(const AlertCardDetailModel& m) {
  for (size_t i = 0; i < m.otherTimeframes.size(); ++i) {
    const OtherTimeframeRow& row = m.otherTimeframes[i];
    Row& shown = rows_[i];
    // A timeframe switch can give this position another timeframe. The stored name, the badge and
    // the object name change together, so the click and the label agree.
    if (shown.granularity != row.granularity) {
      shown.granularity = row.granularity;
      shown.badge->setText(QString::fromStdString(row.granularity));
      shown.row->setObjectName(QString::fromStdString("timeframe_" + row.granularity));
    }
    shown.price->setText(dollarText(row.lastPrice));
    shown.rsi->setText(rsiText(row.rsi));
    const OtherRowState look = otherRowState(row);
    shown.state->setText(look.text);
    // The font turns semi-bold with an active alert and goes back without one; comparing first
    // avoids setting an equal font again.
    if (shown.state->font() != look.font) shown.state->setFont(look.font);
    if (shown.state->palette().color(QPalette::Active, QPalette::WindowText) != look.color)
      setTextColor(shown.state, look.color);
  }
}

QWidget* DetailOtherTimeframesSection::build(const AlertCardDetailModel& m) {
  auto* section = new QWidget;
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  v->addWidget(sectionHeader(QString::fromStdString(symbol_) + QStringLiteral(" on other timeframes")));
  auto* rows = new QVBoxLayout;
  rows->setSpacing(6);
  // The old records point to the widgets of the previous build, and indices have to start at 0
  // again.
  rows_.clear();
  for (const OtherTimeframeRow& row : m.otherTimeframes) {
    const std::string& g = row.granularity;
    // Taken before the record is added below, so it is that record's position: the second row
    // captures 1.
    const size_t index = rows_.size();
    // The row's timeframe changes in place with the sheet's: the click reads it then.
    auto* button = new ClickableRow([this, index] {
      // A copy, because choose_ may lead to a patch or rebuild that changes `rows_` while the
      // callback still uses the name.
      const std::string granularity = rows_[index].granularity;
      choose_(granularity);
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
    // This reference is good for the current pass alone, as the next emplace_back may move the
    // records. The click handler holds an index for the same reason.
    Row& shown = rows_.emplace_back();
    shown.granularity = g;
    shown.row = button;
    shown.badge = badge;
    shown.price = makeStyledLabel(dollarText(row.lastPrice), monospacedFont(TextStyle::callout),
                                  Palette::primaryText());
    // Fixed in both directions, so a new price repaints the label without laying the body out again.
    shown.price->setFixedSize(80, shown.price->sizeHint().height());
    h->addWidget(shown.price);
    shown.rsi = makeStyledLabel(rsiText(row.rsi), monospacedFont(TextStyle::caption), Palette::secondary());
    shown.rsi->setFixedSize(70, shown.rsi->sizeHint().height());
    h->addWidget(shown.rsi);
    const OtherRowState look = otherRowState(row);
    // Coloured through its palette, so a patch changes the colour without a re-polish.
    QLabel* state = makePlainLabel(look.text, look.font);
    setTextColor(state, look.color);
    shown.state = state;
    h->addWidget(state);
    // The stretch takes the spare width and pushes the chevron to the right edge.
    h->addStretch(1);
    auto* chevron = new QLabel;
    chevron->setPixmap(chevronRightSymbol(withOpacity(Palette::secondary(), 0.6), 12));
    h->addWidget(chevron);
    // Mouse events pass through the labels to the row, which then sees positions in its own
    // coordinates. This comes after the last label is added, since findChildren finds just those
    // already in the row.
    for (QLabel* l : button->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    rows->addWidget(button);
  }
  v->addLayout(rows);
  return section;
}

}  // namespace brevants
