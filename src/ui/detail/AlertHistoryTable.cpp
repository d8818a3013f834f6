/*
 * Paints the alert history as one custom widget: there are no child widgets per row, so drawing,
 * clicks, keyboard and tooltips work from the same geometry. columnLefts() gives the horizontal
 * positions, and rowRect() and rowAt() turn a row index into pixels and back. The widget's height
 * follows the row count, and setRows() replaces the data, refits the height and repaints. A click
 * or Space only reports an alert id through onClick_; the highlighted selection changes when the
 * owner passes a new selectedID. The keyboard position, keyRow_, is kept apart from that
 * selection.
 */
#include "ui/detail/AlertHistoryTable.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "ui/AlertSideStyle.h"
#include "ui/FocusRingStyle.h"
#include "ui/FocusScrolling.h"
#include "ui/Palette.h"
#include "ui/cards/AlertTexts.h"
#include "ui/cards/ChartColors.h"
#include "ui/cards/DrawList.h"

namespace brevants {

namespace {

constexpr double kPadding = 8;  // around the table block
constexpr double kRowPadX = 6;
constexpr double kSpacing = 8;
constexpr double kMetricWidth = 62;

// Widths are in pixels, trailing columns are right-aligned, and a null tooltip means the header
// cell has none.
struct Column {
  const char* label;
  double width;
  bool trailing;
  const char* tooltip;
};

// The split after the first four entries is also written into columnLefts(), event() and the
// metric loop in paintEvent(), so adding or moving a column means changing those as well. Only the
// last three have a tooltip, and event() relies on that.
constexpr std::array<Column, 7> kColumns{{
    {"When", 120, false, nullptr},
    {"Signal", 150, false, nullptr},
    {"Price", 70, true, nullptr},
    {"RSI", 40, true, nullptr},
    {"Since", kMetricWidth, true, "Move from the alert price to the latest price, in the alert's direction"},
    {"Best", kMetricWidth, true,
     "Furthest move in the alert's direction in the candles after it (this session)"},
    {"Worst", kMetricWidth, true, "Furthest move against the alert in the candles after it (this session)"},
}};

// Left edges of the columns in a row of width w: four from the left, three from the right.
std::array<double, 7> columnLefts(double w) {
  // At w = 640 the left group starts at 14, 142, 300 and 378, and the right group at 424, 494 and
  // 564. Extra width goes into the gap between RSI and Since.
  std::array<double, 7> x{};
  double left = kPadding + kRowPadX;
  for (size_t i = 0; i < 4; ++i) {
    x[i] = left;
    left += kColumns[i].width + kSpacing;
  }
  double right = w - kPadding - kRowPadX;
  // The test runs before the decrement, so the loop visits 6, 5 and 4 and ends without the
  // unsigned index passing below zero.
  for (size_t i = 7; i-- > 4;) {
    right -= kColumns[i].width;
    x[i] = right;
    right -= kSpacing;
  }
  return x;
}

QFont headerFont() {
  return textFont(TextStyle::caption2, QFont::DemiBold);
}
QFont rowFont() {
  return textFont(TextStyle::caption);
}
QFont badgeFont() {
  return textFont(TextStyle::caption2, QFont::Bold);
}

}  // namespace

// A missing, NaN or infinite figure becomes a dash, so no "nan" or "inf" reaches the table.
QString AlertHistoryTable::metricText(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return kEmDash;
  return signedPercentText(*value);
}

// Exactly zero is neutral like a missing figure; anything else takes its sign's colour, so even
// 0.001 is green.
QColor AlertHistoryTable::metricColor(std::optional<double> value) {
  if (!value || !std::isfinite(*value) || *value == 0) return Palette::secondary();
  return *value > 0 ? Palette::green() : Palette::red();
}

AlertHistoryTable::AlertHistoryTable(std::vector<Row> rows, std::optional<std::string> selectedID,
                                     std::function<void(const std::string&)> onClick, QWidget* parent)
    : QWidget(parent),
      rows_(std::move(rows)),
      selectedID_(std::move(selectedID)),
      onClick_(std::move(onClick)) {
  // The height is fixed to the full table, so a layout can stretch it sideways but cannot squeeze
  // rows out of view.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
  setMouseTracking(false);
  setFocusPolicy(Qt::StrongFocus);
}

// The keyboard row is a position, not an alert, so it stays at its index when the rows shift. If
// five rows shrink to three, index 4 is clamped to 2; with no rows it becomes 0, which is why its
// users still check the row count.
void AlertHistoryTable::setRows(std::vector<Row> rows, std::optional<std::string> selectedID) {
  rows_ = std::move(rows);
  selectedID_ = std::move(selectedID);
  keyRow_ = std::clamp(keyRow_, 0, std::max(0, static_cast<int>(rows_.size()) - 1));
  setFixedHeight(sizeHint().height());
  update();
}

// The 4 extra pixels are the gap under the labels, which paintEvent() draws at the bare font
// height.
double AlertHistoryTable::headerHeight() const {
  return std::ceil(QFontMetricsF(headerFont()).height() + 4);
}

// The badge is 2 pixels taller than its font, so the taller of text and badge sets the height.
// With font heights of 15 and 14 that is max(15, 16) + 10 = 26. Rounding up to whole pixels keeps
// the integer rectangles in rowRect() exact.
double AlertHistoryTable::rowHeight() const {
  return std::ceil(std::max(QFontMetricsF(rowFont()).height(), QFontMetricsF(badgeFont()).height() + 2) + 10);
}

// Each row takes its height plus 1 pixel for the divider. With a header of 18 and rows of 26, row
// 2 starts at 8 + 18 + 2 * 27 = 80.
QRect AlertHistoryTable::rowRect(int row) const {
  const double top = kPadding + headerHeight() + row * (rowHeight() + 1);
  return QRect(static_cast<int>(kPadding), static_cast<int>(top), static_cast<int>(width() - 2 * kPadding),
               static_cast<int>(rowHeight()));
}

// The inverse of rowRect(), looking at y only. With the same sizes, y = 106 gives 80 / 27, so row
// 2: a divider belongs to the row above it. The header gives -1, and so does the space below the
// last row.
int AlertHistoryTable::rowAt(QPoint point) const {
  const double y = point.y() - kPadding - headerHeight();
  // This must come before the cast, which truncates towards zero and would turn a point just above
  // the first row into row 0.
  if (y < 0) return -1;
  const int row = static_cast<int>(y / (rowHeight() + 1));
  return row < static_cast<int>(rows_.size()) ? row : -1;
}

// Three rows of 26 under a header of 18 need 16 + 18 + 3 * 27 = 115 pixels; an empty table keeps
// its padding and header.
QSize AlertHistoryTable::sizeHint() const {
  return QSize(640,
               static_cast<int>(std::ceil(2 * kPadding + headerHeight() + rows_.size() * (rowHeight() + 1))));
}

void AlertHistoryTable::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(Palette::primaryText(), 0.04));
  painter.drawRoundedRect(QRectF(rect()), 8, 8);

  const auto lefts = columnLefts(width());
  const QFont hf = headerFont();
  painter.setFont(hf);
  painter.setPen(Palette::secondary());
  const double hh = QFontMetricsF(hf).height();
  for (size_t i = 0; i < kColumns.size(); ++i) {
    painter.drawText(QRectF(lefts[i], kPadding, kColumns[i].width, hh),
                     (kColumns[i].trailing ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                     QString::fromUtf8(kColumns[i].label));
  }

  const QFont rf = rowFont();
  const QFont mono = monospacedFont(rf.pointSizeF());
  const QFont bf = badgeFont();
  const QFontMetricsF bm(bf);
  const QColor divider = withOpacity(Palette::secondary(), 0.4);
  const QRect dirty = event->rect();
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const QRect rr = rowRect(r);
    // Rows outside the area to repaint are skipped. The + 1 counts the divider, which lies just
    // below the row's rectangle.
    if (rr.bottom() + 1 < dirty.top() || rr.top() > dirty.bottom()) continue;
    const Row& row = rows_[r];
    const Brevant& a = row.alert;
    if (selectedID_ && *selectedID_ == a.id) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(withOpacity(Palette::blue(), 0.18));
      painter.drawRoundedRect(QRectF(rr), 5, 5);
    }
    // Only the vertical extent of this rectangle is used; the horizontal one comes from the
    // column.
    const QRectF cell(0, rr.top(), 0, rr.height());
    auto text = [&](size_t column, const QString& s, const QColor& color, const QFont& font) {
      painter.setFont(font);
      painter.setPen(color);
      painter.drawText(QRectF(lefts[column], cell.top(), kColumns[column].width, cell.height()),
                       (kColumns[column].trailing ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, s);
    };
    text(0, alertTimeText(a.createdAt), Palette::primaryText(), rf);
    // Signal: side badge and the pattern family.
    const QString side = sideText(a.side);
    // The pill is 10 pixels wider than its text, and its corner radius of half the height makes
    // the ends round.
    const double bw = bm.horizontalAdvance(side) + 10;
    const double bh = bm.height() + 2;
    const QRectF badge(lefts[1], cell.center().y() - bh / 2, bw, bh);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sideColor(a.side));
    painter.drawRoundedRect(badge, bh / 2, bh / 2);
    painter.setFont(bf);
    painter.setPen(ChartColors::white());
    painter.drawText(badge, Qt::AlignCenter, side);
    painter.setFont(rf);
    painter.setPen(Palette::primaryText());
    const double labelLeft = badge.right() + 6;
    // The family name gets what the badge leaves of the column. A 46 pixel badge starting at 142
    // puts the label at 194 and leaves 98 pixels before the column ends at 292; longer names are
    // elided.
    const double labelWidth = lefts[1] + kColumns[1].width - labelLeft;
    painter.drawText(QRectF(labelLeft, cell.top(), labelWidth, cell.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(rf).elidedText(QString::fromStdString(a.patternFamilyLabel()),
                                                  Qt::ElideRight, labelWidth));
    text(2, QString::fromStdString(fmt::format("{:.2f}", a.price)), Palette::primaryText(), mono);
    text(3, QString::fromStdString(fmt::format("{:.0f}", a.rsi)), Palette::primaryText(), mono);
    const std::array<std::optional<double>, 3> metrics{row.metrics.since, row.metrics.best,
                                                       row.metrics.worst};
    // The array order must match columns 4 to 6: Since, Best, Worst.
    for (size_t i = 0; i < 3; ++i) text(4 + i, metricText(metrics[i]), metricColor(metrics[i]), mono);
    painter.fillRect(QRectF(kPadding, rr.bottom() + 1, width() - 2 * kPadding, 1), divider);
  }
  // Drawn after the rows so that no highlight or divider covers the ring. The bounds check matters
  // for an empty table, where keyRow_ is 0 but there is no row 0.
  if (hasFocus() && keyRow_ < static_cast<int>(rows_.size()))
    paintFocusRing(&painter, rowRect(keyRow_), palette(), 5);
}

