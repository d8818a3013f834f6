/*
 * Arranges widgets in equal columns, as many as the width allows, each row as tall as its tallest
 * item. heightForWidth and place walk the rows alike, one to report the height and the other to
 * set the geometry, so a change to the row rules belongs in both. Adding an item, a resize and a
 * layout request each place the items again.
 */
#include "ui/cards/AdaptiveGrid.h"

#include <QEvent>
#include <QLayout>

#include <algorithm>
#include <cmath>

namespace brevants {

AdaptiveGrid::AdaptiveGrid(double minColumn, double columnSpacing, double rowSpacing, QWidget* parent)
    : QWidget(parent), minColumn_(minColumn), columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void AdaptiveGrid::addItem(QWidget* item) {
  item->setParent(this);
  item->show();
  items_.push_back(item);
  updateGeometry();
  place();
}

double AdaptiveGrid::effectiveMinColumn() const {
  // A column never gets narrower than its widest item's minimum: a card squeezed below that
  // cuts its title.
  double widest = minColumn_;
  for (QWidget* item : items_) widest = std::max(widest, double(item->minimumSizeHint().width()));
  return widest;
}

int AdaptiveGrid::columnCount(int width) const {
  const double column = effectiveMinColumn();
  // n columns need n widths and n - 1 gaps, hence the extra gap added to the width: at 620 wide,
  // with columns of 200 and gaps of 10, 630 / 210 gives 3. A width too small for one column still
  // gives 1.
  return std::max(1, static_cast<int>(std::floor((width + columnSpacing_) / (column + columnSpacing_))));
}

// A height that follows from the width is preferred, because the size hint may be meant for a
// different width.
int AdaptiveGrid::itemHeight(QWidget* item, int width) const {
  if (item->hasHeightForWidth()) return item->heightForWidth(width);
  if (QLayout* layout = item->layout(); layout && layout->hasHeightForWidth())
    return layout->totalHeightForWidth(width);
  return item->sizeHint().height();
}

int AdaptiveGrid::heightForWidth(int width) const {
  const int columns = columnCount(width);
  const int column = static_cast<int>((width - columnSpacing_ * (columns - 1)) / columns);
  double h = 0;
  for (size_t row = 0; row * columns < items_.size(); ++row) {
    int rowHeight = 0;
    for (size_t i = row * columns; i < std::min(items_.size(), (row + 1) * columns); ++i)
      rowHeight = std::max(rowHeight, itemHeight(items_[i], column));
    h += rowHeight + (row > 0 ? rowSpacing_ : 0);
  }
  return static_cast<int>(std::ceil(h));
}

QSize AdaptiveGrid::sizeHint() const {
  const int w = std::max(width(), static_cast<int>(std::ceil(effectiveMinColumn())));
  return QSize(w, heightForWidth(w));
}

QSize AdaptiveGrid::minimumSizeHint() const {
  return QSize(static_cast<int>(std::ceil(effectiveMinColumn())), 0);
}

void AdaptiveGrid::resizeEvent(QResizeEvent*) {
  place();
}

bool AdaptiveGrid::event(QEvent* event) {
  // Qt sends this when a child's size hint changes. No QLayout handles it here, so the grid tells
  // its parent and moves its items itself.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    place();
  }
  return QWidget::event(event);
}

void AdaptiveGrid::place() {
  const int columns = columnCount(width());
  const double column = (width() - columnSpacing_ * (columns - 1)) / columns;
  double y = 0;
  for (size_t row = 0; row * columns < items_.size(); ++row) {
    const size_t end = std::min(items_.size(), (row + 1) * columns);
    int rowHeight = 0;
    for (size_t i = row * columns; i < end; ++i)
      rowHeight = std::max(rowHeight, itemHeight(items_[i], static_cast<int>(column)));
    for (size_t i = row * columns; i < end; ++i) {
      const double x = (i - row * columns) * (column + columnSpacing_);
      // Rounding each position from the exact column width keeps errors from adding up: 1000 wide
      // with three columns and gaps of 10 puts them at 0, 337 and 673, each 327 wide.
      items_[i]->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                             static_cast<int>(std::lround(column)), rowHeight);
    }
    y += rowHeight + rowSpacing_;
  }
}

}  // namespace brevants