void AlertHistoryTable::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The row under the release point counts, wherever the button went down. The keyboard row stays
  // where it was.
  const int row = rowAt(event->position().toPoint());
  if (row >= 0 && onClick_) onClick_(rows_[static_cast<size_t>(row)].alert.id);
}

void AlertHistoryTable::keyPressEvent(QKeyEvent* event) {
  const int count = static_cast<int>(rows_.size());
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      // Movement stops at the first and last row instead of wrapping round.
      if (count > 0) showRow(std::clamp(keyRow_ + (event->key() == Qt::Key_Down ? 1 : -1), 0, count - 1));
      // Accepted even when the row did not move, so the key does not go on to a parent that might
      // scroll with it.
      return event->accept();
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (keyRow_ < count && onClick_) onClick_(rows_[static_cast<size_t>(keyRow_)].alert.id);
      return event->accept();
    default:
      QWidget::keyPressEvent(event);
  }
}

void AlertHistoryTable::showRow(int row) {
  // Set before scrolling, because inputMethodQuery() derives the rectangle to bring into view from
  // keyRow_.
  keyRow_ = row;
  update();
  // The row the keyboard moved to scrolls into view.
  scrollIntoView(this);
}

QVariant AlertHistoryTable::inputMethodQuery(Qt::InputMethodQuery query) const {
  // An empty table falls through to the base class, since rowRect(0) would describe a row that is
  // not there.
  if (query == Qt::ImCursorRectangle && !rows_.empty()) return rowRect(keyRow_);
  return QWidget::inputMethodQuery(query);
}

bool AlertHistoryTable::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const auto lefts = columnLefts(width());
    // Only the header band has tooltips; the search starts at 4 because the earlier columns have a
    // null text.
    if (help->pos().y() < kPadding + headerHeight()) {
      for (size_t i = 4; i < kColumns.size(); ++i) {
        if (help->pos().x() >= lefts[i] && help->pos().x() < lefts[i] + kColumns[i].width) {
          QToolTip::showText(help->globalPos(), QString::fromUtf8(kColumns[i].tooltip), this);
          return true;
        }
      }
    }
    // Anywhere else a tooltip still showing is taken down, and ignoring the event lets Qt offer it
    // to the parent widget.
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace brevants
